// One run of a guest program of tests/guest/hostile, translated into its own copy of the general
// runner, in a subprocess under a small stack limit and a time limit, in a folder of its own.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "fixture/test_folder.h"
#include "recompiler/rec_test_util.h"

extern char** environ;

namespace hostile_test {

namespace fs = std::filesystem;

inline const std::string kFreeBios = std::string(PELMARINE_TESTDATA_DIR) + "/bios/free_bios.bin";

struct RunResult {
    bool timed_out = false;
    int exit_code = -1;  // -1 when ended by a signal
    int signal = 0;
    std::string out, err;
    std::map<std::string, std::string> files;  // the kept files ("" when missing)
};

using pelmarine::test::read_text;

// One hostile run: the runner of `prog` with the guest's cartridge and the free BIOS, copied into
// a fresh folder (the files it remembers stay there), with the stack limited to `stack_kib` and
// killed after `seconds`.
struct HostileRun {
    HostileRun(std::string p, std::vector<std::string> a, unsigned limit_seconds = 60)
        : prog(std::move(p)), args(std::move(a)), seconds(limit_seconds) {}
    std::string prog;
    std::vector<std::string> args;
    std::vector<std::string> env;
    unsigned stack_kib = 256;
    unsigned seconds = 60;
    std::string runner;                   // another runner than the program's translated one (a path)
    std::vector<std::string> keep_files;  // files of the run's folder read into the result

    RunResult run() const {
        RunResult r;
        static std::atomic<int> serial{0};
        const fs::path dir = fs::temp_directory_path() /
                             ("hostile_" + prog + "_" + std::to_string(getpid()) + "_" + std::to_string(serial++));
        fs::remove_all(dir);
        fs::create_directories(dir);
        const fs::path runner = dir / "runner";
        const fs::path from =
            this->runner.empty() ? fs::path(PELMARINE_HOSTILE_DIR) / ("hostile_run_" + prog) : fs::path(this->runner);
        std::error_code ec;
        fs::create_hard_link(from, runner, ec);
        if (ec) fs::copy_file(from, runner);

        std::vector<std::string> argv_s = {
            runner.string(),    "--rom",   rec_test::guest_path("hostile_" + prog, ".gba"),
            "--bios",           kFreeBios, "--no-window",
            "--bios-skip-intro"};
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
        const std::string out_path = (dir / "stdout.txt").string();
        const std::string err_path = (dir / "stderr.txt").string();

        const pid_t pid = fork();
        if (pid == 0) {
            rlimit lim{};
            lim.rlim_cur = lim.rlim_max = static_cast<rlim_t>(stack_kib) * 1024;
            const int in = open("/dev/null", O_RDONLY);
            const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 ||
                chdir(dir.c_str()) != 0 || setrlimit(RLIMIT_STACK, &lim) != 0) {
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
        r.out = read_text(out_path);
        r.err = read_text(err_path);
        for (const std::string& f : keep_files) r.files[f] = read_text(dir / f);
        fs::remove_all(dir);
        return r;
    }
};

inline std::string describe(const RunResult& r) {
    return "timed_out=" + std::to_string(r.timed_out) + " exit=" + std::to_string(r.exit_code) +
           " signal=" + std::to_string(r.signal) + "\n--- stdout\n" + r.out.substr(0, 4000) + "\n--- stderr\n" +
           r.err.substr(r.err.size() > 4000 ? r.err.size() - 4000 : 0);
}

// Ends normally within the limits: no signal, no time-out, exit code 0.
inline void expect_clean_end(const RunResult& r) {
    EXPECT_FALSE(r.timed_out) << describe(r);
    EXPECT_EQ(r.signal, 0) << describe(r);
    EXPECT_EQ(r.exit_code, 0) << describe(r);
}

}  // namespace hostile_test
