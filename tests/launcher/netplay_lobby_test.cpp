/*
 * Tests the netplay lobby at two levels. The first tests call the snapshot, drop and launch
 * functions directly and read the result from the model's status, its exit code and the fake
 * transport's log. The later ones draw the whole lobby through ImGui, then search the drawn text
 * or move and click the mouse at computed positions. Drawing itself calls the transport, so those
 * tests clear or filter the log before they look for what a click caused.
 */
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <optional>
#include <string>

#include "fixture/imgui_frame.h"
#include "launcher/model/system_profile.h"
#include "launcher/netplay/lobby_settings.h"
#include "launcher/netplay/lobby_view.h"
#include "launcher/netplay/mod_records.h"
#include "netplay_fake.h"

namespace {

TEST(NetplayLobby, SnapshotSeatsSpectatorsAndCapacity) {
    NetplayWorld w;
    // Spectator positions count from spectator_base, so position 11 with base 10 lands in
    // spectator row 1.
    NetplayMember watcher = member(11, "Watcher", false, false);
    watcher.is_spectator = 1;
    // Position 8 is past the eight seats, 0 to 7, and below the spectator base of 10, so it
    // belongs to neither table.
    NetplayMember stray = member(8, "Stray", false, false);  // not a spectator: dropped
    NetplayMember late = member(1, "Late", false, false);
    late.mods_ready = 0;
    NetplayMember later = member(2, "Later", false, false);
    later.mods_ready = 0;
    w.net.members = {member(0, "Host", true, true), late, later, watcher, stray};
    // One more than the snapshot has room for: seat_count stops at 8 while the model keeps the
    // announced 9.
    w.net.max_players = 9;
    w.net.spectators = 1;
    // Six are announced, but the snapshot holds at most four spectator rows.
    w.net.spectator_slots = 6;
    w.net.spectator_base = 10;
    LobbySnapshot s;
    np_lobby_snapshot(w.m(), &w.net.table, &s);
    EXPECT_EQ(s.seat_count, 8);
    EXPECT_EQ(w.m()->lobby_seat_count, 9);
    EXPECT_EQ(s.spectator_slots, 4);
    EXPECT_TRUE(s.spectator_occupied[1]);
    // Host, Late and Later. The watcher and the dropped member do not count as seated.
    EXPECT_EQ(s.seated, 3);
    EXPECT_EQ(s.missing_mods_count, 2);
    EXPECT_STREQ(s.missing_mods_names, "Late, Later");

    w.net.spectator_base = 0;  // hides the spectators
    w.net.max_players = 1;     // falls back to the kept seat count
    w.m()->lobby_seat_count = 3;
    // The same snapshot is filled again, so the earlier values must be overwritten:
    // spectator_slots has to go from 4 back to 0.
    np_lobby_snapshot(w.m(), &w.net.table, &s);
    EXPECT_EQ(s.spectator_slots, 0);
    EXPECT_EQ(s.seat_count, 3);
    // With neither the transport nor the kept count usable, the model's own max_players is next,
    // and its 12 is again limited to 8.
    w.m()->lobby_seat_count = 0;
    w.m()->max_players = 12;
    np_lobby_snapshot(w.m(), &w.net.table, &s);
    EXPECT_EQ(s.seat_count, 8);
}

// Drops onto the seat rows and spectator rows, each case with its own lobby.
struct DropCase {
    const char* name;
    bool host;
    int from;  // dragged position
    bool to_spectator;
    int row;
    // can_spectate installs a host_can_spectate slot that answers 1; without it the slot is null,
    // which counts as not allowed. The other two decide whether the move and swap slots exist.
    bool can_spectate, has_move, has_swap;
    const char* action;  // expected call, or "" for none
    const char* status;  // expected status, or ""
};

TEST(NetplayLobby, DragAndDropRules) {
    // Rows are indexes within their table, while the calls use lobby positions. Spectator row 1
    // with base 10 is therefore position 11, as in "move_member 0 11".
    const DropCase cases[] = {
        {"host moves a guest", true, 1, false, 2, false, true, true, "move_member 1 2", ""},
        {"guest cannot move another", false, 0, false, 2, false, true, true, "", ""},
        {"host into the spectators, not allowed", true, 0, true, 1, false, true, true, "",
         "This room cannot run the match with the host in the spectator table."},
        {"host into the spectators, allowed", true, 0, true, 1, true, true, true, "move_member 0 11", ""},
        {"host to an empty seat", true, 0, false, 2, false, true, true, "request_seat 2", ""},
        {"guest to an empty seat", false, 1, false, 2, false, true, true, "request_seat 2", ""},
        {"guest onto an occupied seat", false, 1, false, 0, false, true, true, "request_swap 0", ""},
        {"guest onto an occupied seat, no swap slot", false, 1, false, 0, false, true, false, "", ""},
        {"guest onto an occupied spectator row, no swap slot", false, 1, true, 0, false, true, false, "",
         "S1 is taken."},
        {"spectating guest onto the host's seat", false, 10, false, 0, false, true, true, "",
         "This room cannot run the match with the host in the spectator table."},
        {"spectating guest onto the host's seat, allowed", false, 10, false, 0, true, true, true, "request_swap 0", ""},
        {"onto its own row", false, 1, false, 1, false, true, true, "", ""},
    };
    for (const DropCase& c : cases) {
        // A new world for each case, so that log entries, status text and nulled slots do not
        // carry over.
        NetplayWorld w;
        // Seats: P1 host, P2 guest, P3 empty; spectators: S1 a watcher, S2 empty.
        NetplayMember host = member(0, "Hostess", false, true);
        NetplayMember guest = member(1, "Guest", false, false);
        NetplayMember watcher = member(10, "Watcher", false, false);
        watcher.is_spectator = 1;
        // The local player is the dragged one unless the case drags somebody else.
        bool drags_self = std::string(c.name).find("moves a guest") == std::string::npos &&
                          std::string(c.name).find("cannot move another") == std::string::npos;
        // This is decided by two phrases in the case name, so rewording such a name also changes
        // who the local player is.
        if (drags_self) {
            (c.from == 0 ? host : c.from == 1 ? guest : watcher).is_self = 1;
        }
        // Filled by hand rather than by np_lobby_snapshot, to test the drop rules alone. The
        // members are copied in, so is_self has to be set before this point.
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
        // Without the swap slot a drop on an occupied seat does nothing silently, but one on an
        // occupied spectator row reports that the row is taken.
        if (!c.has_swap) w.net.table.request_swap = nullptr;
        if (c.can_spectate) w.net.table.host_can_spectate = [](void*) { return 1; };
        // The 0 here and the 10 below are the positions of each table's first row, and the letter
        // is the prefix of its row names: row 2 of the seats is shown as P3.
        LobbySeatView seats{s.seats, s.seat_occupied, s.seat_count, 0, false, "P"};
        LobbySeatView specs{s.spectators, s.spectator_occupied, s.spectator_slots, 10, true, "S"};
        LobbySeatView tables[2] = {seats, specs};
        np_lobby_drop(w.m(), &w.net.table, c.to_spectator ? specs : seats, c.row, tables, 2, c.host, c.from);
        // No frame is drawn in this test, so no pump call gets into the log. An empty log means
        // that the drop asked for nothing.
        std::string action = w.net.log.empty() ? "" : w.net.log.back();
        EXPECT_EQ(action, c.action) << c.name;
        EXPECT_STREQ(w.m()->netplay_status, c.status) << c.name;
    }
}

TEST(NetplayLobby, RefusedRequestsAreReported) {
    NetplayWorld w;
    // Any of these three results other than 0 stands for a refusal by the transport.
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
    // The local player at position 1 drops on the empty row 2, which takes the seat request path.
    np_lobby_drop(w.m(), &w.net.table, seats, 2, &seats, 1, false, 1);
    EXPECT_STREQ(w.m()->netplay_status, "Could not move to P3 (seat refused by the host).");
    // Row 0 is occupied by Bob, so the same player now asks for a swap, and the message names him.
    np_lobby_drop(w.m(), &w.net.table, seats, 0, &seats, 1, false, 1);
    EXPECT_STREQ(w.m()->netplay_status, "Could not ask Bob to swap seats.");
    // As host, dragging Bob from position 0 rather than oneself uses move_member. Each refusal
    // replaces the status text of the one before.
    np_lobby_drop(w.m(), &w.net.table, seats, 2, &seats, 1, true, 0);
    EXPECT_STREQ(w.m()->netplay_status, "Could not move Bob to P3.");
}

TEST(NetplayLobby, PendingStartLaunchesUnlessTheLobbyModsFail) {
    NetplayWorld w;
    struct Mods {
        // The launcher reads a result of 0 as failure and 1 as success. No reason is given here,
        // so the status uses a general text.
        static int fail(void*, const char*) { return 0; }
        static int ok(void*, const char*) { return 1; }
    };
    RecompLauncherCModCallbacks mods{};
    mods.apply_lobby_mods = Mods::fail;
    // The model keeps this pointer, so changing the slot further down affects the next launch
    // attempt.
    w.m()->mods = &mods;
    np_try_launch(w.m());
    EXPECT_STREQ(w.m()->netplay_status, "Cannot start: The mod operation failed.");
    // A failed attempt must leave the start unconsumed and the launcher running, so that a later
    // attempt can still succeed, as the next one does.
    EXPECT_EQ(w.m()->exit_code, 0);
    EXPECT_FALSE(w.net.logged("consume_start"));

    mods.apply_lobby_mods = Mods::ok;
    np_try_launch(w.m());
    EXPECT_EQ(w.m()->exit_code, kLauncherExitPlay);
    EXPECT_TRUE(w.net.logged("consume_start"));
    // The start record is passed on in the settings: the pending value shows at element 0 and the
    // fake's rest[0] at element 4.
    EXPECT_EQ(w.m()->settings.netplay_start[0], 1);
    EXPECT_EQ(w.m()->settings.netplay_start[4], 0xAB);

    NetplayWorld idle;
    // start_info still returns 1 here, so this checks that the launcher looks at pending and not
    // just at the result.
    idle.net.start_pending = 0;
    np_try_launch(idle.m());
    EXPECT_EQ(idle.m()->exit_code, 0);
}

struct LobbyScreen : NetplayWorld {
    ImGuiFrameFixture fx;
    // Draws one lobby frame and returns the text that was drawn, which is what the tests search.
    std::string frame() {
        return fx.frame([&] { draw_lobby(m(), &theme); });
    }
};

TEST(NetplayLobby, ViewShowsSeatsChatAndLinkLayout) {
    LobbyScreen w;
    // The second name consists of format directives. It has to appear unchanged, which shows that
    // it is never used as a format string.
    w.net.members = {member(0, "Hostess", true, true), member(1, "%s%n", false, false)};
    w.net.lobby_chat = {chat_line("Guest", "hi all", 1, "a1")};
    std::string text = w.frame();
    EXPECT_NE(text.find("PLAYERS"), std::string::npos) << text;
    // The fake announces 0 players at most, so the second number comes from the model's
    // max_players of 2.
    EXPECT_NE(text.find("2 / 2 seated"), std::string::npos);
    EXPECT_NE(text.find("%s%n"), std::string::npos);
    EXPECT_NE(text.find("hi all"), std::string::npos);
    EXPECT_TRUE(w.net.logged("pump"));

    w.net.max_players = 4;
    // This slot is null by default; answering 1 selects the layout with two consoles. With players
    // only at positions 0 and 1 of 4, the second console is empty.
    w.net.table.lobby_type = [](void*) { return 1; };
    text = w.frame();
    EXPECT_NE(text.find("VAD-Iver lobby"), std::string::npos) << text;
    EXPECT_NE(text.find("Console B is empty"), std::string::npos);

    // A missing send slot has to be announced in the chat area instead of being called.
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
    // The literal is split after \x02 because E is a hexadecimal digit and would otherwise be read
    // as part of the escape.
    const char* hostile =
        "%n%s\x02"
        "Eve\xEE\x80\x83";
    w.net.members = {member(0, "Hostess", true, true), member(1, hostile, false, false)};
    // The raw name goes into the status buffer, so the cleaning being checked has to happen when
    // the line is drawn.
    std::snprintf(w.model->netplay_status, sizeof w.model->netplay_status, "Could not ask %s to swap seats.", hostile);
    std::string text = w.frame();
    // The control character has become a space, and the private code point has become the
    // replacement character U+FFFD.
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
    // Clicks down the kick column in steps of 6 until a kick is logged, so the exact row height
    // does not matter. The scan starts above the guest's row, and the check on player 0 shows that
    // no click on the way kicked the host.
    for (float y = 40; y < 200 && !w.net.logged("kick_player 1"); y += 6)
        w.fx.click(x, y, [&] { draw_lobby(w.m(), &w.theme); });
    EXPECT_TRUE(w.net.logged("kick_player 1"));
    EXPECT_FALSE(w.net.logged("kick_player 0"));
}

TEST(NetplayLobby, SettingsClampTheMatchValues) {
    LobbyScreen w;
    w.net.host = true;
    w.net.input_delay = 25;
    w.net.prediction = 30;
    w.m()->room_info_open[1] = true;
    // This is a global that outlives a test, so it is cleared to make the view take the
    // transport's values again, whatever ran before.
    g_lobby_settings_synced = false;
    w.frame();
    w.frame();
    // The transport's 25 is cut to 20, and the prediction of 30 below to 16.
    EXPECT_EQ(w.m()->input_delay, 20);
    EXPECT_EQ(w.m()->input_prediction, 16);
    // The host's own edits stand once synced.
    w.m()->input_delay = 7;
    w.frame();
    // The fake still reports 25, so a 7 here means that the view did not read the transport again
    // for the host.
    EXPECT_EQ(w.m()->input_delay, 7);
    // Guests follow the host every frame.
    w.net.host = false;
    w.net.input_delay = 1;
    w.frame();
    // The host's 1 is raised to the lower limit of 2, which also replaces the 7 set locally.
    EXPECT_EQ(w.m()->input_delay, 2);
}

TEST(NetplayLobby, DeclinedSwapRequestsAreAnsweredNoForThirtySeconds) {
    LobbyScreen w;
    w.net.members = {member(0, "Me", true, true)};
    w.net.swap_pending = true;
    w.net.pending_swap_name = "Bob";
    w.net.pending_swap_seat = 1;
    // Two frames let the popup open and settle its size, since its position and size are read
    // below.
    w.frame();
    w.frame();
    // "Keep my seat" is the second button on the modal's last line.
    ImGuiWindow* modal = ImGui::FindWindowByName("Swap seats?");
    ASSERT_NE(modal, nullptr);
    const ImGuiStyle& style = ImGui::GetStyle();
    // The middle of the last line: up from the bottom edge by the window padding and half a
    // button's height.
    float y = modal->Pos.y + modal->Size.y - style.WindowPadding.y - ImGui::GetFrameHeight() / 2;
    // Skips the padding, the first button's width of 120 and the gap, then goes 70 into the second
    // button.
    float x = modal->Pos.x + style.WindowPadding.x + 120 + style.ItemSpacing.x + 70;
    w.fx.click(x, y, [&] { draw_lobby(w.m(), &w.theme); });
    bool pressed = w.net.logged("answer_swap_request 0");
    ASSERT_TRUE(pressed);
    // Removes the first answer, so that the check below can only be met by a new one.
    w.net.log.clear();
    // The fake dropped the request when it was answered, so this stands for a second one, which
    // must be declined in the very next frame without asking.
    w.net.swap_pending = true;
    std::string text = w.frame();
    EXPECT_TRUE(w.net.logged("answer_swap_request 0")) << "answered no at once";
    EXPECT_NE(text.find("Declining seat requests for another"), std::string::npos) << text;
}

// The id of a widget on seat row `row` of the seat table, and where it lies: the mouse goes down
// the row's table until the row's drop target is under it, then along the row's middle until the
// widget is. Nothing is clicked.
std::optional<ImVec2> find_on_seat_row(LobbyScreen& w, int row, const char* widget) {
    auto draw = [&] { draw_lobby(w.m(), &w.theme); };
    // The seat table's child window has to exist before it can be looked up among ImGui's windows.
    w.frame();
    w.frame();
    ImGuiContext& g = *ImGui::GetCurrentContext();
    ImGuiWindow* seats = nullptr;
    for (ImGuiWindow* win : g.Windows)
        if (std::string(win->Name).find("/lobby_seats_") != std::string::npos) seats = win;
    if (!seats) return std::nullopt;
    // Repeats ImGui's id hashing by hand: the window id, the table name, the row number as an int,
    // then the widget label. These must match what the view pushes; if a label or the nesting
    // changes there, the widget is no longer found.
    const ImGuiID row_id = ImHashData(&row, sizeof row, ImHashStr("lobby_players", 0, seats->ID));
    const ImGuiID drop = ImHashStr("##member_row_drop", 0, row_id);
    const ImGuiID target = ImHashStr(widget, 0, row_id);
    ImGuiIO& io = ImGui::GetIO();
    float first = -1, last = -1;
    // Keeps the first and last height at which the row's drop target is hovered and stops once the
    // mouse has left it. With 100 and 120, the search along the row runs at 110.
    for (float y = seats->Pos.y; y < seats->Pos.y + 400; y += 2) {
        io.MousePos = ImVec2(seats->Pos.x + 420, y);
        w.fx.frame(draw);
        if (g.HoveredId == drop) {
            if (first < 0) first = y;
            last = y;
        } else if (first >= 0) {
            break;
        }
    }
    std::optional<ImVec2> at;
    // If the row was never hit, first is still -1 and the loop is skipped, so the result is empty.
    // Otherwise it stops at the first point on the widget.
    for (float x = seats->Pos.x + 30; first >= 0 && x < seats->Pos.x + 420 && !at; x += 2) {
        io.MousePos = ImVec2(x, (first + last) / 2);
        w.fx.frame(draw);
        if (g.HoveredId == target) at = io.MousePos;
    }
    // Moves the mouse away and draws once more, so that no hover is left for the caller's next
    // frame.
    io.MousePos = ImVec2(-1, -1);
    w.fx.frame(draw);
    return at;
}

// The PlayStation lobby's second-player memory card on the P2 row: each condition's hover text,
// whether the local player may click it, and what a click asks of the transport.
struct MemcardCase {
    const char* name;
    bool local_is_p2;    // else the local player is P1
    bool local_is_host;  // the local player hosts
    bool capable, has_card, offered;
    int allowed;  // guest_memory_cards_allowed: -1 slot absent, else its answer
    const char* tip;
    const char* click;  // the call a click makes, or "" when the card cannot be clicked
};

// A slot is a plain function pointer and cannot capture the current case, so its answer is passed
// through this global. Tests set it before drawing.
int g_cards_allowed = 1;

// Only the profile's address is kept, so the profile has to outlive the screen.
void psx_lobby(LobbyScreen& w, const LauncherSystemProfile* profile) {
    w.m()->profile = profile;
    w.m()->settings.memcard_enabled[0] = 1;  // the local player has a slot-1 card to bring
    w.net.table.set_memory_card_state = [](void* u, int has, int offer) {
        // Calls with an offer of -1 are left out of the log, so that it holds only the calls that
        // carry an on or off choice.
        if (offer != -1)
            FakeNet::self(u).log.push_back("set_memory_card_state " + std::to_string(has) + " " +
                                           std::to_string(offer));
    };
    w.net.table.set_guest_memory_cards = [](void* u, int on) {
        FakeNet::self(u).log.push_back("set_guest_memory_cards " + std::to_string(on));
    };
    w.net.table.guest_memory_cards_allowed = [](void*) { return g_cards_allowed; };
}

TEST(NetplayLobby, SecondPlayersMemoryCardToggle) {
    const MemcardCase cases[] = {
        {"card in, own row", true, false, true, true, true, -1,
         "P2's memory card is in: Bo brings their slot-1 card and it becomes\nslot 2 for everyone this match. The "
         "host's slot-2 card is not used.\nClick to turn it off.",
         "set_memory_card_state 1 0"},
        {"card in, the host turns guest cards off", false, true, true, true, true, 1,
         "P2's memory card is in: Bo brings their slot-1 card and it becomes\nslot 2 for everyone this match. The "
         "host's slot-2 card is not used.\nClick to turn it off.",
         "set_guest_memory_cards 0"},
        {"card in, seen by a guest", false, false, true, true, true, 1,
         "P2's memory card is in: Bo brings their slot-1 card and it becomes\nslot 2 for everyone this match. The "
         "host's slot-2 card is not used.",
         ""},
        {"older build", false, true, false, false, false, 1, "Bo's launcher cannot bring a memory card (older build).",
         ""},
        {"card not offered, own row", true, false, true, true, false, 1,
         "Bring your memory card: your slot-1 card becomes slot 2 for everyone this match.\nGames where each player "
         "uses their own memory card need it.\nClick to turn it on.",
         "set_memory_card_state 1 1"},
        {"card not offered, the host's view", false, true, true, true, false, 1,
         "Bo has a memory card but has not offered it. Only Bo can turn\nthat on.", ""},
        {"no card, own row", true, false, true, false, false, 1,
         "No memory card enabled in your slot 1. Enable one on the\ndashboard to bring it to the match.", ""},
        {"no card, another row", false, true, true, false, false, -1, "Bo has no slot-1 memory card to bring.", ""},
        {"guest cards off, the host", false, true, true, true, true, 0,
         "Guest memory cards are turned off by the host \xE2\x80\x94 the match uses the\nhost's slot choices "
         "only.\nClick to allow P2's card.",
         "set_guest_memory_cards 1"},
        {"guest cards off, P2 itself", true, false, true, false, false, 0,
         "Guest memory cards are turned off by the host \xE2\x80\x94 the match uses the\nhost's slot choices only.",
         ""},
    };
    LauncherSystemProfile psx{};
    psx.id = "psx";
    for (const MemcardCase& c : cases) {
        SCOPED_TRACE(c.name);
        LobbyScreen w;
        psx_lobby(w, &psx);
        g_cards_allowed = c.allowed;
        // With the slot absent, guest cards count as allowed: the first case still shows the card
        // as in.
        if (c.allowed < 0) w.net.table.guest_memory_cards_allowed = nullptr;
        w.net.host = c.local_is_host;
        NetplayMember p2 = member(1, "Bo", c.local_is_p2, false);
        p2.card_capable = c.capable;
        p2.has_card = c.has_card;
        p2.card_offered = c.offered;
        // Exactly one of the two is the local player. When the local player is not the host,
        // neither member is marked as one.
        w.net.members = {member(0, "Al", !c.local_is_p2, c.local_is_host), p2};
        auto draw = [&] { draw_lobby(w.m(), &w.theme); };

        const std::optional<ImVec2> at = find_on_seat_row(w, 1, "##p2_memcard");
        ASSERT_TRUE(at) << "no memory card on the P2 row";
        // The search left the mouse outside the window, so it is put back. One frame establishes
        // the hover, and the next collects the tooltip's text.
        ImGui::GetIO().MousePos = *at;
        w.fx.frame(draw);
        const std::string text = w.fx.frame_with_popups(draw);
        EXPECT_NE(text.find(c.tip), std::string::npos) << text;
        // A card that cannot be clicked must not invite a click in its tooltip.
        if (!*c.click) {
            EXPECT_EQ(text.find("Click to"), std::string::npos) << text;
        }
        w.net.log.clear();
        w.fx.click(at->x, at->y, draw);
        std::string calls;
        // Drawing logs calls such as pump as well, so only entries that begin with set_ are kept.
        // They are joined without a separator, so a second such call would break the comparison.
        for (const std::string& l : w.net.log)
            if (l.rfind("set_", 0) == 0) calls += l;
        EXPECT_EQ(calls, c.click);
    }
}

// The card is drawn only in a PlayStation lobby whose transport takes the memory-card state, and
// only on the P2 row.
TEST(NetplayLobby, MemoryCardOnlyOnThePlayStationsP2Row) {
    LauncherSystemProfile psx{};
    psx.id = "psx";
    struct Case {
        const char* name;
        const LauncherSystemProfile* profile;
        bool slot;
        int row;
        bool shown;
    } cases[] = {
        {"P2 in a PlayStation lobby", &psx, true, 1, true},
        {"P3 in a PlayStation lobby", &psx, true, 2, false},
        {"no memory-card slot", &psx, false, 1, false},
        {"this console", nullptr, true, 1, false},
    };
    for (const Case& c : cases) {
        LobbyScreen w;
        psx_lobby(w, c.profile);
        // Has to come after psx_lobby, which installs the slot.
        if (!c.slot) w.net.table.set_memory_card_state = nullptr;
        g_cards_allowed = 1;
        // Three seats, so that the P3 row exists and its missing card is due to the row alone.
        w.net.max_players = 3;
        w.net.members = {member(0, "Al", true, true), member(1, "Bo", false, false), member(2, "Cy", false, false)};
        // Everyone could bring a card, so a card that is not drawn can be put down to the row, the
        // profile or the missing slot.
        for (NetplayMember& mb : w.net.members) mb.card_capable = mb.has_card = mb.card_offered = 1;
        EXPECT_EQ(find_on_seat_row(w, c.row, "##p2_memcard").has_value(), c.shown) << c.name;
    }
}

}  // namespace
