// Hostile guests: each guest program of tests/guest/hostile, translated into its own copy of the
// general runner, runs in a subprocess under a small stack limit and a time limit. Whatever the
// guest does, the host must neither crash nor hang, and `--frames N` must end the run.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fixture/testdata.h"
#include "recompiler/rec_test_util.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

const std::string kFreeBios = std::string(PELMARINE_TESTDATA_DIR) + "/bios/free_bios.bin";

struct RunResult {
    bool timed_out = false;
    int exit_code = -1;  // -1 when ended by a signal
    int signal = 0;
    std::string out, err;
    fs::path dir;
};

std::string slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// One hostile run: the runner of `prog` with the guest's cartridge and the free BIOS, copied into
// a fresh folder (the files it remembers stay there), with the stack limited to `stack_kib` and
// killed after `seconds`.
struct HostileRun {
    std::string prog;
    std::vector<std::string> args;
    std::vector<std::string> env;
    unsigned stack_kib = 256;
    unsigned seconds = 60;

    RunResult run() const {
        RunResult r;
        static int serial = 0;
        r.dir = fs::temp_directory_path() /
                ("hostile_" + prog + "_" + std::to_string(getpid()) + "_" + std::to_string(serial++));
        fs::remove_all(r.dir);
        fs::create_directories(r.dir);
        const fs::path runner = r.dir / "runner";
        fs::copy_file(fs::path(PELMARINE_HOSTILE_DIR) / ("hostile_run_" + prog), runner);

        std::vector<std::string> argv_s = {runner.string(), "--rom", rec_test::guest_path("hostile_" + prog, ".gba"),
                                           "--bios", kFreeBios, "--no-window"};
        argv_s.insert(argv_s.end(), args.begin(), args.end());
        std::vector<std::string> env_s;
        for (char** e = environ; *e; ++e) {
            const std::string kv = *e;
            if (kv.rfind("PELMARINE_", 0) == 0 || kv.rfind("DISPLAY=", 0) == 0) continue;
            env_s.push_back(kv);
        }
        env_s.insert(env_s.end(), env.begin(), env.end());
        std::vector<char*> argv, envp;
        for (auto& a : argv_s) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env_s) envp.push_back(e.data());
        envp.push_back(nullptr);
        const std::string out_path = (r.dir / "stdout.txt").string();
        const std::string err_path = (r.dir / "stderr.txt").string();

        const pid_t pid = fork();
        if (pid == 0) {
            rlimit lim{};
            lim.rlim_cur = lim.rlim_max = static_cast<rlim_t>(stack_kib) * 1024;
            const int in = open("/dev/null", O_RDONLY);
            const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 ||
                chdir(r.dir.c_str()) != 0 || setrlimit(RLIMIT_STACK, &lim) != 0) {
                _exit(126);
            }
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        EXPECT_GT(pid, 0);
        if (pid <= 0) return r;
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        for (;;) {
            const pid_t w = waitpid(pid, &status, WNOHANG);
            if (w == pid) break;
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                r.timed_out = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!r.timed_out) {
            if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
            if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
        }
        r.out = slurp(out_path);
        r.err = slurp(err_path);
        return r;
    }
};

std::string describe(const RunResult& r) {
    return "timed_out=" + std::to_string(r.timed_out) + " exit=" + std::to_string(r.exit_code) +
           " signal=" + std::to_string(r.signal) + "\n--- stdout\n" + r.out.substr(0, 4000) + "\n--- stderr\n" +
           r.err.substr(r.err.size() > 4000 ? r.err.size() - 4000 : 0);
}

// Ends normally within the limits: no signal, no time-out, exit code 0.
void expect_clean_end(const RunResult& r) {
    EXPECT_FALSE(r.timed_out) << describe(r);
    EXPECT_EQ(r.signal, 0) << describe(r);
    EXPECT_EQ(r.exit_code, 0) << describe(r);
}

// A loop crossing four translated routines (two entered by falling through, two by exchange
// branches) runs for millions of passes in the session's own frame loop: the host stack stays
// flat.
TEST(HostileGuest, NonHaltingLoopAcrossRoutinesKeepsTheHostStackFlat) {
    PELMARINE_NEEDS_TESTDATA();
    HostileRun h{"loop", {"--frames", "600"}, {}};
    const RunResult r = h.run();
    expect_clean_end(r);
    EXPECT_NE(r.out.find("ppu_frames=600 "), std::string::npos) << describe(r);
}

}  // namespace
