// A guest program that waits as games do (polling VCOUNT, then a branch to itself with interrupts
// on) runs translated, where idle-loop elision skips the passes of its waits, and under forced
// interpretation, which runs every pass. The frames, the cycle of every interrupt entry, the
// clock, the registers, the RAM and the picture must come out the same.
#include <gtest/gtest.h>

#include <vector>

#include "guest/rec_guest_start.h"
#include "runtime/trace.h"

namespace {

// Six frames paced by polling VCOUNT end within the first eight; the last four are spent in the
// branch to itself.
constexpr uint64_t kPollingFrames = 8, kParkedFrames = 4;

struct Outcome {
    uint64_t frames = 0, cycles = 0;
    std::vector<RuntimeIrqLogEntry> irqs;
    uint32_t regs[16] = {}, cpsr = 0;
    std::vector<uint8_t> ewram, iwram, picture;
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
    o.cycles = g_runtime_cycles;
    o.irqs.resize(runtime_irq_log_count() - irqs_before);
    if (!o.irqs.empty()) runtime_irq_log_copy_recent(o.irqs.data(), static_cast<uint32_t>(o.irqs.size()));
    std::copy(std::begin(g_cpu.R), std::end(g_cpu.R), o.regs);
    o.cpsr = g_cpu.cpsr;
    o.ewram.assign(m.bus->ewram, m.bus->ewram + sizeof m.bus->ewram);
    o.iwram.assign(m.bus->iwram, m.bus->iwram + sizeof m.bus->iwram);
    o.picture = m.ppu->front_buffer;
    return o;
}

TEST(IdleElision, SkippedWaitsMatchForcedInterpretation) {
    const Outcome native = run(false);
    const Outcome interp = run(true);
    EXPECT_EQ(interp.polling_skips + interp.parked_skips, 0u);
    EXPECT_GT(native.vcount_skips, 0u) << "the VCOUNT polls were not skipped";
    EXPECT_GT(native.polling_skips, 1000u) << "the VCOUNT polls were not skipped";
    EXPECT_GT(native.parked_skips, 1000u) << "the branch to itself was not skipped";

    EXPECT_EQ(native.frames, interp.frames);
    EXPECT_EQ(native.cycles, interp.cycles);
    ASSERT_EQ(native.irqs.size(), interp.irqs.size());
    for (size_t i = 0; i < native.irqs.size(); ++i) {
        const RuntimeIrqLogEntry& a = native.irqs[i];
        const RuntimeIrqLogEntry& b = interp.irqs[i];
        ASSERT_TRUE(a.cycles == b.cycles && a.sources == b.sources && a.ret == b.ret && a.cpsr == b.cpsr)
            << "interrupt " << i << ": cycle " << a.cycles << "/" << b.cycles << " sources " << a.sources << "/"
            << b.sources << " return " << std::hex << a.ret << "/" << b.ret << " (translated/interpreted)";
    }
    for (int r = 0; r < 16; ++r) EXPECT_EQ(native.regs[r], interp.regs[r]) << "r" << r;
    EXPECT_EQ(native.cpsr, interp.cpsr);
    EXPECT_TRUE(native.ewram == interp.ewram) << "work RAM differs";
    EXPECT_TRUE(native.iwram == interp.iwram) << "internal RAM differs";
    EXPECT_TRUE(native.picture == interp.picture) << "the picture differs";

    // The guest did what it says: its polled frames, then interrupts in the branch to itself.
    const auto sym = rec_test::elf_symbols(rec_test::guest_path(PELMARINE_REC_GUEST, ".elf"));
    const uint32_t polled = sym.at("polled_frames") - 0x03000000u;
    const uint32_t handled = sym.at("handled_frames") - 0x03000000u;
    EXPECT_EQ(native.iwram[polled], 6u);
    EXPECT_GE(native.iwram[handled], 10u);
    EXPECT_GT(native.irqs.size(), (kPollingFrames + kParkedFrames) * 18u);
}

}  // namespace
