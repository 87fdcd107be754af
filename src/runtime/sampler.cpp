// The PC sampler thread, its histogram reports, and the exit report of the phase profile.
#include "runtime/sampler.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gba/ppu/ppu.h"
#include "runtime/runtime.h"
#include "runtime/symbol_map.h"

namespace pelmarine {

std::unordered_map<uint32_t, uint64_t> g_pc_hist;
std::atomic<int> g_sampling{0};
std::thread g_sampler;

namespace {

// Status reads of the guest thread's registers and clock: stale values are fine.
template <typename T>
T relaxed(T& value) {
    // Relaxed loads impose no order between reads, so the pc, cpsr and cycles on one report line
    // may come from different moments.
    return std::atomic_ref<T>(value).load(std::memory_order_relaxed);
}

void sampler_main() {
    using clock = std::chrono::steady_clock;
    long long live = 0;
    if (const char* v = std::getenv("PELMARINE_SAMPLE_LIVE_SECONDS")) live = std::strtoll(v, nullptr, 10);
    // Zero, negative or non-numeric text turns live reports off; "5" asks for one about every five
    // seconds.
    if (live < 1) live = 0;
    auto next_report = clock::now() + std::chrono::seconds(live > 0 ? live : 86400);
    while (g_sampling.load() == 1) {
        ++g_pc_hist[relaxed(g_cpu.R[15])];
        if (live > 0 && clock::now() >= next_report) {
            // Runs on the thread that writes the histogram, so no insertion can happen during the
            // report; sampling pauses meanwhile.
            dump_sample_hist("live");
            next_report = clock::now() + std::chrono::seconds(live);
        }
        // The sleep is a minimum, so the rate stays below 4,000 samples a second and varies;
        // shares mean more than counts.
        std::this_thread::sleep_for(std::chrono::microseconds(250));
    }
}

void sampler_exit_report() {
    // Must come before the join: the sampler loop ends only when it sees a value other than 1.
    g_sampling.store(0);
    if (g_sampler.joinable()) g_sampler.join();
    dump_sample_hist("exit");
}

void phase_exit_report() {
    const double avg = g_prof_scanline_count
                           ? static_cast<double>(g_prof_scanline_ns) / static_cast<double>(g_prof_scanline_count)
                           : 0.0;
    // The time is an estimate: render_line times one line in 13 and adds 13 times its duration,
    // while the count includes every profiled line.
    std::fprintf(stderr, "[phase] render_scanline: %llu ns over %llu calls (avg %.1f ns/call)\n",
                 static_cast<unsigned long long>(g_prof_scanline_ns),
                 static_cast<unsigned long long>(g_prof_scanline_count), avg);
}

// The phase report is registered at program start when the profile is on.
const bool g_phase_report_registered = [] {
    // Reads the environment itself because g_phase_prof is initialized in another unit, possibly
    // later than this.
    const char* v = std::getenv("PELMARINE_PHASE_PROF");
    if (v && std::strcmp(v, "0") != 0) std::atexit(phase_exit_report);
    return true;
}();

}  // namespace

std::mutex& active_ppu_mutex() {
    static std::mutex* m = new std::mutex();  // never destroyed: exit reports take it
    return *m;
}

void sampler_start_if_enabled() {
    static const bool enabled = std::getenv("PELMARINE_SAMPLE") != nullptr;
    if (!enabled) return;
    int expected = 0;
    if (!g_sampling.compare_exchange_strong(expected, 1)) return;
    g_sampler = std::thread(sampler_main);
    // Registered after the globals above are constructed, so it runs before their destructors;
    // destroying a still joinable std::thread would terminate the process.
    std::atexit(sampler_exit_report);
}

void dump_sample_hist(const char* label) {
    std::vector<std::pair<uint32_t, uint64_t>> rows(g_pc_hist.begin(), g_pc_hist.end());
    uint64_t total = 0;
    for (const auto& r : rows) total += r.second;
    // Also keeps the percentage below from dividing by zero.
    if (total == 0) return;
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    std::fprintf(stderr, "[sample] %s samples=%llu current_pc=0x%08X cpsr=0x%08X cycles=%llu", label,
                 static_cast<unsigned long long>(total), relaxed(g_cpu.R[15]), relaxed(g_cpu.cpsr),
                 static_cast<unsigned long long>(relaxed(g_runtime_cycles)));
    {
        // Keeps set_active_ppu from switching the pointer between the null check and the reads.
        std::lock_guard<std::mutex> lock(active_ppu_mutex());
        if (const gba::GbaPpu* ppu = g_active_ppu) {
            // The cast is there because relaxed takes a non-const reference; nothing is written.
            auto& live = const_cast<gba::GbaPpu&>(*ppu);
            std::fprintf(stderr, " ppu_frame=%llu vcount=%u",
                         static_cast<unsigned long long>(relaxed(live.frame_count)),
                         static_cast<unsigned>(relaxed(live.line)));
        }
    }
    std::fputc('\n', stderr);
    const size_t shown = std::min<size_t>(rows.size(), 30);
    for (size_t i = 0; i < shown; ++i) {
        char sym[160] = "";
        uint32_t off = 0;
        if (const char* name = gba_symbol_lookup(rows[i].first, &off)) {
            std::snprintf(sym, sizeof sym, " <%s+0x%X>", name, off);
        }
        // Shares are of all samples, not just the rows shown: 50 of 200 prints 25.00%.
        std::fprintf(stderr, "  0x%08X%s  %5.2f%%  (%llu)\n", rows[i].first, sym,
                     static_cast<double>(rows[i].second) * 100.0 / static_cast<double>(total),
                     static_cast<unsigned long long>(rows[i].second));
    }
    std::fflush(stderr);
}

}  // namespace pelmarine
