// Windowed play under a private X server (Xvfb, Mesa): 600 frames of a sounding guest program
// with the pacer on, measured by the window's own present-cadence recorder and audio probe
// (mean frame period, 99th percentile of the deviation from the console's 16.74 ms, audio
// underruns), then the cost of one present at window scale 1 and 4. Prints the figures.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <SDL.h>

#include "fixture/private_x_server.h"
#include "gba/bios/sha1.h"
#include "host/host_window.h"
#include "session/asset_resolution.h"
#include "session/run_options.h"
#include "session/session.h"

namespace {

constexpr double kConsolePeriodUs = 1e6 * 280896.0 / 16777216.0;  // 16,742.7 us

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs the session in a window with standard error sent to err_path.
int run_windowed(const std::string& rom, const std::string& bios, int frames, const std::string& err_path) {
    std::string error;
    const std::vector<uint8_t> bios_bytes = pelmarine::read_file(bios, &error);
    const std::string bios_sha1 = gba::sha1(bios_bytes.data(), bios_bytes.size()).hex();
    const std::vector<uint8_t> rom_bytes = pelmarine::read_file(rom, &error);
    const std::string rom_sha1 = gba::sha1(rom_bytes.data(), rom_bytes.size()).hex();
    pelmarine::RunOptions options;
    options.title = "bench";
    options.rom_sha1 = rom_sha1.c_str();
    options.view_width_max = 240;
    options.gyro_calibration = 1.0f;
    const std::string frame_text = std::to_string(frames);
    const char* argv[] = {"bench_windowed_play", "--rom",           rom.c_str(),         "--bios",   bios.c_str(),
                          "--bios-sha1",         bios_sha1.c_str(), "--bios-skip-intro", "--window", "--frames",
                          frame_text.c_str(),    "--save",          "/dev/null"};
    std::fflush(stderr);
    const int saved = dup(2);
    const int fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 2);
    close(fd);
    const int rc = pelmarine::run_game(static_cast<int>(sizeof argv / sizeof argv[0]), argv, options);
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    return rc;
}

struct Cadence {
    size_t presents = 0;
    double mean_us = 0, p99_dev_us = 0;
};

// Frame periods from the recorder's dump: the gaps between present starts.
Cadence read_cadence(const std::string& csv) {
    std::istringstream in(slurp(csv));
    std::string line;
    std::getline(in, line);  // header
    std::vector<double> gaps;
    while (std::getline(in, line)) {
        unsigned long long idx = 0;
        double t = 0;
        unsigned gap = 0;
        if (std::sscanf(line.c_str(), "%llu,%lf,%u", &idx, &t, &gap) == 3 && gap != 0) gaps.push_back(gap);
    }
    Cadence c;
    c.presents = gaps.size() + 1;
    if (gaps.empty()) return c;
    double sum = 0;
    std::vector<double> dev;
    for (double g : gaps) {
        sum += g;
        dev.push_back(std::fabs(g - kConsolePeriodUs));
    }
    std::sort(dev.begin(), dev.end());
    c.mean_us = sum / static_cast<double>(gaps.size());
    c.p99_dev_us = dev[static_cast<size_t>(0.99 * static_cast<double>(dev.size() - 1))];
    return c;
}

// The underrun count of the audio probe's last report.
long long last_underruns(const std::string& err) {
    const std::string key = "bridge_underrun=";
    const size_t at = err.rfind(key);
    return at == std::string::npos ? -1 : std::atoll(err.c_str() + at + key.size());
}

// Mean microseconds of one present of a console frame at the given window scale.
double present_cost_us(int scale, int presents) {
    pelmarine::HostWindow window;
    pelmarine::HostWindowOptions o;
    o.scale = scale;
    o.title = "bench";
    if (!window.open(o)) return -1;
    std::vector<uint8_t> frame(240 * 160 * 3);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 7);
    for (int i = 0; i < 10; ++i) window.present(frame.data());  // warm-up: textures, first map
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < presents; ++i) {
        frame[static_cast<size_t>(i) % frame.size()] ^= 0xFF;
        window.present(frame.data());
    }
    const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
    window.close();
    return us / presents;
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::atoi(argv[1]) : 600;
    pelmarine::test::PrivateXServer x;
    if (!x.start()) {
        std::fprintf(stderr, "bench_windowed_play: Xvfb could not start\n");
        return 1;
    }
    ::setenv("DISPLAY", x.display().c_str(), 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    const std::string folder = "/tmp/bench_windowed_play_" + std::to_string(::getpid());
    std::filesystem::create_directories(folder);
    const std::string csv = folder + "/cadence.csv", err = folder + "/stderr.txt";
    ::setenv("PELMARINE_PRESENT_CADENCE", "1", 1);
    ::setenv("PELMARINE_PRESENT_CADENCE_DUMP", csv.c_str(), 1);
    ::setenv("PELMARINE_AUDIO_PROBE", "1", 1);
    // Nothing of the guest program is translated into this benchmark: the interpreter runs it.
    ::setenv("PELMARINE_FORCE_INTERP", "1", 1);

    const std::string rom = std::string(PELMARINE_GUEST_DIR) + "/host_tone.gba";
    const std::string bios = std::string(PELMARINE_TESTDATA_DIR) + "/bios/free_bios.bin";
    const int rc = run_windowed(rom, bios, frames, err);
    ::unsetenv("PELMARINE_PRESENT_CADENCE");
    const Cadence c = read_cadence(csv);
    std::printf(
        "windowed_play frames=%d rc=%d presents=%zu mean_period_ms=%.3f p99_deviation_ms=%.3f "
        "(console 16.743) audio_underruns=%lld\n",
        frames, rc, c.presents, c.mean_us / 1000.0, c.p99_dev_us / 1000.0, last_underruns(slurp(err)));

    const double scale1 = present_cost_us(1, 300);
    const double scale4 = present_cost_us(4, 300);
    std::printf("present_cost scale1_us=%.1f scale4_us=%.1f (Xvfb, Mesa, unsynchronized)\n", scale1, scale4);
    SDL_Quit();
    std::filesystem::remove_all(folder);
    return 0;
}
