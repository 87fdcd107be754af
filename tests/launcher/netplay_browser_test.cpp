/*
 * Draws the netplay mode page, the lobby browser and the identity panel in real ImGui frames over
 * a fake transport, then checks the text of the frame, the calls the fake logged and the model
 * fields that changed. A BrowserWorld holds the model, the fake and a private working folder, and
 * building one resets the process-wide state that would otherwise leak between cases. The fake's
 * data must be set before the frame that is meant to show it, and slots in its callback table are
 * nulled or replaced to imitate a transport that lacks them. Clicks go to pixel positions, so many
 * tests depend on the window width and the layout.
 */
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "fixture/imgui_frame.h"
#include "launcher/gui/panels.h"
#include "launcher/gui/views.h"
#include "launcher/gui/widgets.h"
#include "launcher/model/system_profile.h"
#include "launcher/netplay/moderation.h"
#include "launcher/netplay/netplay_browser.h"
#include "netplay_fake.h"

namespace {

// An empty part is found in every text, so the case tables that use "" for "no check" test for it
// before they call this.
bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A fresh process-wide state and a private working folder (the network settings file and the
// moderation list are read from there).
struct BrowserWorld : NetplayWorld {
    ImGuiFrameFixture fx;
    // Taken before the constructor changes folder. When a test builds a second world beside the
    // first, this is the first world's folder; locals are destroyed in reverse order, so each one
    // steps back to a folder that still exists.
    std::filesystem::path old_dir = std::filesystem::current_path();
    std::filesystem::path dir;

    explicit BrowserWorld(float width = 1100.0f, float height = 880.0f) : fx(width, height) {
        // The process id keeps test programs that run at the same time apart, and the counter
        // keeps worlds within one program apart: the third world of process 500 uses
        // netplay_browser_500_3.
        static int worlds = 0;
        dir = std::filesystem::temp_directory_path() /
              ("netplay_browser_" + std::to_string(::getpid()) + "_" + std::to_string(++worlds));
        // Process ids are reused, so an aborted run may have left a folder of this name, and its
        // settings file would be read as if this test had written it.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        std::filesystem::current_path(dir);
        recomp_moderation_load(dir.c_str());
        // Must be false before the first draw, or the browser would keep the settings read for an
        // earlier world and ignore this folder.
        network_settings_loaded = false;
        quiet_signin_since = 0;
        // A typed name keeps the player name modal closed. Tests about that modal overwrite it.
        put(model->settings.player_name, "Ann");
        // Slots are plain function pointers, so these lambdas capture nothing and find their fake
        // through the user pointer passed as the first argument.
        net.table.set_browse_mode = [](void* u, int mode) {
            FakeNet::self(u).log.push_back("set_browse_mode " + std::to_string(mode));
        };
        net.table.start_sign_in = [](void* u) {
            FakeNet::self(u).log.push_back("start_sign_in");
            return 0;
        };
        net.table.sign_in_offered = [](void* u) { return FakeNet::self(u).sign_in; };
    }
    ~BrowserWorld() {
        // The process has to leave the folder before it is deleted, or it would be left without a
        // valid working folder.
        std::filesystem::current_path(old_dir);
        std::filesystem::remove_all(dir);
    }
    std::string browser() {
        return fx.frame([&] { draw_netplay(m(), &theme); });
    }
    std::string mode_page() {
        return fx.frame([&] { draw_netplay_mode_page(m(), &theme); });
    }
    std::string click_mode_page(float x, float y) {
        return fx.click(x, y, [&] { draw_netplay_mode_page(m(), &theme); });
    }
    // Clicks down a column of the browser until done() holds; false when it never did.
    template <class Done>
    bool click_down(float x, Done done) {
        // Tries 47 heights, 8 pixels apart from 30 to 398, so a test needs to know the column but
        // not the exact height of a row. The sweep also clicks whatever lies above the target, and
        // done() is asked after every click so that it stops at the first success.
        for (float y = 30; y < 400; y += 8) {
            fx.click(x, y, [&] { draw_netplay(m(), &theme); });
            if (done()) return true;
        }
        return false;
    }
};

// Fields not set here stay zero: no marker, not locked, no spectators. The latency of 40 is what
// the row tests look for as "40 ms".
NetplayLobbyEntry lobby(const char* id, const char* name, int players = 1, int max_players = 2) {
    NetplayLobbyEntry e{};
    put(e.id, id);
    put(e.name, name);
    e.players = players;
    e.max_players = max_players;
    e.latency_ms = 40;
    return e;
}

// With the default flags the player is listed as browsing; in_lobby alone gives "In lobby", and
// in_lobby with hosting gives "Hosting".
NetplayOnlinePlayer online(const char* name, const char* account, int in_lobby = 0, int hosting = 0, int self = 0) {
    NetplayOnlinePlayer p{};
    put(p.name, name);
    put(p.account_id, account);
    p.in_lobby = in_lobby;
    p.hosting = hosting;
    p.is_self = self;
    return p;
}

// ---- Mode page ----

// The mode page's two cards sit side by side under the heading: at 1,100 wide each is 420 wide,
// the LAN card from x 8 and the online card 24 to its right; both span y 140.
constexpr float kCardY = 140, kLanX = 200, kOnlineX = 650;

// One state of the transport and what the page makes of it. A false record takes away the whole
// callback table, and a false start_slot only the call that starts a sign-in.
struct SignInCase {
    const char* name;
    bool record;
    int offered;  // sign_in_offered's answer
    bool start_slot;
    int auth;
    const char* account;
    const char* auth_error;
    const char* description;
    const char* line;  // under the cards, "" for none
    int view_after_click;
};

// The first three cases each lack one thing sign-in needs: the record, the server's offer or the
// start slot. Any one of these brings the guest text and lets the click go straight through, even
// with auth at 2. When all three are there, only auth 2 goes straight through, and 0 and 3 lead to
// view 9.
TEST(NetplayModePage, OnlineCardFollowsTheSignInState) {
    const char* guest = "This server does not offer sign-in, so you will play as a guest.";
    const char* sign_in = "Sign in with Discord so your name is yours across sessions.";
    // The hostile name has to come out with its percent signs as plain text, the control byte 07
    // as a space and U+E001 as U+FFFD, which shows that the name is neither used as a format nor
    // drawn raw.
    const SignInCase cases[] = {
        {"no record", false, 1, true, 2, "Ann", "", guest, "", 3},
        {"server without sign-in", true, 0, true, 2, "Ann", "", guest, "", 3},
        {"no start slot", true, 1, false, 3, "", "", guest, "", 3},
        {"unknown state", true, 1, true, 0, "", "", sign_in, "", 9},
        {"signed in", true, 1, true, 2, "Ann Online", "", sign_in, "Signed in as Ann Online", 3},
        {"signed in, hostile name", true, 1, true, 2, "%s%n\x07\xEE\x80\x81", "", sign_in,
         "Signed in as %s%n \xEF\xBF\xBD", 3},
        {"signed out with a reason", true, 1, true, 3, "", "token expired", sign_in,
         "Not signed in \xE2\x80\x94 token expired", 9},
        {"signed out", true, 1, true, 3, "", "", sign_in, "Not signed in", 9},
    };
    for (const SignInCase& c : cases) {
        SCOPED_TRACE(c.name);
        BrowserWorld w;
        if (!c.record) w.model->netplay = nullptr;
        w.net.sign_in = c.offered;
        if (!c.start_slot) w.net.table.start_sign_in = nullptr;
        w.net.auth = c.auth;
        w.net.account = c.account;
        w.net.auth_error = c.auth_error;
        w.model->view = kLauncherViewNetplayMode;
        std::string text = w.mode_page();
        EXPECT_TRUE(has(text, "LAN / Direct IP")) << text;
        EXPECT_TRUE(has(text, "Online Netplay"));
        EXPECT_TRUE(has(text, c.description)) << text;
        if (c.line[0]) {
            EXPECT_TRUE(has(text, c.line)) << text;
        }
        EXPECT_FALSE(has(text, "Signed in as") && c.auth != 2);
        EXPECT_FALSE(!c.line[0] && has(text, "Not signed in")) << text;
        // The page pumps the transport whenever there is a record. Without one the fake must stay
        // untouched, although it still exists and could log a call.
        EXPECT_EQ(w.net.logged("pump"), c.record);

        w.click_mode_page(kOnlineX, kCardY);
        EXPECT_EQ(w.model->view, c.view_after_click);
        // Going online also prepares the browser: the mode is set, the connecting line is written
        // at once, and the listing flag is cleared so that the browser's first frame connects and
        // asks for the list.
        if (c.view_after_click == 3) {
            EXPECT_EQ(w.model->netplay_mode, 2);
            EXPECT_STREQ(w.model->netplay_status, "Connecting to lobby server\xE2\x80\xA6");
            EXPECT_EQ(w.model->np_browser_listing, 0);
        }
    }
}

TEST(NetplayModePage, LanCardEntersTheBrowserInLanMode) {
    BrowserWorld w;
    w.model->view = kLauncherViewNetplayMode;
    // These fields start with values the click must change, so the checks below cannot pass on
    // leftovers. Unlike the online card, this one clears the status line instead of writing a
    // connecting line.
    w.model->netplay_mode = 2;
    w.model->np_browser_listing = 1;
    put(w.model->netplay_status, "old");
    w.click_mode_page(kLanX, kCardY);
    EXPECT_EQ(w.model->view, kLauncherViewNetplay);
    EXPECT_EQ(w.model->netplay_mode, 1);
    EXPECT_EQ(w.model->np_browser_listing, 0);
    EXPECT_STREQ(w.model->netplay_status, "");
}

// Auth 1 stands for a saved sign-in still being checked. Drawing the page starts a clock in
// quiet_signin_since, the online card stays disabled while it runs, and after five seconds the
// player gets the card back with a different text.
TEST(NetplayModePage, SavedSignInCheckHoldsTheOnlineCardForFiveSeconds) {
    BrowserWorld w;
    w.net.sign_in = 1;
    w.net.auth = 1;
    w.model->view = kLauncherViewNetplayMode;
    std::string text = w.mode_page();
    EXPECT_TRUE(has(text, "Checking your saved sign-in\xE2\x80\xA6")) << text;
    EXPECT_FALSE(has(text, "Sign in with Discord"));
    EXPECT_GT(quiet_signin_since, 0);
    w.click_mode_page(kOnlineX, kCardY);  // disabled
    EXPECT_EQ(w.model->view, kLauncherViewNetplayMode);

    // ImGui's time moves by DeltaTime per frame, so five one-second frames pass the limit without
    // any real waiting. The usual step is put back before the next click so that its frames are
    // short again.
    ImGui::GetIO().DeltaTime = 1.0f;
    for (int i = 0; i < 5; ++i) text = w.mode_page();
    ImGui::GetIO().DeltaTime = 1.0f / 60;
    EXPECT_TRUE(has(text, "Still checking your saved sign-in \xE2\x80\x94 you can continue as a guest.")) << text;
    EXPECT_TRUE(has(text, "Sign in with Discord so your name is yours across sessions."));
    w.click_mode_page(kOnlineX, kCardY);
    EXPECT_EQ(w.model->view, kLauncherViewSignIn);

    w.net.auth = 2;  // any other state stops the clock
    w.mode_page();
    EXPECT_EQ(quiet_signin_since, 0);
}

TEST(NetplayModePage, DisplayChoiceOnlyWithMoreThanOneSize) {
    const char* two[] = {"Small", "Large"};
    const char* one[] = {"Small"};
    struct Case {
        const char* const* labels;
        int count;
        bool shown;
    } cases[] = {{two, 2, true}, {one, 1, false}, {nullptr, 0, false}};
    for (const Case& c : cases) {
        BrowserWorld w;
        w.model->netplay_view_labels = c.labels;
        w.model->netplay_view_label_count = c.count;
        // Index 1 names "Large", which the browser then has to show. In the other two cases the
        // same index is past the end of the labels, or the label pointer is null, and the choice
        // is left out.
        w.model->settings.netplay_view = 1;
        EXPECT_EQ(has(w.mode_page(), "Your display"), c.shown);
        if (c.shown) {
            EXPECT_TRUE(has(w.browser(), "Large"));
        }
    }
}

// ---- Lobby browser ----

TEST(NetplayBrowser, DrawsNothingWithoutATransport) {
    for (int variant = 0; variant < 2; ++variant) {
        BrowserWorld w;
        if (variant == 0) w.model->netplay = nullptr;
        else w.model->netplay_on = 0;
        w.net.lobbies = {lobby("a", "Room")};
        EXPECT_EQ(w.browser(), "");
        EXPECT_TRUE(w.net.log.empty());
        EXPECT_FALSE(network_settings_loaded);
        EXPECT_FALSE(w.model->name_modal_open);
    }
}

TEST(NetplayBrowser, FirstFrameReadsSettingsOnceListsAndSelectsNothing) {
    BrowserWorld w;
    std::filesystem::create_directories("saves/netplay");
    // The path is relative, so the file lands in this world's private folder. It must exist before
    // the first browser frame, which is the one that reads it.
    std::ofstream("saves/netplay/network settings") << "lobby_url=wss://lobby.example\npreferred_ip=10.0.0.9\n";
    // The preferred address is the second one, so simply taking the first would fail the host
    // address check below.
    w.net.addresses = {NetplayLocalAddress{"10.0.0.5", "Wired"}, NetplayLocalAddress{"10.0.0.9", "Wi-Fi"}};
    w.model->selected_lobby = 3;
    w.browser();
    EXPECT_TRUE(network_settings_loaded);
    EXPECT_STREQ(w.model->lobby_server_url, "wss://lobby.example");
    EXPECT_TRUE(w.net.logged("set_lobby_url wss://lobby.example"));
    EXPECT_STREQ(w.model->host_address, "10.0.0.9");
    EXPECT_TRUE(w.net.logged("connect"));
    EXPECT_TRUE(w.net.logged("request_lobby_list"));
    EXPECT_EQ(w.model->selected_lobby, -1);
    EXPECT_EQ(w.model->np_browser_listing, 1);

    // The file changes after it has been read, and the second frame must not notice. The selection
    // is set to 0 because listing again would put it back to -1.
    std::ofstream("saves/netplay/network settings") << "lobby_url=wss://other.example\n";
    w.model->selected_lobby = 0;
    w.net.log.clear();
    w.browser();
    EXPECT_FALSE(w.net.logged("set_lobby_url wss://other.example"));
    EXPECT_FALSE(w.net.logged("request_lobby_list"));  // listed already
    EXPECT_EQ(w.model->selected_lobby, 0);

    BrowserWorld v;  // no file: no address handed on, the host address list still refreshed
    v.browser();
    EXPECT_TRUE(network_settings_loaded);
    // rfind with position 0 compares only the start of the line and gives 0 when the line begins
    // with that text.
    for (const auto& line : v.net.log) EXPECT_NE(line.rfind("set_lobby_url", 0), 0u) << line;
    EXPECT_STREQ(v.model->host_address, "Unavailable");
}

// A typed name or the account name of a signed-in player is enough to keep the modal closed. Being
// signed in with an empty account name is not, as the last case shows.
TEST(NetplayBrowser, EmptyNameOpensThePlayerNameModalOncePerRun) {
    struct Case {
        const char* typed;
        int auth;
        const char* account;
        bool opens;
    } cases[] = {{"", 0, "", true}, {"Ann", 0, "", false}, {"", 2, "Signed Ann", false}, {"", 2, "", true}};
    for (const Case& c : cases) {
        BrowserWorld w;
        put(w.model->settings.player_name, c.typed);
        w.net.auth = c.auth;
        w.net.account = c.account;
        // Old text in both fields shows that opening the modal clears them.
        put(w.model->name_edit, "stale");
        put(w.model->name_error, "stale");
        w.browser();
        EXPECT_EQ(w.model->name_modal_open, c.opens) << c.typed << "/" << c.account;
        EXPECT_EQ(w.model->name_prompted, c.opens);
        if (!c.opens) continue;
        EXPECT_STREQ(w.model->name_edit, "");
        EXPECT_STREQ(w.model->name_error, "");
        // The name is still empty at this point, so only name_prompted, set when the modal first
        // opened, keeps the next frame from opening it again.
        w.model->name_modal_open = false;  // the player closed it without a name
        w.browser();
        EXPECT_FALSE(w.model->name_modal_open);
    }
}

// An unlisted browser connects in its first frame and writes the connecting line, and the
// transport's state then decides what becomes of it. Connected clears it, connecting keeps it, and
// neither turns it into "Could not reach lobby server." Lines about anything else, such as "Room
// is full.", are left alone.
TEST(NetplayBrowser, ConnectionLineFollowsTheTransport) {
    struct Case {
        const char* name;
        bool listed;  // listed before the frame (else the frame connects and lists)
        bool connected, connecting, connecting_slot;
        const char* status_before;
        const char* status_after;
    } cases[] = {
        {"connected clears the connecting line", false, true, false, true, "", ""},
        {"connected keeps other lines", true, true, false, true, "Wrong password.", "Wrong password."},
        {"still connecting", false, false, true, true, "", "Connecting to lobby server\xE2\x80\xA6"},
        {"gave up", false, false, false, true, "", "Could not reach lobby server."},
        {"gave up, no connecting slot", false, false, false, false, "", "Could not reach lobby server."},
        {"other lines stay", true, false, false, true, "Room is full.", "Room is full."},
        {"connecting line before listing", true, false, false, true, "Connecting to lobby server\xE2\x80\xA6",
         "Could not reach lobby server."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BrowserWorld w;
        w.model->np_browser_listing = c.listed;
        w.net.connected = c.connected;
        w.net.connecting = c.connecting;
        // Without this slot the browser cannot tell that a connection is under way, so it counts
        // as not connecting.
        if (!c.connecting_slot) w.net.table.is_connecting = nullptr;
        put(w.model->netplay_status, c.status_before);
        std::string text = w.browser();
        EXPECT_STREQ(w.model->netplay_status, c.status_after);
        if (c.status_after[0]) {
            EXPECT_TRUE(has(text, c.status_after)) << text;
        }
    }
}

TEST(NetplayBrowser, LobbyRowsShowTheirMarkersCountsAndLatency) {
    NetplayLobbyEntry link_locked = lobby("l1", "Race night", 2, 4);
    link_locked.kind = 1;
    link_locked.locked = 1;
    NetplayLobbyEntry link = link_locked;
    link.locked = 0;
    NetplayLobbyEntry locked = lobby("l2", "Private", 1, 2);
    locked.locked = 1;
    NetplayLobbyEntry unnamed = lobby("l3", "");
    // A negative latency means unknown: the row must show a dash and no "ms".
    unnamed.latency_ms = -1;
    NetplayLobbyEntry watched = lobby("l4", "Watch us", 2, 2);
    watched.spectators_allowed = 1;
    watched.max_spectators = 4;
    watched.spectator_count = 3;
    NetplayLobbyEntry no_room = watched;
    // Spectators are still allowed and counted here, but with room for none the row says "No" and
    // not "3/0".
    no_room.max_spectators = 0;
    NetplayLobbyEntry long_name = lobby("l5", std::string(150, 'x').c_str());
    long_name.locked = 1;
    // The limit of 95 bytes falls inside the 48th character, which takes up bytes 95 and 96. The
    // name therefore ends after 47 characters, or 94 bytes, and the " |" expected right behind it
    // pins that end.
    std::string wide;
    for (int i = 0; i < 60; ++i) wide += "\xC3\xA9";  // 120 bytes of two-byte characters
    NetplayLobbyEntry wide_name = lobby("l6", wide.c_str());
    struct Case {
        const char* name;
        NetplayLobbyEntry entry;
        std::string shown;      // expected in the frame
        std::string not_shown;  // must not be in the frame ("" for no check)
    } cases[] = {
        {"link and locked", link_locked, "Race night  [VAD-Iver] [locked]", ""},
        {"link", link, "Race night  [VAD-Iver]", "[locked]"},
        {"locked", locked, "Private  [locked]", "VAD-Iver"},
        {"unnamed, unknown latency", unnamed, "Unnamed lobby", " ms"},
        {"counts", link_locked, "2/4", ""},
        {"latency", link_locked, "40 ms", ""},
        {"spectators", watched, "3/4", ""},
        {"no spectator room", no_room, "No", "3/0"},
        {"cut to 95 bytes", long_name, std::string(95, 'x'), std::string(96, 'x')},
        {"cut on a character boundary", wide_name, wide.substr(0, 94) + " |", wide.substr(0, 96)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BrowserWorld w;
        w.net.connected = true;
        w.net.lobbies = {c.entry};
        std::string text = w.browser();
        EXPECT_TRUE(has(text, c.shown)) << text;
        if (!c.not_shown.empty()) {
            EXPECT_FALSE(has(text, c.not_shown)) << text;
        }
        EXPECT_FALSE(has(text, "No lobbies yet"));
    }
    BrowserWorld w;
    w.net.lobbies = {unnamed};
    EXPECT_TRUE(has(w.browser(), "\xE2\x80\x94"));  // unknown latency
}

TEST(NetplayBrowser, EmptyListSkippedRowsAndAbsentSlots) {
    BrowserWorld w;
    std::string text = w.browser();
    EXPECT_TRUE(has(text, "LOBBIES")) << text;
    EXPECT_TRUE(has(text, "No lobbies yet - host one."));

    // A lobby the transport declines is skipped; the others still show.
    w.net.lobbies = {lobby("a", "First"), lobby("b", "Second")};
    // The count still says two while index 0 is refused, so the browser has to go by the result of
    // each call and not by the count alone.
    w.net.table.lobby_at = [](void* u, int i, NetplayLobbyEntry* out) {
        return i == 0 ? 0 : FakeNet::fill(FakeNet::self(u).lobbies, i, out);
    };
    text = w.browser();
    EXPECT_FALSE(has(text, "First"));
    EXPECT_TRUE(has(text, "Second"));

    // A transport with hardly any slots: nothing is called that is not there, the table is empty.
    BrowserWorld bare;
    // Value-initialised, so every slot is null. An unlisted browser can then neither connect nor
    // report that it is connecting, which is why the status ends as "Could not reach lobby
    // server."
    RecompLauncherCNetplayCallbacks minimal{};
    minimal.user_data = &bare.net;
    bare.model->netplay = &minimal;
    text = bare.browser();
    EXPECT_TRUE(has(text, "No lobbies yet - host one.")) << text;
    EXPECT_STREQ(bare.model->netplay_status, "Could not reach lobby server.");
}

TEST(NetplayBrowser, PeerTextIsShownSafely) {
    BrowserWorld w;
    w.net.connected = true;
    // Control bytes 01 and 1B each become a space and U+E005 becomes U+FFFD, while the percent
    // signs stay as text. What is left of the terminal sequence is a harmless-looking "[2J".
    w.net.lobbies = {lobby("a", "%s%n%d\x01lobby\x1b[2J\xEE\x80\x85")};
    NetplayOnlinePlayer host = online("%x%x\x7fname\xEE\x81\x80", "acc-1", 1, 1);
    put(host.lobby_name, "%n");
    w.net.online = {host, online("Me", "acc-me", 0, 0, 1)};
    // The status line quotes a peer, so it gets the same treatment. The space after "ask" and the
    // one that replaces 01 make the two spaces expected below.
    put(w.model->netplay_status, "Could not ask \x01%n\xEE\x80\x82 to swap seats.");
    std::string text = w.browser();
    EXPECT_TRUE(has(text, "Could not ask  %n\xEF\xBF\xBD to swap seats.")) << text;
    EXPECT_FALSE(has(text, "\xEE\x80\x82"));
    EXPECT_TRUE(has(text, "%s%n%d lobby [2J\xEF\xBF\xBD")) << text;
    EXPECT_TRUE(has(text, "%x%x name\xEF\xBF\xBD")) << text;
    EXPECT_FALSE(has(text, "\xEE\x80\x85"));
    EXPECT_FALSE(has(text, "\x1b"));
}

TEST(NetplayBrowser, ClickSelectsDoubleClickAndJoinButtonJoin) {
    BrowserWorld w;
    w.net.connected = true;
    w.net.lobbies = {lobby("lan:10.0.0.2:7777", "Only room")};
    // The first frame lists the lobbies, resets the selection and writes the status line, so it
    // has to be over before the test sets its own status and clicks.
    w.browser();
    put(w.model->netplay_status, "old line");
    ASSERT_TRUE(w.click_down(300, [&] { return w.model->selected_lobby == 0; }));
    EXPECT_STREQ(w.model->netplay_status, "");
    EXPECT_FALSE(w.net.logged("join_lobby lan:10.0.0.2:7777 [] bind"));

    // A second press on the same spot within the double-click time joins.
    const ImVec2 at = ImGui::GetIO().MousePos;
    ImGuiIO& io = ImGui::GetIO();
    // The pointer still rests where the selecting click ended. Pressing and releasing over two
    // short frames brings the second press within ImGui's double-click time, and the row then
    // joins where the single click only selected.
    io.MouseDown[0] = true;
    w.browser();
    io.MouseDown[0] = false;
    w.browser();
    EXPECT_TRUE(w.net.logged("join_lobby lan:10.0.0.2:7777 [] bind")) << at.y;

    // The Join button, at the right end of the row (the list takes the whole width).
    BrowserWorld v;
    v.net.connected = true;
    v.net.table.online_count = nullptr;
    v.net.lobbies = {lobby("x", "Zero"), lobby("lan:10.0.0.3:7777", "One")};
    v.browser();
    // The column is at x 1038. The sweep passes the Join button of row 0 first and goes on until
    // the second lobby is joined, so the selection of 1 shows that a button acts on its own row.
    bool joined = v.click_down(1100 - 8 - 54, [&] { return v.net.logged("join_lobby lan:10.0.0.3:7777 [] bind"); });
    EXPECT_TRUE(joined);
    EXPECT_EQ(v.model->selected_lobby, 1);
}

// The console needs a disc and none has been chosen, so a full sweep over the Join column must not
// join. The same sweep works once the disc is accepted; nothing else has changed in between, so
// the disc alone makes the difference.
TEST(NetplayBrowser, JoinWaitsForAnAcceptableDisc) {
    LauncherSystemProfile disc_console{};
    disc_console.id = "psx";
    disc_console.media_kind = 1;
    BrowserWorld w;
    w.model->profile = &disc_console;
    w.net.connected = true;
    w.net.table.online_count = nullptr;
    w.net.lobbies = {lobby("lan:10.0.0.3:7777", "One")};
    w.browser();
    auto joined = [&] { return w.net.logged("join_lobby lan:10.0.0.3:7777 [] bind"); };
    EXPECT_FALSE(w.click_down(1100 - 8 - 54, joined));

    w.model->rom_selected = true;  // the disc check passed
    w.model->disc_info.status = 1;
    w.model->disc_info.netplay_ok = 1;
    put(w.model->disc_info.disc_title, "Tovik");
    EXPECT_TRUE(w.click_down(1100 - 8 - 54, joined));
}

// A start waiting in the transport is taken in the same frame that pumps it, and the launcher's
// exit code then asks for play.
TEST(NetplayBrowser, PendingStartLaunches) {
    BrowserWorld w;
    w.net.starting = true;
    w.browser();
    EXPECT_EQ(w.model->exit_code, kLauncherExitPlay);
    EXPECT_TRUE(w.net.logged("consume_start"));
    EXPECT_TRUE(w.net.logged("pump"));
}

// The player list needs online mode, enough width and its slots, but no connection. The server
// chat needs online mode, its slots and a connection, and survives the narrow window. Taking away
// one slot of a panel is enough to drop that panel.
TEST(NetplayBrowser, LayoutByModeWidthAndConnection) {
    struct Case {
        const char* name;
        int mode;
        float width;
        bool connected;
        bool online_slots, chat_slots;
        bool players_shown, chat_shown;
    } cases[] = {
        {"online, wide, connected", 2, 1100, true, true, true, true, true},
        {"online, narrow", 2, 880, true, true, true, false, true},
        {"online, no players slots", 2, 1100, true, false, true, false, true},
        {"online, not connected", 2, 1100, false, true, true, true, false},
        {"online, no chat slots", 2, 1100, true, true, false, true, false},
        {"LAN", 1, 1100, true, true, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BrowserWorld w(c.width);
        w.model->netplay_mode = c.mode;
        w.net.connected = c.connected;
        if (!c.online_slots) w.net.table.online_count = nullptr;
        if (!c.chat_slots) w.net.table.server_chat_line_at = nullptr;
        std::string text = w.browser();
        EXPECT_TRUE(has(text, "LOBBIES"));
        EXPECT_EQ(has(text, "PLAYERS ONLINE"), c.players_shown) << text;
        EXPECT_EQ(has(text, "SERVER CHAT"), c.chat_shown) << text;
        EXPECT_TRUE(w.net.logged("set_browse_mode " + std::to_string(c.mode)));
        if (c.players_shown) {
            EXPECT_TRUE(has(text, "Nobody else is online for this game."));
        }
        if (c.chat_shown) {
            EXPECT_TRUE(has(text, "Everyone online for this game sees this"));
        }
    }
}

// Six records give a heading of 6 but only five rows: the blocked player is hidden yet still
// counted. The player's own entry stays even though it is on the blocked list, an ignored player
// is marked and not hidden, and an empty name is shown as "Player".
TEST(NetplayBrowser, PlayersOnlineHideBlockedAndMarkTheRest) {
    BrowserWorld w;
    w.net.connected = true;
    recomp_moderation_set("acc-blocked", "Blocked", kModerationBlocked);
    recomp_moderation_set("acc-me", "Me", kModerationBlocked);
    recomp_moderation_set("acc-quiet", "Quiet", kModerationIgnored);
    w.net.online = {
        online("Me", "acc-me", 0, 0, 1),  online("Blocked One", "acc-blocked"), online("Quiet", "acc-quiet"),
        online("Hostess", "acc-h", 1, 1), online("Guesty", "acc-g", 1, 0),      online("", ""),
    };
    std::string text = w.browser();
    EXPECT_TRUE(has(text, "PLAYERS ONLINE 6")) << text;
    EXPECT_TRUE(has(text, "Me (you)")) << text;
    EXPECT_FALSE(has(text, "Blocked One"));
    EXPECT_TRUE(has(text, "Quiet (ignored)"));
    EXPECT_TRUE(has(text, "Hosting"));
    EXPECT_TRUE(has(text, "In lobby"));
    EXPECT_TRUE(has(text, "Player"));
    EXPECT_TRUE(has(text, "Browsing"));
    EXPECT_FALSE(has(text, "Nobody else is online"));
}

TEST(NetplayBrowser, ServerChatSendsThroughTheServerSlots) {
    BrowserWorld w;
    w.net.connected = true;
    w.net.server_chat = {chat_line("Bo", "%n%n hello", 4, "acc-bo")};
    put(w.model->server_chat_input, "  gg  ");
    std::string text = w.browser();
    EXPECT_TRUE(has(text, "%n%n hello")) << text;
    // Drawing the panel stores the serial of the newest line, here 4, in the model.
    EXPECT_EQ(w.model->server_chat_serial, 4);
    // Enter in the input line sends it to the server chat, not the lobby chat.
    ImGuiIO& io = ImGui::GetIO();
    constexpr int kEnterKey = 13;
    // Tells ImGui which entry of KeysDown stands for Enter; without a mapping the key press below
    // would go unnoticed.
    io.KeyMap[ImGuiKey_Enter] = kEnterKey;
    // ImGui moves keyboard focus a frame after it is asked to, so two frames pass before Enter is
    // pressed. The input then has to be sent without its outer spaces, "  gg  " as "gg", and be
    // emptied.
    w.model->server_chat_refocus = true;
    w.browser();
    w.browser();
    io.KeysDown[kEnterKey] = true;
    w.browser();
    io.KeysDown[kEnterKey] = false;
    w.browser();
    EXPECT_TRUE(w.net.logged("server_chat_send gg"));
    EXPECT_STREQ(w.model->server_chat_input, "");
}

// ---- Identity panel ----

TEST(NetplayIdentity, AvailableOnlyWhenOffered) {
    // The check is also asked with no model at all and has to answer false, not read the flag.
    EXPECT_FALSE(avail_identity(nullptr));
    LauncherModel* m = new LauncherModel();
    EXPECT_FALSE(avail_identity(m));
    m->identity_offered = true;
    EXPECT_TRUE(avail_identity(m));
    delete m;
}

TEST(NetplayIdentity, PanelEditsTheConsoleNicknameAndShowsTheNote) {
    BrowserWorld w;
    // The panel is drawn by itself here, so the process-wide theme pointer is set by hand before
    // the first frame.
    g_th = &w.theme;
    w.model->identity_offered = true;
    auto draw = [&] { panel_identity_draw(w.m(), &w.theme); };
    std::string text = w.fx.frame(draw);
    EXPECT_TRUE(has(text, "ONLINE")) << text;
    EXPECT_TRUE(has(text, "Player name"));
    EXPECT_FALSE(has(text, "Shown on"));

    // The note is optional: until it is set, the panel draws no line for it.
    w.model->identity_note = "Shown on the console's profile.";
    text = w.fx.frame(draw);
    EXPECT_TRUE(has(text, "Shown on the console's profile.")) << text;

    // Click into the field and type.
    bool active = false;
    // Searches for the field from the top down. A text field stays active after the mouse is
    // released, so a non-zero active id after a click means the field has been found and will take
    // the typing.
    for (float y = 20; y < 120 && !active; y += 6) {
        w.fx.click(200, y, draw);
        active = ImGui::GetActiveID() != 0;
    }
    ASSERT_TRUE(active);
    // The characters wait in ImGui's input queue until the next frame, where the active field
    // takes them. They must end up in console_nickname, which is separate from the player_name
    // that BrowserWorld sets to "Ann".
    ImGui::GetIO().AddInputCharactersUTF8("Nick");
    w.fx.frame(draw);
    EXPECT_STREQ(w.model->settings.console_nickname, "Nick");
}

}  // namespace
