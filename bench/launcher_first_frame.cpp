// Launcher start-up: the time from starting the game program to the launcher's first drawn frame,
// under a private X server (Xvfb, software OpenGL). Each run starts the program in a fresh folder
// without cartridge or BIOS, so the launcher opens; its script quits after the first frame. The
// program's boot timing lines (KVT_BOOT_TIMING) give the launcher's own share.
// Usage: bench_launcher_first_frame [runs] [program]
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/fixture/private_x_server.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A time of -1 means it was not measured; callers test for values below zero.
struct RunTimes {
    double to_first_frame_ms = -1;  // program start to the first-frame line, wall clock
    double launcher_ms = -1;        // the launcher's own total at that line (from its first mark)
    double to_exit_ms = -1;         // program start to its exit
};

bool first_frame_line(const std::string& line) {
    return line.find("[boot-timing]") != std::string::npos &&
           (line.find("rui:first_frame") != std::string::npos || line.find("rui:first_swap") != std::string::npos);
}

// Starts the program with its stderr on a pipe, notes when the first-frame line arrives, reads on
// until the pipe closes, then waits for the exit. A failed pipe or spawn returns all times as -1.
RunTimes run_once(const std::string& program, const fs::path& dir, const std::string& display) {
    RunTimes t;
    int fds[2];
    if (pipe(fds) != 0) return t;
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string kv = *e;
        // Inherited settings are dropped so that the caller's shell cannot change the run, and so
        // that DISPLAY and the two KVT_ values added below appear once.
        if (kv.rfind("DISPLAY=", 0) == 0 || kv.rfind("KVT_", 0) == 0 || kv.rfind("PELMARINE_", 0) == 0) continue;
        env.push_back(kv);
    }
    env.push_back("DISPLAY=" + display);
    env.push_back("KVT_BOOT_TIMING=1");
    env.push_back("KVT_SCRIPT=quit");
    // These pointers lead into the strings of env, so env must not change until the spawn is done.
    // The list has to end with a null pointer.
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string arg0 = program;
    char* argv[] = {arg0.data(), nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 2);
    // The folder changes before the program is executed, so a relative program path would be
    // looked up from dir.
    posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
    pid_t pid = -1;
    const auto t0 = Clock::now();
    const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&fa);
    // The parent must give up its write end, or the read loop would never see end of file after
    // the program exits.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return t;
    }
    std::string line;
    char c;
    // Reading single bytes lets a line be timed as soon as its newline arrives. Reading goes on
    // after the first frame, so the program cannot block on a full pipe.
    while (read(fds[0], &c, 1) == 1) {
        if (c != '\n') {
            line += c;
            continue;
        }
        // Only the first matching line sets the time; a later swap or frame line leaves it alone.
        if (t.to_first_frame_ms < 0 && first_frame_line(line)) {
            t.to_first_frame_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            const size_t at = line.find("total");
            // Skips the five letters of "total" and reads the number after it: "total 12.5" gives
            // 12.5.
            if (at != std::string::npos) t.launcher_ms = std::atof(line.c_str() + at + 5);
        }
        line.clear();
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    t.to_exit_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    return t;
}

// Sorts its own copy of the times, which must not be empty. With an even count the median is the
// upper middle value: for 10 runs, index 5, the sixth smallest.
void print_row(const char* what, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    std::printf("%-34s median %7.1f ms  min %7.1f ms  max %7.1f ms\n", what, ms[ms.size() / 2], ms.front(), ms.back());
}

}  // namespace

int main(int argc, char** argv) {
    // Text that is not a number reads as 0 and is raised to 1, so at least one run takes place.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const std::string program = argc > 2 ? argv[2] : std::string(PELMARINE_BINARY_DIR) + "/TovikQuestRecomp";
    if (!fs::is_regular_file(program)) {
        std::printf("no game program at %s: build it first\n", program.c_str());
        return 1;
    }
    pelmarine::test::PrivateXServer x;
    if (!x.start()) {
        std::printf("Xvfb could not be started\n");
        return 1;
    }
    // The process id keeps benchmarks running at the same time in separate folders; anything left
    // under that name is removed first.
    const fs::path dir = fs::temp_directory_path() / ("bench_launcher_first_frame_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path copy = dir / "TovikQuestRecomp";
    fs::copy_file(program, copy);
    std::vector<double> to_frame, launcher, to_exit;
    for (int i = 0; i < runs; ++i) {
        const RunTimes t = run_once(copy.string(), dir, x.display());
        // A run without a first frame is left out of all the lists, so its exit time does not
        // count either.
        if (t.to_first_frame_ms < 0) {
            std::printf("run %d: no first frame was drawn\n", i + 1);
            continue;
        }
        to_frame.push_back(t.to_first_frame_ms);
        // This list can be shorter than the others, as a first-frame line may carry no total;
        // hence its own check for empty before printing.
        if (t.launcher_ms >= 0) launcher.push_back(t.launcher_ms);
        to_exit.push_back(t.to_exit_ms);
    }
    x.stop();
    fs::remove_all(dir);
    if (to_frame.empty()) return 1;
    std::printf("launcher start-up under Xvfb, %zu runs:\n", to_frame.size());
    print_row("program start -> first frame", to_frame);
    if (!launcher.empty()) print_row("launcher's own share (boot timing)", launcher);
    print_row("program start -> exit (quit)", to_exit);
    return 0;
}
