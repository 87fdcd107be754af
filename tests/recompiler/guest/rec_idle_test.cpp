// A guest program that waits as games do (polling VCOUNT, then a branch to itself with interrupts
// on) runs translated, where idle-loop elision skips the passes of its waits, and under forced
// interpretation, which runs every pass. The frames, the cycle of every interrupt entry, the
// clock, the registers, the RAM and the picture must come out the same.
#include <gtest/gtest.h>

#include <vector>

#include "guest/rec_guest_start.h"
#include "guest/rec_idle_outcome.h"

namespace {

// Six frames paced by polling VCOUNT end within the first eight; the last four are spent in the
// branch to itself.
constexpr uint64_t kPollingFrames = 8, kParkedFrames = 4;

struct Outcome : rec_test::IdleOutcome {
    uint64_t polling_skips = 0, parked_skips = 0, vcount_skips = 0;
};

Outcome run(bool interpret) {
    pelmarine::test::MachineFixture m;
    Outcome o;
    rec_test::start_guest(m, PELMARINE_REC_GUEST);
    pelmarine::runtime_idle_forget_sites();
    const uint32_t irqs_before = runtime_irq_log_count();
    const uint64_t skipped_before = g_idle_skipped_iters;
    g_force_interp = interpret ? 1 : 0;
    m.run_frames(kPollingFrames);
    const uint64_t skipped_polling = g_idle_skipped_iters;
    o.vcount_skips = g_vcount_spin_progress;
    o.frames = m.run_frames(kParkedFrames);
    g_force_interp = 0;
    o.polling_skips = skipped_polling - skipped_before;
    o.parked_skips = g_idle_skipped_iters - skipped_polling;
    rec_test::capture_outcome(m, irqs_before, o);
    return o;
}

TEST(IdleElision, SkippedWaitsMatchForcedInterpretation) {
    const Outcome native = run(false);
    const Outcome interp = run(true);
    EXPECT_EQ(interp.polling_skips + interp.parked_skips, 0u);
    EXPECT_GT(native.vcount_skips, 0u) << "the VCOUNT polls were not skipped";
    EXPECT_GT(native.polling_skips, 1000u) << "the VCOUNT polls were not skipped";
    EXPECT_GT(native.parked_skips, 1000u) << "the branch to itself was not skipped";

    rec_test::expect_same_outcome(native, interp, "translated against forced interpretation");

    // The guest did what it says: its polled frames, then interrupts in the branch to itself.
    const auto sym = rec_test::elf_symbols(rec_test::guest_path(PELMARINE_REC_GUEST, ".elf"));
    const uint32_t polled = sym.at("polled_frames") - 0x03000000u;
    const uint32_t handled = sym.at("handled_frames") - 0x03000000u;
    EXPECT_EQ(native.iwram[polled], 6u);
    EXPECT_GE(native.iwram[handled], 10u);
    EXPECT_GT(native.irqs.size(), (kPollingFrames + kParkedFrames) * 18u);
}

}  // namespace
