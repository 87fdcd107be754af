// The view router's netplay parts, drawn headless over the in-memory transport: the lobby
// follow-up that moves the launcher into and out of view 7, the sign-in view, and the Join Lobby
// and Network Settings modals.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <string>

#include "fixture/imgui_frame.h"
#include "launcher/gui/backend.h"
#include "launcher/gui/frame_state.h"
#include "launcher/gui/modals.h"
#include "launcher/gui/widgets.h"
#include "launcher/model/model_ops.h"
#include "netplay_fake.h"

namespace {

bool contains(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

struct RouterNetplay : ::testing::Test {
    NetplayWorld w;
    ImGuiFrameFixture fx;
    void SetUp() override { g_th = &w.theme; }
    void TearDown() override { g_th = nullptr; }
    std::string frame() {
        return fx.frame_with_popups([&] { draw_ui_contents(w.m(), &w.theme, 1100); });
    }
    // Presses a button of an open modal through ImGui's activation, as keyboard navigation would.
    void press(const char* title, const char* label) {
        frame();
        ImGuiWindow* win = ImGui::FindWindowByName(title);
        ASSERT_TRUE(win && win->Active) << title;
        ImGui::ActivateItem(win->GetID(label));
        frame();
        frame();
    }
};

// In a lobby the launcher shows view 7; when the transport leaves it, the browser lists anew.
TEST_F(RouterNetplay, LobbyFollowUpEntersAndLeavesTheLobbyView) {
    struct Case {
        const char* name;
        bool slot;      // the transport answers in_lobby
        bool in_lobby;  // its answer, or the LAN flag without the slot
        int view_before, view_after;
    } cases[] = {
        {"joined from the dashboard", true, true, 0, 7},
        {"still in the lobby", true, true, 7, 7},
        {"left the lobby", true, false, 7, 3},
        {"not in a lobby", true, false, 0, 0},
        {"LAN lobby without the slot", false, true, 3, 7},
        {"LAN lobby ended without the slot", false, false, 7, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        w.net = FakeNet();
        w.net.table.user_data = &w.net;
        w.net.in_lobby = c.in_lobby;
        if (!c.slot) w.net.table.in_lobby = nullptr;
        w.m()->lan_lobby = !c.slot && c.in_lobby;
        w.m()->view = c.view_before;
        w.m()->np_browser_listing = 1;
        w.m()->room_info_open[1] = true;
        g_lobby_settings_synced = true;
        lobby_follow_up(w.m());
        EXPECT_EQ(w.m()->view, c.view_after);
        const bool moved = c.view_before != c.view_after;
        EXPECT_EQ(g_lobby_settings_synced, !moved);
        if (c.view_after == 3 && moved) {
            EXPECT_EQ(w.m()->np_browser_listing, 0) << "the browser lists again";
            EXPECT_FALSE(w.m()->lan_lobby);
            EXPECT_FALSE(w.m()->room_info_open[1]);
        }
    }
}

TEST_F(RouterNetplay, SignInViewFollowsTheAuthState) {
    int sign_ins = 0;
    static int* s_count = nullptr;
    s_count = &sign_ins;
    w.net.in_lobby = false;
    w.net.table.start_sign_in = [](void*) {
        ++*s_count;
        return 0;
    };
    w.m()->view = 9;

    w.net.auth = 3;
    w.net.auth_error = "The sign-in page was closed.";
    std::string text = frame();
    EXPECT_TRUE(contains(text, "SIGN IN")) << text;
    EXPECT_TRUE(contains(text, "Sign in with Discord")) << text;
    EXPECT_TRUE(contains(text, "The sign-in page was closed.")) << text;
    EXPECT_TRUE(contains(text, "< Back")) << text;

    w.net.auth = 1;  // waiting for the browser: the retry only after more than 10 seconds
    text = frame();
    EXPECT_TRUE(contains(text, "Waiting for Discord\xE2\x80\xA6")) << text;
    EXPECT_FALSE(contains(text, "Retry Discord Sign In")) << text;
    ImGui::GetIO().DeltaTime = 5.0f;
    frame();
    text = frame();
    EXPECT_FALSE(contains(text, "Retry Discord Sign In")) << "10 s exactly";
    ImGui::GetIO().DeltaTime = 0.5f;
    text = frame();
    ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
    EXPECT_TRUE(contains(text, "Still waiting. If the browser never opened, or you closed the page, start again:"))
        << text;
    EXPECT_TRUE(contains(text, "Retry Discord Sign In")) << text;

    w.net.auth = 2;  // signed in: on to the browser, nothing of this view drawn
    text = frame();
    EXPECT_EQ(w.m()->view, 3);
    EXPECT_EQ(w.m()->netplay_mode, 2);
    EXPECT_STREQ(w.m()->netplay_status, "Connecting to lobby server\xE2\x80\xA6");
    EXPECT_FALSE(contains(text, "SIGN IN")) << text;
    EXPECT_EQ(sign_ins, 0);
}

// "Join" answered "wrong password" keeps the modal open with the reason under the field.
TEST_F(RouterNetplay, JoinLobbyWithAWrongPasswordStaysOpen) {
    NetplayLobbyEntry e{};
    std::snprintf(e.id, sizeof e.id, "%s", "room-1");
    e.max_players = 4;
    w.net.lobbies = {e};
    w.net.in_lobby = false;
    w.m()->view = 0;  // the modals are drawn over any view
    std::snprintf(w.m()->settings.player_name, sizeof w.m()->settings.player_name, "%s", "Ann");
    w.m()->selected_lobby = 0;
    w.m()->join_lobby_open = true;
    std::snprintf(w.m()->join_password, sizeof w.m()->join_password, "%s", "guess");
    w.net.join_rc = -2;
    press("Join Lobby", "Join");
    EXPECT_TRUE(w.net.logged("join_lobby room-1 [guess] bind"));
    EXPECT_TRUE(w.m()->join_lobby_open);
    std::string text = frame();
    EXPECT_TRUE(contains(text, "Incorrect password.")) << text;

    w.net.join_rc = 0;
    press("Join Lobby", "Join");
    EXPECT_FALSE(w.m()->join_lobby_open);
    EXPECT_EQ(w.m()->lobby_seat_count, 4);
    EXPECT_STREQ(w.m()->netplay_status, "");
}

// Cancel puts the transport's own address back into the field.
TEST_F(RouterNetplay, NetworkSettingsCancelRestoresTheServerAddress) {
    w.net.lobby_url = "wss://lobby.example.test";
    w.net.in_lobby = false;
    w.m()->view = 0;
    w.m()->network_settings_open = true;
    std::snprintf(w.m()->lobby_server_url, sizeof w.m()->lobby_server_url, "%s", "typed but not saved");
    const std::string text = frame();
    EXPECT_TRUE(contains(text, "Lobby server URL")) << text;
    press("Network Settings", "Cancel");
    EXPECT_FALSE(w.m()->network_settings_open);
    EXPECT_STREQ(w.m()->lobby_server_url, "wss://lobby.example.test");
    EXPECT_FALSE(w.net.logged("set_lobby_url typed but not saved"));
}

}  // namespace
