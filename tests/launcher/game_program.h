// The game program started the way a player starts it, with the launcher's script, and the small
// text helpers the launcher's end-to-end tests read its messages and folders with.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace pelmarine::test {

namespace fs = std::filesystem;

// A program started the way a player starts it: argv0 as typed, in a working folder, with a clean
// environment (no display, launcher or session switches of the test run) plus `extra`. Standard
// output and error go to "stdout.txt" and "stderr.txt" in `logs`.
struct Program {
    pid_t pid = -1;
    fs::path out, err;

    Program(const fs::path& argv0, const fs::path& cwd, const fs::path& logs, const std::vector<std::string>& extra,
            const std::vector<std::string>& args = {}) {
        out = logs / "stdout.txt";
        err = logs / "stderr.txt";
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string kv = *e;
            bool drop = false;
            for (const char* prefix :
                 {"DISPLAY=", "WAYLAND_DISPLAY=", "SDL_", "PELMARINE_", "KVT_", "PATH=", "ASAN_OPTIONS=", "RECOMP_"}) {
                drop = drop || kv.rfind(prefix, 0) == 0;
            }
            // A variable the test sets replaces the inherited one.
            for (const std::string& e : extra) drop = drop || kv.rfind(e.substr(0, e.find('=') + 1), 0) == 0;
            if (!drop) env.push_back(kv);
        }
        // No desktop file dialog: the launcher offers its built-in browser. In sanitizer builds the
        // X11 and GL driver libraries keep a few allocations to the end of the process. A variable
        // the test sets replaces these too.
        for (const std::string kv : {"PATH=/nonexistent", "ASAN_OPTIONS=detect_leaks=0"}) {
            bool set_by_test = false;
            for (const std::string& e : extra)
                set_by_test = set_by_test || e.rfind(kv.substr(0, kv.find('=') + 1), 0) == 0;
            if (!set_by_test) env.push_back(kv);
        }
        env.insert(env.end(), extra.begin(), extra.end());
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<std::string> words = {argv0.string()};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
        const fs::path path = argv0.is_absolute() ? argv0 : cwd / argv0;
        if (posix_spawn(&pid, path.c_str(), &fa, nullptr, argv.data(), envp.data()) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&fa);
    }
    ~Program() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool running() {
        if (pid <= 0) return false;
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) != pid) return true;
        pid = -1;
        exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return false;
    }
    // The exit status, -1 while it has not ended within `seconds`.
    int finish(int seconds) {
        for (int i = 0; i < seconds * 10 && running(); ++i) usleep(100000);
        return running() ? -1 : exit_status;
    }
    int exit_status = -1;
};

// Script commands that type `text`: one text event carries at most 31 bytes, and a command loses
// its leading spaces, so no piece starts with one.
inline std::string typed(const std::string& text) {
    std::string script;
    size_t at = 0;
    while (at < text.size()) {
        size_t n = std::min<size_t>(31, text.size() - at);
        while (n > 1 && at + n < text.size() && text[at + n] == ' ') --n;
        script += "text:" + text.substr(at, n) + ";";
        at += n;
    }
    return script;
}

inline std::vector<std::string> lines_with_prefix(const std::string& text, const std::string& prefix) {
    std::vector<std::string> found;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        if (text.compare(at, prefix.size(), prefix) == 0)
            found.push_back(text.substr(at + prefix.size(), end - at - prefix.size()));
        at = end + 1;
    }
    return found;
}

inline std::vector<std::string> folder_names(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace pelmarine::test
