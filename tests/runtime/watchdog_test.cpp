// The hang watchdog and the PC sampler, seen from outside: the general runner runs a guest in a
// child process under forced interpretation (so that every instruction passes the yield check),
// in a scratch working folder that receives the hang files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "context_guest_util.h"
#include "fixture/test_folder.h"
#include "fixture/testdata.h"

namespace {

namespace fs = std::filesystem;

using pelmarine::test::read_text;

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

struct GuestRun {
    fs::path dir;
    int status = -1;
    std::string out, err;
};

// Runs a guest program headless with the high-level BIOS calls for `frames` frames.
GuestRun run_guest(const std::string& program, const std::string& env, int frames) {
    GuestRun r;
    r.dir = fs::temp_directory_path() / ("rt2_watchdog_" + program + "_" + std::to_string(::getpid()));
    fs::remove_all(r.dir);
    fs::create_directories(r.dir);
    const fs::path runner = fs::path(PELMARINE_BINARY_DIR) / "pelmarine_run";
    if (!fs::exists(runner)) {
        ADD_FAILURE() << runner << " is not built";
        return r;
    }
    const std::string cmd = "cd '" + r.dir.string() + "' && env PELMARINE_FORCE_INTERP=1 " + env + " '" +
                            PELMARINE_BINARY_DIR + "/pelmarine_run' --rom '" + PELMARINE_GUEST_DIR + "/" + program +
                            ".gba' --bios '" + PELMARINE_TESTDATA_DIR + "/bios/free_bios.bin' --bios-hle --save '" +
                            (r.dir / "guest.sav").string() + "' --no-window --frames " + std::to_string(frames) +
                            " > out.txt 2> err.txt";
    r.status = std::system(cmd.c_str());
    r.out = read_text(r.dir / "out.txt");
    r.err = read_text(r.dir / "err.txt");
    return r;
}

// About 5 s of busy spinning under forced interpretation: the one-second watchdog trips once,
// and the sampler sees the spin loop.
TEST(WatchdogSamplerProcessTest, SpinningGuestTripsTheWatchdogOnceAndTheSamplerFindsTheLoop) {
    PELMARINE_NEEDS_TESTDATA();
    const uint32_t loop = guest_symbol("rt2_spin", "spin_loop");
    ASSERT_NE(loop, 0u);
    const GuestRun r = run_guest("rt2_spin",
                                 "PELMARINE_HANG_WATCHDOG=1 PELMARINE_HANG_SECONDS=1 PELMARINE_SAMPLE= "
                                 "PELMARINE_SAMPLE_LIVE_SECONDS=1",
                                 300);
    ASSERT_EQ(r.status, 0) << r.err;

    EXPECT_EQ(count_of(r.err,
                       "\n[hang-watchdog] guest has not HALTed for several seconds — likely a busy-spin freeze "
                       "(MC-HP-002 class)\n  pc=0x"),
              1u)
        << r.err;
    EXPECT_NE(r.err.find("[hang-watchdog] wrote hang_fp_tail.csv (0 records); arm PELMARINE_INSN_TRACE=1 if 0.\n"),
              std::string::npos);
    EXPECT_NE(r.err.find("[hang-watchdog] wrote hang_trace.csv (0 mem-write/branch records"), std::string::npos);

    // hang_dump.log: reason, pc, cpsr, cycles, vblank_starts, regs, the object line, m4a.
    const std::vector<std::string> dump = lines_of(read_text(r.dir / "hang_dump.log"));
    ASSERT_EQ(dump.size(), 8u);
    EXPECT_EQ(dump[0], "reason=guest has not HALTed for several seconds — likely a busy-spin freeze (MC-HP-002 class)");
    unsigned pc = 0;
    ASSERT_EQ(std::sscanf(dump[1].c_str(), "pc=0x%8X", &pc), 1) << dump[1];
    EXPECT_TRUE(pc == loop || pc == loop + 4) << std::hex << pc;
    EXPECT_EQ(dump[2].rfind("cpsr=0x", 0), 0u);
    EXPECT_EQ(dump[3].rfind("cycles=", 0), 0u);
    EXPECT_EQ(dump[4].rfind("vblank_starts=", 0), 0u);
    char r15[32];
    std::snprintf(r15, sizeof r15, "r15=0x%08X ", pc);
    EXPECT_EQ(dump[5].rfind("regs=r0=0x", 0), 0u);
    EXPECT_EQ(dump[5].substr(dump[5].size() - 15), r15);
    EXPECT_EQ(dump[6].rfind("obj@r0=0x", 0), 0u);
    EXPECT_NE(dump[6].find("  obj[0x00..0x60]: "), std::string::npos);
    EXPECT_LT(dump[6].size(), 256u);
    EXPECT_EQ(dump[7].rfind("m4a={", 0), 0u);
    EXPECT_EQ(read_text(r.dir / "hang_trace.csv"), "seq,cycles,kind,pc,addr,value,aux,r0,r1,r2,r3,r4,r5,r12,sp,lr\n");
    EXPECT_FALSE(fs::exists(r.dir / "hang_fp_tail.csv"));  // no fingerprints were recorded

    // Live reports every second, and the exit report; each names the two loop instructions first.
    EXPECT_GE(count_of(r.err, "[sample] live samples="), 1u) << r.err;
    const size_t exit_at = r.err.find("[sample] exit samples=");
    ASSERT_NE(exit_at, std::string::npos) << r.err;
    const std::vector<std::string> report = lines_of(r.err.substr(exit_at));
    ASSERT_GE(report.size(), 3u);
    EXPECT_NE(report[0].find(" current_pc=0x"), std::string::npos) << report[0];
    EXPECT_NE(report[0].find(" cycles="), std::string::npos) << report[0];
    std::set<unsigned> top;
    for (int i = 1; i <= 2; ++i) {
        unsigned at = 0;
        float share = 0;
        unsigned long long count = 0;
        ASSERT_EQ(std::sscanf(report[i].c_str(), "  0x%8X  %f%%  (%llu)", &at, &share, &count), 3) << report[i];
        EXPECT_GT(share, 10.0f);
        top.insert(at);
    }
    EXPECT_EQ(top, (std::set<unsigned>{loop, loop + 4}));
    fs::remove_all(r.dir);
}

// Busy for most of every frame, but halting once per frame: no report however long it runs.
TEST(WatchdogSamplerProcessTest, GuestThatHaltsEveryFrameNeverTrips) {
    PELMARINE_NEEDS_TESTDATA();
    const GuestRun r =
        run_guest("rt2_halt_spin", "PELMARINE_HANG_WATCHDOG=1 PELMARINE_HANG_SECONDS=1 PELMARINE_PHASE_PROF=1", 150);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("[hang-watchdog]"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(r.dir / "hang_dump.log"));
    EXPECT_EQ(r.err.find("[sample]"), std::string::npos);  // the sampler is off without PELMARINE_SAMPLE

    // The phase profile's exit report: 160 rendered lines per frame.
    const size_t at = r.err.find("[phase] render_scanline: ");
    ASSERT_NE(at, std::string::npos) << r.err;
    unsigned long long ns = 0, calls = 0;
    double avg = 0;
    ASSERT_EQ(std::sscanf(r.err.c_str() + at, "[phase] render_scanline: %llu ns over %llu calls (avg %lf ns/call)", &ns,
                          &calls, &avg),
              3);
    EXPECT_GE(calls, 149u * 160u);
    EXPECT_LE(calls, 151u * 160u);
    EXPECT_GT(ns, 0u);
    fs::remove_all(r.dir);
}

}  // namespace
