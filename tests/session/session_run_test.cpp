// End to end: the general runner in a subprocess, headless, on the public test cartridges.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <stb/stb_image.h>

extern char** environ;

namespace fs = std::filesystem;

namespace {

const std::string kTestData = PELMARINE_TESTDATA_DIR;
const std::string kRunner = std::string(PELMARINE_BINARY_DIR) + "/pelmarine_run";
const std::string kFreeBios = kTestData + "/bios/free_bios.bin";

struct Proc {
    pid_t pid = -1;
    std::string out_path, err_path;
};

Proc spawn(const std::vector<std::string>& args, const fs::path& dir, const std::vector<std::string>& env = {}) {
    Proc p;
    p.out_path = (dir / "stdout.txt").string();
    p.err_path = (dir / "stderr.txt").string();
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, p.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, p.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> argv;
    std::vector<std::string> all = {kRunner};
    all.insert(all.end(), args.begin(), args.end());
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envs;
    for (char** e = environ; *e; ++e) {
        const std::string kv = *e;
        if (kv.rfind("DISPLAY=", 0) == 0 || kv.rfind("PELMARINE_", 0) == 0) continue;  // no dialogs, no switches
        envs.push_back(kv);
    }
    envs.insert(envs.end(), env.begin(), env.end());
    std::vector<char*> envp;
    for (auto& e : envs) envp.push_back(e.data());
    envp.push_back(nullptr);
    if (posix_spawn(&p.pid, kRunner.c_str(), &fa, nullptr, argv.data(), envp.data()) != 0) p.pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return p;
}

int wait_exit(const Proc& p) {
    int status = 0;
    if (p.pid < 0 || waitpid(p.pid, &status, 0) < 0) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class SessionRun : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("pelmarine_run_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        if (!HasFailure()) fs::remove_all(dir_);
    }
    int run(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
        const Proc p = spawn(args, dir_, env);
        const int rc = wait_exit(p);
        out_ = slurp(p.out_path);
        err_ = slurp(p.err_path);
        return rc;
    }
    fs::path dir_;
    std::string out_, err_;
};

}  // namespace
