// The same guest program natively and under forced interpretation: identical instruction
// fingerprint streams (GFP1) and the same final state.
#include <gtest/gtest.h>

#include "guest/rec_guest_start.h"
#include "rec_differential.h"

namespace {

TEST(TranslatedGuestProgram, MatchesForcedInterpretation) {
    const std::string name = PELMARINE_REC_GUEST;
    rec_test::expect_same_stream([&](pelmarine::test::MachineFixture& m) { rec_test::start_guest(m, name); }, 3);
}

}  // namespace
