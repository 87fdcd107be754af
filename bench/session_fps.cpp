// Headless frames per second of a whole play session (the general runner's run_game) on the
// CPU-heavy guest program rec_bench with the free BIOS: once with the program's translation
// linked in, once with every instruction interpreted (PELMARINE_FORCE_INTERP=1). Prints both, and
// the translated session's speed against the console's. The program shows a text screen: beside
// each figure, the share of host time spent drawing it.
//
//   bench_session_fps [frames]    (default 600)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gba/bios/sha1.h"
#include "runtime/runtime.h"
#include "session/asset_resolution.h"
#include "session/run_options.h"
#include "session/session.h"

namespace {

struct SessionRun {
    double fps = 0;
    double drawing_share = 0;  // of the session's host time, in the picture processor's line renderer
};

SessionRun run_session(const std::string& rom, const std::string& bios, int frames) {
    std::string error;
    const std::vector<uint8_t> bytes = pelmarine::read_file(rom, &error);
    const std::string sha1 = gba::sha1(bytes.data(), bytes.size()).hex();
    const std::vector<uint8_t> bios_bytes = pelmarine::read_file(bios, &error);
    const std::string bios_sha1 = gba::sha1(bios_bytes.data(), bios_bytes.size()).hex();
    pelmarine::RunOptions options;
    options.title = "bench";
    options.rom_sha1 = sha1.c_str();
    options.view_width_max = 240;
    options.gyro_calibration = 1.0f;
    const std::string frame_text = std::to_string(frames);
    const char* argv[] = {"bench_session_fps",
                          "--rom",
                          rom.c_str(),
                          "--bios",
                          bios.c_str(),
                          "--bios-sha1",
                          bios_sha1.c_str(),
                          "--bios-skip-intro",
                          "--no-window",
                          "--frames",
                          frame_text.c_str(),
                          "--quiet",
                          "--save",
                          "/dev/null"};
    // The runtime's phase clock times each drawn line.
    g_phase_prof = 1;
    g_prof_scanline_ns = 0;
    const auto t0 = std::chrono::steady_clock::now();
    const int rc = pelmarine::run_game(static_cast<int>(sizeof argv / sizeof argv[0]), argv, options);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    g_phase_prof = 0;
    if (rc != 0) std::fprintf(stderr, "session ended with %d\n", rc);
    return {frames / seconds, static_cast<double>(g_prof_scanline_ns) / 1e9 / seconds};
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::atoi(argv[1]) : 600;
    const std::string rom = std::string(PELMARINE_GUEST_DIR) + "/rec_bench.gba";
    const std::string bios = std::string(PELMARINE_TESTDATA_DIR) + "/bios/free_bios.bin";
    ::unsetenv("PELMARINE_FORCE_INTERP");
    const SessionRun translated = run_session(rom, bios, frames);
    ::setenv("PELMARINE_FORCE_INTERP", "1", 1);
    const SessionRun interpreted = run_session(rom, bios, frames);
    std::printf("session_fps translated=%.1f interpreted=%.1f ratio=%.2f frames=%d (console: 59.73)\n", translated.fps,
                interpreted.fps, interpreted.fps > 0 ? translated.fps / interpreted.fps : 0.0, frames);
    std::printf("translated session: %.1fx the console's 59.73 frames/s (goal: at least 100x)\n",
                translated.fps / 59.73);
    std::printf(
        "drawing: %.1f %% of the translated session's host time (goal: at most 30 %%), %.1f %% of the interpreted "
        "one's\n",
        100 * translated.drawing_share, 100 * interpreted.drawing_share);
    return 0;
}
