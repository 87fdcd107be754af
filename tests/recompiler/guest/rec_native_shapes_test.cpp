// Guest programs in the shapes of code nobody here wrote (a copy entered by bx whose first words
// are data, copied code with a jump table and computed branches), translated with no
// configuration: the code they run from work RAM is translated at its work-RAM address, and the
// run's coverage verdict is fully native.
#include <gtest/gtest.h>

#include <string>

#include "guest/rec_guest_start.h"

namespace {

TEST(NativeShapes, CopiedCodeRunsNative) {
    const std::string name = PELMARINE_REC_GUEST;
    const auto sym = rec_test::elf_symbols(rec_test::guest_path(name, ".elf"));
    pelmarine::test::MachineFixture m;
    rec_test::start_guest(m, name);
    pelmarine::self_heal_reset();
    const std::string verdict = rec_test::run_to_done_and_verdict(m, sym);
    ASSERT_EQ(g_cpu.R[15], sym.at("guest_done"));
    EXPECT_EQ(g_cpu.R[12], 0u) << "first failed check";
    EXPECT_NE(verdict.find("self_heal_coverage=FULLY_STATIC dispatch_misses=0 interpreted_insns=0"), std::string::npos)
        << verdict;
}

}  // namespace
