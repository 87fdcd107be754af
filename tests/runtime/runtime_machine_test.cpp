// The public test cartridges run through the interpreter bridge on the whole machine, with the
// generated (empty) dispatch tables.
#include <gtest/gtest.h>

#include "fixture/machine_fixture.h"
#include "runtime/runtime.h"

namespace {

using pelmarine::test::MachineFixture;
using pelmarine::test::testdata_path;

struct CartCase {
    const char* file;
    uint32_t idle_pc;  // the final `b idle` loop
};

class CartridgeBridgeTest : public testing::TestWithParam<CartCase> {};

TEST_P(CartridgeBridgeTest, FreeBiosThroughItsIntro) {
    PELMARINE_NEEDS_TESTDATA();
    const CartCase& c = GetParam();
    MachineFixture m;
    ASSERT_TRUE(m.load_cartridge(testdata_path(std::string("gba-tests/") + c.file)));
    ASSERT_TRUE(m.load_bios(testdata_path("bios/free_bios.bin"), "2e41f9d30ecdf1c4540edf89ac16f49bf327edb7"));
    m.start_at_reset();
    m.run_frames(150);
    EXPECT_EQ(g_cpu.R[15], c.idle_pc);
    EXPECT_EQ(g_cpu.R[12], 0u) << "first failed check";
}

TEST_P(CartridgeBridgeTest, HighLevelBiosCallsWithTheIntroSkipped) {
    PELMARINE_NEEDS_TESTDATA();
    const CartCase& c = GetParam();
    MachineFixture m;
    ASSERT_TRUE(m.load_cartridge(testdata_path(std::string("gba-tests/") + c.file)));
    m.start_with_hle_bios();
    EXPECT_EQ(g_cpu.R[15], 0x08000000u);
    m.run_frames(60);
    EXPECT_EQ(g_cpu.R[15], c.idle_pc);
    EXPECT_EQ(g_cpu.R[12], 0u) << "first failed check";
}

INSTANTIATE_TEST_SUITE_P(PublicCartridges, CartridgeBridgeTest,
                         testing::Values(CartCase{"arm.gba", 0x08001EC4}, CartCase{"thumb.gba", 0x08000AAC},
                                         CartCase{"memory.gba", 0x080004C8}),
                         [](const testing::TestParamInfo<CartCase>& i) {
                             std::string n = i.param.file;
                             return n.substr(0, n.find('.'));
                         });

}  // namespace

namespace {

// Runs follow each other on one machine: each stops at an instruction boundary just after its
// last frame began, with nothing of the device tick left undone, even when the guest never leaves
// an interpreter bridge.
TEST(MachineFixtureRuns, StopCleanlyInsideEndlessBridgedCode) {
    MachineFixture m;
    m.start_at_reset();
    runtime_install_dispatch_tables(nullptr, 0, nullptr, 0);
    m.bus->write32(0x02000000, 0xEAFFFFFE);  // b .
    g_cpu.cpsr = 0x1F | CPSR_I_BIT;
    g_cpu.R[15] = 0x02000000;
    bus_write_u16(0x04000004, 0x0008);  // VBlank request on
    for (uint64_t frames : {1u, 2u, 3u}) {
        bus_write_u16(0x04000202, 0xFFFF);
        const uint64_t starts = g_runtime_vblank_starts;
        EXPECT_EQ(m.run_frames(frames), starts + frames);
        EXPECT_EQ(g_in_device_tick, 0);
        EXPECT_EQ(m.bus->io.if_reg() & 1u, 1u) << "the last VBlank's request was made";
        EXPECT_EQ(g_cpu.R[15], 0x02000000u);
    }
    runtime_reset_dispatch_tables();
}

// A guest program that takes VBlank interrupts through the BIOS vector, both inside
// VBlankIntrWait and while spinning.
class GuestIrqTest : public testing::TestWithParam<bool> {};

TEST_P(GuestIrqTest, InterruptsReachTheGuestHandler) {
    PELMARINE_NEEDS_TESTDATA();
    const bool hle = GetParam();
    MachineFixture m;
    ASSERT_TRUE(m.load_cartridge(std::string(PELMARINE_GUEST_DIR) + "/rt_irq_wait.gba"));
    ASSERT_TRUE(m.load_bios(testdata_path("bios/free_bios.bin")));
    if (hle) {
        m.start_with_hle_bios();
    } else {
        m.start_at_reset();
    }
    const uint64_t entries = g_runtime_irq_entries;
    g_runtime_irq_max_depth = 0;
    m.run_frames(hle ? 30 : 200);
    EXPECT_EQ(g_cpu.R[12], 0u);
    EXPECT_GE(g_runtime_irq_entries - entries, 7u);
    EXPECT_EQ(g_runtime_irq_max_depth, 1u);  // each handler ends before the next interrupt
}

INSTANTIATE_TEST_SUITE_P(Bios, GuestIrqTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& i) { return i.param ? "HighLevel" : "FreeBios"; });

}  // namespace

namespace {

// A translated BIOS loop in the contract form (HALTCNT answers only code in the BIOS): 0x100
// halts the CPU, 0x104 counts a wake and branches back. The halt makes the yield check stop the
// routine at 0x104; the guest loop then advances time until VBlank ends the HALT and dispatches
// the interior row.
int g_wakes = 0;

void afunc_00000100() {
    if (const uint32_t resume = g_runtime_resume_pc) {
        g_runtime_resume_pc = 0;
        if (resume == 0x00000104) goto L104;
    }
    g_cpu.R[15] = 0x00000100;
    if (runtime_should_yield() & 0xFF) return;
    bus_write_u8(0x04000301, 0);  // HALTCNT
    g_cpu.R[15] = 0x00000104;
    runtime_tick(1 + runtime_mem_cycles(0x04000301, 1, 0));
L104:
    g_cpu.R[15] = 0x00000104;
    if (runtime_should_yield() & 0xFF) return;
    ++g_wakes;
    g_cpu.R[15] = 0x00000100;
    runtime_tick(3);
    PELMARINE_TAIL_DISPATCH(0x00000100);
}

const DispatchEntry kLoop[] = {{0x00000100, 0, 0, 0, afunc_00000100}, {0x00000104, 0, 1, 0, afunc_00000100}};

TEST(TranslatedLoop, HaltsYieldsAndResumesAtTheInteriorRow) {
    MachineFixture m;
    m.start_at_reset();
    runtime_install_dispatch_tables(nullptr, 0, kLoop, std::size(kLoop));
    g_cpu.cpsr = 0x1F;
    g_cpu.R[15] = 0x00000100;
    bus_write_u16(0x04000004, 0x0008);  // VBlank request, IME off: HALT ends without an interrupt
    bus_write_u16(0x04000200, 0x0001);
    g_wakes = 0;
    const uint64_t irqs = g_runtime_irq_entries;
    for (int frame = 0; frame < 5; ++frame) {
        m.run_frames(1);
        bus_write_u16(0x04000202, 0x0001);  // acknowledge, as a game would
    }
    runtime_reset_dispatch_tables();
    EXPECT_GE(g_wakes, 4);
    EXPECT_LE(g_wakes, 6);
    EXPECT_EQ(g_runtime_irq_entries, irqs);  // woken without an interrupt
    EXPECT_EQ(runtime_call_stack_depth(), 0u);
}

}  // namespace
