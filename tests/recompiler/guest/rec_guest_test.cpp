// One guest test program (its name in PELMARINE_REC_GUEST), translated at build time and linked
// into this program, runs natively from the cartridge entry to guest_done and reports every check
// passed in r12. Programs that discovery covers whole (PELMARINE_REC_STRICT) run in strict
// static mode, where a dispatch miss is fatal.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "fixture/machine_fixture.h"
#include "rec_test_util.h"
#include "runtime/runtime.h"

namespace {

TEST(TranslatedGuestProgram, PassesNatively) {
    const std::string name = PELMARINE_REC_GUEST;
    pelmarine::test::MachineFixture m;
    ASSERT_TRUE(m.load_cartridge(rec_test::guest_path(name, ".gba")));
    const uint32_t done = rec_test::elf_symbols(rec_test::guest_path(name, ".elf")).at("guest_done");
    ASSERT_GT(kDispatchTableLen, 0u);
    if (PELMARINE_REC_STRICT) setenv("PELMARINE_STRICT_STATIC", "1", 1);
    m.start_at_reset();
    g_cpu.cpsr = 0xDF;  // System mode, interrupts masked, as the start-up code expects
    g_cpu.R[15] = 0x08000000u;
    for (int frame = 0; frame < 600 && g_cpu.R[15] != done; ++frame) m.run_frames(1);
    unsetenv("PELMARINE_STRICT_STATIC");
    ASSERT_EQ(g_cpu.R[15], done) << name << " did not reach guest_done";
    EXPECT_EQ(g_cpu.R[12], 0u) << name << ": first failed check";
}

}  // namespace
