// A guest program that calls BIOS services with SWI instructions in ARM and Thumb state, run by
// the reference interpreter over the whole machine with the BIOS intro skipped and the
// high-level calls on: every SWI goes through the runtime's SWI entry to the services.
#include <gtest/gtest.h>

#include <string>

#include "armv4t/arm_decoder.h"
#include "runtime/cpu_bridge.h"
#include "armv4t/interpreter.h"
#include "armv4t/thumb_decoder.h"
#include "fixture/machine_fixture.h"
#include "runtime/bios_hle.h"
#include "runtime/runtime_arm.h"

namespace {

// Steps a guest program one instruction at a time on a local copy of the CPU state and reports how
// the run ended. The copy is loaded from g_cpu once at entry; after that the two are synchronised
// only around an SWI, where the copy is stored, the runtime serves the call on g_cpu, and the
// result is loaded back. A run succeeds by parking on a branch to itself with r12 zero; other
// exits leave a reason in stop.
struct GuestResult {
    bool parked = false;  // reached a branch to itself
    uint32_t r12 = 0;
    uint32_t swis = 0;
    std::string stop;
};

GuestResult run_guest(pelmarine::test::MachineFixture& m, uint64_t max_steps) {
    armv4t::CPUState cpu;
    pelmarine::load_arm_cpu_into_interp(g_cpu, cpu);
    GuestResult res;
    for (uint64_t steps = 0; steps < max_steps; ++steps) {
        const uint32_t pc = cpu.r[15];
        // Set before the fetch, which goes through this same bus.
        m.bus->access_pc = pc;
        m.bus->access_thumb = cpu.thumb ? 1 : 0;
        m.bus->bios_readable = pc < 0x4000 ? 1 : 0;
        const uint32_t opcode = cpu.thumb ? m.bus->read16(pc) : m.bus->read32(pc);
        const armv4t::Instr in = cpu.thumb ? armv4t::ThumbDecoder::decode(static_cast<uint16_t>(opcode), pc)
                                           : armv4t::ArmDecoder::decode(opcode, pc);
        uint32_t cycles = 1;
        const armv4t::StepStatus st = armv4t::Interpreter::step(cpu, *m.bus, in, &cycles);
        if (st == armv4t::StepStatus::Swi) {
            pelmarine::store_interp_into_arm_cpu(cpu, g_cpu);
            // Resume after the SWI: one at 0x08000100 continues at 0x08000102 in Thumb state,
            // 0x08000104 in ARM state.
            g_cpu.R[15] = pc + (cpu.thumb ? 2 : 4);
            // ARM keeps all 24 bits, so 0xEF060000 gives 0x060000, while Thumb 0xDF06 gives 0x06.
            const uint32_t comment = cpu.thumb ? (opcode & 0xFF) : (opcode & 0xFFFFFF);
            if (runtime_swi(comment) == 0) {
                res.stop = "SWI not served at " + std::to_string(pc);
                return res;
            }
            pelmarine::load_arm_cpu_into_interp(g_cpu, cpu);
            ++res.swis;
            // Skips the tick below, though the SWI still uses up a step.
            continue;
        }
        if (st == armv4t::StepStatus::Undefined || st == armv4t::StepStatus::NotImplemented) {
            res.stop = std::string(armv4t::step_status_name(st)) + " at " + std::to_string(pc);
            return res;
        }
        if (st == armv4t::StepStatus::Branch && cpu.r[15] == pc) {
            res.parked = true;
            res.r12 = cpu.r[12];
            return res;
        }
        // A zero count still advances time by one cycle.
        runtime_tick(cycles ? cycles : 1);
    }
    res.stop = "step limit";
    return res;
}

TEST(BiosHleGuest, SwiCallsFromArmAndThumbCode) {
    pelmarine::test::MachineFixture m;
    ASSERT_TRUE(m.load_cartridge(std::string(PELMARINE_GUEST_DIR) + "/bios_hle_calls.gba"));
    m.start_at_reset();
    gba::bios_hle_boot_skip(0x08000000);
    gba::bios_hle_set_mode(gba::BiosHleMode::HLE);
    const GuestResult r = run_guest(m, 1'000'000);
    // Restored before the assertions, since a failing ASSERT_TRUE returns at once and would leave
    // HLE on.
    gba::bios_hle_set_mode(gba::BiosHleMode::LLE);
    // Checked first because r12 stays 0 unless the guest parked.
    ASSERT_TRUE(r.parked) << r.stop;
    EXPECT_EQ(r.r12, 0u) << "first failed check";
    EXPECT_EQ(r.swis, 8u);
}

}  // namespace
