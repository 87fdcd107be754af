/*
 * Exercises the netplay dialogs twice over: by calling their action functions directly on a
 * launcher model, and by drawing the modals in ImGui frames and clicking at computed positions.
 * NetplayWorld supplies the model and a fake network whose log records calls and whose return
 * codes the tests set. A test typically fills the model, acts, then compares the log with the
 * status text and open flags left behind. Drawn tests run at least one frame before reading a
 * window or its text, because a popup has to be opened and laid out first.
 */
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <string>

#include "fixture/imgui_frame.h"
#include "fixture/test_folder.h"
#include "launcher/gui/modals.h"
#include "launcher/netplay/netplay_modals.h"
#include "netplay_fake.h"

namespace {

// Starts from a zeroed entry, so fields that are not passed in stay 0 or empty.
NetplayLobbyEntry lobby(const char* id, const char* name, int max_players, bool locked = false) {
    NetplayLobbyEntry e{};
    put(e.id, id);
    put(e.name, name);
    e.max_players = max_players;
    e.locked = locked;
    return e;
}

TEST(NetplayModals, JoiningTheSelectedLobby) {
    NetplayWorld w;
    np_join_selected(w.m());
    EXPECT_STREQ(w.m()->netplay_status, "Select a lobby from the server list.");
    // The index is checked against the current list: 0 is a valid selection, but the list is still
    // empty, so the message differs from the one for no selection.
    w.m()->selected_lobby = 0;
    np_join_selected(w.m());
    EXPECT_STREQ(w.m()->netplay_status, "Selected lobby is no longer available.");

    // A locked entry only opens the password dialog. The old password is cleared first, so text
    // typed for another lobby is not offered for this one.
    w.net.lobbies = {lobby("abc", "Locked", 4, true)};
    put(w.m()->join_password, "left over");
    np_join_selected(w.m());
    EXPECT_TRUE(w.m()->join_lobby_open);
    EXPECT_STREQ(w.m()->join_password, "");
    EXPECT_TRUE(w.net.log.empty()) << "a locked lobby is never joined from here";

    // The part of the id after "lan:" becomes the host address. The entry's maximum of 1 is not
    // used as the seat count; the model's 3 is. The online entry further down shows the other
    // case, where its own 4 is used.
    w.net.lobbies = {lobby("lan:192.168.1.9:7777", "LAN", 1)};
    w.m()->max_players = 3;
    np_join_selected(w.m());
    ASSERT_FALSE(w.net.log.empty());
    EXPECT_EQ(w.net.log.back(), "join_lobby lan:192.168.1.9:7777 [] bind");
    EXPECT_TRUE(w.m()->lan_lobby);
    EXPECT_STREQ(w.m()->lan_host_address, "192.168.1.9:7777");
    EXPECT_EQ(w.m()->lobby_seat_count, 3);

    // Joining an online lobby must also undo the LAN flag and address left by the join above.
    w.net.lobbies = {lobby("xyz", "Online", 4)};
    np_join_selected(w.m());
    EXPECT_FALSE(w.m()->lan_lobby);
    EXPECT_STREQ(w.m()->lan_host_address, "");
    EXPECT_EQ(w.m()->lobby_seat_count, 4);

    // Code -3 has its own message; 5 stands for a failure without one and gets the general text.
    w.net.join_rc = -3;
    np_join_selected(w.m());
    EXPECT_STREQ(w.m()->netplay_status,
                 "No LAN/Direct IP lobby at that address. If the host is online, join from the server list.");
    w.net.join_rc = 5;
    np_join_selected(w.m());
    EXPECT_STREQ(w.m()->netplay_status, "Could not join lobby.");
}

// The whole text must be digits with a value from 1 to 65535. Length counts too: "000007777" has
// the value 7777 but is refused.
TEST(NetplayModals, PortTextMustBeAPort) {
    struct Case {
        const char* text;
        bool ok;
    } cases[] = {{"7777", true},  {"1", true}, {"65535", true}, {"0", false},        {"70000", false},
                 {"77a7", false}, {"", false}, {"-1", false},   {"000007777", false}};
    for (const Case& c : cases) EXPECT_EQ(np_port_text_valid(c.text), c.ok) << c.text;
}

// Holds a UDP port for the length of a test.
struct HeldPort {
    // Stays -1 when the port could not be bound, which the test checks before relying on the port
    // being busy.
    int fd = -1;
    explicit HeldPort(unsigned port) {
        fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        // Binding to all local IPv4 addresses makes the port busy whichever local address the code
        // under test tries.
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            close(fd);
            // Resetting the descriptor keeps the destructor from closing it a second time.
            fd = -1;
        }
    }
    ~HeldPort() {
        if (fd >= 0) close(fd);
    }
};

TEST(NetplayModals, OnlineLobbyMovesToTheNextFreePortAndLanLobbyRefusesABusyOne) {
    // A created lobby writes the network settings file under the working folder.
    auto old = std::filesystem::current_path();
    std::filesystem::current_path(pelmarine::test::fresh_test_folder("np_host"));
    NetplayWorld w;
    HeldPort busy(47111);
    ASSERT_GE(busy.fd, 0);
    put(w.m()->host_address, "10.0.0.2");
    put(w.m()->host_port, "47111");
    put(w.m()->lobby_name, "Fun");
    // The requested 5 seats exceed the model's limit of 4, so both the create call and the seat
    // count end up with 4.
    w.m()->host_max_players = 5;
    w.m()->max_players = 4;
    EXPECT_TRUE(np_host_create(w.m()));
    // Port 47111 is held, so the next one is taken, and the new number must reach the call, the
    // port field and the LAN address alike.
    EXPECT_EQ(w.net.log.back(), "create_lobby Fun 10.0.0.2:47112 [] 0 4");
    EXPECT_STREQ(w.m()->host_port, "47112");
    EXPECT_STREQ(w.m()->lan_host_address, "10.0.0.2:47112");
    EXPECT_EQ(w.m()->lobby_seat_count, 4);
    EXPECT_TRUE(w.m()->lan_lobby) << "not connected to a lobby server";

    // The same busy port in a LAN-only lobby is an error instead of a reason to move on; `busy`
    // still holds it here.
    NetplayWorld lan;
    lan.m()->host_lan_only = true;
    put(lan.m()->host_address, "10.0.0.2");
    put(lan.m()->host_port, "47111");
    EXPECT_FALSE(np_host_create(lan.m()));
    EXPECT_STREQ(np_host_create_status(), "Port 47111 is already in use. Choose a different port for this LAN lobby.");

    // The name error is reported although the port is still busy.
    lan.net.check_name_rc = 1;
    put(lan.m()->lobby_name, "rude");
    EXPECT_FALSE(np_host_create(lan.m()));
    EXPECT_STREQ(lan.m()->lobby_name_error, "That lobby name can't be used. Please rename the lobby.");

    // No lobby name or player limit is set here, so the logged call shows the defaults "Netplay
    // Lobby" and 2.
    NetplayWorld refused;
    put(refused.m()->host_address, "10.0.0.2");
    put(refused.m()->host_port, "47120");
    refused.net.create_rc = 9;
    EXPECT_FALSE(np_host_create(refused.m()));
    EXPECT_STREQ(np_host_create_status(), "Could not create lobby.");
    EXPECT_TRUE(refused.net.logged("create_lobby Netplay Lobby 10.0.0.2:47120 [] 0 2"));
    // The file still has port 47112 from the first lobby: the failed attempt with 47120 must not
    // replace settings that worked.
    EXPECT_EQ(pelmarine::test::read_text("saves/netplay/network settings"),
              "lobby_url=\npreferred_ip=10.0.0.2\npreferred_port=47112\n");
    // The working folder belongs to the whole process, so later tests would otherwise run inside
    // this one's folder.
    std::filesystem::current_path(old);
}

TEST(NetplayModals, SavingANameRenamesADefaultLobbyNameOnly) {
    NetplayWorld w;
    put(w.m()->settings.player_name, "Old");
    // This is the player name plus "'s Lobby", the form that counts as a default and follows a
    // rename. "Friday Night" below does not match it and is kept.
    put(w.m()->lobby_name, "Old's Lobby");
    put(w.m()->name_edit, "New");
    EXPECT_TRUE(np_player_name_save(w.m()));
    EXPECT_STREQ(w.m()->settings.player_name, "New");
    EXPECT_STREQ(w.m()->lobby_name, "New's Lobby");
    EXPECT_TRUE(w.net.logged("set_player_name New"));

    put(w.m()->lobby_name, "Friday Night");
    put(w.m()->name_edit, "Newer");
    np_player_name_save(w.m());
    EXPECT_STREQ(w.m()->lobby_name, "Friday Night");

    // A refused name leaves the dialog open with the error, so the user can correct it.
    w.net.check_name_rc = 1;
    put(w.m()->name_edit, "Bad");
    w.m()->name_modal_open = true;
    EXPECT_FALSE(np_player_name_save(w.m()));
    EXPECT_STREQ(w.m()->name_error, "That name can't be used. Please pick another one.");
    EXPECT_TRUE(w.m()->name_modal_open);

    // Signed in: the account's display name changes, the typed netplay name stays.
    NetplayWorld s;
    s.net.sign_in = 1;
    s.net.auth = 2;
    // The lambda captures nothing, so it converts to the plain function pointer in the table.
    // Returning 0 reports success for the account rename.
    s.net.table.set_display_name = [](void*, const char*) { return 0; };
    put(s.m()->settings.player_name, "Guest");
    put(s.m()->name_edit, "Shown");
    EXPECT_TRUE(np_player_name_save(s.m()));
    EXPECT_STREQ(s.m()->settings.player_name, "Guest");
    EXPECT_TRUE(s.net.logged("set_player_name Shown"));
}

// Joins the fake network world with an ImGui frame. Every frame has to draw the same modals,
// including those run for a click, since ImGui closes a popup that is no longer submitted.
struct ModalScreen : NetplayWorld {
    ImGuiFrameFixture fx;
    void draw() {
        draw_netplay_player_modal(m(), &theme);
        draw_netplay_report_modal(m(), &theme);
        draw_netplay_automatch_modal(m(), &theme);
    }
    std::string frame() {
        return fx.frame([&] { draw(); });
    }
    // Clicks the n-th button (0 first) of the last row of the named modal; buttons of width w.
    void click_last_row(const char* modal, float x_offset) {
        ImGuiWindow* win = ImGui::FindWindowByName(modal);
        // A fatal assertion here leaves only this helper; the calling test goes on.
        ASSERT_NE(win, nullptr) << modal;
        const ImGuiStyle& st = ImGui::GetStyle();
        // Works up from the window's bottom edge to the middle of the last row. With a top of 100,
        // a height of 200, padding of 8 and a frame height of 20, that is 100 + 200 - 8 - 10 =
        // 282.
        float y = win->Pos.y + win->Size.y - st.WindowPadding.y - ImGui::GetFrameHeight() / 2;
        fx.click(win->Pos.x + st.WindowPadding.x + x_offset, y, [&] { draw(); });
    }
};

TEST(NetplayModals, CancellingThePlayerNameWithoutANameGoesBackToTheDashboard) {
    ModalScreen w;
    w.m()->view = 3;
    w.m()->name_modal_open = true;
    w.m()->name_prompted = true;
    // Two frames let the popup open and its size settle, because the click position is computed
    // from the window's stored geometry.
    w.frame();
    w.frame();
    w.click_last_row("Player Name", 20);
    EXPECT_FALSE(w.m()->name_modal_open);
    EXPECT_FALSE(w.m()->name_prompted);
    EXPECT_EQ(w.m()->view, 0);
}

TEST(NetplayModals, ReportWithAStrayReasonSendsHarassment) {
    ModalScreen w;
    w.m()->report_modal_open = true;
    // 9 is outside the list of reasons. Drawing the dialog resets it to 0, and that first reason
    // is what gets sent.
    w.m()->report_reason = 9;
    put(w.m()->report_message_id, "m-77");
    put(w.m()->report_target_name, "%s%n\x1B");
    put(w.m()->report_note, "rude");
    std::string text = w.frame();
    w.frame();
    EXPECT_EQ(w.m()->report_reason, 0);
    // Steps over a first button 120 wide and the gap after it, then 60 into the second button.
    w.click_last_row("Report Message", 120 + ImGui::GetStyle().ItemSpacing.x + 60);
    ASSERT_FALSE(w.net.log.empty());
    EXPECT_EQ(w.net.log.back(), "send_report m-77 1 harassment rude");
    EXPECT_FALSE(w.m()->report_modal_open);
    EXPECT_STREQ(w.m()->netplay_status, "Report sent to the moderation queue.");

    // When sending fails, the dialog stays open and shows the error, so the note is not lost from
    // view.
    w.net.report_rc = 1;
    w.m()->report_modal_open = true;
    w.frame();
    w.frame();
    w.click_last_row("Report Message", 120 + ImGui::GetStyle().ItemSpacing.x + 60);
    EXPECT_STREQ(w.m()->report_error, "Could not send the report. Are you still connected?");
    EXPECT_TRUE(w.m()->report_modal_open);
}

TEST(NetplayModals, MatchFoundOffersAcceptAndClosesWhenTheOfferEnds) {
    ModalScreen w;
    w.net.automatch_state = 2;
    w.net.opponent = true;
    put(w.net.opponent_record.name, "Rival");
    w.net.opponent_record.seconds_left = 9;
    w.frame();
    w.frame();
    EXPECT_TRUE(w.m()->match_found_shown);
    ImGuiWindow* win = ImGui::FindWindowByName("Match found");
    ASSERT_NE(win, nullptr);
    EXPECT_TRUE(win->Active);
    // Accept and Decline share a line above the closing note.
    const ImGuiStyle& st = ImGui::GetStyle();
    // From the bottom edge this skips the padding, the note's text line and the spacing, then goes
    // 17 up into the button row.
    float y = win->Pos.y + win->Size.y - st.WindowPadding.y - ImGui::GetTextLineHeight() - st.ItemSpacing.y - 17;
    w.fx.click(win->Pos.x + st.WindowPadding.x + 70, y, [&] { w.draw(); });
    EXPECT_TRUE(w.net.logged("answer_match 1"));
    // The offer ends on the network side, without a click, and the drawing code has to notice and
    // close the popup.
    w.net.automatch_state = 0;
    w.frame();
    w.frame();
    EXPECT_FALSE(w.m()->match_found_shown);
    // ImGui keeps the window object after the popup closes, so the test looks at Active rather
    // than for a null pointer.
    EXPECT_FALSE(ImGui::FindWindowByName("Match found")->Active);
}

// The text the three modals show in one frame. ImGui stops logging at the end of every popup
// window and drops a buffer log then, so each modal logs to a file of its own.
std::string modal_text(ModalScreen& w) {
    const std::filesystem::path dir = pelmarine::test::fresh_test_folder("np_modal_log");
    void (*const modals[])(LauncherModel*, const LauncherTheme*) = {
        draw_netplay_player_modal, draw_netplay_report_modal, draw_netplay_automatch_modal};
    w.fx.frame([&] {
        // LogToFile does nothing while another log is running, so a log already started in this
        // frame has to end first.
        ImGui::LogFinish();
        for (size_t i = 0; i < std::size(modals); ++i) {
            // A depth of -1 selects ImGui's default for opening tree nodes while logging.
            ImGui::LogToFile(-1, (dir / std::to_string(i)).c_str());
            modals[i](w.m(), &w.theme);
            ImGui::LogFinish();
        }
    });
    std::string text;
    // Reading waits until the frame is over, when each log has been finished and its file closed.
    // Joining by index keeps the text in drawing order.
    for (size_t i = 0; i < std::size(modals); ++i) text += pelmarine::test::read_text(dir / std::to_string(i));
    return text;
}

NetplayAutomatchQueue queue(const char* id, const char* label, const char* description, const char* release) {
    NetplayAutomatchQueue q{};
    put(q.id, id);
    put(q.label, label);
    put(q.description, description);
    put(q.release, release);
    return q;
}

TEST(NetplayModals, AutomatchQueueChooserJoinsThePickedQueue) {
    ModalScreen w;
    w.net.queues = {queue("ranked", "Ranked", "Best of three", "1.2"), queue("casual", "", "", "")};
    w.m()->automatch_modal_open = true;
    w.frame();
    std::string text = modal_text(w);
    EXPECT_NE(text.find("Ranked"), std::string::npos) << text;
    EXPECT_NE(text.find("Best of three"), std::string::npos);
    EXPECT_NE(text.find("Release 1.2"), std::string::npos);
    EXPECT_NE(text.find("casual"), std::string::npos);  // no label: the id
    EXPECT_EQ(text.find("no automatch queues"), std::string::npos);
    ImGuiWindow* win = ImGui::FindWindowByName("Automatch");
    ASSERT_NE(win, nullptr);
    const float x = win->Pos.x + ImGui::GetStyle().WindowPadding.x + 40;
    // Clicks down one column in steps of 6 until the fake network logs a call, so the test needs
    // no exact button position. The first button hit must be the first queue.
    for (float y = win->Pos.y; y < win->Pos.y + win->Size.y && w.net.log.empty(); y += 6)
        w.fx.click(x, y, [&] { w.draw(); });
    ASSERT_FALSE(w.net.log.empty());
    EXPECT_EQ(w.net.log.front(), "join_automatch ranked");
    EXPECT_FALSE(w.m()->automatch_modal_open);

    ModalScreen empty;
    empty.m()->automatch_modal_open = true;
    empty.frame();
    EXPECT_NE(modal_text(empty).find("This server has no automatch queues."), std::string::npos);
}

// Names from the server in the modals: directives stay text, control characters become spaces,
// code points of the emoji sprite range become U+FFFD.
TEST(NetplayModals, PeerTextInMatchFoundAndReportIsShownSafely) {
    ModalScreen w;
    w.net.automatch_state = 2;
    w.net.opponent = true;
    // The last three bytes are the UTF-8 form of U+E004. The control byte turns into a space and
    // the code point into U+FFFD, giving "%n Riv" and the replacement mark.
    put(w.net.opponent_record.name, "%n\x01Riv\xEE\x80\x84");
    put(w.net.opponent_record.handle, "%s\x7f");
    put(w.net.opponent_record.queue, "q%d\x02");
    w.frame();
    std::string text = modal_text(w);
    EXPECT_NE(text.find("%n Riv\xEF\xBF\xBD"), std::string::npos) << text;
    EXPECT_NE(text.find("@%s "), std::string::npos) << text;
    EXPECT_NE(text.find("Queue: q%d "), std::string::npos) << text;
    // These two bytes begin U+E000 to U+E03F, so finding them would mean that a code point had
    // passed through unchanged.
    EXPECT_EQ(text.find("\xEE\x80"), std::string::npos);

    ModalScreen r;
    r.m()->report_modal_open = true;
    put(r.m()->report_message_id, "m-1");
    put(r.m()->report_target_name, "%s%n\x1B\xEE\x80\x85");
    r.frame();
    text = modal_text(r);
    EXPECT_NE(text.find("Reporting a message from %s%n \xEF\xBF\xBD"), std::string::npos) << text;
    EXPECT_EQ(text.find("\xEE\x80"), std::string::npos);
    EXPECT_EQ(text.find('\x1B'), std::string::npos);
}

}  // namespace

// The join modals' status line can quote a player's name: shown as peer text.
TEST(NetplayModals, JoinModalsShowTheStatusLineAsPeerText) {
    void (*const modals[])(LauncherModel*, const LauncherTheme*) = {join_lobby_modal, join_direct_modal};
    for (auto* modal : modals) {
        // A new world for each modal keeps popup state from one pass out of the next.
        ModalScreen w;
        w.m()->join_lobby_open = 1;
        w.m()->join_direct_open = 1;
        put(w.m()->netplay_status, "Could not ask %s\x01Riv\xEE\x80\x84 to swap seats.");
        // This frame only opens the popup; the next one is logged.
        w.fx.frame([&] { modal(w.m(), &w.theme); });
        // ImGui appends to an existing log file, so each pass needs its own fresh folder to avoid
        // reading the previous modal's text.
        const std::filesystem::path file = pelmarine::test::fresh_test_folder("np_join_log") / "text";
        w.fx.frame([&] {
            ImGui::LogFinish();
            ImGui::LogToFile(-1, file.c_str());
            modal(w.m(), &w.theme);
            ImGui::LogFinish();
        });
        const std::string text = pelmarine::test::read_text(file);
        EXPECT_NE(text.find("Could not ask %s Riv\xEF\xBF\xBD to swap seats."), std::string::npos) << text;
        EXPECT_EQ(text.find('\x01'), std::string::npos);
    }
}
