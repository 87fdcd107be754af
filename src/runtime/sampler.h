// Diagnostics for a slow or stuck guest: the PC sampler (a background thread that histograms the
// guest program counter and prints the hottest addresses, live and at exit) and the exit report
// of the scanline phase profile.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace pelmarine {

// Written only by the sampler thread; read by the exit report after the join.
extern std::unordered_map<uint32_t, uint64_t> g_pc_hist;
// 1 while the sampler should run.
extern std::atomic<int> g_sampling;
// The sampler thread; not joinable when none was started.
extern std::thread g_sampler;

// Held by set_active_ppu and by the reports that read the active picture processor.
std::mutex& active_ppu_mutex();

// Called by set_active_bus: with PELMARINE_SAMPLE set (any value), starts the sampler once per
// process and registers its exit report.
void sampler_start_if_enabled();

// Prints the histogram report to standard error (nothing when there are no samples). Call it
// only while the histogram is not being written (after the join, or on the sampler thread).
void dump_sample_hist(const char* label);

}  // namespace pelmarine
