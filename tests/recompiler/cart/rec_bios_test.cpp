// The free BIOS and a guest program that calls it, both translated at build time and linked
// into this program: the program's BIOS calls run as translated BIOS code and give the results
// it checks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "fixture/machine_fixture.h"
#include "rec_test_util.h"
#include "runtime/bios_hle.h"
#include "runtime/runtime.h"

namespace {

uint64_t g_bios_entries = 0;
void count_bios_entry(uint32_t entry) {
    if (entry < 0x4000u) ++g_bios_entries;
}

TEST(TranslatedBios, ServesTheProgramsCalls) {
    pelmarine::test::MachineFixture m;
    ASSERT_TRUE(m.load_cartridge(rec_test::guest_path("rec_swi", ".gba")));
    ASSERT_TRUE(m.load_bios(pelmarine::test::testdata_path("bios/free_bios.bin")));
    ASSERT_GT(kBiosDispatchTableLen, 0u);
    gba::bios_hle_set_mode(gba::BiosHleMode::LLE);
    m.start_at_reset();
    gba::bios_hle_boot_skip(0x08000000u);
    g_runtime_fn_entry_hook = count_bios_entry;
    m.run_frames(120);
    g_runtime_fn_entry_hook = nullptr;
    EXPECT_GT(g_bios_entries, 0u) << "no translated BIOS routine ran";
    const uint32_t idle = g_cpu.R[15];
    EXPECT_EQ(idle, rec_test::elf_symbols(rec_test::guest_path("rec_swi", ".elf")).at("guest_done"));
    EXPECT_EQ(g_cpu.R[12], 0u) << "first failed check";
}

// From the reset vector the translated BIOS runs its own start-up and intro, then enters the
// cartridge, whose program passes; in strict static mode, so nothing ran outside translated code.
TEST(TranslatedBios, BootsIntoTheCartridge) {
    pelmarine::test::MachineFixture m;
    ASSERT_TRUE(m.load_cartridge(rec_test::guest_path("rec_swi", ".gba")));
    ASSERT_TRUE(m.load_bios(pelmarine::test::testdata_path("bios/free_bios.bin")));
    gba::bios_hle_set_mode(gba::BiosHleMode::LLE);
    m.start_at_reset();
    const uint32_t done = rec_test::elf_symbols(rec_test::guest_path("rec_swi", ".elf")).at("guest_done");
    setenv("PELMARINE_STRICT_STATIC", "1", 1);
    for (int frame = 0; frame < 1200 && g_cpu.R[15] != done; frame += 20) m.run_frames(20);
    unsetenv("PELMARINE_STRICT_STATIC");
    ASSERT_EQ(g_cpu.R[15], done) << "did not reach the cartridge's end";
    EXPECT_EQ(g_cpu.R[12], 0u) << "first failed check";
}

}  // namespace

#include "rec_differential.h"

namespace {

// With the BIOS translated too, the program and its BIOS calls give the same fingerprint
// stream natively and under forced interpretation.
TEST(TranslatedBios, MatchesForcedInterpretation) {
    gba::bios_hle_set_mode(gba::BiosHleMode::LLE);
    rec_test::expect_same_stream(
        [](pelmarine::test::MachineFixture& m) {
            ASSERT_TRUE(m.load_cartridge(rec_test::guest_path("rec_swi", ".gba")));
            ASSERT_TRUE(m.load_bios(pelmarine::test::testdata_path("bios/free_bios.bin")));
            m.start_at_reset();
            gba::bios_hle_boot_skip(0x08000000u);
        },
        3);
}

}  // namespace
