/*
 * Runs a helper program through a pipe to let the user pick a file, and shows message boxes
 * through SDL. A pick first checks for a display and for zenity, then hands the argument list to
 * the capture step, whose exit status and text decide the result. Without a display, messages go
 * to standard error instead.
 */
#include "platform/file_dialog.h"

#include <SDL.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sstream>

extern char** environ;

namespace pelmarine::platform {

bool on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (!path || name.empty() || name.find('/') != std::string::npos) return false;
    std::stringstream ss(path);
    std::string dir;
    while (std::getline(ss, dir, ':')) {
        if (dir.empty()) continue;
        // Folders can pass the execute check too, so the entry must also be a regular file.
        const std::string full = dir + "/" + name;
        struct stat st {};
        if (::stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(full.c_str(), X_OK) == 0) return true;
    }
    return false;
}

int run_capture(const std::vector<std::string>& argv, std::string* output) {
    if (argv.empty()) return -1;
    int pipefd[2];
    if (::pipe(pipefd) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipefd[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipefd[0]);
    posix_spawn_file_actions_addclose(&actions, pipefd[1]);
    // These pointers borrow the strings in argv, which must stay unchanged until the spawn; the
    // null entry ends the list.
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipefd[1]);
    // The spawn call returns its error number directly, so any nonzero value means no child to
    // wait for.
    if (rc != 0) {
        ::close(pipefd[0]);
        return -1;
    }
    char buf[4096];
    // End of file comes only when every write end is closed, the parent's own included. Reading
    // before waiting keeps a child with much output from blocking on a full pipe.
    for (;;) {
        const ssize_t n = ::read(pipefd[0], buf, sizeof buf);
        if (n > 0) {
            if (output) output->append(buf, static_cast<size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    ::close(pipefd[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    // A child ended by a signal gives -1, the same as a failed start.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

DialogResult open_file_dialog(const std::string& title, const std::vector<std::pair<std::string, std::string>>& filters,
                              std::string* chosen) {
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) return DialogResult::unavailable;
    if (!on_path("zenity")) return DialogResult::unavailable;
    std::vector<std::string> argv = {"zenity", "--file-selection", "--title=" + title};
    // The pair ("Images", "*.gba;*.bin") becomes "--file-filter=Images | *.gba *.bin".
    for (const auto& [desc, patterns] : filters) {
        std::string list = patterns;
        for (char& c : list)
            if (c == ';') c = ' ';
        argv.push_back("--file-filter=" + desc + " | " + list);
    }
    std::string out;
    const int status = run_capture(argv, &out);
    if (status < 0) return DialogResult::unavailable;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    // Any nonzero exit counts as a cancel, and chosen is then left untouched.
    if (status != 0 || out.empty()) return DialogResult::cancelled;
    if (chosen) *chosen = out;
    return DialogResult::chosen;
}

void message_box(MessageKind kind, const std::string& caption, const std::string& text) {
    Uint32 flags = SDL_MESSAGEBOX_INFORMATION;
    if (kind == MessageKind::warning) flags = SDL_MESSAGEBOX_WARNING;
    if (kind == MessageKind::error) flags = SDL_MESSAGEBOX_ERROR;
    const bool have_display = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
    if (!have_display || SDL_ShowSimpleMessageBox(flags, caption.c_str(), text.c_str(), nullptr) != 0) {
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    }
}

}  // namespace pelmarine::platform
