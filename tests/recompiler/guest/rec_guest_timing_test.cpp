// Timing fixture: the cycles on which interrupts are taken (timer overflows, DMA ends, VBlank,
// HBlank and VCount requests), the clock at the end of the run and the RAM the guest's handlers
// and DMA transfers wrote, for each guest program, translated and under forced interpretation.
// The table was recorded from the build before any speed work; a change to the translated code,
// the bus, the tick or the interpreter must leave every row as it stands.
//
// PELMARINE_TIMING_RECORD=1 prints the measured row instead of failing, for a deliberate change
// of the guest programs themselves.
#include <gtest/gtest.h>

#include <array>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "guest/rec_guest_start.h"
#include "runtime/trace.h"

namespace {

constexpr uint64_t kFrames = 8;
constexpr size_t kShownIrqs = 6;

struct IrqMark {
    uint64_t cycles;
    uint32_t sources;
};

struct TimingRow {
    const char* program;
    uint64_t end_cycles;
    uint32_t irq_count;
    uint64_t irq_hash;                           // every IRQ entry's cycle, sources and return address
    uint64_t ram_hash;                           // work RAM and internal RAM at the end
    std::array<IrqMark, kShownIrqs> first_irqs;  // the first entry of each distinct source set
};

// Recorded with the build of 2026-12-17 (before the speed changes), kFrames frames each.
const TimingRow kRows[] = {
#include "rec_guest_timing_table.inc"
};

uint64_t fnv(uint64_t h, const void* data, size_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

TimingRow measure(bool interpret) {
    pelmarine::test::MachineFixture m;
    rec_test::start_guest(m, PELMARINE_REC_GUEST);
    const uint32_t irqs_before = runtime_irq_log_count();
    g_force_interp = interpret ? 1 : 0;
    m.run_frames(kFrames);
    g_force_interp = 0;

    TimingRow row{};
    row.program = PELMARINE_REC_GUEST;
    row.end_cycles = g_runtime_cycles;
    row.irq_count = runtime_irq_log_count() - irqs_before;
    std::vector<RuntimeIrqLogEntry> log(row.irq_count);
    if (row.irq_count) runtime_irq_log_copy_recent(log.data(), row.irq_count);
    row.irq_hash = 1469598103934665603ull;
    size_t shown = 0;
    for (size_t i = 0; i < log.size(); ++i) {
        const uint32_t words[3] = {static_cast<uint32_t>(log[i].cycles), static_cast<uint32_t>(log[i].cycles >> 32),
                                   log[i].sources};
        row.irq_hash = fnv(row.irq_hash, words, sizeof words);
        row.irq_hash = fnv(row.irq_hash, &log[i].ret, sizeof log[i].ret);
        size_t k = 0;
        while (k < shown && row.first_irqs[k].sources != log[i].sources) ++k;
        if (k == shown && shown < kShownIrqs) row.first_irqs[shown++] = {log[i].cycles, log[i].sources};
    }
    row.ram_hash = fnv(1469598103934665603ull, m.bus->ewram, sizeof m.bus->ewram);
    row.ram_hash = fnv(row.ram_hash, m.bus->iwram, sizeof m.bus->iwram);
    return row;
}

std::string row_text(const TimingRow& r) {
    char buf[512];
    std::string s;
    std::snprintf(buf, sizeof buf, "{\"%s\", %" PRIu64 "u, %uu, 0x%016" PRIX64 "u, 0x%016" PRIX64 "u, {{", r.program,
                  r.end_cycles, r.irq_count, r.irq_hash, r.ram_hash);
    s = buf;
    for (size_t i = 0; i < kShownIrqs; ++i) {
        std::snprintf(buf, sizeof buf, "%s{%" PRIu64 "u, 0x%Xu}", i ? ", " : "", r.first_irqs[i].cycles,
                      r.first_irqs[i].sources);
        s += buf;
    }
    return s + "}}},";
}

const TimingRow* recorded_row() {
    for (const TimingRow& r : kRows)
        if (std::string(r.program) == PELMARINE_REC_GUEST) return &r;
    return nullptr;
}

void expect_recorded(bool interpret) {
    const TimingRow got = measure(interpret);
    const char* rec = std::getenv("PELMARINE_TIMING_RECORD");
    if (rec && std::string(rec) == "1") {
        std::printf("%s\n", row_text(got).c_str());
        return;
    }
    const TimingRow* want = recorded_row();
    ASSERT_NE(want, nullptr) << "no recorded row; measured:\n" << row_text(got);
    EXPECT_EQ(row_text(got), row_text(*want)) << (interpret ? "interpreted" : "translated") << " run moved the timing";
}

TEST(TimingFixture, TranslatedRunKeepsRecordedCycles) { expect_recorded(false); }

TEST(TimingFixture, InterpretedRunKeepsRecordedCycles) { expect_recorded(true); }

}  // namespace
