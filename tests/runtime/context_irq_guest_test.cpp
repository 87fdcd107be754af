// A guest program that checks timers, DMA and the VBlank, HBlank and VCount interrupts itself,
// with its handler reached through the BIOS vector, on the whole machine: once with the free BIOS
// through its intro and once with the high-level BIOS calls.
#include <gtest/gtest.h>

#include <string>

#include "context_guest_util.h"
#include "fixture/machine_fixture.h"
#include "runtime/runtime.h"

namespace {

using pelmarine::test::MachineFixture;
using pelmarine::test::testdata_path;

class IrqTimersGuestTest : public testing::TestWithParam<bool> {};

TEST_P(IrqTimersGuestTest, ChecksPass) {
    PELMARINE_NEEDS_TESTDATA();
    const bool hle = GetParam();
    const uint32_t done = guest_symbol("rt2_irq_timers", "guest_done");
    ASSERT_NE(done, 0u);
    MachineFixture m;
    ASSERT_TRUE(m.load_cartridge(std::string(PELMARINE_GUEST_DIR) + "/rt2_irq_timers.gba"));
    ASSERT_TRUE(m.load_bios(testdata_path("bios/free_bios.bin"), "2e41f9d30ecdf1c4540edf89ac16f49bf327edb7"));
    if (hle) {
        m.start_with_hle_bios();  // the BIOS image still serves the calls the high-level ones lack
    } else {
        m.start_at_reset();
    }
    m.run_frames(hle ? 60 : 200);  // the free BIOS's intro takes about a second
    ASSERT_EQ(g_cpu.R[15], done) << "the program did not finish";
    EXPECT_EQ(g_cpu.R[12], 0u) << "first failed check";
}

INSTANTIATE_TEST_SUITE_P(Bios, IrqTimersGuestTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& i) { return i.param ? "HighLevelCalls" : "FreeBios"; });

}  // namespace
