#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "gba/ppu/ppu.h"
#include "gba/ppu/wide.h"
#include "session/args.h"
#include "session/run_options.h"
#include "session/view_geometry.h"

using namespace pelmarine;

namespace {

const char* const kViewVars[] = {"PELMARINE_VIEW_WIDTH", "PELMARINE_WIDESCREEN", "PELMARINE_WS_WIP"};

struct Env {
    explicit Env(const std::vector<std::pair<const char*, const char*>>& vars) {
        for (const char* v : kViewVars) ::unsetenv(v);
        for (const auto& [k, v] : vars) ::setenv(k, v, 1);
    }
    ~Env() {
        for (const char* v : kViewVars) ::unsetenv(v);
    }
};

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
        int32_t view_width;
        uint16_t max;
        uint32_t left, right;
        const char* message;  // expected on standard error ("" = nothing)
    };
    const Case cases[] = {
        {"widescreen 40", {{"PELMARINE_WIDESCREEN", "40"}}, 240, 576, 40, 40,
         "[pelmarine:runtime] extended view ON: requested=320x160 effective=320x160 margins=40/40; set --view-width "
         "240 for the faithful view\n"},
        {"widescreen 40, maximum 300", {{"PELMARINE_WIDESCREEN", "40"}}, 240, 300, 30, 30,
         "[pelmarine:runtime] requested view 320x160 exceeds this game's validated maximum; clamping to 300x160\n"},
        {"241 columns", {}, 241, 576, 0, 1, ""},
        {"view width 200 is ignored", {{"PELMARINE_VIEW_WIDTH", "200"}}, 260, 576, 10, 10,
         "[pelmarine:runtime] ignoring invalid PELMARINE_VIEW_WIDTH='200' (expected >= 240)\n"},
        {"view width beats widescreen", {{"PELMARINE_VIEW_WIDTH", "250"}, {"PELMARINE_WIDESCREEN", "40"}}, 240, 576, 5,
         5, ""},
        {"work in progress lifts the cap", {{"PELMARINE_WS_WIP", "1"}}, 600, 240, 168, 168, ""},
        {"game has not opted in", {}, 320, 240, 0, 0,
         "[pelmarine:runtime] extended view requested at 320x160, but this game has not opted in; rendering faithful "
         "240x160\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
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
        EXPECT_EQ(args.view_width, width);
        EXPECT_EQ(g_ws_view_width, width);
        EXPECT_EQ(g_ws_extra, static_cast<int>(std::max(c.left, c.right)));
        EXPECT_EQ(g_ws_active, (c.left || c.right) ? 1 : 0);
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
        EXPECT_EQ(err.find("clamping"), std::string(c.message).find("clamping")) << err;
    }
}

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

TEST(SessionEnvironment, ObservePortTakesLeadingDigitsInRange) {
    struct Case {
        const char* value;
        int32_t port;
    };
    const Case cases[] = {{"8080", 8080}, {"8080abc", 8080}, {"65535", 65535}, {"0", 7},
                          {"70000", 7},   {"abc", 7},         {"", 7},         {"-5", 7}};
    for (const auto& c : cases) {
        ::setenv("PELMARINE_TCP_OBSERVE", c.value, 1);
        int32_t port = 7;
        env_port("PELMARINE_TCP_OBSERVE", port);
        EXPECT_EQ(port, c.port) << c.value;
    }
    ::unsetenv("PELMARINE_TCP_OBSERVE");
    int32_t port = 7;
    EXPECT_FALSE(env_port("PELMARINE_TCP_OBSERVE", port));
    EXPECT_EQ(port, 7);
}
