// What self-healing costs: every routine that discovery finds in the guest program rec_heal
// (the routines a run with nothing translated would miss) is compiled into an overlay module with
// TCC and with GCC; prints the compile latency per routine (median and worst) of each back end,
// then the warm-start time: loading all cached modules of a fresh cache without compiling.
//
//   bench_overlay_heal
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../tests/recompiler/rec_test_util.h"
#include "recompiler/function_finder.h"
#include "recompiler/overlay_cache.h"
#include "recompiler/overlay_loader.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

struct Routine {
    uint32_t pc;
    bool thumb;
};

std::vector<Routine> discovered_routines(const std::vector<uint8_t>& rom) {
    pelmarine::FunctionFinder finder(rom.data(), rom.size(), 0x08000000u);
    pelmarine::FunctionSeed seed;
    seed.address = 0x08000000u;
    finder.add_seed(seed);
    finder.run(4096);
    std::vector<Routine> out;
    for (const pelmarine::Function& fn : finder.functions) {
        out.push_back({fn.entry, fn.mode == pelmarine::CpuMode::Thumb});
    }
    return out;
}

pelmarine::OverlayWorkItem item_for(const Routine& r, const std::vector<uint8_t>& rom) {
    pelmarine::OverlayWorkItem it;
    it.pc = r.pc;
    it.thumb = r.thumb;
    it.image = rom.data();
    it.size = rom.size();
    it.base = 0x08000000u;
    return it;
}

}  // namespace

int main() {
    const std::vector<uint8_t> rom = rec_test::read_file(std::string(PELMARINE_GUEST_DIR) + "/rec_heal.gba");
    if (rom.empty()) {
        std::printf("rec_heal.gba not found in %s (build the tests first)\n", PELMARINE_GUEST_DIR);
        return 1;
    }
    const std::vector<Routine> routines = discovered_routines(rom);
    GbaOverlayCallbacks table{};
    pelmarine::fill_overlay_callbacks(&table);
    char tmpl[] = "/tmp/pelmarine_bench_heal_XXXXXX";
    const std::string root = mkdtemp(tmpl);
    std::printf("overlay compile latency over %zu routines of rec_heal\n", routines.size());

    for (pelmarine::HealBackend backend : {pelmarine::HealBackend::Tcc, pelmarine::HealBackend::Gcc}) {
        const std::string folder = pelmarine::overlay_cache_dir(root + "/cold", backend);
        std::vector<double> times;
        size_t failed = 0;
        for (const Routine& r : routines) {
            pelmarine::OverlayCompiled c;
            std::string error;
            const auto t = Clock::now();
            if (!pelmarine::overlay_compile_one(item_for(r, rom), {root, folder}, &table, true, backend, &c, &error)) {
                ++failed;
                std::fprintf(stderr, "  0x%08X: %s\n", r.pc, error.c_str());
                continue;
            }
            times.push_back(ms_since(t));
        }
        std::sort(times.begin(), times.end());
        const double median = times.empty() ? 0 : times[times.size() / 2];
        const double worst = times.empty() ? 0 : times.back();
        std::printf("  %s: median %.1f ms, worst %.1f ms per routine (%zu compiled, %zu failed)\n",
                    pelmarine::heal_backend_name(backend), median, worst, times.size(), failed);

        // Warm start: the same modules under paths this process has not loaded yet.
        const std::string warm = pelmarine::overlay_cache_dir(root + "/warm", backend);
        fs::create_directories(warm);
        fs::permissions(warm, fs::perms::owner_all);
        for (const auto& e : fs::directory_iterator(folder)) {
            if (e.path().extension() == ".so") fs::copy_file(e.path(), warm + "/" + e.path().filename().string());
        }
        size_t loaded = 0;
        const auto t = Clock::now();
        for (const Routine& r : routines) {
            pelmarine::OverlayCompiled c;
            if (pelmarine::overlay_compile_one(item_for(r, rom), {root, warm}, &table, false, backend, &c, nullptr)) ++loaded;
        }
        const double total = ms_since(t);
        std::printf("  %s warm start: %zu modules loaded in %.1f ms (%.2f ms each)\n",
                    pelmarine::heal_backend_name(backend), loaded, total, loaded ? total / loaded : 0.0);
    }
    std::error_code ec;
    fs::remove_all(root, ec);
    return 0;
}
