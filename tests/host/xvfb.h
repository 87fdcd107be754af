// A private X server for one test program: Xvfb on a free display number (it picks one itself and
// reports it through -displayfd), with DISPLAY pointing at it while it runs.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace pelmarine::test {

class Xvfb {
public:
    // Starts the server; false (with the reason) when Xvfb is missing or does not come up.
    bool start(std::string* why);
    void stop();
    ~Xvfb() { stop(); }
    const std::string& display() const { return display_; }

private:
    int pid_ = -1;
    std::string display_;
};

// The window's pixels as packed RGB888, read from the X server.
std::vector<uint8_t> read_window_rgb(Display* dpy, unsigned long window, int w, int h);

// Presses (down) or releases a key on the X server's keyboard, as a person would.
void x_key(Display* dpy, unsigned long keysym, bool down);
// Moves the pointer over the window and gives it the input focus.
void x_focus(Display* dpy, unsigned long window);

}  // namespace pelmarine::test
