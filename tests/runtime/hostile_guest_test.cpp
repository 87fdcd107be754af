// Hostile guests: each guest program of tests/guest/hostile, translated into its own copy of the
// general runner, runs in a subprocess under a small stack limit and a time limit. Whatever the
// guest does, the host must neither crash nor hang, and `--frames N` must end the run.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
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

// An undefined instruction takes the processor's exception, and the free BIOS's handler (a
// branch to itself with IRQs off) runs until the frame limit: at the entry of a routine and where
// a routine's code runs into it. The line is printed once, and the save reaches its file.
TEST(HostileGuest, UndefinedInstructionTakesTheExceptionAndPlaysOn) {
    PELMARINE_NEEDS_TESTDATA();
    for (const char* prog : {"undefined", "undefined_mid"}) {
        SCOPED_TRACE(prog);
        HostileRun h(prog, {"--frames", "30", "--save", "game.sav"}, 30);
        h.keep_files = {"game.sav"};
        const RunResult r = h.run();
        expect_end_at_frame_limit(r, 30);
        const std::string line = "runtime_arm: undefined instruction at pc=0x";
        const size_t at = r.err.find(line);
        EXPECT_NE(at, std::string::npos) << describe(r);
        EXPECT_EQ(r.err.find(line, at + 1), std::string::npos) << describe(r);
        EXPECT_NE(r.out.find(final_pc_text(0x174)), std::string::npos) << describe(r);
        const std::string& save = r.files.at("game.sav");
        ASSERT_GE(save.size(), 2u) << describe(r);
        EXPECT_EQ(static_cast<uint8_t>(save[0]), 0x5A);
        EXPECT_EQ(static_cast<uint8_t>(save[1]), 0xC3);
    }
}

// In strict static mode the undefined instruction still ends the run, after the save reached
// its file.
TEST(HostileGuest, UndefinedInstructionEndsAStrictStaticRun) {
    PELMARINE_NEEDS_TESTDATA();
    HostileRun h("undefined", {"--frames", "30", "--save", "game.sav"}, 30);
    h.env.push_back("PELMARINE_STRICT_STATIC=1");
    h.keep_files = {"game.sav"};
    const RunResult r = h.run();
    EXPECT_FALSE(r.timed_out) << describe(r);
    EXPECT_EQ(r.signal, SIGABRT) << describe(r);
    const std::string& save = r.files.at("game.sav");
    ASSERT_GE(save.size(), 2u) << describe(r);
    EXPECT_EQ(static_cast<uint8_t>(save[0]), 0x5A);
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

// What a run leaves that both modes must agree on: the final pc, the line and frame counters, the
// last picture and the memories at exit.
struct EndState {
    RunResult run;
    std::string pc, counters;
    std::map<std::string, std::string> files;
};

EndState end_state(HostileRun h, bool interpreted) {
    h.args.insert(h.args.end(), {"--dump-png", "last.png"});
    h.env.insert(h.env.end(), {"PELMARINE_IWRAM_DUMP=iwram.bin", "PELMARINE_EWRAM_DUMP=ewram.bin",
                               "PELMARINE_VRAM_DUMP=vram.bin", "PELMARINE_PAL_DUMP=pal.bin"});
    if (interpreted) h.env.push_back("PELMARINE_FORCE_INTERP=1");
    h.keep_files = {"last.png", "iwram.bin", "ewram.bin", "vram.bin", "pal.bin"};
    EndState e;
    e.run = h.run();
    const std::string& out = e.run.out;
    const size_t pc = out.find("final_pc=");
    const size_t counters = out.find("ppu_vcount=");
    if (pc != std::string::npos) e.pc = out.substr(pc, out.find(' ', pc) - pc);
    if (counters != std::string::npos) e.counters = out.substr(counters, out.find('\n', counters) - counters);
    e.files = e.run.files;
    return e;
}

// Runs `h` translated and interpreted: both end cleanly at the frame limit of `frames` with the
// same final state and picture (with `whole_state` false: on the same frame and line). Answers
// the two runs (translated first).
std::vector<EndState> expect_same_end_in_both_modes(const HostileRun& h, int frames, bool whole_state = true) {
    std::vector<EndState> ends;
    for (const bool interpreted : {false, true}) {
        SCOPED_TRACE(interpreted ? "forced interpretation" : "translated");
        ends.push_back(end_state(h, interpreted));
        expect_end_at_frame_limit(ends.back().run, frames);
    }
    const EndState& t = ends[0];
    const EndState& i = ends[1];
    EXPECT_FALSE(t.counters.empty());
    EXPECT_EQ(t.counters, i.counters);
    if (!whole_state) return ends;
    EXPECT_FALSE(t.pc.empty());
    EXPECT_EQ(t.pc, i.pc);
    for (const auto& [name, bytes] : t.files) {
        EXPECT_FALSE(bytes.empty()) << name;
        EXPECT_TRUE(bytes == i.files.at(name)) << name << " differs between translated and interpreted play";
    }
    return ends;
}

// A jump to the top of memory, in ARM state (0xFFFFFFFF) and in Thumb state (0xFFFFFFFE): what
// the bus answers there runs as instructions, the pc wraps to the BIOS, and the run ends at its
// frame limit in the same state translated and interpreted.
TEST(HostileGuest, JumpToTheTopOfMemoryPlaysOnToTheFrameLimit) {
    PELMARINE_NEEDS_TESTDATA();
    for (const char* prog : {"top_arm", "top_thumb"}) {
        SCOPED_TRACE(prog);
        expect_same_end_in_both_modes(HostileRun(prog, {"--frames", "20"}, 60), 20);
    }
}

// An interrupt handler that waits for ever is given up at its step limit, at the same
// instruction translated and interpreted; play goes on to the frame limit, in the handler's loop
// in both modes: the same final state (the loop's registers, kept in work RAM at every pass, and
// the interrupted count, which no longer moves) and picture.
TEST(HostileGuest, HandlerThatNeverReturnsIsGivenUpAtTheSameStep) {
    PELMARINE_NEEDS_TESTDATA();
    const auto ends = expect_same_end_in_both_modes(HostileRun("irq_forever", {"--frames", "60"}, 60), 60);
    std::string given_up[2];
    for (int k = 0; k < 2; ++k) {
        const std::string& err = ends[k].run.err;
        const size_t at = err.find("runtime_irq: handler at depth 1 did not iret after 4000000 dispatches");
        ASSERT_NE(at, std::string::npos) << describe(ends[k].run);
        given_up[k] = err.substr(at, err.find('\n', at) - at);
    }
    EXPECT_EQ(given_up[0], given_up[1]);
    EXPECT_EQ(ends[0].run.err.find("SELF-HEAL bridge for"), std::string::npos) << describe(ends[0].run);
    // The handler's loop ran on in IRQ mode with IRQs off after the give-up.
    const std::string& iwram = ends[1].files.at("iwram.bin");
    ASSERT_GE(iwram.size(), 0x1014u);
    uint32_t cpsr = 0;
    std::memcpy(&cpsr, iwram.data() + 0x100C, sizeof cpsr);
    EXPECT_EQ(cpsr & 0xFFu, 0x92u);
}

// A main loop in work RAM that no translation covers: the translated runner plays to the frame
// limit as forced interpretation does. Its bridge passes the instruction budget, says so once and
// yields.
TEST(HostileGuest, MainLoopInWorkRamPlaysOnPastTheBridgeBudget) {
    PELMARINE_NEEDS_TESTDATA();
    const auto ends = expect_same_end_in_both_modes(HostileRun("ram_loop", {"--frames", "900"}, 120), 900);
    const std::string& err = ends[0].run.err;
    const std::string line = "runtime_arm: SELF-HEAL bridge for 0x02001000 exceeded 200000000 instructions";
    const size_t at = err.find(line);
    ASSERT_NE(at, std::string::npos) << describe(ends[0].run);
    EXPECT_NE(err.find("). yielding.\n", at), std::string::npos) << describe(ends[0].run);
    EXPECT_EQ(err.find(line, at + 1), std::string::npos) << describe(ends[0].run);
}

// Runs key_poll (which polls the keys at line 80 and at line 200 of each frame) with the keys of
// `h`: translated and interpreted end alike, the two polls of each of the first `frames` frames
// read the same keys (they landed at the frame start), and the program saw exactly the key sets
// `seen`.
void expect_keys_polled_alike(const HostileRun& h, int frames, const std::set<uint16_t>& seen) {
    const auto ends = expect_same_end_in_both_modes(h, frames + 4);
    for (const EndState& e : ends) {
        const std::string& iwram = e.files.at("iwram.bin");
        ASSERT_GE(iwram.size(), 0x2000u + 2 * frames);
        auto polled = [&iwram](size_t at) {
            return static_cast<uint16_t>(static_cast<uint8_t>(iwram[at]) | static_cast<uint8_t>(iwram[at + 1]) << 8);
        };
        std::set<uint16_t> got;
        for (int n = 0; n < frames; ++n) {
            got.insert(polled(0x1000 + 2 * n));
            EXPECT_EQ(polled(0x1000 + 2 * n), polled(0x2000 + 2 * n)) << "frame " << n;
        }
        EXPECT_EQ(got, seen);
    }
}

// A replay pressing keys that the program polls in the middle of each frame: the values it read,
// frame by frame, and so its pictures, are the same translated and interpreted.
TEST(HostileGuest, ReplayedKeysLandAtTheSameMomentInBothModes) {
    PELMARINE_NEEDS_TESTDATA();
    const fs::path trace = fs::temp_directory_path() / ("hostile_keys_" + std::to_string(getpid()) + ".txt");
    {
        FILE* f = std::fopen(trace.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs(
            "# pelmarine-keyinput-v1\n# frame,keyinput_active_low\n0,0x03FF\n5,0x03FE\n9,0x03FF\n"
            "10,0x03F6\n17,0x037F\n18,0x03FF\n",
            f);
        std::fclose(f);
    }
    HostileRun h("key_poll", {"--frames", "24"});
    h.env.push_back("PELMARINE_INPUT_REPLAY=" + trace.string());
    expect_keys_polled_alike(h, 20, {0x03FF, 0x03FE, 0x03F6, 0x037F});
    fs::remove(trace);
}

// The demo input's keys (the menu pattern: Start, nothing, A) land at the frame start too, in both
// modes.
TEST(HostileGuest, DemoKeysLandAtTheSameMomentInBothModes) {
    PELMARINE_NEEDS_TESTDATA();
    HostileRun h("key_poll", {"--frames", "40"});
    h.env.push_back("PELMARINE_DEMO_INPUT=menu");
    expect_keys_polled_alike(h, 36, {0x03F7, 0x03FF, 0x03FE});
}

// Programs that write over the I/O registers: by a DMA transfer across all of them, and by
// storing 0xFFFFFFFF into every word. The same final state and picture in both modes.
TEST(HostileGuest, WritesOverTheIoRegistersEndAlikeInBothModes) {
    PELMARINE_NEEDS_TESTDATA();
    for (const char* prog : {"io_dma", "io_ones"}) {
        SCOPED_TRACE(prog);
        expect_same_end_in_both_modes(HostileRun(prog, {"--frames", "20"}, 60), 20);
    }
}

// Programs at the edges of what the processor and the devices define: unaligned transfers, the
// stored pc, empty register lists, LDM of r15 with the S bit, an MSR to mode 0 and one setting the
// T bit, the stack in the I/O registers, reads of the protected BIOS, stores over the instructions
// just ahead, SWIs the BIOS does not have (served by the BIOS image and by the high-level calls);
// DMA over its own registers, a timer overflowing at every cycle with its interrupt, HALT with no
// interrupt enabled; a jump from the cartridge into the protected BIOS, and code run from unmapped
// memory below the work RAM and past the cartridge. The same final state and picture in both
// modes.
TEST(HostileGuest, EdgesOfTheProcessorAndDevicesEndAlikeInBothModes) {
    PELMARINE_NEEDS_TESTDATA();
    struct Case {
        const char* prog;
        bool hle;
    };
    const Case cases[] = {{"odd_ops", false},   {"odd_ops", true},   {"odd_devices", false},
                          {"jump_bios", false}, {"jump_low", false}, {"jump_high", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.prog) + (c.hle ? " with the high-level BIOS calls" : ""));
        HostileRun h(c.prog, {"--frames", "20"}, 60);
        if (c.hle) h.args.push_back("--bios-hle");
        expect_same_end_in_both_modes(h, 20);
    }
}

// Code run from video and palette memory, then the I/O registers run as instructions: the same
// final state and picture in both modes, and the two routines' results kept.
TEST(HostileGuest, CodeInVideoPaletteAndIoMemoryEndsAlikeInBothModes) {
    PELMARINE_NEEDS_TESTDATA();
    const auto ends = expect_same_end_in_both_modes(HostileRun("odd_code", {"--frames", "20"}, 60), 20);
    const std::string& iwram = ends[0].files.at("iwram.bin");
    ASSERT_GE(iwram.size(), 0x1008u);
    EXPECT_EQ(static_cast<uint8_t>(iwram[0x1000]), 15u);  // 5 * 3, in video memory
    EXPECT_EQ(static_cast<uint8_t>(iwram[0x1004]), 22u);  // 15 + 7, in palette memory
}

}  // namespace
