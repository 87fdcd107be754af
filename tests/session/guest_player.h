// One play session of a guest program translated into its own copy of the general runner
// (tests/session/CMakeLists.txt), started as a player starts it, in a folder of its own.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "fixture/test_folder.h"

extern char** environ;

namespace session_test {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The runner of `guest` in dir, with the guest's cartridge as game.gba and a 16 KiB BIOS stand-in
// (the guest programs make no BIOS calls); output to files there.
class Player {
public:
    Player(const std::string& guest, const fs::path& dir, std::vector<std::string> args,
           std::vector<std::string> env = {})
        : dir_(dir) {
        fs::create_directories(dir_);
        fs::copy_file(std::string(PELMARINE_SESSION_GUESTS) + "/session_" + guest + ".gba", dir_ / "game.gba",
                      fs::copy_options::overwrite_existing);
        const std::string runner = std::string(PELMARINE_SESSION_RUNNERS) + "/session_run_" + guest;
        pelmarine::test::write_text(dir_ / "bios.bin", std::string(16384, '\0'));
        std::vector<std::string> argv_s = {runner,     "--rom",      "game.gba",         "--bios",
                                           "bios.bin", "--bios-hle", "--bios-skip-intro"};
        argv_s.insert(argv_s.end(), args.begin(), args.end());
        std::vector<std::string> env_s;
        for (char** e = environ; *e; ++e) {
            const std::string kv = *e;
            if (kv.rfind("PELMARINE_", 0) == 0 || kv.rfind("DISPLAY=", 0) == 0) continue;
            env_s.push_back(kv);
        }
        env_s.push_back("SDL_AUDIODRIVER=dummy");
        // A windowed runner opens the display libraries: in a sanitizer build their allocations
        // kept to exit must not count as leaks (memory errors are still caught).
        if (std::find(args.begin(), args.end(), "--window") != args.end())
            env_s.push_back("ASAN_OPTIONS=detect_leaks=0");
        env_s.insert(env_s.end(), env.begin(), env.end());
        std::vector<char*> argv, envp;
        for (auto& a : argv_s) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env_s) envp.push_back(e.data());
        envp.push_back(nullptr);
        const std::string out = (dir_ / "stdout.txt").string(), err = (dir_ / "stderr.txt").string();
        pid_ = ::fork();
        if (pid_ == 0) {
            const int in = ::open("/dev/null", O_RDONLY);
            const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (in < 0 || o < 0 || e < 0 || ::dup2(in, 0) < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0 ||
                ::chdir(dir_.c_str()) != 0) {
                ::_exit(126);
            }
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
    }
    ~Player() { kill(); }
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    bool running() {
        if (pid_ <= 0) return false;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) != pid_) return true;
        pid_ = -1;
        exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return false;
    }
    void kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    // Waits for the end of play; the exit code (-1 after the time limit, the run then killed).
    int wait(std::chrono::seconds limit) {
        const auto end = Clock::now() + limit;
        while (running()) {
            if (Clock::now() > end) {
                kill();
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return exit_code_;
    }
    std::string out() const { return pelmarine::test::read_text(dir_ / "stdout.txt"); }
    std::string err() const { return pelmarine::test::read_text(dir_ / "stderr.txt"); }
    const fs::path& dir() const { return dir_; }
    fs::path save() const { return dir_ / "game.sav"; }

private:
    fs::path dir_;
    pid_t pid_ = -1;
    int exit_code_ = -1;
};

}  // namespace session_test
