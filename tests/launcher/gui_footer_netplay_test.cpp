// The footer on the netplay views, drawn headless over the in-memory transport: the lobby
// browser's actions (buttons, or the Actions menu in a narrow footer) with automatch, and in a
// lobby the Leave, Settings/Room Info and the host's PLAY with its match start.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "fixture/imgui_frame.h"
#include "launcher/gui/backend.h"
#include "launcher/gui/widgets.h"
#include "launcher/model/model_ops.h"
#include "netplay_fake.h"

namespace {

bool contains(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

// The transport with the slots that only the footer uses.
struct FooterNet : FakeNet {
    // Answers that the callbacks below give. They read these fields at call time, so a case can
    // change them after the table is wired; only the slots handled by arrange_slots() need a
    // further step.
    int offered = 1, waiting = 0, seconds = 0, start_rc = 0, flag_answer = -1;  // -1: no query slot
    bool start_slot = true;
    // The cast down from FakeNet holds because these callbacks are placed only in a FooterNet's
    // table, whose user data points to that same object.
    static FooterNet& me(void* u) { return static_cast<FooterNet&>(FakeNet::self(u)); }
    FooterNet() {
        RecompLauncherCNetplayCallbacks& t = table;
        t.automatch_offered = [](void* u) { return me(u).offered; };
        t.automatch_waiting_count = [](void* u) { return me(u).waiting; };
        t.automatch_queued_seconds = [](void* u) { return me(u).seconds; };
        t.leave_automatch = [](void* u) { me(u).log.push_back("leave_automatch"); };
        t.leave_lobby = [](void* u) { me(u).log.push_back("leave_lobby"); };
        t.set_match_flag = [](void* u, int flag) { me(u).log.push_back("set_match_flag " + std::to_string(flag)); };
        t.start_match = [](void* u, const RecompLauncherCSettings*) {
            me(u).log.push_back("start_match");
            return me(u).start_rc;
        };
    }
    // Run after a case has set its fields and after any reset(), since the constructor fills in
    // start_match and leaves the flag query alone. The query answers only for 1 and gives -1 for
    // anything else.
    void arrange_slots() {
        if (!start_slot) table.start_match = nullptr;
        if (flag_answer >= 0) {
            table.match_flag_query = [](void* u, int what) { return what == 1 ? me(u).flag_answer : -1; };
        }
    }
};

NetplayMember member(int seat, const char* name, int latency, bool self, bool host, bool mods_ready = true) {
    NetplayMember m{};
    m.position = seat;
    std::snprintf(m.name, sizeof m.name, "%s", name);
    m.latency_ms = latency;
    m.is_self = self;
    m.is_host = host;
    m.mods_ready = mods_ready;
    return m;
}

// Draws the footer in a headless ImGui window and works it by position. `at` and `width` are
// recorded while the footer draws; a test adds an offset to them for a button's place, clicks
// there, and then reads the model and the transport's log. A test with several cases on one
// transport calls reset() before each one.
class NetplayFooter : public ::testing::Test {
protected:
    void SetUp() override {
        model->netplay_on = 1;
        model->netplay = &net.table;
        model->netplay_mode = 2;
        model->selected_lobby = -1;
        model->max_players = 2;
        model->media_noun = "ROM";
        std::strcpy(model->settings.player_name, "Ann");
        // The widgets' theme pointer is global while the theme is a member of this fixture, so
        // TearDown clears it before the fixture goes away.
        g_th = &theme;
        fx.frame(footer());  // where the footer lies, for the first click
    }
    void TearDown() override { g_th = nullptr; }
    // A fresh transport and model for the next case (the transport's user data is its own address).
    void reset() {
        // The assignment also copies the temporary's user data, an address that is dead after this
        // statement. Without the next line the callbacks would work on that address and not on
        // `net`.
        net = FooterNet();
        net.table.user_data = &net;
        model = std::make_unique<LauncherModel>();
        SetUp();
    }
    std::function<void()> footer() {
        return [this] {
            // Measured before draw_footer moves the cursor. The lambda captures the fixture and
            // not the model, so it draws whichever model reset() has put in place.
            at = ImGui::GetCursorScreenPos();
            width = ImGui::GetContentRegionAvail().x;
            draw_footer(model.get(), &theme);
        };
    }
    float band_y() const { return at.y + 23.75f + 23.0f; }
    // The caller has worked out x from an earlier frame, before this function draws its own. After
    // a change of the display size, a frame must therefore be drawn before the click is requested.
    void click(float x) {
        fx.frame(footer());
        fx.click(x, band_y(), footer());
    }
    // The footer's text while the mouse rests at x on the button band, long enough for the
    // tooltips that wait half a second.
    std::string hover(float x) {
        fx.frame(footer());
        ImGui::GetIO().MousePos = ImVec2(x, band_y());
        // At 60 frames a second 40 frames last about 0.67 seconds, past the half second the
        // tooltips wait.
        for (int i = 0; i < 40; ++i) fx.frame_with_popups(footer());
        const std::string text = fx.frame_with_popups(footer());
        // Moves the mouse away and draws once, so the hover does not carry over into the next
        // check.
        ImGui::GetIO().MousePos = ImVec2(-1, -1);
        fx.frame(footer());
        return text;
    }
    // A lobby with the local player in seat 0 and the given others.
    void lobby(bool host, std::vector<NetplayMember> others) {
        model->view = 7;
        net.host = host;
        net.in_lobby = true;
        net.members = {member(0, "Ann", 0, true, host)};
        for (const NetplayMember& o : others) net.members.push_back(o);
    }

    FooterNet net;
    std::unique_ptr<LauncherModel> model{new LauncherModel()};
    LauncherTheme theme = launcher_theme_for_system("gba");
    ImGuiFrameFixture fx;
    ImVec2 at;
    float width = 0;
};

// From 708 units the browser's actions are buttons; below, one "Actions" menu holds them.
TEST_F(NetplayFooter, BrowserButtonsCollapseIntoAMenuBelow708Units) {
    model->view = 3;
    // The two widths sit on either side of the switch: 708 still shows buttons, 707 is the first
    // whole width with the menu.
    for (float w : {708.0f, 707.0f}) {
        SCOPED_TRACE(w);
        // The window padding on both sides is added so that the footer itself gets exactly w
        // units; the assertion below checks that before the labels are compared.
        ImGui::GetIO().DisplaySize = ImVec2(w + 2 * ImGui::GetStyle().WindowPadding.x, 880);
        const std::string text = fx.frame(footer());
        ASSERT_FLOAT_EQ(width, w);
        const bool buttons = w >= 708;
        EXPECT_EQ(contains(text, "[Host Lobby]"), buttons) << text;
        EXPECT_EQ(contains(text, "[ Network Settings ]"), buttons) << text;
        EXPECT_EQ(contains(text, "[ Refresh ]"), buttons) << text;
        EXPECT_EQ(contains(text, "Automatch"), buttons) << text;
        EXPECT_EQ(contains(text, "[ Actions ]"), !buttons) << text;
        EXPECT_FALSE(contains(text, "[PLAY]")) << text;
    }
    // LAN mode offers Join Direct in the automatch's place.
    ImGui::GetIO().DisplaySize = ImVec2(1100, 880);
    model->netplay_mode = 1;
    const std::string lan = fx.frame(footer());
    EXPECT_TRUE(contains(lan, "[ Join Direct ]")) << lan;
    EXPECT_FALSE(contains(lan, "Automatch")) << lan;
    click(at.x + width - 95);
    EXPECT_TRUE(model->join_direct_open);
}

// Host Lobby: a medium that cannot host says why; without a name the name modal comes first;
// otherwise the host modal opens with a lobby name made from the player's name.
TEST_F(NetplayFooter, HostLobbyChecksTheMediumAndTheNameFirst) {
    // Profile pointers in the cases refer to this local, so it has to outlive the loop.
    LauncherSystemProfile disc = {};
    disc.id = "psx";
    disc.media_kind = 1;
    struct Case {
        const char* name;
        std::function<void(LauncherModel&)> arrange;
        const char* status;
        bool name_modal, host_modal;
        const char* lobby_name;
    } cases[] = {
        {"disc not for netplay, with the model's reason",
         [&](LauncherModel& m) {
             m.profile = &disc;
             std::strcpy(m.disc_info.detail, "This disc is not the supported release.");
         },
         "This disc is not the supported release.", false, false, ""},
        {"disc not for netplay", [&](LauncherModel& m) { m.profile = &disc; },
         "Mount the supported .cue dump before hosting.", false, false, ""},
        {"no player name", [](LauncherModel& m) { m.settings.player_name[0] = '\0'; }, "", true, false, ""},
        {"ready", [](LauncherModel&) {}, "Connecting to lobby server\xE2\x80\xA6", false, true, "Ann's Lobby"},
        {"ready with a lobby name", [](LauncherModel& m) { std::strcpy(m.lobby_name, "Friday runs"); },
         "Connecting to lobby server\xE2\x80\xA6", false, true, "Friday runs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        model->view = 3;
        // An old password shows that opening the host modal clears it, rather than finding it
        // empty.
        std::strcpy(model->host_password, "old");
        // Runs on the model that reset() has just made, after its defaults: the player is "Ann"
        // unless the case blanks the name, which gives "Ann's Lobby" when no lobby name is set.
        c.arrange(*model);
        click(at.x + 95);
        EXPECT_STREQ(model->netplay_status, c.status);
        EXPECT_EQ(model->name_modal_open, c.name_modal);
        EXPECT_EQ(model->host_modal_open, c.host_modal);
        if (c.host_modal) {
            EXPECT_STREQ(model->lobby_name, c.lobby_name);
            EXPECT_STREQ(model->host_password, "");
            EXPECT_FALSE(model->host_lan_only);
        }
    }
}

// The automatch button: its label and tooltip follow the transport; a click queues, opens the
// queue choice, or leaves the queue.
TEST_F(NetplayFooter, AutomatchFollowsTheQueueState) {
    struct Case {
        const char* name;
        // `slot` is false for a transport without the automatch_offered callback. `state` is 0
        // when idle, 1 when queued and 2 when an offer waits for an answer.
        bool slot;
        int offered, state, waiting, queues;
        const char* tip;
        const char* label;
        const char* after_click;  // logged action, "modal", or "" for none
    } cases[] = {
        {"no slot", false, 0, 0, 0, 0, "This build has no automatch support yet", "Automatch", ""},
        {"not offered", true, 0, 0, 0, 0, "This lobby server does not offer automatch", "Automatch", ""},
        {"offer pending", true, 1, 2, 0, 0, "Answer the match offer to continue", "Automatch", ""},
        {"idle, one queue", true, 1, 0, 0, 1, "Queue for a match against anyone else waiting", "Automatch",
         "join_automatch "},
        {"idle, several queues", true, 1, 0, 0, 2, "Queue for a match against anyone else waiting", "Automatch",
         "modal"},
        {"queued with others", true, 1, 1, 3, 0, "Others are waiting in this queue - click to leave", "Queued 1:05",
         "leave_automatch"},
        {"queued alone", true, 1, 1, 0, 0, "Nobody else is waiting yet - click to leave", "Queued 1:05",
         "leave_automatch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        model->view = 3;
        net.offered = c.offered;
        net.automatch_state = c.state;
        net.waiting = c.waiting;
        // 65 seconds is shown as 1:05, so minutes and padded seconds are both tested.
        net.seconds = 65;
        // With one queue a click joins at once; with two the player has to choose, so the modal
        // opens.
        net.queues.assign(c.queues, NetplayAutomatchQueue{});
        if (!c.slot) net.table.automatch_offered = nullptr;
        const std::string text = hover(at.x + width - 95);
        EXPECT_TRUE(contains(text, c.tip)) << text;
        EXPECT_TRUE(contains(text, c.label)) << text;
        const std::string plain = fx.frame(footer());  // the count under the button comes after the tooltip
        EXPECT_EQ(contains(plain, "3 waiting"), c.state == 1 && c.waiting == 3) << plain;
        click(at.x + width - 95);
        const std::string want = c.after_click;
        if (want == "modal") {
            EXPECT_TRUE(model->automatch_modal_open);
        } else {
            EXPECT_FALSE(model->automatch_modal_open);
            if (want.empty()) {
                // A button that cannot act is clicked all the same: neither joining nor leaving
                // may be logged.
                EXPECT_FALSE(net.logged("join_automatch ") || net.logged("leave_automatch"));
            } else {
                EXPECT_TRUE(net.logged(want));
            }
        }
    }
}

// The host's PLAY sets rollback, the input delay from the worst latency of the others, the
// prediction, the match flag, and starts the match; a refused start says so.
TEST_F(NetplayFooter, MatchStartSetsDelayPredictionAndStarts) {
    struct Case {
        const char* name;
        bool rollback, manual_delay;
        // In these cases the delay follows the latency, 0 ms giving 4, 100 ms 7 and 260 ms 10, and
        // the prediction is the delay plus 4: 10 gives 14, and a manual delay of 2 gives 6.
        // Without rollback the predictions 7 and 11 (7 + 4) must both be missing.
        int latency;
        bool start_slot;
        // A flag_answer of -1 leaves the query slot out, and the flag is set to 1. Otherwise the
        // flag is set to the opposite of the answer: 0 gives 1 and 1 gives 0.
        int start_rc, flag_answer;
        // With `starting` set the match begins at once: the start is consumed, the status is
        // emptied and the exit code becomes the one for play.
        bool starting;
        std::vector<std::string> logged, not_logged;
        const char* status;
        int exit_code;
    } cases[] = {
        {"no rollback",
         false,
         false,
         100,
         true,
         0,
         -1,
         false,
         {"set_rollback_enabled 0", "set_input_delay 7", "set_match_flag 1", "start_match"},
         {"set_input_prediction 7", "set_input_prediction 11"},
         "Starting match\xE2\x80\xA6",
         0},
        {"rollback",
         true,
         false,
         260,
         true,
         0,
         -1,
         false,
         {"set_rollback_enabled 1", "set_input_delay 10", "set_input_prediction 14"},
         {},
         "Starting match\xE2\x80\xA6",
         0},
        {"manual delay",
         true,
         true,
         260,
         true,
         0,
         -1,
         false,
         {"set_input_prediction 6"},
         {"set_input_delay 10"},
         "Starting match\xE2\x80\xA6",
         0},
        {"flag query answers 0",
         false,
         false,
         0,
         true,
         0,
         0,
         false,
         {"set_match_flag 1", "set_input_delay 4"},
         {},
         "Starting match\xE2\x80\xA6",
         0},
        {"flag query answers 1",
         false,
         false,
         0,
         true,
         0,
         1,
         false,
         {"set_match_flag 0"},
         {},
         "Starting match\xE2\x80\xA6",
         0},
        {"start refused",
         false,
         false,
         0,
         true,
         3,
         -1,
         false,
         {"start_match"},
         {},
         "Could not start lobby (need at least two players, or server rejected start).",
         0},
        {"no start slot",
         false,
         false,
         0,
         false,
         0,
         -1,
         false,
         {},
         {"start_match"},
         "Could not start lobby (need at least two players, or server rejected start).",
         0},
        {"starting at once",
         false,
         false,
         0,
         true,
         0,
         -1,
         true,
         {"start_match", "consume_start"},
         {},
         "",
         kLauncherBackendPlay},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        net.start_slot = c.start_slot;
        net.start_rc = c.start_rc;
        net.flag_answer = c.flag_answer;
        net.starting = c.starting;
        net.arrange_slots();
        model->rollback = c.rollback;
        model->manual_input_delay = c.manual_delay;
        model->input_delay = 2;
        // An old text proves that the click replaces the status, or empties it when the match
        // starts at once.
        std::strcpy(model->netplay_status, "old");
        // Bo's latency alone decides the delay. Cy is marked as the local player, so the 999 ms
        // must not count; if it did, the cases at 0 ms could not expect the delay of 4.
        lobby(true, {member(1, "Bo", c.latency, false, false), member(2, "Cy", 999, true, false)});
        click(at.x + width - 105);
        for (const std::string& l : c.logged) EXPECT_TRUE(net.logged(l)) << l;
        for (const std::string& l : c.not_logged) EXPECT_FALSE(net.logged(l)) << l;
        EXPECT_STREQ(model->netplay_status, c.status);
        EXPECT_EQ(model->exit_code, c.exit_code);
    }
}

// The host's PLAY waits for a second player and for everyone's mods; a guest waits for the host.
TEST_F(NetplayFooter, LobbyPlayWaitsForPlayersAndMods) {
    struct Case {
        const char* name;
        bool host;
        std::vector<NetplayMember> others;
        // The text may come from either button: the waiting texts explain why PLAY is blocked,
        // while the ready case, with nothing to wait for, is recognised by the Settings tooltip.
        const char* shown;
        bool starts;
    } cases[] = {
        {"host alone", true, {}, "Waiting for another player to join", false},
        {"guest without the mods",
         true,
         {member(1, "Bo", 20, false, false, false)},
         "Waiting for every player to install this lobby's mods",
         false},
        {"ready", true, {member(1, "Bo", 20, false, false)}, "Room address, match settings, and the mod plan", true},
        {"guest", false, {member(1, "Bo", 20, false, true)}, "Waiting for the host to start\xE2\x80\xA6", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        lobby(c.host, c.others);
        std::string text = hover(at.x + width - 105);
        // Leave takes 150 units and is followed by a gap of 10; another 65 lands on the second
        // button, so x is 225 units from the left edge.
        text += hover(at.x + 150 + 10 + 65);  // the Settings / Room Info button's tooltip
        EXPECT_TRUE(contains(text, c.shown)) << text;
        EXPECT_TRUE(contains(text, c.host ? "[ Settings ]" : "[ Room Info ]")) << text;
        // PLAY is clicked in every case, so the waiting cases also show that a blocked button
        // starts nothing.
        click(at.x + width - 105);
        EXPECT_EQ(net.logged("start_match"), c.starts);
    }
}

TEST_F(NetplayFooter, LeaveLobbyReturnsToTheBrowser) {
    lobby(false, {member(1, "Bo", 20, false, true)});
    // These four fields get values other than the ones expected afterwards, so the checks show
    // that leaving resets them and not that they were already clear.
    model->lan_lobby = true;
    model->lobby_seat_count = 4;
    model->room_info_open[0] = true;
    model->np_browser_listing = 1;
    click(at.x + 75);
    EXPECT_TRUE(net.logged("leave_lobby"));
    EXPECT_EQ(model->view, 3);
    EXPECT_FALSE(model->lan_lobby);
    EXPECT_EQ(model->lobby_seat_count, 0);
    EXPECT_FALSE(model->room_info_open[0]);
    EXPECT_EQ(model->np_browser_listing, 0);
}

}  // namespace
