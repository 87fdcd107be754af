// The present-timing recorder of the host window: one record per present in a ring, a summary
// line every 360 presents and a CSV dump of the ring when the window closes. Counter values come
// from the caller (the performance counter and its frequency), so the recorder is pure.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace pelmarine {

struct PresentRecord {
    uint64_t start = 0;          // counter at present start
    uint64_t refresh_count = 0;  // compositor refresh counter, 0 when unknown
    uint32_t block_us = 0;       // time inside the present call
    uint32_t gap_us = 0;         // time since the previous present's start; 0 for the first
    bool fullscreen = false;
};

struct PresentCadence {
    static constexpr size_t kRing = 16384;
    static constexpr uint64_t kSummaryEvery = 360;
    std::vector<PresentRecord> ring;  // allocated only when enabled
    uint64_t count = 0;
    uint64_t frequency = 0;
    uint64_t last_start = 0;
    bool enabled = false;
    std::string dump_path;
};

// Turns recording on: the ring, the counter frequency and the dump path (empty: "_present_cadence.csv").
void cadence_enable(PresentCadence& c, uint64_t frequency, const char* dump_path);

// Records one present that ran from `before` to `after`. Every 360th record the summary line is
// written to `log` (with dwm_hz, the compositor's rate, 0 when unknown) and flushed.
void cadence_record(PresentCadence& c, uint64_t before, uint64_t after, uint64_t refresh_count, bool fullscreen,
                    double dwm_hz, std::FILE* log);

// The summary line of the last min(count, 360) records.
std::string cadence_summary(const PresentCadence& c, double dwm_hz);

// Writes the ring (oldest first) as CSV to the dump path and reports on `log`; nothing without a record.
void cadence_dump(const PresentCadence& c, std::FILE* log);

}  // namespace pelmarine
