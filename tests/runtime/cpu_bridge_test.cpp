// CPU state bridge between translated code's ArmCpuState and the interpreter's CPUState.
#include <gtest/gtest.h>

#include <cstring>

#include "armv4t/arm_decoder.h"
#include "runtime/cpu_bridge.h"
#include "armv4t/flat_bus.h"

using namespace armv4t;

namespace {

// Checks that loading an ArmCpuState into the interpreter and storing it back loses nothing but
// the CPSR bits the bridge drops, and that a mode switch made in between survives. The states come
// from a pattern giving each 32-bit word its own value (0x1000, 0x2001, 0x3002, ...), so a swapped
// or skipped register shows up; cpsr is set last, over its pattern word.
ArmCpuState patterned_state(uint32_t cpsr) {
    ArmCpuState s;
    uint32_t* words = reinterpret_cast<uint32_t*>(&s);
    for (unsigned i = 0; i < sizeof s / 4; ++i) words[i] = 0x1000u * (i + 1) + i;
    s.cpsr = cpsr;
    return s;
}

TEST(CpuBridge, RoundTripDropsOnlyCpsrBits27To8) {
    for (uint32_t cpsr : {0xFFFFFFFFu, 0x6000003Fu, 0x900000D1u, 0x0F0FFF12u}) {
        const ArmCpuState original = patterned_state(cpsr);
        CPUState interp;
        pelmarine::load_arm_cpu_into_interp(original, interp);
        ArmCpuState back = patterned_state(0);
        // Clears the pattern, which equals the expected registers; otherwise a field the store
        // never wrote would still compare equal.
        std::memset(&back, 0, sizeof back);
        pelmarine::store_interp_into_arm_cpu(interp, back);
        ArmCpuState expected = original;
        // For example, 0x0F0FFF12 must come back as 0x00000012.
        expected.cpsr = cpsr & 0xF00000FFu;
        EXPECT_EQ(std::memcmp(&back, &expected, sizeof back), 0) << std::hex << cpsr;
    }
}

TEST(CpuBridge, LoadUnpacksFlagsModeAndThumb) {
    const ArmCpuState s = patterned_state(0x6000003F);  // Z, C, T, system
    CPUState interp;
    // Seeded before the load so the check below can tell untouched bits from cleared ones.
    interp.cpsr.spare1 = 0x155;
    pelmarine::load_arm_cpu_into_interp(s, interp);
    EXPECT_EQ(interp.cpsr.N, 0u);
    EXPECT_EQ(interp.cpsr.Z, 1u);
    EXPECT_EQ(interp.cpsr.C, 1u);
    EXPECT_EQ(interp.cpsr.V, 0u);
    EXPECT_EQ(interp.cpsr.T, 1u);
    EXPECT_TRUE(interp.thumb);
    EXPECT_EQ(interp.cpsr.mode, 0x1Fu);
    EXPECT_EQ(interp.cpsr.spare1, 0x155u);  // spare bits keep what they held
    EXPECT_EQ(interp.r[15], s.R[15]);
    EXPECT_EQ(interp.banked_r13[5], s.banked_r13[5]);
    EXPECT_EQ(interp.spsr[2], s.spsr[2]);
    EXPECT_EQ(interp.usr_r8_r12[4], s.usr_r8_r12[4]);
    EXPECT_EQ(interp.fiq_r8_r12[0], s.fiq_r8_r12[0]);
}

TEST(CpuBridge, StoreAfterAModeSwitchKeepsTheInterpretersBanks) {
    // An IRQ handler's exception return through the interpreter, then back to ArmCpuState.
    ArmCpuState s{};
    s.cpsr = 0x00000092;  // IRQ, I set
    s.R[13] = 0x03007FA0;
    s.R[14] = 0x08000404;
    // Slot 0 holds the system mode's r13 and r14 while IRQ mode is active.
    s.banked_r13[0] = 0x03007F00;
    s.banked_r14[0] = 0x08000999;
    s.spsr[2] = 0x2000001F;  // C, system
    CPUState interp;
    pelmarine::load_arm_cpu_into_interp(s, interp);
    armv4t_test::FlatBus bus;
    interp.r[15] = 0x08000100;
    // SUBS pc, lr, #4: the pc becomes 0x08000404 - 4 = 0x08000400 and the CPSR is restored from
    // spsr[2], leaving IRQ for system mode.
    ASSERT_EQ(Interpreter::step(interp, bus, ArmDecoder::decode(0xE25EF004, 0x08000100)), StepStatus::ExceptionReturn);
    pelmarine::store_interp_into_arm_cpu(interp, s);
    EXPECT_EQ(s.cpsr, 0x2000001Fu);
    EXPECT_EQ(s.R[15], 0x08000400u);
    EXPECT_EQ(s.R[13], 0x03007F00u);
    EXPECT_EQ(s.R[14], 0x08000999u);
    // IRQ's own r13 and r14 moved from the active registers into slot 2, which started at zero.
    EXPECT_EQ(s.banked_r13[2], 0x03007FA0u);
    EXPECT_EQ(s.banked_r14[2], 0x08000404u);
}

}  // namespace
