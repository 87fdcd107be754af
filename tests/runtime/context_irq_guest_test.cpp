// A guest program that checks timers, DMA and the VBlank, HBlank and VCount interrupts itself,
// with its handler reached through the BIOS vector, on the whole machine: once with the free BIOS
// through its intro and once with the high-level BIOS calls.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "fixture/machine_fixture.h"
#include "gba/bios_hle.h"
#include "runtime/runtime.h"

namespace {

using pelmarine::test::MachineFixture;
using pelmarine::test::testdata_path;

uint32_t guest_done_address(const std::string& program) {
    const std::string cmd = "arm-none-eabi-nm " + std::string(PELMARINE_GUEST_DIR) + "/" + program + ".elf";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return 0;
    char line[256];
    uint32_t found = 0;
    while (std::fgets(line, sizeof line, p)) {
        unsigned addr = 0;
        char type = 0;
        char name[200] = {};
        if (std::sscanf(line, "%x %c %199s", &addr, &type, name) == 3 && std::string(name) == "guest_done") found = addr;
    }
    pclose(p);
    return found;
}

class IrqTimersGuestTest : public testing::TestWithParam<bool> {
protected:
    void TearDown() override { gba::bios_hle_set_mode(gba::BiosHleMode::LLE); }
};

TEST_P(IrqTimersGuestTest, ChecksPass) {
    const bool hle = GetParam();
    const uint32_t done = guest_done_address("rt2_irq_timers");
    ASSERT_NE(done, 0u);
    MachineFixture m;
    ASSERT_TRUE(m.load_cartridge(std::string(PELMARINE_GUEST_DIR) + "/rt2_irq_timers.gba"));
    ASSERT_TRUE(m.load_bios(testdata_path("bios/free_bios.bin"), "2e41f9d30ecdf1c4540edf89ac16f49bf327edb7"));
    m.start_at_reset();
    if (hle) {
        gba::bios_hle_set_mode(gba::BiosHleMode::HLE);
        gba::bios_hle_boot_skip(0x08000000);
    }
    // One run: the fixture stops at a VBlank from inside the device tick, which loses that
    // VBlank's interrupt, so the program must be finished by then.
    m.run_frames(60);
    ASSERT_EQ(g_cpu.R[15], done) << "the program did not finish";
    EXPECT_EQ(g_cpu.R[12], 0u) << "first failed check";
}

INSTANTIATE_TEST_SUITE_P(Bios, IrqTimersGuestTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& i) { return i.param ? "HighLevelCalls" : "FreeBios"; });

}  // namespace
