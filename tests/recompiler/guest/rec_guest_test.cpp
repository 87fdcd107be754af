// One guest test program (its name in PELMARINE_REC_GUEST), translated at build time and linked
// into this program, runs natively from the cartridge entry to guest_done and reports every check
// passed in r12. Programs that discovery covers whole (PELMARINE_REC_STRICT) run in strict
// static mode, where a dispatch miss is fatal.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "guest/rec_guest_start.h"

namespace {

TEST(TranslatedGuestProgram, PassesNatively) {
    const std::string name = PELMARINE_REC_GUEST;
    pelmarine::test::MachineFixture m;
    const uint32_t done = rec_test::elf_symbols(rec_test::guest_path(name, ".elf")).at("guest_done");
    ASSERT_GT(kDispatchTableLen, 0u);
    if (PELMARINE_REC_STRICT) setenv("PELMARINE_STRICT_STATIC", "1", 1);
    rec_test::start_guest(m, name);
    // Runs of 60 frames: the fixture stops at a VBlank from inside the device tick, and that
    // VBlank's interrupt is lost.
    for (int frame = 0; frame < 600 && g_cpu.R[15] != done; frame += 60) m.run_frames(60);
    unsetenv("PELMARINE_STRICT_STATIC");
    ASSERT_EQ(g_cpu.R[15], done) << name << " did not reach guest_done";
    EXPECT_EQ(g_cpu.R[12], 0u) << name << ": first failed check";
}

}  // namespace
