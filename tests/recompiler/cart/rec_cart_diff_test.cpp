// The same public test cartridge natively and under forced interpretation: identical
// instruction fingerprint streams (GFP1).
#include <gtest/gtest.h>

#include "runtime/bios_hle.h"
#include "rec_differential.h"

namespace {

TEST(TranslatedCartridge, MatchesForcedInterpretation) {
    gba::bios_hle_set_mode(gba::BiosHleMode::HLE);
    rec_test::expect_same_stream(
        [](pelmarine::test::MachineFixture& m) {
            ASSERT_TRUE(
                m.load_cartridge(pelmarine::test::testdata_path(std::string("gba-tests/") + PELMARINE_REC_CART)));
            m.start_at_reset();
            gba::bios_hle_boot_skip(0x08000000u);
        },
        20);
    gba::bios_hle_set_mode(gba::BiosHleMode::LLE);
}

}  // namespace
