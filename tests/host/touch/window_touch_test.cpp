// Touch on a real window under a private X server (Xvfb, started by the test on a free display):
// fingers injected through SDL press the on-screen pad's buttons, the window's keys carry them,
// and a guest reading the keypad sees them; other fingers reach the touch hub.
#include <gtest/gtest.h>

#include <SDL.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "fixture/machine_fixture.h"
#include "host/host_window.h"
#include "host/touch/touch_hub.h"
#include "host/touch/window_touch.h"

// Passed to posix_spawnp so that Xvfb starts with the test's environment; POSIX leaves this
// declaration to the program.
extern char** environ;

namespace pelmarine {
namespace {

namespace fs = std::filesystem;

// An X server of the test's own, on the first display number without a lock file.
class PrivateXServer {
public:
    // Returns true once the server's socket exists. A number whose server is not up after 100
    // waits of 50 ms, about 5 seconds, is given up for the next one, while a failed spawn ends the
    // search. display() stays empty until a start succeeds.
    bool start() {
        for (int n = 70; n < 100; ++n) {
            if (fs::exists("/tmp/.X" + std::to_string(n) + "-lock")) continue;
            const std::string display = ":" + std::to_string(n);
            std::vector<std::string> words = {"Xvfb", display, "-screen", "0", "1280x800x24", "-nolisten", "tcp"};
            std::vector<char*> argv;
            // The pointers lead into words, which must therefore outlive the spawn, and the list
            // has to end in a null pointer.
            for (auto& w : words) argv.push_back(w.data());
            argv.push_back(nullptr);
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
            const int rc = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ);
            posix_spawn_file_actions_destroy(&actions);
            if (rc != 0) return false;
            const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
            for (int i = 0; i < 100; ++i) {
                if (fs::exists(socket)) {
                    display_ = display;
                    return true;
                }
                int status = 0;
                if (waitpid(pid_, &status, WNOHANG) == pid_) break;  // lost the race for this number
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            stop();
        }
        return false;
    }
    // Waiting after SIGTERM reaps the server, so no zombie stays behind. Resetting pid_ turns a
    // second call, such as the destructor's, into a no-op.
    void stop() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }
    ~PrivateXServer() { stop(); }
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// SDL carries finger positions as fractions of the window, hence the division: x = 360 in a width
// of 720 is sent as 0.5. The event is just queued here; window.pump() handles it later.
void push_finger(Uint32 type, SDL_FingerID id, float x, float y, float w, float h) {
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = type;
    e.tfinger.touchId = 1;
    e.tfinger.fingerId = id;
    e.tfinger.x = x / w;
    e.tfinger.y = y / h;
    SDL_PushEvent(&e);
}

// Sets the guest's key input and runs two frames, in which the guest reads it and stores what it
// saw at the start of EWRAM.
uint16_t guest_reads(test::MachineFixture& m, uint16_t keys) {
    m.bus->io.set_keyinput(keys);
    m.run_frames(2);
    uint16_t latest;
    std::memcpy(&latest, m.bus->ewram, 2);
    return latest;
}

// Returns void because the ASSERT macros need that. It changes the environment and the
// process-wide TouchHub, and the variables have to be set before the window opens, since SDL
// chooses its display and drivers from them.
void fingers_on_the_pad(const std::string& display) {
    ::setenv("DISPLAY", display.c_str(), 1);
    ::setenv("PELMARINE_TOUCH_CONTROLS", "1", 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    TouchHub::instance().reset_for_tests();

    test::MachineFixture m;
    ASSERT_TRUE(m.load_cartridge(std::string(PELMARINE_GUEST_DIR) + "/touch_keys.gba"));
    m.start_with_hle_bios();
    {
        HostWindow window;
        HostWindowOptions o;
        o.scale = 3;
        ASSERT_TRUE(window.open(o)) << SDL_GetError();
        // Built on window and declared after it, so it is destroyed first.
        WindowTouch touch(window);
        // No touch handling by the game and no claims. This is why the long press is 650 ms
        // further down, against 450 once it is claimed.
        touch.configure(false, 0, 1, false);
        touch.attach();
        std::vector<uint8_t> frame(240 * 160 * 3, 0);
        window.present(frame.data());

        const HostPresentation p = window.presentation();
        ASSERT_GT(p.drawable_w, 0);
        ASSERT_GT(p.layout.w, 0);
        EXPECT_EQ(TouchHub::instance().presentation().drawable.width, p.drawable_w);
        // Computing the layout again from the window's own presentation lets the fingers hit the
        // controls whatever size the drawable has.
        PadGeometry g;
        g.drawable_w = p.drawable_w;
        g.drawable_h = p.drawable_h;
        g.game = {p.layout.x, p.layout.y, p.layout.w, p.layout.h, p.layout.scale};
        g.px_per_mm = p.px_per_mm;
        const PadLayout pad = compute_pad_layout(g);
        const float w = static_cast<float>(p.drawable_w), h = static_cast<float>(p.drawable_h);

        push_finger(SDL_FINGERDOWN, 7, pad.a_x, pad.a_y, w, h);
        HostInputState in = window.pump();
        // Ten keys, with a cleared bit for a held one: 0x3FF without A's 0x001 is 0x3FE.
        EXPECT_EQ(in.keys, 0x3FE) << "A held on the pad";
        EXPECT_EQ(guest_reads(m, in.keys), 0x3FE);

        push_finger(SDL_FINGERDOWN, 8, pad.dpad_x, pad.dpad_y - pad.dpad_radius * 0.8f, w, h);
        in = window.pump();
        // Finger 7 is still down, so both bits are clear: 0x3FF - 0x001 - 0x040 = 0x3BE.
        EXPECT_EQ(in.keys, 0x3FE & ~0x40) << "A and Up";
        EXPECT_EQ(guest_reads(m, in.keys), 0x3BE);

        push_finger(SDL_FINGERUP, 7, pad.a_x, pad.a_y, w, h);
        // This finger lifts at the d-pad's centre, not where it went down, so the key must be
        // released wherever the finger ends.
        push_finger(SDL_FINGERUP, 8, pad.dpad_x, pad.dpad_y, w, h);
        in = window.pump();
        EXPECT_EQ(in.keys, 0x3FF);
        EXPECT_EQ(guest_reads(m, in.keys), 0x3FF);
        uint16_t seen;
        std::memcpy(&seen, m.bus->ewram + 4, 2);
        // The halfword at offset 4 uses set bits for keys seen, A 0x01 plus Up 0x40, and keeps
        // them after the release.
        EXPECT_EQ(seen, 0x41);

        // A finger on the picture is a touch for the game, not a key.
        const float cx = p.layout.x + p.layout.w / 2.0f, cy = p.layout.y + p.layout.h / 2.0f;
        push_finger(SDL_FINGERDOWN, 9, cx, cy, w, h);
        in = window.pump();
        EXPECT_EQ(in.keys, 0x3FF);
        TouchDrain d = TouchHub::instance().drain(1, 0);
        // This is the first drain, yet it holds a single event: fingers 7 and 8 on the pad did not
        // reach the hub as touches.
        ASSERT_EQ(d.events.size(), 1u);
        EXPECT_EQ(d.events[0].pointer, 9);
        EXPECT_TRUE(d.events[0].in_view);
        // The picture's centre in guest pixels, half of 240x160.
        EXPECT_NEAR(d.events[0].vx, 120, 1.0);
        EXPECT_NEAR(d.events[0].vy, 80, 1.0);
        // Draining takes the events but not the finger, which is still down.
        EXPECT_EQ(TouchHub::instance().points().size(), 1u);

        // The back key makes a back gesture; going to the background ends the touches.
        SDL_Event key;
        std::memset(&key, 0, sizeof key);
        key.type = SDL_KEYDOWN;
        key.key.keysym.sym = SDLK_AC_BACK;
        SDL_PushEvent(&key);
        SDL_Event away;
        std::memset(&away, 0, sizeof away);
        away.type = SDL_APP_DIDENTERBACKGROUND;
        // One pump handles both events. Finger 9 is never lifted, so it takes the move to the
        // background to empty the point list.
        SDL_PushEvent(&away);
        in = window.pump();
        EXPECT_TRUE(in.entered_background);
        EXPECT_TRUE(TouchHub::instance().points().empty());
        d = TouchHub::instance().drain(2, 0);
        ASSERT_EQ(d.gestures.size(), 1u);
        EXPECT_EQ(d.gestures[0].kind, GestureKind::back);
        window.present(frame.data());  // the overlay pass with the pad shown runs without trouble
        EXPECT_EQ(TouchHub::instance().gesture_config().long_press_ms, 650u);

        // A game that handles touch and claims long presses: the toggle appears; dragging it stores its
        // place in "config.ini", tapping it hides the pad.
        const fs::path dir = fs::temp_directory_path() / ("pelmarine_window_touch_" + std::to_string(::getpid()));
        // Process ids are reused, and a toggle position left by an earlier run would spoil the
        // checks below.
        fs::remove_all(dir);
        fs::create_directories(dir);
        window.set_touch_config_dir(dir.c_str());
        touch.configure(true, kClaimLongPress, 1, false);
        touch.attach();
        EXPECT_EQ(TouchHub::instance().claims(), kClaimLongPress);
        EXPECT_EQ(TouchHub::instance().gesture_config().long_press_ms, 450u);
        const PadRect toggle = compute_pad_layout(g).toggle;
        const float tx = toggle.x + toggle.w / 2, ty = toggle.y + toggle.h / 2;
        push_finger(SDL_FINGERDOWN, 11, tx, ty, w, h);
        // The travel of 40 and 30 pixels makes this a drag, not a tap. It began at the toggle's
        // centre, so the finger's last position is the new centre.
        push_finger(SDL_FINGERMOTION, 11, tx - 40, ty - 30, w, h);
        push_finger(SDL_FINGERUP, 11, tx - 40, ty - 30, w, h);
        window.pump();
        TouchConfig* config = window.touch_config();
        ASSERT_NE(config, nullptr);
        EXPECT_TRUE(config->toggle_set);
        EXPECT_NEAR(config->toggle_x, (tx - 40) / w, 0.002);
        // The window is still open, so the file has to be written when the drag ends rather than
        // at close.
        std::ifstream ini(dir / "config.ini");
        const std::string text((std::istreambuf_iterator<char>(ini)), std::istreambuf_iterator<char>());
        EXPECT_NE(text.find("[Touch]\n"), std::string::npos) << text;
        EXPECT_NE(text.find("toggle_x = "), std::string::npos) << text;

        // With the stored position set, the layout yields the toggle's new place; otherwise the
        // tap would aim at the old one.
        g.toggle_set = true;
        g.toggle_x = config->toggle_x;
        g.toggle_y = config->toggle_y;
        const PadRect moved = compute_pad_layout(g).toggle;
        push_finger(SDL_FINGERDOWN, 12, moved.x + moved.w / 2, moved.y + moved.h / 2, w, h);
        push_finger(SDL_FINGERUP, 12, moved.x + moved.w / 2, moved.y + moved.h / 2, w, h);
        window.pump();
        EXPECT_FALSE(window.touch_pad_visible());
        push_finger(SDL_FINGERDOWN, 13, pad.a_x, pad.a_y, w, h);
        EXPECT_EQ(window.pump().keys, 0x3FF) << "a hidden pad presses nothing";
        fs::remove_all(dir);
        window.close();
    }
}

// The window runs in a child process: the display's client libraries keep allocations to the end
// of the process, which a leak checker would pin on the test program.
TEST(WindowTouch, FingersOnThePadPressKeysTheGuestReads) {
    if (!fs::exists("/usr/bin/Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    PrivateXServer x;
    ASSERT_TRUE(x.start()) << "no free display for Xvfb";
    // Text still buffered at the fork could be printed by both processes.
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        fingers_on_the_pad(x.display());
        std::fflush(nullptr);
        // The parent cannot see failures recorded in the child, so they travel as the exit code.
        // _exit runs no destructors, so the child's copy of x does not stop the server; it does
        // not flush stdio either, hence the flush before it.
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit code, so both conditions are needed.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the window scenario failed (see above)";
}

}  // namespace
}  // namespace pelmarine
