// Code a program copies to work RAM where discovery cannot prove the copy, from a run to its
// translation: the program, translated without a configuration, runs its work-RAM routine through
// the interpreter bridge; the run's proposal names the copy as a [[code_copy]] with an
// [[extra_func]] at the routine; the translator takes that proposal as it stands and translates
// the routine at its work-RAM address.
#include <gtest/gtest.h>

#include <cstring>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "fixture/machine_fixture.h"
#include "fixture/test_folder.h"
#include "rec_test_util.h"
#include "recompiler/recomp_config.h"
#include "runtime/coverage_report.h"
#include "runtime/dispatch_miss.h"
#include "runtime/mod_hooks.h"
#include "runtime/runtime.h"

namespace {

namespace fs = std::filesystem;

using pelmarine::test::read_text;

TEST(CopiedCode, RunProposesTheCopyAndTheTranslatorTakesIt) {
    const std::map<std::string, uint32_t> sym = rec_test::elf_symbols(rec_test::guest_path("rec_iwram", ".elf"));
    const uint32_t iw_sum = sym.at("iw_sum"), run = sym.at("__iwram_copy0_start"), lma = sym.at("__iwram_copy0_lma");
    ASSERT_EQ(iw_sum >> 24, 0x03u);

    pelmarine::test::MachineFixture m;
    ASSERT_TRUE(m.load_cartridge(rec_test::guest_path("rec_iwram", ".gba")));
    m.start_at_reset();
    g_cpu.cpsr = 0xDF;
    g_cpu.R[15] = 0x08000000u;
    pelmarine::self_heal_reset();
    for (int frame = 0; frame < 120 && g_cpu.R[15] != sym.at("guest_done"); frame += 10) m.run_frames(10);
    ASSERT_EQ(g_cpu.R[15], sym.at("guest_done"));
    EXPECT_EQ(g_cpu.R[12], 0u) << "first failed check";
    ASSERT_EQ(g_misses.count(iw_sum), 1u) << "the work-RAM routine ran through the bridge";

    const fs::path dir = fs::temp_directory_path() / ("rec_iwram_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string frag = (dir / "proposal.toml").string();
    testing::internal::CaptureStdout();
    EXPECT_TRUE(pelmarine::self_heal_write_report(frag.c_str()));
    testing::internal::GetCapturedStdout();

    pelmarine::RecompConfig cfg;
    std::string err;
    ASSERT_TRUE(pelmarine::load_recomp_config(frag, &cfg, &err)) << err;
    ASSERT_EQ(cfg.code_copies.size(), 1u) << read_text(frag);
    const auto& copy = cfg.code_copies[0];
    EXPECT_LE(copy.run, iw_sum);
    EXPECT_GT(copy.run + copy.size, iw_sum);
    EXPECT_EQ(copy.source - lma, copy.run - run) << "the source follows the copy";

    // The translator takes the proposal as it stands: a row for the routine at its RAM address,
    // guarded by the bytes it was made from (a guard number other than 0).
    const std::string cmd = std::string(PELMARINE_BINARY_DIR) + "/pelmarine_recompile --image " +
                            rec_test::guest_path("rec_iwram", ".gba") + " --out " + (dir / "out").string() +
                            " --config " + frag + " > " + (dir / "log.txt").string() + " 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << read_text(dir / "log.txt");
    char row[64];
    std::snprintf(row, sizeof row, "{0x%08Xu, 0, 0, ", iw_sum);
    const std::string tables = read_text(dir / "out" / "cart_tables.c");
    const size_t at = tables.find(row);
    ASSERT_NE(at, std::string::npos) << row;
    EXPECT_NE(tables.compare(at + std::strlen(row), 3, "0, "), 0) << "the routine has no guard";
    EXPECT_NE(tables.find("const RamGuard kRamGuardTable[]"), std::string::npos);
    fs::remove_all(dir);
}

// What a run of the program leaves: the processor, the clock, the work RAMs and the bridge's
// counts.
struct Outcome {
    ArmCpuState cpu{};
    uint64_t cycles = 0;
    uint64_t frames = 0;
    uint64_t interpreted = 0;
    uint64_t bridged = 0;
    std::vector<uint8_t> iwram, ewram;
};

Outcome run_to_done(const std::map<std::string, uint32_t>& sym) {
    pelmarine::test::MachineFixture m;
    Outcome o;
    if (!m.load_cartridge(rec_test::guest_path("rec_iwram", ".gba"))) return o;
    m.start_at_reset();
    g_cpu.cpsr = 0xDF;
    g_cpu.R[15] = 0x08000000u;
    pelmarine::self_heal_reset();
    for (int frame = 0; frame < 120 && g_cpu.R[15] != sym.at("guest_done"); frame += 10) m.run_frames(10);
    o.cpu = g_cpu;
    o.cycles = g_runtime_cycles;
    o.frames = g_runtime_vblank_starts;
    o.interpreted = g_interp_insns;
    o.bridged = g_misses.count(sym.at("iw_sum")) ? g_misses[sym.at("iw_sum")].bridged : 0;
    o.iwram.assign(m.bus->iwram, m.bus->iwram + sizeof m.bus->iwram);
    o.ewram.assign(m.bus->ewram, m.bus->ewram + sizeof m.bus->ewram);
    return o;
}

int no_entry_hook(uint32_t, uint32_t, ArmCpuState*) { return 0; }

// The bridge runs the work-RAM routine (a loop that calls another work-RAM routine, then the
// return into translated code) in runs of decoded instructions; with a mod entry enabled it takes
// one step at a time. Both leave the same machine, clock and counts.
TEST(CopiedCode, BridgeRunsLeaveWhatSingleStepsLeave) {
    const std::map<std::string, uint32_t> sym = rec_test::elf_symbols(rec_test::guest_path("rec_iwram", ".elf"));
    const Outcome runs = run_to_done(sym);
    ASSERT_TRUE(gba_mod_register_function_entry_plugin("rec_iwram_no_entry", 0x0DFFFFF0u, 0, no_entry_hook));
    ASSERT_TRUE(gba_mod_set_function_hook_enabled("rec_iwram_no_entry", true));
    const Outcome steps = run_to_done(sym);
    gba_mod_set_function_hook_enabled("rec_iwram_no_entry", false);

    ASSERT_EQ(steps.cpu.R[15], sym.at("guest_done"));
    EXPECT_EQ(steps.cpu.R[12], 0u) << "first failed check";
    EXPECT_GT(steps.interpreted, 0u);
    EXPECT_EQ(runs.bridged, steps.bridged);
    EXPECT_EQ(runs.interpreted, steps.interpreted);
    EXPECT_EQ(runs.cycles, steps.cycles);
    EXPECT_EQ(runs.frames, steps.frames);
    for (int r = 0; r < 16; ++r) EXPECT_EQ(runs.cpu.R[r], steps.cpu.R[r]) << "r" << r;
    EXPECT_EQ(runs.cpu.cpsr, steps.cpu.cpsr);
    EXPECT_TRUE(runs.iwram == steps.iwram);
    EXPECT_TRUE(runs.ewram == steps.ewram);
}

}  // namespace
