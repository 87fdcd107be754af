#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <string>

#include "fixture/imgui_frame.h"
#include "launcher/netplay/lobby_view.h"
#include "launcher/netplay/mod_records.h"
#include "netplay_fake.h"

namespace {

TEST(NetplayLobby, SnapshotSeatsSpectatorsAndCapacity) {
    NetplayWorld w;
    NetplayMember watcher = member(11, "Watcher", false, false);
    watcher.is_spectator = 1;
    NetplayMember stray = member(8, "Stray", false, false);  // not a spectator: dropped
    NetplayMember late = member(1, "Late", false, false);
    late.mods_ready = 0;
    NetplayMember later = member(2, "Later", false, false);
    later.mods_ready = 0;
    w.net.members = {member(0, "Host", true, true), late, later, watcher, stray};
    w.net.max_players = 9;
    w.net.spectators = 1;
    w.net.spectator_slots = 6;
    w.net.spectator_base = 10;
    LobbySnapshot s;
    np_lobby_snapshot(w.m(), &w.net.table, &s);
    EXPECT_EQ(s.seat_count, 8);
    EXPECT_EQ(w.m()->lobby_seat_count, 9);
    EXPECT_EQ(s.spectator_slots, 4);
    EXPECT_TRUE(s.spectator_occupied[1]);
    EXPECT_EQ(s.seated, 3);
    EXPECT_EQ(s.missing_mods_count, 2);
    EXPECT_STREQ(s.missing_mods_names, "Late, Later");

    w.net.spectator_base = 0;  // hides the spectators
    w.net.max_players = 1;     // falls back to the kept seat count
    w.m()->lobby_seat_count = 3;
    np_lobby_snapshot(w.m(), &w.net.table, &s);
    EXPECT_EQ(s.spectator_slots, 0);
    EXPECT_EQ(s.seat_count, 3);
    w.m()->lobby_seat_count = 0;
    w.m()->max_players = 12;
    np_lobby_snapshot(w.m(), &w.net.table, &s);
    EXPECT_EQ(s.seat_count, 8);
}

// Drops onto the seat rows and spectator rows, each case with its own lobby.
struct DropCase {
    const char* name;
    bool host;
    int from;         // dragged position
    bool to_spectator;
    int row;
    bool can_spectate, has_move, has_swap;
    const char* action;  // expected call, or "" for none
    const char* status;  // expected status, or ""
};

TEST(NetplayLobby, DragAndDropRules) {
    const DropCase cases[] = {
        {"host moves a guest", true, 1, false, 2, false, true, true, "move_member 1 2", ""},
        {"guest cannot move another", false, 0, false, 2, false, true, true, "", ""},
        {"host into the spectators, not allowed", true, 0, true, 1, false, true, true, "", "This room cannot run the match with the host in the spectator table."},
        {"host into the spectators, allowed", true, 0, true, 1, true, true, true, "move_member 0 11", ""},
        {"host to an empty seat", true, 0, false, 2, false, true, true, "request_seat 2", ""},
        {"guest to an empty seat", false, 1, false, 2, false, true, true, "request_seat 2", ""},
        {"guest onto an occupied seat", false, 1, false, 0, false, true, true, "request_swap 0", ""},
        {"guest onto an occupied seat, no swap slot", false, 1, false, 0, false, true, false, "", ""},
        {"guest onto an occupied spectator row, no swap slot", false, 1, true, 0, false, true, false, "", "S1 is taken."},
        {"spectating guest onto the host's seat", false, 10, false, 0, false, true, true, "", "This room cannot run the match with the host in the spectator table."},
        {"spectating guest onto the host's seat, allowed", false, 10, false, 0, true, true, true, "request_swap 0", ""},
        {"onto its own row", false, 1, false, 1, false, true, true, "", ""},
    };
    for (const DropCase& c : cases) {
        NetplayWorld w;
        // Seats: P1 host, P2 guest, P3 empty; spectators: S1 a watcher, S2 empty.
        NetplayMember host = member(0, "Hostess", false, true);
        NetplayMember guest = member(1, "Guest", false, false);
        NetplayMember watcher = member(10, "Watcher", false, false);
        watcher.is_spectator = 1;
        // The local player is the dragged one unless the case drags somebody else.
        bool drags_self = std::string(c.name).find("moves a guest") == std::string::npos &&
                          std::string(c.name).find("cannot move another") == std::string::npos;
        if (drags_self) {
            (c.from == 0 ? host : c.from == 1 ? guest : watcher).is_self = 1;
        }
        LobbySnapshot s{};
        s.seats[0] = host;
        s.seats[1] = guest;
        s.seat_occupied[0] = s.seat_occupied[1] = true;
        s.seat_count = 3;
        s.spectators[0] = watcher;
        s.spectator_occupied[0] = true;
        s.spectator_slots = 2;
        s.spectator_base = 10;
        if (c.from == 10) {
            // The spectating guest: the dragged member sits in the spectator table.
            s.spectators[0].is_self = 1;
        }
        if (!c.has_move) w.net.table.move_member = nullptr;
        if (!c.has_swap) w.net.table.request_swap = nullptr;
        if (c.can_spectate) w.net.table.host_can_spectate = [](void*) { return 1; };
        LobbySeatView seats{s.seats, s.seat_occupied, s.seat_count, 0, false, "P"};
        LobbySeatView specs{s.spectators, s.spectator_occupied, s.spectator_slots, 10, true, "S"};
        LobbySeatView tables[2] = {seats, specs};
        np_lobby_drop(w.m(), &w.net.table, c.to_spectator ? specs : seats, c.row, tables, 2, c.host, c.from);
        std::string action = w.net.log.empty() ? "" : w.net.log.back();
        EXPECT_EQ(action, c.action) << c.name;
        EXPECT_STREQ(w.m()->netplay_status, c.status) << c.name;
    }
}

TEST(NetplayLobby, RefusedRequestsAreReported) {
    NetplayWorld w;
    w.net.seat_rc = 1;
    w.net.swap_rc = 1;
    w.net.move_rc = 1;
    NetplayMember self = member(1, "Me", true, false);
    NetplayMember other = member(0, "Bob", false, false);
    LobbySnapshot s{};
    s.seats[0] = other;
    s.seats[1] = self;
    s.seat_occupied[0] = s.seat_occupied[1] = true;
    s.seat_count = 3;
    LobbySeatView seats{s.seats, s.seat_occupied, 3, 0, false, "P"};
    np_lobby_drop(w.m(), &w.net.table, seats, 2, &seats, 1, false, 1);
    EXPECT_STREQ(w.m()->netplay_status, "Could not move to P3 (seat refused by the host).");
    np_lobby_drop(w.m(), &w.net.table, seats, 0, &seats, 1, false, 1);
    EXPECT_STREQ(w.m()->netplay_status, "Could not ask Bob to swap seats.");
    np_lobby_drop(w.m(), &w.net.table, seats, 2, &seats, 1, true, 0);
    EXPECT_STREQ(w.m()->netplay_status, "Could not move Bob to P3.");
}

TEST(NetplayLobby, PendingStartLaunchesUnlessTheLobbyModsFail) {
    NetplayWorld w;
    struct Mods {
        static int fail(void*, const char*) { return 0; }
        static int ok(void*, const char*) { return 1; }
    };
    RecompLauncherCModCallbacks mods{};
    mods.apply_lobby_mods = Mods::fail;
    w.m()->mods = &mods;
    np_try_launch(w.m());
    EXPECT_STREQ(w.m()->netplay_status, "Cannot start: The mod operation failed.");
    EXPECT_EQ(w.m()->exit_code, 0);
    EXPECT_FALSE(w.net.logged("consume_start"));

    mods.apply_lobby_mods = Mods::ok;
    np_try_launch(w.m());
    EXPECT_EQ(w.m()->exit_code, kLauncherExitPlay);
    EXPECT_TRUE(w.net.logged("consume_start"));
    EXPECT_EQ(w.m()->settings.netplay_start[0], 1);
    EXPECT_EQ(w.m()->settings.netplay_start[4], 0xAB);

    NetplayWorld idle;
    idle.net.start_pending = 0;
    np_try_launch(idle.m());
    EXPECT_EQ(idle.m()->exit_code, 0);
}

struct LobbyScreen : NetplayWorld {
    ImGuiFrameFixture fx;
    std::string frame() {
        return fx.frame([&] { draw_lobby(m(), &theme); });
    }
};

TEST(NetplayLobby, ViewShowsSeatsChatAndLinkLayout) {
    LobbyScreen w;
    w.net.members = {member(0, "Hostess", true, true), member(1, "%s%n", false, false)};
    w.net.lobby_chat = {chat_line("Guest", "hi all", 1, "a1")};
    std::string text = w.frame();
    EXPECT_NE(text.find("PLAYERS"), std::string::npos) << text;
    EXPECT_NE(text.find("2 / 2 seated"), std::string::npos);
    EXPECT_NE(text.find("%s%n"), std::string::npos);
    EXPECT_NE(text.find("hi all"), std::string::npos);
    EXPECT_TRUE(w.net.logged("pump"));

    w.net.max_players = 4;
    w.net.table.lobby_type = [](void*) { return 1; };
    text = w.frame();
    EXPECT_NE(text.find("VAD-Iver lobby"), std::string::npos) << text;
    EXPECT_NE(text.find("Console B is empty"), std::string::npos);

    w.net.table.lobby_chat_send = nullptr;
    text = w.frame();
    EXPECT_NE(text.find("This build does not have lobby chat."), std::string::npos);

    w.net.in_lobby = false;
    text = w.frame();
    EXPECT_NE(text.find("Leaving lobby"), std::string::npos);
    EXPECT_EQ(text.find("PLAYERS"), std::string::npos);
}

// Seat names and the status line that quotes them: directives stay text, control characters
// become spaces and code points of the emoji sprite range cannot pose as an emoji.
TEST(NetplayLobby, PeerNamesAndTheStatusLineAreShownSafely) {
    LobbyScreen w;
    const char* hostile = "%n%s\x02" "Eve\xEE\x80\x83";
    w.net.members = {member(0, "Hostess", true, true), member(1, hostile, false, false)};
    std::snprintf(w.model->netplay_status, sizeof w.model->netplay_status, "Could not ask %s to swap seats.", hostile);
    std::string text = w.frame();
    EXPECT_NE(text.find("%n%s Eve\xEF\xBF\xBD"), std::string::npos) << text;
    EXPECT_NE(text.find("Could not ask %n%s Eve\xEF\xBF\xBD to swap seats."), std::string::npos) << text;
    EXPECT_EQ(text.find("\xEE\x80\x83"), std::string::npos);
    EXPECT_EQ(text.find('\x02'), std::string::npos);
}

TEST(NetplayLobby, HostKicksAGuest) {
    LobbyScreen w;
    w.net.host = true;
    w.net.members = {member(0, "Me", true, true), member(1, "Guest", false, false)};
    w.frame();
    // The kick cell is the last 56 columns of the 1084-wide table; rows start below the header.
    float x = 8 + (1100 - 400 - 16) - 28;
    for (float y = 40; y < 200 && !w.net.logged("kick_player 1"); y += 6) w.fx.click(x, y, [&] { draw_lobby(w.m(), &w.theme); });
    EXPECT_TRUE(w.net.logged("kick_player 1"));
    EXPECT_FALSE(w.net.logged("kick_player 0"));
}

TEST(NetplayLobby, SettingsClampTheMatchValues) {
    LobbyScreen w;
    w.net.host = true;
    w.net.input_delay = 25;
    w.net.prediction = 30;
    w.m()->room_info_open[1] = true;
    g_lobby_settings_synced = false;
    w.frame();
    w.frame();
    EXPECT_EQ(w.m()->input_delay, 20);
    EXPECT_EQ(w.m()->input_prediction, 16);
    // The host's own edits stand once synced.
    w.m()->input_delay = 7;
    w.frame();
    EXPECT_EQ(w.m()->input_delay, 7);
    // Guests follow the host every frame.
    w.net.host = false;
    w.net.input_delay = 1;
    w.frame();
    EXPECT_EQ(w.m()->input_delay, 2);
}

TEST(NetplayLobby, DeclinedSwapRequestsAreAnsweredNoForThirtySeconds) {
    LobbyScreen w;
    w.net.members = {member(0, "Me", true, true)};
    w.net.swap_pending = true;
    w.net.pending_swap_name = "Bob";
    w.net.pending_swap_seat = 1;
    w.frame();
    w.frame();
    // "Keep my seat" is the second button on the modal's last line.
    ImGuiWindow* modal = ImGui::FindWindowByName("Swap seats?");
    ASSERT_NE(modal, nullptr);
    const ImGuiStyle& style = ImGui::GetStyle();
    float y = modal->Pos.y + modal->Size.y - style.WindowPadding.y - ImGui::GetFrameHeight() / 2;
    float x = modal->Pos.x + style.WindowPadding.x + 120 + style.ItemSpacing.x + 70;
    w.fx.click(x, y, [&] { draw_lobby(w.m(), &w.theme); });
    bool pressed = w.net.logged("answer_swap_request 0");
    ASSERT_TRUE(pressed);
    w.net.log.clear();
    w.net.swap_pending = true;
    std::string text = w.frame();
    EXPECT_TRUE(w.net.logged("answer_swap_request 0")) << "answered no at once";
    EXPECT_NE(text.find("Declining seat requests for another"), std::string::npos) << text;
}

}  // namespace
