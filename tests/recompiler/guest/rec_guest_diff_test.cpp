// The same guest program natively and under forced interpretation: identical instruction
// fingerprint streams (GFP1) and the same final state.
#include <gtest/gtest.h>

#include "rec_differential.h"

namespace {

TEST(TranslatedGuestProgram, MatchesForcedInterpretation) {
    const std::string name = PELMARINE_REC_GUEST;
    rec_test::expect_same_stream(
        [&](pelmarine::test::MachineFixture& m) {
            ASSERT_TRUE(m.load_cartridge(rec_test::guest_path(name, ".gba")));
            m.start_at_reset();
            g_cpu.cpsr = 0xDF;
            g_cpu.R[15] = 0x08000000u;
        },
        3);
}

}  // namespace
