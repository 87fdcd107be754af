/*
 * Checks how the session turns options, arguments and environment variables into a view size with
 * margins around the 240x160 picture. The start-up tests call setup_view and compare the margins,
 * the g_ws globals, the configure hook and the text on standard error. The resize tests first
 * check the arithmetic of resized_view on plain numbers, then run update_view against a real
 * window on a private X server. Environment variables, the g_ws globals and the recorders here are
 * process-wide, so each case sets up its own starting state. The port reader for the observing
 * server is tested alongside.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <SDL.h>

#include "fixture/private_x_server.h"
#include "fixture/system_library_allocations.h"
#include "gba/ppu/ppu.h"
#include "host/host_window.h"
#include "gba/ppu/wide.h"
#include "session/args.h"
#include "session/run_options.h"
#include "session/view_geometry.h"

using namespace pelmarine;

namespace {

// The variables Env clears before and after a case. One that influences the view but is not listed
// here could carry over from the shell or from another case.
const char* const kViewVars[] = {"PELMARINE_VIEW_WIDTH", "PELMARINE_WIDESCREEN", "PELMARINE_WS_WIP"};

// Gives a case a known environment: everything listed is cleared, then the case's own pairs are
// set. The destructor clears again and does not bring back earlier values, so two of these must
// not overlap.
struct Env {
    explicit Env(const std::vector<std::pair<const char*, const char*>>& vars) {
        for (const char* v : kViewVars) ::unsetenv(v);
        for (const auto& [k, v] : vars) ::setenv(k, v, 1);
    }
    ~Env() {
        for (const char* v : kViewVars) ::unsetenv(v);
    }
};

using pelmarine::test::SystemLibraryAllocations;

// The hook is a plain function without a context argument, so it records its call in globals. The
// two margins are meaningful only when the call count, which each case resets, is not zero.
uint32_t g_configured_left = 0, g_configured_right = 0;
int g_configure_calls = 0;
void record_configure(uint32_t left, uint32_t right) {
    g_configured_left = left;
    g_configured_right = right;
    ++g_configure_calls;
}

}  // namespace

TEST(ViewGeometry, StartUpWidthMarginsAndMessages) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> env;
        // The width from the command line. A valid variable takes its place; an invalid one is
        // reported and this width is used, so 260 gives 10 columns on each side.
        int32_t view_width;
        uint16_t max;
        uint32_t left, right;
        const char* message;  // expected on standard error ("" = nothing)
    };
    // Widescreen 40 asks for 240 + 2 * 40 = 320 columns; a maximum of 300 leaves 60 extra, 30 per
    // side. An odd extra column goes to the right, so 241 gives 0 and 1. With the work-in-progress
    // variable, 600 passes the game's maximum of 240 but still ends at 576, which is 168 per side.
    // A maximum of 240 without that variable means no margins at all.
    const Case cases[] = {
        {"widescreen 40",
         {{"PELMARINE_WIDESCREEN", "40"}},
         240,
         576,
         40,
         40,
         "[pelmarine:runtime] extended view ON: requested=320x160 effective=320x160 margins=40/40; set --view-width "
         "240 for the faithful view\n"},
        {"widescreen 40, maximum 300",
         {{"PELMARINE_WIDESCREEN", "40"}},
         240,
         300,
         30,
         30,
         "[pelmarine:runtime] requested view 320x160 exceeds this game's validated maximum; clamping to 300x160\n"},
        {"241 columns", {}, 241, 576, 0, 1, ""},
        // A request beyond 32 bits is printed as given.
        {"view width 99999999999, maximum 300",
         {{"PELMARINE_VIEW_WIDTH", "99999999999"}},
         240,
         300,
         30,
         30,
         "[pelmarine:runtime] requested view 99999999999x160 exceeds this game's validated maximum; clamping to "
         "300x160\n"},
        // A number too large to read is refused like any other bad value.
        {"view width 10^23 is ignored",
         {{"PELMARINE_VIEW_WIDTH", "100000000000000000000000"}},
         260,
         576,
         10,
         10,
         "[pelmarine:runtime] ignoring invalid PELMARINE_VIEW_WIDTH='100000000000000000000000' (expected >= 240)\n"},
        {"view width 200 is ignored",
         {{"PELMARINE_VIEW_WIDTH", "200"}},
         260,
         576,
         10,
         10,
         "[pelmarine:runtime] ignoring invalid PELMARINE_VIEW_WIDTH='200' (expected >= 240)\n"},
        {"view width beats widescreen",
         {{"PELMARINE_VIEW_WIDTH", "250"}, {"PELMARINE_WIDESCREEN", "40"}},
         240,
         576,
         5,
         5,
         ""},
        {"work in progress lifts the cap", {{"PELMARINE_WS_WIP", "1"}}, 600, 240, 168, 168, ""},
        {"game has not opted in",
         {},
         320,
         240,
         0,
         0,
         "[pelmarine:runtime] extended view requested at 320x160, but this game has not opted in; rendering faithful "
         "240x160\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Must exist before setup_view reads the environment, and is cleared again at the end of
        // each round.
        Env env(c.env);
        RunOptions options;
        options.view_width_max = c.max;
        options.widescreen_configure = record_configure;
        Args args;
        args.view_width = c.view_width;
        auto ppu = std::make_unique<gba::GbaPpu>();
        ViewState state;
        g_configure_calls = 0;
        ::testing::internal::CaptureStderr();
        setup_view(options, args, *ppu, state);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(ppu->margin_left, c.left);
        EXPECT_EQ(ppu->margin_right, c.right);
        const int width = static_cast<int>(240 + c.left + c.right);
        // The effective width is written back into the arguments, so a clamped or refused request
        // no longer shows there.
        EXPECT_EQ(args.view_width, width);
        EXPECT_EQ(g_ws_view_width, width);
        // Holds the wider of the two margins, not their sum: for 241 columns it is 1.
        EXPECT_EQ(g_ws_extra, static_cast<int>(std::max(c.left, c.right)));
        EXPECT_EQ(g_ws_active, (c.left || c.right) ? 1 : 0);
        // The game is told its margins exactly once, and not at all when the view stays at 240
        // columns.
        if (c.left || c.right) {
            EXPECT_EQ(g_configure_calls, 1);
            EXPECT_EQ(g_configured_left, c.left);
            EXPECT_EQ(g_configured_right, c.right);
        } else {
            EXPECT_EQ(g_configure_calls, 0);
        }
        if (*c.message) {
            EXPECT_NE(err.find(c.message), std::string::npos) << err;
        }
        // Compares positions. Without clamping both searches return npos; with it, equal positions
        // also mean that nothing of another length was printed before the message.
        EXPECT_EQ(err.find("clamping"), std::string(c.message).find("clamping")) << err;
    }
}

// Resizing is asked for on the command line, but the options do not declare support and no window
// is requested. The whole error text is compared, so an additional line would fail the test too.
TEST(ViewGeometry, ResizeRequestWithoutOptIn) {
    Env env({});
    RunOptions options;
    options.view_width_max = 240;
    options.resize_width_max = 240;
    Args args;
    args.resize_view = true;
    auto ppu = std::make_unique<gba::GbaPpu>();
    ViewState state;
    ::testing::internal::CaptureStderr();
    setup_view(options, args, *ppu, state);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[pelmarine:runtime] resize-driven request: capability=no window=no max=240 enabled=no\n"
              "[pelmarine:runtime] resize-driven view requested, but this game has not opted in; rendering "
              "faithful/fixed view\n");
    EXPECT_FALSE(state.resize_enabled);
}

// A port is read from the leading digits and must lie in 1 to 65535, so 8080abc gives 8080 while 0
// and 70000 are refused.
TEST(SessionEnvironment, ObservePortTakesLeadingDigitsInRange) {
    struct Case {
        const char* value;
        int32_t port;
    };
    const Case cases[] = {{"8080", 8080}, {"8080abc", 8080}, {"65535", 65535}, {"0", 7},
                          {"70000", 7},   {"abc", 7},        {"", 7},          {"-5", 7}};
    for (const auto& c : cases) {
        ::setenv("PELMARINE_TCP_OBSERVE", c.value, 1);
        // 7 marks an untouched variable: a refused value has to leave the caller's port as it was.
        int32_t port = 7;
        env_port("PELMARINE_TCP_OBSERVE", port);
        EXPECT_EQ(port, c.port) << c.value;
    }
    ::unsetenv("PELMARINE_TCP_OBSERVE");
    int32_t port = 7;
    // An unset variable reports false and also leaves the port alone.
    EXPECT_FALSE(env_port("PELMARINE_TCP_OBSERVE", port));
    EXPECT_EQ(port, 7);
}

TEST(ViewGeometry, ResizedViewFollowsTheDrawable) {
    struct Case {
        const char* name;
        int w, h;
        bool density, keep_fixed;
        float px_per_mm, min_pixel_mm;
        // A maximum height of 0 means the view does not grow downwards: its height stays 160.
        uint16_t width_max, height_max;
        uint32_t width, height, left, right, top, bottom;
    };
    // First case: 1080 / 160 = 6.75 drawable pixels per game pixel, 1920 / 6.75 = 284.4, rounded
    // to 284, so 44 extra columns split 22 and 22. Portrait: 1280 * 240 / 720 = 426.7 rounds to
    // 427; of the 267 extra rows the odd one goes to the bottom. Density: the width limit gives
    // 1200 / 576 = 2.083 and 800 / 2.083 = 384 rows. Coarse pixels would be 1.5 * 4 = 6 wide, but
    // 240 columns must fit, which holds them at 5.
    const Case cases[] = {
        // The worked example: aspect sizing on a 1920 x 1080 drawable, maximum width 576.
        {"wide drawable", 1920, 1080, false, false, 4.0f, 0.0f, 576, 0, 284, 160, 22, 22, 0, 0},
        {"square drawable keeps 240x160", 1000, 1000, false, false, 4.0f, 0.0f, 576, 0, 240, 160, 0, 0, 0, 0},
        {"square drawable, taller maximum", 1000, 1000, false, false, 4.0f, 0.0f, 576, 864, 240, 240, 0, 0, 40, 40},
        {"portrait drawable", 720, 1280, false, false, 4.0f, 0.0f, 576, 864, 240, 427, 0, 0, 133, 134},
        {"limited by the maximum width", 3000, 500, false, false, 4.0f, 0.0f, 400, 0, 400, 160, 80, 80, 0, 0},
        {"fixed view asked by the game", 1920, 1080, false, true, 4.0f, 0.0f, 576, 0, 240, 160, 0, 0, 0, 0},
        {"empty drawable", 0, 1080, false, false, 4.0f, 0.0f, 576, 0, 240, 160, 0, 0, 0, 0},
        // Density sizing: 0.5 mm per game pixel at 4 px/mm is 2 drawable pixels per game pixel,
        // held by the maximum width (w / 576) and the height rule (e = min(h/160, w/240, ...)).
        {"density sizing", 1200, 800, true, false, 4.0f, 0.5f, 576, 864, 576, 384, 168, 168, 112, 112},
        {"density sizing, coarse pixels", 1200, 800, true, false, 4.0f, 1.5f, 576, 864, 240, 160, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        RunOptions options;
        options.resize_width_max = c.width_max;
        options.resize_height_max = c.height_max;
        options.min_pixel_mm = c.min_pixel_mm;
        Args args;
        // Sizing mode and fixed view are passed in directly, so neither a window nor a
        // presentation policy is needed for these cases.
        const ResizedView v = resized_view(options, args, c.density, c.keep_fixed, c.w, c.h, c.px_per_mm);
        EXPECT_EQ(v.width, c.width) << c.name;
        EXPECT_EQ(v.height, c.height) << c.name;
        EXPECT_EQ(v.left, c.left) << c.name;
        EXPECT_EQ(v.right, c.right) << c.name;
        EXPECT_EQ(v.top, c.top) << c.name;
        EXPECT_EQ(v.bottom, c.bottom) << c.name;
    }
}

namespace {
// The policy copies this value on every call, so the test can change the game's wish between two
// calls of update_view.
PresentationChoice g_choice{};
void presentation_policy(PresentationChoice* choice) { *choice = g_choice; }
}  // namespace

// The resize-driven view in a real window: the view takes the drawable's shape, the window's
// surface, the margins and the framebuffer follow, the game hears of it once, and an unchanged
// drawable changes nothing.
TEST(ViewGeometry, UpdateViewResizesTheViewOfAnOpenWindow) {
    // Declared first so that the server outlives the window opened further down.
    test::PrivateXServer x;
    if (!x.start()) GTEST_SKIP() << "no Xvfb";
    Env env({});
    ::setenv("DISPLAY", x.display().c_str(), 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    ::setenv("PELMARINE_FORCE_DRAWABLE", "1920x1080", 1);
    // Unlike the refused request above, this one has the game's support, a maximum beyond 240 and
    // a window, and the ASSERT below relies on all of that.
    RunOptions options;
    options.resize_view_supported = true;
    options.resize_width_max = 576;
    options.presentation_policy = presentation_policy;
    Args args;
    args.resize_view = true;
    args.window = true;
    args.quiet = false;
    auto ppu = std::make_unique<gba::GbaPpu>();
    ViewState state;
    ::testing::internal::CaptureStderr();
    // The start-up report is captured and dropped, so the later comparison sees only what
    // update_view prints.
    setup_view(options, args, *ppu, state);
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(state.resize_enabled);
    {
        const SystemLibraryAllocations system_libraries;
        HostWindow window;
        HostWindowOptions o;
        o.resize_driven_view = true;
        ASSERT_TRUE(window.open(o));
        // Three bytes per pixel at the faithful size. update_view has to enlarge it to 284 * 160 *
        // 3 bytes before present() reads a picture of the new size.
        std::vector<uint8_t> framebuffer(240 * 160 * 3, 0);
        int notices = 0;
        const std::function<void()> notice = [&] { ++notices; };

        ::testing::internal::CaptureStderr();
        EXPECT_TRUE(update_view(options, args, *ppu, state, window, framebuffer, notice));
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  "[pelmarine:runtime] resize-driven view: drawable=1920x1080 logical=284x160 margins=22/22\n");
        EXPECT_EQ(ppu->frame_width(), 284u);
        EXPECT_EQ(ppu->frame_height(), 160u);
        EXPECT_EQ(framebuffer.size(), 284u * 160u * 3u);
        EXPECT_EQ(args.view_width, 284);
        EXPECT_EQ(g_ws_extra, 22);
        EXPECT_EQ(g_ws_active, 1);
        EXPECT_EQ(notices, 1);
        window.present(framebuffer.data());

        // The drawable has not changed, so the call returns false and the game gets no second
        // notice.
        EXPECT_FALSE(update_view(options, args, *ppu, state, window, framebuffer, notice));
        EXPECT_EQ(notices, 1);

        // The game asks for the fixed view: back to 240 x 160 without margins.
        g_choice.keep_fixed_view = 1;
        ::testing::internal::CaptureStderr();
        EXPECT_TRUE(update_view(options, args, *ppu, state, window, framebuffer, notice));
        ::testing::internal::GetCapturedStderr();
        // Put back to the default before the checks, since the policy reads this global in any
        // later call.
        g_choice = {};
        EXPECT_EQ(ppu->frame_width(), 240u);
        EXPECT_EQ(g_ws_active, 0);
        EXPECT_EQ(framebuffer.size(), 240u * 160u * 3u);
        window.close();
    }
    // Runs after the inner block has closed and destroyed the window, while the X server is still
    // up.
    SDL_Quit();
    ::unsetenv("PELMARINE_FORCE_DRAWABLE");
}
