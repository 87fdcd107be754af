/*
 * Drives the game window against a private X server and checks what reaches the screen and what
 * comes back from the keyboard. A test opens the window through the fixture, presents frames until
 * the size has settled, then reads the pixels, window names or layout through its own X
 * connection. Input is tested twice, with events pushed into SDL's queue and with keys sent
 * through the X server, and both end in the state returned by pump(). The last test uses no server
 * at all and expects the window to refuse to open.
 */
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <SDL.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "host/host_window.h"
#include "xvfb.h"

using namespace pelmarine;

namespace {

// A console frame whose every pixel differs from its neighbours, in colours the read-back keeps.
std::vector<uint8_t> test_frame() {
    std::vector<uint8_t> f(240 * 160 * 3);
    for (int y = 0; y < 160; ++y) {
        for (int x = 0; x < 240; ++x) {
            uint8_t* p = &f[(y * 240 + x) * 3];
            // The bytes wrap at 256. A step right adds 8 to red and flips green by 128; a step
            // down adds 1 to red and 5 to green. A picture shifted by one pixel therefore cannot
            // match.
            p[0] = static_cast<uint8_t>(x * 8 + y);
            p[1] = static_cast<uint8_t>(y * 5 + (x & 1) * 128);
            p[2] = static_cast<uint8_t>((x ^ y) * 3);
        }
    }
    return f;
}

// Owns the X server, a second connection to it for looking at the window from outside, and the
// window under test. SDL keeps a connection of its own.
class HostWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        // A skip returns from SetUp, but TearDown still runs, so dpy_ may be null there and the
        // window may never have been opened.
        if (!xvfb_.start(&why)) GTEST_SKIP() << why;
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
        dpy_ = XOpenDisplay(xvfb_.display().c_str());
        ASSERT_NE(dpy_, nullptr);
    }
    void TearDown() override {
        // The order matters: the window goes before SDL, and both before the server. Xlib ends the
        // process when it finds its connection broken, so the server has to outlive its clients.
        window_.close();
        SDL_Quit();
        if (dpy_) XCloseDisplay(dpy_);
        xvfb_.stop();
    }
    bool open(int scale, bool linear = false) {
        HostWindowOptions o;
        o.scale = scale;
        o.linear = linear;
        o.title = "host window test";
        return window_.open(o);
    }
    // Lets the window system catch up (map, resize) before the frame that is read back.
    void settle(const std::vector<uint8_t>& frame, int w, int h) {
        // At most 100 rounds with 10 ms between them, about a second at the least. If the size
        // never arrives the function simply returns, and the caller's comparison reports the
        // failure.
        for (int i = 0; i < 100; ++i) {
            window_.service_events();
            int cw = 0, ch = 0;
            window_.drawable_size(&cw, &ch);
            window_.present(frame.data());
            XSync(dpy_, False);
            // Even when the size is right at once, i > 3 makes sure that five frames have been
            // presented before the read-back.
            if (cw == w && ch == h && i > 3) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    test::Xvfb xvfb_;
    Display* dpy_ = nullptr;
    HostWindow window_;
};

// What the game's frame looks like when each pixel is magnified `scale` times without filtering.
std::vector<uint8_t> scaled_nearest(const std::vector<uint8_t>& frame, int scale) {
    const int w = 240 * scale, h = 160 * scale;
    std::vector<uint8_t> out(static_cast<size_t>(w) * h * 3);
    // Integer division finds the source pixel: at scale 3 the output columns 3, 4 and 5 all copy
    // source column 1, and rows work the same way.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            std::copy_n(&frame[((y / scale) * 240 + x / scale) * 3], 3, &out[(static_cast<size_t>(y) * w + x) * 3]);
    return out;
}

}  // namespace

TEST_F(HostWindowTest, WindowShowsTheFrameScaled) {
    const std::vector<uint8_t> frame = test_frame();
    // The same window object is closed and opened again for the second scale, so reopening is
    // covered too.
    for (int scale : {1, 3}) {
        ASSERT_TRUE(open(scale)) << scale;
        const int w = 240 * scale, h = 160 * scale;
        settle(frame, w, h);
        const std::vector<uint8_t> shown = test::read_window_rgb(dpy_, window_.native_window_id(), w, h);
        ASSERT_EQ(shown.size(), size_t(w) * h * 3);
        const std::vector<uint8_t> want = scaled_nearest(frame, scale);
        size_t differing = 0;
        // Counting the differing bytes gives one number on failure instead of a dump of both
        // pictures.
        for (size_t i = 0; i < want.size(); ++i) differing += shown[i] != want[i];
        EXPECT_EQ(differing, 0u) << "scale " << scale;
        EXPECT_EQ(window_.last_layout(), (PresentLayout{0, 0, w, h, 0}));
        window_.close();
    }
}

TEST_F(HostWindowTest, ScreenColourTableAppliesToThePicture) {
    ::setenv("PELMARINE_SCREEN", "classic", 1);
    // The variable is needed only while open() runs. It is removed right afterwards so that later
    // tests get the default screen, and the picture still has to show the classic colours.
    ASSERT_TRUE(open(1));
    ::unsetenv("PELMARINE_SCREEN");
    std::vector<uint8_t> white(240 * 160 * 3, 0xFF);
    settle(white, 240, 160);
    const std::vector<uint8_t> shown = test::read_window_rgb(dpy_, window_.native_window_id(), 240, 160);
    ASSERT_FALSE(shown.empty());
    // The frame is one flat colour, so its first pixel is enough. 0xFF gives 31 in each channel,
    // which is console colour 0x7FFF.
    EXPECT_EQ((std::vector<uint8_t>(shown.begin(), shown.begin() + 3)), (std::vector<uint8_t>{252, 238, 242}));
}

TEST_F(HostWindowTest, PresentationLineAfterAResize) {
    ASSERT_TRUE(open(1));
    const std::vector<uint8_t> frame = test_frame();
    settle(frame, 240, 160);
    ::testing::internal::CaptureStderr();
    // The window is the first one created since SDL started, so the test addresses it by id 1.
    // TearDown quits SDL between tests.
    SDL_SetWindowSize(SDL_GetWindowFromID(1), 1280, 720);
    settle(frame, 1280, 720);
    const std::string err = ::testing::internal::GetCapturedStderr();
    // The height limits the scale: 720 / 160 = 4.5, so the picture is 240 * 4.5 = 1080 wide and
    // (1280 - 1080) / 2 = 100 remains on each side. The viewport is in console pixels, where 100 /
    // 4.5 is cut to 22.
    EXPECT_NE(err.find("host_window: presentation drawable=1280x720 output=1280x720 window=1280x720 "
                       "viewport=22,0 240x160 logical=240x160 layout=100,0 1080x720\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(window_.last_layout(), (PresentLayout{100, 0, 1080, 720, 0}));
}

namespace {

// Queues a key event as SDL would deliver it, without a keyboard. The keycode is derived from the
// scancode under the current layout, so code that looks at either field sees the same key.
void push_key(SDL_Scancode sc, bool down, uint16_t mods = 0, bool repeat = false) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat ? 1 : 0;
    e.key.keysym.scancode = sc;
    e.key.keysym.sym = SDL_GetKeyFromScancode(sc);
    e.key.keysym.mod = mods;
    e.key.windowID = 1;
    SDL_PushEvent(&e);
}

}  // namespace

TEST_F(HostWindowTest, PushedKeyEventsDriveThePump) {
    ASSERT_TRUE(open(1));
    HostInputState idle = window_.pump();
    // The ten console keys are active low: a set bit means released, so 0x3FF is nothing held.
    EXPECT_EQ(idle.keys, 0x3FF);
    EXPECT_FALSE(idle.quit);

    push_key(SDL_SCANCODE_X, true);     // A
    push_key(SDL_SCANCODE_DOWN, true);  // Down
    // One pump takes both queued presses, clearing bits 0 and 7: 0x3FF becomes 0x37E.
    EXPECT_EQ(window_.pump().keys, 0x3FF & ~0x001 & ~0x080);
    push_key(SDL_SCANCODE_X, false);
    EXPECT_EQ(window_.pump().keys, 0x3FF & ~0x080);
    push_key(SDL_SCANCODE_DOWN, false);
    EXPECT_EQ(window_.pump().keys, 0x3FF);

    // Slot 0 means that no slot was asked for.
    struct Case {
        const char* what;
        SDL_Scancode sc;
        uint16_t mods;
        bool repeat;
        int save_slot, load_slot;
        bool fullscreen, pause, quit;
    };
    const Case cases[] = {
        {"Shift+F3 saves", SDL_SCANCODE_F3, KMOD_LSHIFT, false, 3, 0, false, false, false},
        {"F3 loads", SDL_SCANCODE_F3, 0, false, 0, 3, false, false, false},
        {"Ctrl+F3 loads", SDL_SCANCODE_F3, KMOD_LCTRL, false, 0, 3, false, false, false},
        {"Alt+Return toggles fullscreen", SDL_SCANCODE_RETURN, KMOD_LALT, false, 0, 0, true, false, false},
        {"Alt+Return with Num Lock too", SDL_SCANCODE_RETURN, KMOD_RALT | KMOD_NUM, false, 0, 0, true, false, false},
        {"Return alone does not", SDL_SCANCODE_RETURN, 0, false, 0, 0, false, false, false},
        {"Ctrl+Alt+Return does not", SDL_SCANCODE_RETURN, KMOD_LALT | KMOD_LCTRL, false, 0, 0, false, false, false},
        {"Shift+P pauses", SDL_SCANCODE_P, KMOD_RSHIFT, false, 0, 0, false, true, false},
        {"a repeat fires nothing", SDL_SCANCODE_P, KMOD_RSHIFT, true, 0, 0, false, false, false},
        {"Escape quits", SDL_SCANCODE_ESCAPE, 0, false, 0, 0, false, false, true},
    };
    for (const Case& c : cases) {
        // Press and release are queued together and taken by one pump, so an action must survive
        // the release within that pump. It must also be gone by the next one: plain Return follows
        // two fullscreen rows and expects false.
        push_key(c.sc, true, c.mods, c.repeat);
        push_key(c.sc, false, c.mods);
        const HostInputState s = window_.pump();
        EXPECT_EQ(s.save_slot, c.save_slot) << c.what;
        EXPECT_EQ(s.load_slot, c.load_slot) << c.what;
        EXPECT_EQ(s.toggle_fullscreen, c.fullscreen) << c.what;
        EXPECT_EQ(s.toggle_pause, c.pause) << c.what;
        EXPECT_EQ(s.quit, c.quit) << c.what;
    }
    // The event names no window, its windowID stays 0, and it still has to count as a request to
    // quit.
    SDL_Event close{};
    close.type = SDL_WINDOWEVENT;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    SDL_PushEvent(&close);
    EXPECT_TRUE(window_.pump().quit);
    SDL_Event term{};
    term.type = SDL_APP_TERMINATING;
    SDL_PushEvent(&term);
    const HostInputState t = window_.pump();
    EXPECT_TRUE(t.quit);
    // Termination by the system sets a flag of its own besides quit, so a caller can tell it from
    // a closed window.
    EXPECT_TRUE(t.terminating);
}

TEST_F(HostWindowTest, RealKeyboardReachesThePump) {
    ASSERT_TRUE(open(2));
    const std::vector<uint8_t> frame = test_frame();
    settle(frame, 480, 320);
    // Focus comes after settle because X refuses it for a window that is not yet viewable.
    test::x_focus(dpy_, window_.native_window_id());
    // Keys sent through the server arrive some time later, so this polls up to 200 times, 10 ms
    // apart. It returns the last state seen, which then shows up in the failure message.
    auto pump_until = [&](uint16_t keys) {
        uint16_t seen = 0;
        for (int i = 0; i < 200; ++i) {
            seen = window_.pump().keys;
            if (seen == keys) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return seen;
    };
    test::x_key(dpy_, XK_z, true);  // B
    EXPECT_EQ(pump_until(0x3FF & ~0x002), 0x3FF & ~0x002);
    test::x_key(dpy_, XK_z, false);
    EXPECT_EQ(pump_until(0x3FF), 0x3FF);
    bool quit = false;
    test::x_key(dpy_, XK_Escape, true);
    test::x_key(dpy_, XK_Escape, false);
    // The loop stops at the first pump that reports quit, so a later pump cannot overwrite the
    // result.
    for (int i = 0; i < 200 && !quit; ++i) {
        quit = window_.pump().quit;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(quit);
}

TEST_F(HostWindowTest, ClosedWindowDefaults) {
    HostWindow closed;
    // A window that is not open reports quit, so a loop driven by pump() ends instead of running
    // without a window.
    EXPECT_TRUE(closed.pump().quit);
    EXPECT_EQ(closed.pump().keys, 0x3FF);
    EXPECT_EQ(closed.window_scale(), 1);
    EXPECT_EQ(closed.volume(), 100);
    EXPECT_EQ(closed.fullscreen(), 0);
    EXPECT_FLOAT_EQ(closed.px_per_mm(), 3.7795277f);
    EXPECT_TRUE(closed.assist_tools_enabled());
    EXPECT_EQ(closed.fast_forward_multiplier(), 4);
    EXPECT_FALSE(closed.set_surface_size(300, 200));
    // There is no expectation here: the call passes by returning without reading the null frame.
    closed.present(nullptr);
}

TEST_F(HostWindowTest, ScaleVolumeAndFullscreenBounds) {
    ASSERT_TRUE(open(3));
    // 3 - 5 would be -2 and is held at 1; then 1 + 20 would be 21 and is held at 8.
    window_.adjust_scale(-5);
    EXPECT_EQ(window_.window_scale(), 1);
    window_.adjust_scale(20);
    EXPECT_EQ(window_.window_scale(), 8);
    window_.set_volume(150);
    EXPECT_EQ(window_.volume(), 100);
    window_.set_volume(-4);
    EXPECT_EQ(window_.volume(), 0);
    window_.set_fullscreen(-3);
    EXPECT_EQ(window_.fullscreen(), 0);
}

// A display variable that names no X server: SDL would fall back to a driver without a screen,
// and a window nobody can see or close would play. The window refuses to open instead.
// The frame-rate readout reaches both names a window has: the one desktops show (_NET_WM_NAME)
// and the legacy one, each as the same UTF-8 text, dash included.
TEST_F(HostWindowTest, FrameRateReadoutReachesBothWindowNames) {
    ASSERT_TRUE(open(1));
    window_.set_fps_readout(true);
    const std::vector<uint8_t> frame(240 * 160 * 3, 0x40);
    const Atom net_name = XInternAtom(dpy_, "_NET_WM_NAME", False);
    const std::string prefix = "host window test \xE2\x80\x94 ";
    std::string desktop_name, legacy_name;
    // rfind with position 0 is a starts-with test. The title carries the readout only after some
    // frames, so the loop presents for up to 300 rounds until the name begins with the prefix.
    for (int i = 0; i < 300 && desktop_name.rfind(prefix, 0) != 0; ++i) {
        window_.service_events();
        window_.present(frame.data());
        XSync(dpy_, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        // The window is looked for among the root's direct children, which works as long as no
        // window manager puts a frame around it.
        if (!XQueryTree(dpy_, DefaultRootWindow(dpy_), &root, &parent, &children, &count)) continue;
        for (unsigned c = 0; c < count; ++c) {
            Atom type = 0;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            // The length 256 counts 32-bit units, so up to 1024 bytes are read. A window without
            // the property still returns Success, so the type and data have to be looked at too;
            // here null data rules it out.
            if (XGetWindowProperty(dpy_, children[c], net_name, 0, 256, False, AnyPropertyType, &type, &format, &items,
                                   &after, &data) == Success &&
                data) {
                const std::string name(reinterpret_cast<char*>(data), items);
                if (name.rfind("host window test", 0) == 0) {
                    desktop_name = name;
                    XTextProperty legacy{};
                    char** list = nullptr;
                    int n = 0;
                    // The legacy name may be stored in another encoding and is converted to UTF-8
                    // first. A positive result counts characters that could not be converted, so
                    // only Success is accepted.
                    if (XGetWMName(dpy_, children[c], &legacy) &&
                        Xutf8TextPropertyToTextList(dpy_, &legacy, &list, &n) == Success && n > 0) {
                        legacy_name = list[0];
                    }
                    if (list) XFreeStringList(list);
                    if (legacy.value) XFree(legacy.value);
                }
            }
            // Xlib allocates the property for each child, including those whose name does not
            // match, so it is released on every pass.
            if (data) XFree(data);
        }
        if (children) XFree(children);
    }
    ASSERT_EQ(desktop_name.rfind(prefix, 0), 0u) << desktop_name;
    EXPECT_NE(desktop_name.find(" fps"), std::string::npos) << desktop_name;
    EXPECT_EQ(legacy_name, desktop_name);
}

TEST(HostWindowNoServer, DisplayWithoutAServerOpensNoWindow) {
    ::setenv("DISPLAY", ":4711", 1);  // no server listens there
    ::unsetenv("WAYLAND_DISPLAY");
    ::unsetenv("SDL_VIDEODRIVER");
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    // This is true although nothing listens at the address, so it cannot stand in for the check
    // that open() makes.
    ASSERT_TRUE(HostWindow::display_available());
    HostWindow window;
    testing::internal::CaptureStderr();
    const bool opened = window.open(HostWindowOptions{});
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(opened);
    EXPECT_FALSE(window.is_open());
    EXPECT_NE(err.find("host_window: no display to show the window on (SDL fell back to its offscreen video driver)\n"),
              std::string::npos)
        << err;
    // No fixture cleans up here, so SDL is shut down by hand even though no window was opened.
    SDL_Quit();
}
