// What self-healing costs: every routine that discovery finds in the guest program rec_heal
// (the routines a run with nothing translated would miss) is compiled into an overlay module with
// TCC and with GCC; prints the compile latency per routine (median and worst) of each back end,
// then the warm-start time: loading all cached modules of a fresh cache without compiling.
// Then the frames per second of a demo whose main loop runs from work RAM (hostile_heal_demo,
// translated into its own runner with the tests) played headless: with forced interpretation,
// as translated at build time (its work-RAM code in the interpreter bridge), and healed with
// each compiler from an empty cache (cold) and twice more from that cache (warm).
//
//   bench_overlay_heal
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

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

constexpr int kDemoFrames = 1200;

// Plays the demo for kDemoFrames frames in folder with the given settings: frames per second of
// wall time, or 0 when the run failed.
double demo_fps(const std::string& folder, const std::vector<std::string>& env) {
    const std::string runner = std::string(PELMARINE_BINARY_DIR) + "/hostile/hostile_run_heal_demo";
    std::vector<std::string> argv_s = {runner,
                                       "--rom",
                                       std::string(PELMARINE_GUEST_DIR) + "/hostile_heal_demo.gba",
                                       "--bios",
                                       std::string(PELMARINE_TESTDATA_DIR) + "/bios/free_bios.bin",
                                       "--no-window",
                                       "--bios-skip-intro",
                                       "--frames",
                                       std::to_string(kDemoFrames)};
    std::vector<char*> argv;
    for (std::string& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    const auto t = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        if (null < 0 || dup2(null, 0) < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0 || chdir(folder.c_str()) != 0)
            _exit(126);
        unsetenv("PELMARINE_FORCE_INTERP");
        unsetenv("PELMARINE_SELFHEAL_RECOMPILE");
        for (const std::string& kv : env) putenv(const_cast<char*>(kv.c_str()));
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return 0;
    return kDemoFrames / (ms_since(t) / 1000.0);
}

void demo_figures(const std::string& root) {
    if (!fs::exists(std::string(PELMARINE_BINARY_DIR) + "/hostile/hostile_run_heal_demo") ||
        !fs::exists(std::string(PELMARINE_TESTDATA_DIR) + "/bios/free_bios.bin")) {
        std::printf("heal demo: runner or free BIOS missing (build the tests with the test data)\n");
        return;
    }
    const std::string folder = root + "/demo";
    fs::create_directories(folder);
    std::printf("heal demo, %d frames headless (frames per second of wall time)\n", kDemoFrames);
    std::printf("  forced interpretation: %.0f fps\n", demo_fps(folder, {"PELMARINE_FORCE_INTERP=1"}));
    std::printf("  translated at build time, work-RAM code bridged: %.0f fps\n", demo_fps(folder, {}));
    for (const char* backend : {"tcc", "gcc"}) {
        const std::vector<std::string> env = {
            "PELMARINE_SELFHEAL_RECOMPILE=1", std::string("PELMARINE_HEAL_BACKEND=") + backend,
            "PELMARINE_RAM_OVERLAY_HEAL=1", "PELMARINE_HEAL_CACHE=" + root + "/demo_cache_" + backend};
        // The second run may still compile what the first run's bounded shut-down drain dropped.
        const double cold = demo_fps(folder, env);
        const double warm = demo_fps(folder, env);
        const double again = demo_fps(folder, env);
        std::printf("  healed with %s: cold %.0f fps, warm %.0f fps, warm again %.0f fps\n", backend, cold, warm,
                    again);
    }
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
            if (pelmarine::overlay_compile_one(item_for(r, rom), {root, warm}, &table, false, backend, &c, nullptr))
                ++loaded;
        }
        const double total = ms_since(t);
        std::printf("  %s warm start: %zu modules loaded in %.1f ms (%.2f ms each)\n",
                    pelmarine::heal_backend_name(backend), loaded, total, loaded ? total / loaded : 0.0);
    }
    demo_figures(root);
    std::error_code ec;
    fs::remove_all(root, ec);
    return 0;
}
