// A guest program that waits on timer counters and then parks in a branch to itself with
// interrupts off runs translated, where idle-loop elision skips the passes of its waits, under
// forced interpretation with elision (which skips the parked branch, one skip per device event),
// and under forced interpretation with elision off, which runs every pass. The frames, the cycle
// of every interrupt entry, the VBlank DMA's log of the clock (in work RAM), the registers, the
// RAM and the interrupt requests must come out the same in all three.
#include <gtest/gtest.h>

#include "guest/rec_guest_start.h"
#include "guest/rec_idle_outcome.h"
#include "runtime/dispatch_miss.h"

namespace {

// The polls take the first five frames and most of the sixth; from the eighth on it is parked.
constexpr uint64_t kPollingFrames = 5, kLastPollFrames = 2, kParkedFrames = 6;

enum class Mode { Translated, Interpreted, Unskipped };

struct Outcome : rec_test::IdleOutcome {
    uint64_t polling_skips = 0, parked_skips = 0, parked_insns = 0;
};

Outcome run(Mode mode) {
    pelmarine::test::MachineFixture m;
    Outcome o;
    rec_test::start_guest(m, PELMARINE_REC_GUEST);
    pelmarine::runtime_idle_forget_sites();
    const int elision = g_idle_elision_on;
    g_idle_elision_on = mode == Mode::Unskipped ? 0 : 1;
    const uint32_t irqs_before = runtime_irq_log_count();
    const uint64_t skipped_before = g_idle_skipped_iters;
    g_force_interp = mode == Mode::Translated ? 0 : 1;
    o.frames = m.run_frames(kPollingFrames);
    const uint64_t skipped_polling = g_idle_skipped_iters;
    o.frames += m.run_frames(kLastPollFrames);
    const uint64_t skipped_last_polls = g_idle_skipped_iters;
    const uint64_t insns_polling = g_forced_interp_insns;
    o.frames += m.run_frames(kParkedFrames);
    g_force_interp = 0;
    g_idle_elision_on = elision;
    o.polling_skips = skipped_polling - skipped_before;
    o.parked_skips = g_idle_skipped_iters - skipped_last_polls;
    o.parked_insns = g_forced_interp_insns - insns_polling;
    rec_test::capture_outcome(m, irqs_before, o);
    return o;
}

TEST(IdleTimerPolls, SkippedWaitsMatchUnskippedInterpretation) {
    const Outcome native = run(Mode::Translated);
    const Outcome interp = run(Mode::Interpreted);
    const Outcome full = run(Mode::Unskipped);
    EXPECT_EQ(full.polling_skips + full.parked_skips, 0u);
    EXPECT_GT(native.polling_skips, 10000u) << "the timer polls were not skipped";
    EXPECT_GT(native.parked_skips, 10000u) << "the branch to itself was not skipped";
    EXPECT_EQ(interp.polling_skips, 0u) << "interpretation skips only waits no interrupt can end";
    EXPECT_GT(interp.parked_skips, 10000u) << "the interpreted branch to itself was not skipped";
    // Unskipped, the parked frames take one pass per branch; skipped, a few passes per device
    // event (each line has two).
    // Parked, unskipped interpretation takes one step per pass of the branch (about 90,000 a
    // frame); with the skips a pass or two per device event (about 1,000 events a frame).
    EXPECT_GT(full.parked_insns, kParkedFrames * 50000u);
    EXPECT_LT(interp.parked_insns, kParkedFrames * 3000u);

    rec_test::expect_same_outcome(native, full, "translated against unskipped interpretation");
    rec_test::expect_same_outcome(interp, full, "interpreted with skips against unskipped interpretation");

    // The guest did what it says: its polls, timer interrupts while they ran, then parked, with
    // VBlank DMAs logging the clock to the end.
    const auto sym = rec_test::elf_symbols(rec_test::guest_path(PELMARINE_REC_GUEST, ".elf"));
    auto iword = [&](const char* name) {
        const uint32_t at = sym.at(name) - 0x03000000u;
        return static_cast<uint32_t>(full.iwram[at] | full.iwram[at + 1] << 8 | full.iwram[at + 2] << 16 |
                                     full.iwram[at + 3] << 24);
    };
    EXPECT_EQ(iword("change_polls"), 3000u);
    EXPECT_EQ(iword("reach_polls"), 20u);
    EXPECT_EQ(iword("parked"), 1u);
    EXPECT_GT(full.irqs.size(), 80u);
    const uint32_t log = sym.at("vblank_clocks") - 0x02000000u;
    const uint32_t last_frame = log + 2 * static_cast<uint32_t>(kPollingFrames + kLastPollFrames + kParkedFrames - 2);
    EXPECT_NE(full.ewram[last_frame] | full.ewram[last_frame + 1], 0) << "no VBlank DMA in the parked frames";
}

}  // namespace
