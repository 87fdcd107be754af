/*
 * Picks a compiler back end, builds its command line and runs it as a child process with a time
 * limit. Settings in the environment come first, then what lies beside the executable or on PATH,
 * then a plain command name. Running is independent of that choice: it takes an argument list,
 * sends both output streams to a log and polls until the child exits, is cancelled or runs out of
 * time. The child leads its own process group, so helpers it started can be ended with it. The
 * stored compile limit is not applied by the runner itself; a caller has to pass it in.
 */
#include "recompiler/overlay_toolchain.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "overlay_interface_id.h"

extern char** environ;

namespace pelmarine {

namespace fs = std::filesystem;

#ifndef PELMARINE_OVERLAY_SOURCE_ROOT
#define PELMARINE_OVERLAY_SOURCE_ROOT ""
#endif
// The source tree that holds src/runtime/overlay_runtime_arm.h, fixed when the program is built.
constexpr const char* kOverlaySourceRoot = PELMARINE_OVERLAY_SOURCE_ROOT;

namespace {

// In milliseconds, so 120 s at the start. Relaxed access is enough because no other data is
// published along with it.
std::atomic<uint32_t> g_compile_limit_ms{120000};

std::string env_text(const char* name) {
    const char* v = std::getenv(name);
    // An unset variable and an empty one look alike, and callers treat both as no setting.
    return v ? std::string(v) : std::string();
}

bool path_has_gcc_driver() {
    const std::string path = env_text("PATH");
    size_t start = 0;
    // For "/a:/b", 5 characters long, the entries start at 0 and 3; start then becomes 6 and ends
    // the loop.
    while (start <= path.size()) {
        size_t stop = path.find(':', start);
        if (stop == std::string::npos) stop = path.size();
        const std::string dir = path.substr(start, stop - start);
        start = stop + 1;
        if (dir.empty() || dir.size() > 479) continue;
        for (const char* name : {"g++", "gcc", "cc", "clang"}) {
            const std::string p = dir + "/" + name;
            if (FILE* f = std::fopen(p.c_str(), "rb")) {
                std::fclose(f);
                return true;
            }
        }
    }
    return false;
}

std::string limit_text(uint32_t ms) {
    char b[64];
    // Whole seconds print as integers, 120000 as "120 s"; others keep three significant digits,
    // 1500 as "1.5 s".
    if (ms % 1000 == 0) {
        std::snprintf(b, sizeof b, "timed out after %u s", ms / 1000);
    } else {
        std::snprintf(b, sizeof b, "timed out after %.3g s", ms / 1000.0);
    }
    return b;
}

}  // namespace

const char* heal_backend_name(HealBackend backend) { return backend == HealBackend::Tcc ? "tcc" : "gcc"; }

std::string exe_dir() {
    std::error_code ec;
    // The link names the running executable whatever the working directory is. An empty result
    // stands for failure, and callers test for it.
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec || self.empty()) return {};
    return self.parent_path().native();
}

std::string bundled_tcc_path() {
    const std::string dir = exe_dir();
    if (dir.empty()) return {};
    const fs::path p = fs::path(dir) / "overlay_toolchain" / "tcc" / "tcc";
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec)) ? p.native() : std::string();
}

bool overlay_bundled_tcc_available() { return !bundled_tcc_path().empty(); }

bool gcc_toolchain_available() {
    // PATH is searched once per process, at the first call; a later change to it is not noticed.
    static const bool found = path_has_gcc_driver();
    return found;
}

HealBackend choose_heal_backend() {
    const std::string b = env_text("PELMARINE_HEAL_BACKEND");
    // A back end named here is taken without testing that it is present. A value other than these
    // three falls through to detection.
    if (b == "gcc") return HealBackend::Gcc;
    if (b == "tcc" || b == "auto-no-gcc") return HealBackend::Tcc;
    if (overlay_bundled_tcc_available()) return HealBackend::Tcc;
    if (gcc_toolchain_available()) return HealBackend::Gcc;
    // With nothing found, a back end is still returned, and a missing compiler shows up as a
    // failed start in run_process.
    return HealBackend::Tcc;
}

uint64_t overlay_interface_id() { return PELMARINE_OVERLAY_INTERFACE_ID; }

std::vector<std::string> overlay_include_flags() {
    std::vector<std::string> toolchain;
    const std::string dir = exe_dir();
    if (!dir.empty()) toolchain.push_back("-I" + (fs::path(dir) / "overlay_toolchain" / "include").generic_string());
    // This setting keeps the source tree out even when it exists, so the compile depends on the
    // headers beside the executable.
    if (env_text("PELMARINE_HEAL_BACKEND") == "auto-no-gcc" && !toolchain.empty()) return toolchain;
    const std::string root = kOverlaySourceRoot;
    // runtime_arm.h includes its neighbours as "runtime/...", hence the src folder itself.
    const std::vector<std::string> tree{"-I" + root + "/src/runtime", "-I" + root + "/src/armv4t",
                                        "-I" + root + "/src"};
    std::error_code ec;
    // The tree is preferred only if its header is really there. When neither place can be used the
    // tree's flags are returned anyway, so the list is never empty.
    if (fs::exists(fs::path(root) / "src" / "runtime" / "overlay_runtime_arm.h", ec)) return tree;
    if (!toolchain.empty()) return toolchain;
    return tree;
}

std::vector<std::string> overlay_compile_argv(HealBackend backend, const std::string& tmp_path,
                                              const std::string& src_path) {
    std::vector<std::string> argv;
    if (backend == HealBackend::Tcc) {
        std::string tcc = env_text("PELMARINE_HEAL_TCC");
        if (tcc.empty()) tcc = bundled_tcc_path();
        if (tcc.empty()) tcc = "tcc";
        argv = {tcc, "-shared"};
    } else {
        std::string cxx = env_text("PELMARINE_HEAL_CXX");
        if (cxx.empty()) cxx = "g++";
        argv = {cxx, "-O2", "-std=gnu++17", "-fno-exceptions", "-fno-rtti", "-shared", "-fPIC"};
    }
    for (std::string& f : overlay_include_flags()) argv.push_back(std::move(f));
    char identity[64];
    // The generated source returns this macro from overlay_interface, so the module carries the id
    // it was built with. An id of 0x1f gives 0x000000000000001full; the whole flag is 51
    // characters and fits the buffer.
    std::snprintf(identity, sizeof identity, "-DPELMARINE_OVERLAY_INTERFACE=0x%016llxull",
                  static_cast<unsigned long long>(overlay_interface_id()));
    argv.push_back(identity);
    argv.push_back("-o");
    argv.push_back(tmp_path);
    if (backend != HealBackend::Tcc) {
        // The language option affects only the inputs after it, so it must stand before the source
        // path.
        argv.push_back("-x");
        argv.push_back("c++");
    }
    argv.push_back(src_path);
    return argv;
}

uint32_t overlay_compile_limit_ms() { return g_compile_limit_ms.load(std::memory_order_relaxed); }
void set_overlay_compile_limit_ms(uint32_t ms) { g_compile_limit_ms.store(ms, std::memory_order_relaxed); }

// Returns the compiler's exit status, or -1 with a reason when it could not start, was stopped or
// died by a signal. A nonzero exit status sets no reason; the compiler's messages are in the log.
int run_process(const std::vector<std::string>& argv, const std::string& log_path, uint32_t limit_ms,
                std::string* error_out, const std::atomic<bool>* cancel) {
    if (argv.empty()) {
        if (error_out) *error_out = "posix_spawn(compiler) failed: " + std::to_string(EINVAL);
        return -1;
    }
    std::vector<char*> args;
    // The pointers refer to argv's own strings, which outlive the call; the cast only satisfies
    // the spawn interface.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0644);
    // The actions run in order, so standard error joins the log only after standard output was
    // opened on it, and both share one file position.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);  // a group of its own, named by its pid
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // The error arrives as the return value, not through errno.
    if (rc != 0) {
        // The log exists all the same, empty.
        const int fd = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0) ::close(fd);
        if (error_out) *error_out = "posix_spawn(compiler) failed: " + std::to_string(rc);
        return -1;
    }

    // The group is killed while its leader is not yet reaped, so its id still names this group.
    auto end_group = [pid]() {
        ::kill(-pid, SIGKILL);
        int status = 0;
        // Waiting is repeated after a signal; otherwise the child could stay unreaped and status
        // unset.
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return status;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        siginfo_t info{};
        // WNOWAIT leaves an exited child unreaped, which keeps its pid from being reused before
        // end_group. While the child still runs, the call returns 0 and si_pid stays 0.
        const int r = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
        if (r == 0 && info.si_pid == pid) break;
        if (r < 0 && errno != EINTR) {
            const int err = errno;
            end_group();
            if (error_out) *error_out = std::string("waitid(compiler) failed: ") + std::strerror(err);
            return -1;
        }
        const bool cancelled = cancel && cancel->load(std::memory_order_relaxed);
        // Tested after the exit check, so a compile that has already finished counts even at the
        // deadline. When both reasons hold, cancellation is the one reported.
        if (cancelled || std::chrono::steady_clock::now() >= deadline) {
            end_group();
            if (error_out) *error_out = cancelled ? "cancelled" : limit_text(limit_ms);
            return -1;
        }
        std::this_thread::sleep_for(pause);
        // The pauses run 1, 2, 4, 8, 16, 32 ms and stay at 32: short compiles are noticed quickly
        // and long ones cost few wake-ups.
        if (pause < std::chrono::milliseconds(20)) pause *= 2;
    }
    // A normal end goes this way too: the kill reaches helpers still in the group and cannot alter
    // the status of a leader that has already exited.
    const int status = end_group();
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (error_out) *error_out = "compiler ended by signal " + std::to_string(WTERMSIG(status));
    return -1;
}

}  // namespace pelmarine
