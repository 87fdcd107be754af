/*
 * Runs an Xvfb child process for a test and offers helpers that read window pixels and inject
 * input over the caller's Xlib connection. start() spawns the server, blocks on a pipe until the
 * display number arrives, then exports DISPLAY, so connections that rely on it are opened after
 * start() returns true. stop() ends and reaps the child and does nothing when no child is held.
 * The free functions keep no state.
 */
#include "xvfb.h"

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

extern char** environ;

namespace pelmarine::test {

bool Xvfb::start(std::string* why) {
    int fds[2];
    if (::pipe(fds) != 0) {
        *why = "pipe failed";
        return false;
    }
    // The child inherits the write end under the same descriptor number, so this text names a
    // valid pipe there.
    const std::string fd_text = std::to_string(fds[1]);
    const char* argv[] = {"Xvfb",         "-displayfd", fd_text.c_str(), "-screen", "0",
                          "1600x1200x24", "-nolisten",  "tcp",           nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, "Xvfb", &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        *why = "Xvfb is not installed";
        return false;
    }
    pid_ = pid;
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    // The 10 seconds apply to each byte. The parent's write end is closed by now, so a server that
    // dies gives end of file instead of a full wait; "97\n" yields "97".
    while (::poll(&p, 1, 10000) > 0) {
        char c;
        if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
        number += c;
    }
    ::close(fds[0]);
    if (number.empty()) {
        *why = "Xvfb did not report a display";
        stop();
        return false;
    }
    display_ = ":" + number;
    ::setenv("DISPLAY", display_.c_str(), 1);
    return true;
}

void Xvfb::stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    // Waits at most about 200 x 10 ms = 2 s. If the child is reaped here, the next waitpid returns
    // -1 and no SIGKILL is sent.
    for (int i = 0; i < 200 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i) ::usleep(10000);
    if (::waitpid(pid_, &status, WNOHANG) == 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
    }
    pid_ = -1;
}

std::vector<uint8_t> read_window_rgb(Display* dpy, unsigned long window, int w, int h) {
    std::vector<uint8_t> out;
    XImage* image =
        XGetImage(dpy, window, 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h), AllPlanes, ZPixmap);
    if (!image) return out;
    out.resize(static_cast<size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const unsigned long px = XGetPixel(image, x, y);
            uint8_t* o = &out[(static_cast<size_t>(y) * w + x) * 3];
            // The shifts fit masks of 0xff0000, 0xff00 and 0xff: pixel 0x112233 becomes 0x11,
            // 0x22, 0x33.
            o[0] = static_cast<uint8_t>((px & image->red_mask) >> 16);
            o[1] = static_cast<uint8_t>((px & image->green_mask) >> 8);
            o[2] = static_cast<uint8_t>(px & image->blue_mask);
        }
    }
    XDestroyImage(image);
    return out;
}

void x_key(Display* dpy, unsigned long keysym, bool down) {
    XTestFakeKeyEvent(dpy, XKeysymToKeycode(dpy, keysym), down ? True : False, 0);
    XFlush(dpy);
}

void x_focus(Display* dpy, unsigned long window) {
    XWindowAttributes a;
    XGetWindowAttributes(dpy, window, &a);
    Window child;
    int rx = 0, ry = 0;
    XTranslateCoordinates(dpy, window, DefaultRootWindow(dpy), a.width / 2, a.height / 2, &rx, &ry, &child);
    XTestFakeMotionEvent(dpy, -1, rx, ry, 0);
    XSetInputFocus(dpy, window, RevertToPointerRoot, CurrentTime);
    XSync(dpy, False);
}

}  // namespace pelmarine::test
