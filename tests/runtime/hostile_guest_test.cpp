// Hostile guests: each guest program of tests/guest/hostile, translated into its own copy of the
// general runner, runs in a subprocess under a small stack limit and a time limit. Whatever the
// guest does, the host must neither crash nor hang, and `--frames N` must end the run.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fixture/testdata.h"
#include "hostile_run.h"
#include "recompiler/rec_test_util.h"

namespace {

using namespace hostile_test;

// The guest's address of a symbol of its ELF file.
uint32_t guest_symbol(const std::string& prog, const char* name) {
    const auto syms = rec_test::elf_symbols(rec_test::guest_path("hostile_" + prog, ".elf"));
    const auto it = syms.find(name);
    EXPECT_NE(it, syms.end()) << name;
    return it == syms.end() ? 0 : it->second & ~1u;
}

std::string final_pc_text(uint32_t pc) {
    char b[32];
    std::snprintf(b, sizeof b, "final_pc=0x%08x ", pc);
    return b;
}

// Ends normally at the frame limit of `frames`.
void expect_end_at_frame_limit(const RunResult& r, int frames) {
    expect_clean_end(r);
    EXPECT_NE(r.out.find("ppu_frames=" + std::to_string(frames) + " "), std::string::npos) << describe(r);
}

// Runs `h` translated and with forced interpretation: both end at the frame limit of `frames`.
void expect_both_paths_end_at_frame_limit(HostileRun h, int frames) {
    for (const bool interpreted : {false, true}) {
        SCOPED_TRACE(interpreted ? "forced interpretation" : "translated");
        if (interpreted) h.env.push_back("PELMARINE_FORCE_INTERP=1");
        expect_end_at_frame_limit(h.run(), frames);
    }
}

// Ends with the guest's own return from main: the start-up code's final loop.
void expect_guest_done(const std::string& prog, const RunResult& r) {
    expect_clean_end(r);
    EXPECT_NE(r.out.find(final_pc_text(guest_symbol(prog, "guest_done"))), std::string::npos) << describe(r);
}

// A loop crossing four translated routines (two entered by falling through, two by exchange
// branches) runs for millions of passes in the session's own frame loop: the host stack stays
// flat.
TEST(HostileGuest, NonHaltingLoopAcrossRoutinesKeepsTheHostStackFlat) {
    PELMARINE_NEEDS_TESTDATA();
    HostileRun h("loop", {"--frames", "600"});
    expect_end_at_frame_limit(h.run(), 600);
}

const std::string kInterpretedRunner = std::string(PELMARINE_BINARY_DIR) + "/pelmarine_run";

// An interrupt that is pending again the moment its handler returns (the handler never
// acknowledges it) is taken after the previous entry has returned, on every path: forced
// interpretation and the interpreter bridge (the BIOS is not translated) alike.
TEST(HostileGuest, InterruptStormKeepsTheHostStackFlat) {
    PELMARINE_NEEDS_TESTDATA();
    expect_both_paths_end_at_frame_limit(HostileRun("irq_storm", {"--frames", "20"}), 20);
}

// SoftReset, called 100 times from a subroutine, never comes back to its caller: neither the
// general runner (everything interpreted) nor the translated program nests a bridge per call.
TEST(HostileGuest, SoftResetInALoopFinishes) {
    PELMARINE_NEEDS_TESTDATA();
    for (const bool translated : {false, true}) {
        SCOPED_TRACE(translated ? "translated" : "interpreted");
        HostileRun h("softreset", {"--frames", "60"});
        if (!translated) h.runner = kInterpretedRunner;
        expect_guest_done("softreset", h.run());
    }
}

// BIOS waits (Halt, Stop, IntrWait, VBlankIntrWait) run through the interpreter bridge (the BIOS
// is not translated) with no wake source: the frame limit still ends the run, translated and
// interpreted.
TEST(HostileGuest, BiosWaitWithoutWakeSourceEndsAtTheFrameLimit) {
    PELMARINE_NEEDS_TESTDATA();
    for (const char* wait : {"wait_halt", "wait_stop", "wait_intr_wait", "wait_vblank_intr_wait"}) {
        SCOPED_TRACE(wait);
        expect_both_paths_end_at_frame_limit(HostileRun(wait, {"--frames", "10"}, 30), 10);
    }
}

// A repeating HBlank DMA that costs more than a scanline does not start again while it runs: the
// run keeps time and ends at the frame limit.
TEST(HostileGuest, HBlankDmaLongerThanALineEndsAtTheFrameLimit) {
    PELMARINE_NEEDS_TESTDATA();
    HostileRun h("hdma", {"--frames", "10"}, 30);
    expect_end_at_frame_limit(h.run(), 10);
}

// One long transfer or BIOS call does not carry the run past its frame limit: the limit ends it at
// its frame, translated and interpreted alike.
TEST(HostileGuest, LongTransfersAndBiosCallsEndAtTheFrameLimit) {
    PELMARINE_NEEDS_TESTDATA();
    struct Case {
        const char* prog;
        int frames;
        bool hle;
    };
    const Case cases[] = {
        {"hdma4", 30, false},     // four HBlank transfers of the largest count at every line
        {"fifo_dma", 10, false},  // sound FIFO refills driven by a timer overflowing at every cycle
        {"cpuset", 30, true},     // high-level CpuSet of 0x1FFFFF halfwords, again and again
        {"lz77", 120, true},      // high-level LZ77 over a header claiming 16 MiB
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prog);
        HostileRun h(c.prog, {"--frames", std::to_string(c.frames)}, 60);
        if (c.hle) h.args.push_back("--bios-hle");
        expect_both_paths_end_at_frame_limit(h, c.frames);
    }
}

// ObjAffineSet with a count of 2^31 - 1, served by the high-level BIOS calls or interpreted from
// the BIOS image, charges its cycles, and the frame limit ends the run.
TEST(HostileGuest, HugeAffineCountEndsAtTheFrameLimit) {
    PELMARINE_NEEDS_TESTDATA();
    for (const bool hle : {true, false}) {
        SCOPED_TRACE(hle ? "high-level" : "BIOS image");
        HostileRun h("affine", {"--frames", "5"}, 30);
        if (hle) h.args.push_back("--bios-hle");
        expect_end_at_frame_limit(h.run(), 5);
    }
}

// Guest recursion 2,000 calls deep overflows the 1,024-entry call-return stack: the oldest
// entries give way and the run finishes, in constant host stack.
TEST(HostileGuest, DeepRecursionFinishes) {
    PELMARINE_NEEDS_TESTDATA();
    expect_guest_done("recursion", HostileRun("recursion", {"--frames", "30"}).run());
}

// A timer read twice by code the interpreter bridge runs has advanced in between, as under forced
// interpretation: the bridge's accesses catch the devices up.
TEST(HostileGuest, TimerAdvancesUnderTheBridge) {
    PELMARINE_NEEDS_TESTDATA();
    for (const bool interpreted : {false, true}) {
        SCOPED_TRACE(interpreted ? "forced interpretation" : "bridge");
        HostileRun h("timer_reads", {"--frames", "5"});
        if (interpreted) h.env.push_back("PELMARINE_FORCE_INTERP=1");
        expect_guest_done("timer_reads", h.run());
    }
}

// An undefined instruction ends the run with the interpreter's message after the save reached its
// file: at the entry of a routine and where a routine's code runs into it.
TEST(HostileGuest, UndefinedInstructionFlushesTheSaveThenEnds) {
    PELMARINE_NEEDS_TESTDATA();
    for (const char* prog : {"undefined", "undefined_mid"}) {
        SCOPED_TRACE(prog);
        HostileRun h(prog, {"--frames", "30", "--save", "game.sav"}, 30);
        h.keep_files = {"game.sav"};
        const RunResult r = h.run();
        EXPECT_FALSE(r.timed_out) << describe(r);
        EXPECT_EQ(r.signal, SIGABRT) << describe(r);
        EXPECT_NE(r.err.find("runtime_arm: SELF-HEAL bridge hit interpreter Undefined at pc=0x"), std::string::npos)
            << describe(r);
        const std::string& save = r.files.at("game.sav");
        ASSERT_GE(save.size(), 2u) << describe(r);
        EXPECT_EQ(static_cast<uint8_t>(save[0]), 0x5A);
        EXPECT_EQ(static_cast<uint8_t>(save[1]), 0xC3);
    }
}

// The same instruction stream stops after the same frame translated and interpreted: the exit
// line and the last picture agree.
TEST(HostileGuest, FrameLimitStopsAtTheSameFrameTranslatedAndInterpreted) {
    PELMARINE_NEEDS_TESTDATA();
    std::string line[2], picture[2];
    for (int interpreted = 0; interpreted < 2; ++interpreted) {
        HostileRun h("frames", {"--frames", "5", "--dump-png", "last.png"});
        h.keep_files = {"last.png"};
        if (interpreted) h.env.push_back("PELMARINE_FORCE_INTERP=1");
        const RunResult r = h.run();
        expect_clean_end(r);
        const size_t at = r.out.find("ppu_vcount=");
        ASSERT_NE(at, std::string::npos) << describe(r);
        line[interpreted] = r.out.substr(at, r.out.find('\n', at) - at);
        picture[interpreted] = r.files.at("last.png");
    }
    EXPECT_EQ(line[0], line[1]);
    EXPECT_NE(line[0].find("ppu_frames=5 "), std::string::npos) << line[0];
    EXPECT_FALSE(picture[0].empty());
    EXPECT_TRUE(picture[0] == picture[1]) << "the last pictures differ";
}

}  // namespace
