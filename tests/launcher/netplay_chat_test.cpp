/*
 * Draws the lobby chat panel, the player menu and the country flag in ImGui frames without a real
 * server, then checks the text drawn, the calls logged by the fake network table and the model
 * state left behind. A test fills the fake's chat lines or the input buffer, runs one or more
 * frames, and reads the result from the returned frame text or from the model. Moderation levels,
 * the emoji renderer, the emoji size and the font path are process-wide, so tests load a fresh
 * moderation folder first and put the emoji settings back afterwards.
 */
#include <gtest/gtest.h>
#include <imgui.h>

#include <string>

#include "fixture/imgui_frame.h"
#include "fixture/test_folder.h"
#include "launcher/gui/emoji_text.h"
#include "launcher/netplay/chat_panel.h"
#include "launcher/netplay/emoji.h"
#include "launcher/netplay/moderation.h"
#include "netplay_fake.h"

namespace {

// Slot in KeysDown that KeyMap ties to Enter; the mapping and the simulated key press must use the
// same number.
constexpr int kEnterKey = 13;

// Holds what the panel keeps between frames (input text, scroll serial, refocus request), because
// draw_chat_panel receives these by pointer and updates them in place.
struct ChatWorld : NetplayWorld {
    // As a member it is constructed before the constructor body runs, which is where GetIO is
    // first called.
    ImGuiFrameFixture fx;
    char input[256] = "";
    // Starts at -1 so that the 0 written by a first frame over an empty chat differs from an
    // untouched value.
    int serial = -1;
    bool refocus = false;
    ChatWorld() { ImGui::GetIO().KeyMap[ImGuiKey_Enter] = kEnterKey; }
    ChatPanelIo io() {
        return {&net, net.table.lobby_chat_send, net.table.lobby_chat_count, net.table.lobby_chat_line_at};
    }
    std::string frame() {
        return fx.frame([&] {
            draw_chat_panel(m(), &theme, io(), "lobby_chat", "CHAT", "Say hello", "Message the lobby", "Chat is off.",
                            input, &serial, &refocus);
        });
    }
    // Focuses the input, then presses Enter in it.
    void press_enter() {
        // ImGui grants requested keyboard focus a frame later, so two frames pass before the key
        // goes down. The press and the release then get a frame each, which lets a second call
        // register as a new press.
        refocus = true;
        frame();
        frame();
        ImGui::GetIO().KeysDown[kEnterKey] = true;
        frame();
        ImGui::GetIO().KeysDown[kEnterKey] = false;
        frame();
    }
};

class NetplayChat : public ::testing::Test {
protected:
    // The moderation list is global; without a fresh folder, levels set by one test would hide
    // lines or change counts in the next.
    void SetUp() override { recomp_moderation_load(pelmarine::test::fresh_test_folder("np_chat").c_str()); }
};

TEST_F(NetplayChat, IgnoredLinesAreHiddenButStillMoveTheScrollSerial) {
    ChatWorld w;
    EXPECT_NE(w.frame().find("Say hello"), std::string::npos);
    EXPECT_EQ(w.serial, 0);
    recomp_moderation_set("acc-troll", "Troll", 1);
    NetplayChatLine system = chat_line("", "Server restarting", 3);
    system.is_system = 1;
    w.net.lobby_chat = {chat_line("Ann", "hello there", 1, "acc-ann"), system,
                        chat_line("Troll", "spam spam", 7, "acc-troll")};
    std::string text = w.frame();
    EXPECT_NE(text.find("Ann"), std::string::npos) << text;
    EXPECT_NE(text.find("hello there"), std::string::npos);
    EXPECT_NE(text.find("Server restarting"), std::string::npos);
    EXPECT_EQ(text.find("spam"), std::string::npos) << text;
    // The newest line is the hidden one, so 7 shows that the serial follows the received lines and
    // not the drawn ones. Otherwise it would stop at 3.
    EXPECT_EQ(w.serial, 7);
}

// Text from peers is shown as it was typed: format directives stay literal, control characters
// become spaces and code points of the sprite range cannot pose as an emoji.
TEST_F(NetplayChat, PeerTextIsShownSafely) {
    ChatWorld w;
    w.net.lobby_chat = {chat_line("%s%n%x", "pay %n now \x1B[31mred\x07 \xEE\x80\x80", 1, "acc-a")};
    std::string text = w.frame();
    EXPECT_NE(text.find("%s%n%x"), std::string::npos) << text;
    // The escape byte after "now " becomes a second space, the bell after "red" adds one before
    // the typed space, and U+E000 turns into U+FFFD.
    EXPECT_NE(text.find("pay %n now  [31mred  \xEF\xBF\xBD"), std::string::npos) << text;
    EXPECT_EQ(text.find('\x1B'), std::string::npos);
}

TEST_F(NetplayChat, SendingTrimsSpacesAndReportsAFailure) {
    ChatWorld w;
    std::snprintf(w.input, sizeof w.input, "   ");
    w.press_enter();
    EXPECT_TRUE(w.net.log.empty()) << "spaces only: nothing sent";

    std::snprintf(w.input, sizeof w.input, "  hi there  ");
    w.press_enter();
    ASSERT_EQ(w.net.log.size(), 1u);
    EXPECT_EQ(w.net.log[0], "lobby_chat_send hi there");
    EXPECT_STREQ(w.input, "");

    w.net.chat_send_rc = 1;
    std::snprintf(w.input, sizeof w.input, " again  ");
    w.press_enter();
    EXPECT_STREQ(w.m()->netplay_status, "Chat is off.");
    // A failed send keeps the text for another try: the trailing spaces are already cut from the
    // buffer, while the leading one is skipped only in what is sent.
    EXPECT_STREQ(w.input, " again");
}

TEST_F(NetplayChat, SentTextIsTheStoredFormOfTheEmojiShown) {
    ChatWorld w;
    // A nonzero size and a renderer that succeeds with a single blank RGBA pixel let emoji_display
    // make its display form without any font.
    g_emoji_px = 18;
    emoji_set_renderer([](const char*, size_t, int, EmojiBitmap* out) {
        out->width = out->height = 1;
        out->pixels = static_cast<uint8_t*>(std::calloc(4, 1));
        return 1;
    });
    char shown[32];
    emoji_display("ok \xF0\x9F\x98\x80", shown, sizeof shown);
    // The input holds the display form, as it would after typing; the log must show the original
    // UTF-8 bytes again.
    std::snprintf(w.input, sizeof w.input, "%s", shown);
    w.press_enter();
    ASSERT_FALSE(w.net.log.empty());
    EXPECT_EQ(w.net.log.back(), "lobby_chat_send ok \xF0\x9F\x98\x80");
    emoji_set_renderer(nullptr);
    g_emoji_px = 0;
}

// Right-clicks a name with the player menu and clicks the menu entry at row (0: the first entry
// under the header); returns whether the menu opened.
bool player_menu(ChatWorld& w, const char* account, int click_row) {
    ImVec2 at;
    auto draw = [&] {
        ImGui::TextUnformatted("Someone");
        at = ImGui::GetItemRectMin();
        np_player_menu(w.m(), &w.theme, account, "Someone", "msg-1");
    };
    // This first frame only records where the name is drawn, since the click position depends on
    // it.
    w.fx.frame(draw);
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(at.x + 5, at.y + 5);
    io.MouseDown[1] = true;
    w.fx.frame(draw);
    io.MouseDown[1] = false;
    w.fx.frame(draw);
    // Read before the click below, because choosing an entry can close the popup.
    bool open = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId);
    {
        float line = ImGui::GetTextLineHeightWithSpacing();
        // The popup opens at the mouse position, so the offset adds its padding, the header line
        // and a one-pixel separator with spacing, then aims at the middle of the row. With a line
        // of 20 pixels, rows 0, 1 and 2 lie 10, 30 and 50 below the header block.
        float y = at.y + 5 + ImGui::GetStyle().WindowPadding.y + line + ImGui::GetStyle().ItemSpacing.y + 1 +
                  click_row * line + line / 2;
        w.fx.click(at.x + 40, y, draw);
    }
    return open;
}

TEST_F(NetplayChat, PlayerMenuIgnoresBlocksAndOpensTheReport) {
    ChatWorld w;
    EXPECT_TRUE(player_menu(w, "acc-x", 0));
    // Level 1 is ignored, level 2 is blocked and 0 is neither; row 0 toggles the first and row 1
    // sets the second.
    EXPECT_EQ(recomp_moderation_level("acc-x"), 1);
    player_menu(w, "acc-x", 0);  // ignored: unignore
    EXPECT_EQ(recomp_moderation_level("acc-x"), 0);
    player_menu(w, "acc-x", 1);
    EXPECT_EQ(recomp_moderation_level("acc-x"), 2);
    player_menu(w, "acc-x", 0);  // disabled while blocked
    EXPECT_EQ(recomp_moderation_level("acc-x"), 2);
    EXPECT_FALSE(w.m()->report_modal_open);
    // Leftovers from an earlier report, so the checks below prove that opening the modal resets
    // both the reason and the note.
    w.m()->report_reason = 5;
    put(w.m()->report_note, "old note");
    player_menu(w, "acc-x", 2);  // the separator above the report entry
    player_menu(w, "acc-x", 3);
    EXPECT_TRUE(w.m()->report_modal_open);
    EXPECT_STREQ(w.m()->report_message_id, "msg-1");
    EXPECT_STREQ(w.m()->report_target_name, "Someone");
    EXPECT_STREQ(w.m()->report_note, "");
    EXPECT_EQ(w.m()->report_reason, 0);

    // Without an account the menu only explains why.
    w.m()->report_modal_open = false;
    EXPECT_TRUE(player_menu(w, "", 1));
    EXPECT_FALSE(w.m()->report_modal_open);
    // The one entry is acc-x, still blocked from above; the click with an empty account added
    // nothing.
    EXPECT_EQ(recomp_moderation_count(), 1);

    w.m()->netplay_mode = 1;
    EXPECT_FALSE(player_menu(w, "acc-y", 0)) << "no menu in LAN mode";
    EXPECT_EQ(recomp_moderation_level("acc-y"), 0);
}

TEST_F(NetplayChat, CountryFlagNeedsTwoLettersAndFallsBackToBracketedText) {
    ChatWorld w;
    recomp_emoji_set_font_path("/nonexistent/font.ttf");  // no colour back end, no flag sheet
    // Draws a "|" after the flag and compares its left edge with the starting cursor. A gap of
    // more than one pixel means that the flag took up space, so a rejected code must give neither
    // text nor gap.
    auto flag = [&](const char* code) {
        float x0 = 0, x1 = 0;
        std::string text = w.fx.frame([&] {
            x0 = ImGui::GetCursorPosX();
            np_draw_country_flag(&w.theme, code);
            ImGui::TextUnformatted("|");
            x1 = ImGui::GetItemRectMin().x;
        });
        return std::make_pair(text, x1 > x0 + 1);
    };
    auto [lower, moved] = flag("us");
    EXPECT_NE(lower.find("[US]"), std::string::npos) << lower;
    EXPECT_TRUE(moved);
    for (const char* bad : {"1A", "A", "", "A-"}) {
        auto [text, gap] = flag(bad);
        EXPECT_EQ(text.find('['), std::string::npos) << bad;
        EXPECT_FALSE(gap) << bad;
    }
    recomp_emoji_set_font_path(nullptr);
}

}  // namespace
