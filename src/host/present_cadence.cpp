/*
 * Measures how regularly frames are presented. cadence_enable must run first, since it allocates
 * the ring and the other entry points that record or dump do nothing until then. Each
 * cadence_record call stores one record and periodically logs a summary of the latest ones;
 * cadence_dump writes whatever the ring still holds as CSV. The running count is never wrapped: it
 * numbers the presents, and its remainder picks the ring slot.
 */
#include "host/present_cadence.h"

#include <algorithm>

namespace pelmarine {

namespace {

uint32_t micros(uint64_t ticks, uint64_t frequency) {
    if (frequency == 0) return 0;
    // The product is 128 bits wide because ticks times a million can exceed 64 bits. The result is
    // rounded down: 166667 ticks at 10000000 per second give 16666. Spans above about 71 minutes
    // stay at the 32-bit maximum.
    const unsigned __int128 us = static_cast<unsigned __int128>(ticks) * 1000000u / frequency;
    return us > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(us);
}

// The element at floor(p x (size - 1)) of the sorted list; 0 for an empty list.
uint32_t percentile(std::vector<uint32_t> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    // Rounding down means a high percentile can miss the largest value: with five values, 0.95 x 4
    // = 3.8 picks index 3, the fourth. The list is taken by value, so sorting leaves the caller's
    // order alone.
    return values[static_cast<size_t>(p * static_cast<double>(values.size() - 1))];
}

// Takes the running present number, not a slot. Only the latest kRing numbers are valid, as older
// records have been overwritten.
const PresentRecord& record_at(const PresentCadence& c, uint64_t index) {
    return c.ring[static_cast<size_t>(index % PresentCadence::kRing)];
}

}  // namespace

void cadence_enable(PresentCadence& c, uint64_t frequency, const char* dump_path) {
    c.enabled = true;
    c.ring.assign(PresentCadence::kRing, PresentRecord{});
    c.count = 0;
    // Zero stands for no earlier present, so the first record after enabling gets a gap of 0.
    c.last_start = 0;
    c.frequency = frequency;
    c.dump_path = dump_path && *dump_path ? dump_path : "_present_cadence.csv";
}

void cadence_record(PresentCadence& c, uint64_t before, uint64_t after, uint64_t refresh_count, bool fullscreen,
                    double dwm_hz, std::FILE* log) {
    if (!c.enabled) return;
    PresentRecord r;
    r.start = before;
    r.refresh_count = refresh_count;
    r.block_us = micros(after - before, c.frequency);
    r.gap_us = c.last_start == 0 ? 0 : micros(before - c.last_start, c.frequency);
    r.fullscreen = fullscreen;
    c.last_start = before;
    c.ring[static_cast<size_t>(c.count % PresentCadence::kRing)] = r;
    ++c.count;
    if (c.count % PresentCadence::kSummaryEvery == 0 && log) {
        std::fputs(cadence_summary(c, dwm_hz).c_str(), log);
        std::fflush(log);
    }
}

std::string cadence_summary(const PresentCadence& c, double dwm_hz) {
    // Early on there are fewer records than a full window; the minimum also keeps count - n from
    // going below zero.
    const uint64_t n = std::min<uint64_t>(c.count, PresentCadence::kSummaryEvery);
    std::vector<uint32_t> blocks, gaps;
    uint64_t gap_sum = 0;
    int fullscreen = 0, buckets[6] = {}, na = 0;
    bool have_previous = false;
    uint64_t previous = 0;
    for (uint64_t i = c.count - n; i < c.count; ++i) {
        const PresentRecord& r = record_at(c, i);
        blocks.push_back(r.block_us);
        // A zero gap has no measured predecessor and would distort the frame rate and the median.
        if (r.gap_us != 0) {
            gaps.push_back(r.gap_us);
            gap_sum += r.gap_us;
        }
        if (r.fullscreen) ++fullscreen;
        if (r.refresh_count == 0) {
            ++na;
            // A refresh count of 0 means no reading. It breaks the chain, so no difference is
            // taken across the hole.
            have_previous = false;
        } else {
            // Counts 100, 101, 103, 103 add one each to buckets 1, 2 and 0; differences of five or
            // more share the last bucket.
            if (have_previous) ++buckets[std::min<uint64_t>(r.refresh_count - previous, 5)];
            previous = r.refresh_count;
            have_previous = true;
        }
    }
    // The rate comes from the average gap: 16000, 17000 and 17000 microseconds sum to 50000,
    // giving 60.00.
    const double fps = gap_sum == 0 ? 0.0 : static_cast<double>(gaps.size()) * 1000000.0 / static_cast<double>(gap_sum);
    const uint32_t block_max = blocks.empty() ? 0 : *std::max_element(blocks.begin(), blocks.end());
    char line[320];
    std::snprintf(line, sizeof line,
                  "[present-cadence] n=%llu fps=%.2f block_us p50=%u p95=%u max=%u gap_us p50=%u "
                  "rdel{0:%d 1:%d 2:%d 3:%d 4:%d 5+:%d na:%d} dwm_hz=%.2f fs=%d/%d\n",
                  static_cast<unsigned long long>(c.count), fps, percentile(blocks, 0.5), percentile(blocks, 0.95),
                  block_max, percentile(gaps, 0.5), buckets[0], buckets[1], buckets[2], buckets[3], buckets[4],
                  buckets[5], na, dwm_hz, fullscreen, static_cast<int>(n));
    return line;
}

void cadence_dump(const PresentCadence& c, std::FILE* log) {
    if (!c.enabled || c.count == 0) return;
    std::FILE* f = std::fopen(c.dump_path.c_str(), "w");
    if (!f) {
        if (log) std::fprintf(log, "[present-cadence] cannot write %s\n", c.dump_path.c_str());
        return;
    }
    const uint64_t m = std::min<uint64_t>(c.count, PresentCadence::kRing);
    // Once the ring has wrapped, this is the oldest surviving present; t_ms counts from it, while
    // idx keeps the running number.
    const uint64_t first = c.count - m;
    const uint64_t first_start = record_at(c, first).start;
    std::fputs("idx,t_ms,gap_us,block_us,dwm_refresh,rdelta,fullscreen\n", f);
    bool have_refresh = false;
    uint64_t last_refresh = 0;
    for (uint64_t i = first; i < c.count; ++i) {
        const PresentRecord& r = record_at(c, i);
        const double t_ms =
            c.frequency == 0 ? 0.0
                             : static_cast<double>(r.start - first_start) * 1000.0 / static_cast<double>(c.frequency);
        // -1 marks a row without a difference. Unlike the summary, the last reading is kept across
        // zeros: 100, 0, 103 gives -1, -1, 3.
        long long rdelta = -1;
        if (r.refresh_count != 0) {
            if (have_refresh) rdelta = static_cast<long long>(r.refresh_count - last_refresh);
            last_refresh = r.refresh_count;
            have_refresh = true;
        }
        std::fprintf(f, "%llu,%.3f,%u,%u,%llu,%lld,%u\n", static_cast<unsigned long long>(i), t_ms, r.gap_us,
                     r.block_us, static_cast<unsigned long long>(r.refresh_count), rdelta, r.fullscreen ? 1u : 0u);
    }
    std::fclose(f);
    if (log) {
        std::fprintf(log, "[present-cadence] dumped %llu presents -> %s\n", static_cast<unsigned long long>(m),
                     c.dump_path.c_str());
        std::fflush(log);
    }
}

}  // namespace pelmarine
