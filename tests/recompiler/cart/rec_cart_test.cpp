// One public test cartridge, translated at build time and linked into this program (its name in
// PELMARINE_REC_CART), runs natively with the high-level BIOS calls and reports every check
// passed in r12 from its final idle loop. Strict static mode makes any dispatch miss fatal, so
// the translation covers everything the cartridge runs (FULLY_STATIC).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "fixture/machine_fixture.h"
#include "runtime/bios_hle.h"
#include "runtime/runtime.h"

namespace {

TEST(TranslatedCartridge, PassesNatively) {
    pelmarine::test::MachineFixture m;
    ASSERT_TRUE(m.load_cartridge(pelmarine::test::testdata_path(std::string("gba-tests/") + PELMARINE_REC_CART)));
    ASSERT_GT(kDispatchTableLen, 0u);
    gba::bios_hle_set_mode(gba::BiosHleMode::HLE);
    setenv("PELMARINE_STRICT_STATIC", "1", 1);
    m.start_at_reset();
    gba::bios_hle_boot_skip(0x08000000u);
    m.run_frames(120);
    const uint32_t idle = g_cpu.R[15];
    m.run_frames(2);
    gba::bios_hle_set_mode(gba::BiosHleMode::LLE);
    unsetenv("PELMARINE_STRICT_STATIC");
    EXPECT_EQ(g_cpu.R[15], idle) << "not parked in the final loop";
    EXPECT_EQ(g_cpu.R[12], 0u) << "first failed check";
}

}  // namespace
