// A netplay transport in memory for the view tests: every slot the views use, with state the
// test sets and a log of the actions the launcher asked for. A slot is removed by nulling it in
// `table`.
#pragma once

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "launcher/gui/theme.h"
#include "launcher/model/model.h"
#include "launcher/netplay/netplay_records.h"

// Holds the state the views read and, through the table, hands them C-style callbacks that find
// this object again from user_data. Most read slots answer straight from the fields, so a test
// changes a field between frames and the next draw sees it; most action slots append a line to the
// log and otherwise leave the state as it was. The table points back at the object it lives in, so
// a FakeNet must stay where it was built: a copy would keep calling into the original.
struct FakeNet {
    // Slots the constructor does not fill stay null, such as lobby_type, host_can_spectate and the
    // memory-card slots. A test installs those itself when it needs them.
    RecompLauncherCNetplayCallbacks table{};
    // Entries are in call order, one string per call, with the arguments separated by spaces.
    // Tests compare entire entries, so changing a format here means changing the expected strings
    // as well.
    std::vector<std::string> log;
    // in_lobby starts true so that a lobby can be drawn with no setup; the other flags start
    // false.
    bool connected = false, connecting = false, in_lobby = true, host = false, starting = false;
    // Each count slot returns the size of the matching list at the moment of the call, so the
    // count and the records cannot drift apart.
    std::vector<NetplayLobbyEntry> lobbies;
    std::vector<NetplayMember> members;
    std::vector<NetplayChatLine> lobby_chat, server_chat;
    std::vector<NetplayLocalAddress> addresses;
    std::vector<NetplayOnlinePlayer> online;
    std::vector<NetplayAutomatchQueue> queues;
    std::string default_address, error, cooldown, account, handle, auth_error, lobby_url, blocked;
    // An auth, sign_in or spectator value is returned to the launcher unchanged, out of range or
    // not, which lets a test check how the launcher limits it.
    int auth = 0, sign_in = 0, max_players = 0, spectators = 0, spectator_slots = 0, spectator_base = 0;
    // Results the request slots return after logging. Setting seat_rc, move_rc or swap_rc to 1
    // makes the launcher treat that request as refused; 0 lets it through.
    int chat_send_rc = 0, join_rc = 0, create_rc = 0, check_name_rc = 0, move_rc = 0, seat_rc = 0, swap_rc = 0;
    // start_pending is 1 from the outset, so a launch test has a match waiting unless it sets this
    // to 0.
    int automatch_rc = 0, report_rc = 0, automatch_state = 0, swap_state = 0, start_pending = 1;
    int input_delay = 5, prediction = 8, rollback = 1;
    // While this is false the opponent slot returns 0 and opponent_record is never handed out.
    bool opponent = false;
    NetplayOpponent opponent_record{};
    std::string pending_swap_name;
    int pending_swap_seat = -1;
    bool swap_pending = false;

    // The callbacks are lambdas without captures, as a plain function pointer requires, so
    // user_data is their only way back to the object.
    static FakeNet& self(void* u) { return *static_cast<FakeNet*>(u); }
    template <class Rec>
    static int fill(const std::vector<Rec>& v, int i, Rec* out) {
        // An index below 0 or past the end returns 0 and leaves the caller's record untouched.
        // With two members, index 1 is copied and index 2 is refused.
        if (i < 0 || i >= static_cast<int>(v.size())) return 0;
        *out = v[i];
        return 1;
    }
    // The pointer goes into the field's own buffer, so it holds only until that string is changed
    // or cleared. The argument has to be a field, not a temporary.
    static const char* text(const std::string& s) { return s.c_str(); }

    FakeNet() {
        RecompLauncherCNetplayCallbacks& t = table;
        t.user_data = this;
        t.lobby_url = [](void* u) { return text(self(u).lobby_url); };
        t.set_lobby_url = [](void* u, const char* url) { self(u).log.push_back(std::string("set_lobby_url ") + url); };
        t.connect = [](void* u) { self(u).log.push_back("connect"); };
        t.is_connected = [](void* u) { return self(u).connected ? 1 : 0; };
        t.is_connecting = [](void* u) { return self(u).connecting ? 1 : 0; };
        t.pump = [](void* u) { self(u).log.push_back("pump"); };
        t.set_player_name = [](void* u, const char* n) { self(u).log.push_back(std::string("set_player_name ") + n); };
        t.request_lobby_list = [](void* u) { self(u).log.push_back("request_lobby_list"); };
        t.lobby_count = [](void* u) { return static_cast<int>(self(u).lobbies.size()); };
        t.lobby_at = [](void* u, int i, NetplayLobbyEntry* o) { return fill(self(u).lobbies, i, o); };
        t.local_address_at = [](void* u, int i, NetplayLocalAddress* o) { return fill(self(u).addresses, i, o); };
        // An empty default address counts as having none: the result is 0 and buf is not written.
        // Otherwise the text is cut to size - 1 characters and terminated.
        t.default_local_address = [](void* u, char* buf, int size) {
            if (self(u).default_address.empty()) return 0;
            std::snprintf(buf, static_cast<size_t>(size), "%s", self(u).default_address.c_str());
            return 1;
        };
        t.last_error = [](void* u) { return text(self(u).error); };
        t.clear_last_error = [](void* u) {
            self(u).error.clear();
            self(u).log.push_back("clear_last_error");
        };
        t.cooldown_label = [](void* u) { return text(self(u).cooldown); };
        // The call is logged before the result is returned, so a refused request still appears in
        // the log. The other request slots do the same.
        t.join_automatch = [](void* u, const char* q) {
            self(u).log.push_back(std::string("join_automatch ") + q);
            return self(u).automatch_rc;
        };
        t.set_blocked_players = [](void* u, const char* ids) {
            self(u).blocked = ids;
            self(u).log.push_back(std::string("set_blocked_players ") + ids);
        };
        t.auth_state = [](void* u) { return self(u).auth; };
        t.account_name = [](void* u) { return text(self(u).account); };
        t.account_handle = [](void* u) { return text(self(u).handle); };
        t.auth_error_text = [](void* u) { return text(self(u).auth_error); };
        t.sign_in_offered = [](void* u) { return self(u).sign_in; };
        // Just the first id is logged, followed by the count. Ids a and b with reason spam and
        // note x give "send_report a 2 spam x"; a count of 0 avoids reading ids and leaves two
        // spaces before the 0.
        t.send_report = [](void* u, const char* const* ids, int count, const char* reason, const char* note) {
            self(u).log.push_back(std::string("send_report ") + (count > 0 ? ids[0] : "") + " " +
                                  std::to_string(count) + " " + reason + " " + note);
            return self(u).report_rc;
        };
        t.lobby_chat_send = [](void* u, const char* s) {
            self(u).log.push_back(std::string("lobby_chat_send ") + s);
            return self(u).chat_send_rc;
        };
        t.lobby_chat_count = [](void* u) { return static_cast<int>(self(u).lobby_chat.size()); };
        t.lobby_chat_line_at = [](void* u, int i, NetplayChatLine* o) { return fill(self(u).lobby_chat, i, o); };
        t.server_chat_send = [](void* u, const char* s) {
            self(u).log.push_back(std::string("server_chat_send ") + s);
            return self(u).chat_send_rc;
        };
        t.server_chat_count = [](void* u) { return static_cast<int>(self(u).server_chat.size()); };
        t.server_chat_line_at = [](void* u, int i, NetplayChatLine* o) { return fill(self(u).server_chat, i, o); };
        t.online_count = [](void* u) { return static_cast<int>(self(u).online.size()); };
        t.online_player_at = [](void* u, int i, NetplayOnlinePlayer* o) { return fill(self(u).online, i, o); };
        t.in_lobby = [](void* u) { return self(u).in_lobby ? 1 : 0; };
        t.is_host = [](void* u) { return self(u).host ? 1 : 0; };
        t.member_count = [](void* u) { return static_cast<int>(self(u).members.size()); };
        t.member_at = [](void* u, int i, NetplayMember* o) { return fill(self(u).members, i, o); };
        t.max_players = [](void* u) { return self(u).max_players; };
        t.spectators_enabled = [](void* u) { return self(u).spectators; };
        t.spectator_slot_count = [](void* u) { return self(u).spectator_slots; };
        // The second argument is ignored, so the base is the same whatever the caller passes.
        t.spectator_base = [](void* u, int) { return self(u).spectator_base; };
        t.move_member = [](void* u, int from, int to) {
            self(u).log.push_back("move_member " + std::to_string(from) + " " + std::to_string(to));
            return self(u).move_rc;
        };
        t.request_seat = [](void* u, int pos) {
            self(u).log.push_back("request_seat " + std::to_string(pos));
            return self(u).seat_rc;
        };
        t.request_swap = [](void* u, int pos) {
            self(u).log.push_back("request_swap " + std::to_string(pos));
            return self(u).swap_rc;
        };
        t.kick_player = [](void* u, int pos) { self(u).log.push_back("kick_player " + std::to_string(pos)); };
        t.is_starting = [](void* u) { return self(u).starting ? 1 : 0; };
        // This reports success even when nothing is waiting; the caller has to look at pending to
        // tell. Beyond pending, only rest[0] is written, as a mark the launch test looks for after
        // the record has been passed on.
        t.start_info = [](void* u, NetplayMatchStart* o) {
            o->pending = self(u).start_pending;
            o->rest[0] = 0xAB;
            return 1;
        };
        // The start is not cleared here, so start_info keeps offering it until the test changes
        // start_pending.
        t.consume_start = [](void* u) { self(u).log.push_back("consume_start"); };
        t.check_name = [](void* u, const char* n) {
            self(u).log.push_back(std::string("check_name ") + n);
            return self(u).check_name_rc;
        };
        // The brackets make an empty password visible as []. The bind address is reduced to the
        // word bind when there is one, so an entry without it ends in a space.
        t.join_lobby = [](void* u, const NetplayLobbyEntry* e, const char* pw, const char* bind) {
            self(u).log.push_back(std::string("join_lobby ") + e->id + " [" + pw + "] " + (bind[0] ? "bind" : ""));
            return self(u).join_rc;
        };
        // The settings pointer is not looked at and does not show in the log.
        t.create_lobby = [](void* u, const char* name, const char* endpoint, const char* pw,
                            const RecompLauncherCSettings*, int lan, int cap) {
            self(u).log.push_back(std::string("create_lobby ") + name + " " + endpoint + " [" + pw + "] " +
                                  std::to_string(lan) + " " + std::to_string(cap));
            return self(u).create_rc;
        };
        t.input_delay = [](void* u) { return self(u).input_delay; };
        // The value is logged but not stored, so input_delay keeps answering what the test set.
        // The prediction and rollback setters work the same way.
        t.set_input_delay = [](void* u, int f) { self(u).log.push_back("set_input_delay " + std::to_string(f)); };
        t.input_prediction = [](void* u) { return self(u).prediction; };
        t.set_input_prediction = [](void* u, int f) {
            self(u).log.push_back("set_input_prediction " + std::to_string(f));
        };
        t.rollback_enabled = [](void* u) { return self(u).rollback; };
        t.set_rollback_enabled = [](void* u, int on) {
            self(u).log.push_back("set_rollback_enabled " + std::to_string(on));
        };
        t.automatch_queue_count = [](void* u) { return static_cast<int>(self(u).queues.size()); };
        t.automatch_queue_at = [](void* u, int i, NetplayAutomatchQueue* o) { return fill(self(u).queues, i, o); };
        t.automatch_state = [](void* u) { return self(u).automatch_state; };
        t.automatch_opponent = [](void* u, NetplayOpponent* o) {
            if (!self(u).opponent) return 0;
            *o = self(u).opponent_record;
            return 1;
        };
        t.answer_match = [](void* u, int a) { self(u).log.push_back("answer_match " + std::to_string(a)); };
        t.swap_request_state = [](void* u) { return self(u).swap_state; };
        t.clear_swap_result = [](void* u) { self(u).log.push_back("clear_swap_result"); };
        // name and seat are written only when a request is waiting; with none, the result is 0 and
        // both stay as they were.
        t.pending_swap_request = [](void* u, char* name, int size, int* seat) {
            FakeNet& f = self(u);
            if (!f.swap_pending) return 0;
            std::snprintf(name, static_cast<size_t>(size), "%s", f.pending_swap_name.c_str());
            *seat = f.pending_swap_seat;
            return 1;
        };
        // Unlike most actions, an answer changes the state: the request is gone at the next poll,
        // and a test must raise swap_pending again to send another.
        t.answer_swap_request = [](void* u, int a) {
            self(u).log.push_back("answer_swap_request " + std::to_string(a));
            self(u).swap_pending = false;
        };
    }

    // The whole entry has to match, so "kick_player 1" is not satisfied by "kick_player 10", and a
    // bare action name finds only calls logged without arguments.
    bool logged(const std::string& entry) const {
        for (const auto& l : log)
            if (l == entry) return true;
        return false;
    }
};

// A zeroed model with netplay on over the fake transport, and the console's theme.
struct NetplayWorld {
    // Declared before the model, so it is destroyed after it and the model's table pointer stays
    // valid for the model's whole life.
    FakeNet net;
    std::unique_ptr<LauncherModel> model{new LauncherModel()};
    LauncherTheme theme = launcher_theme_for_system("gba");
    NetplayWorld() {
        model->netplay_on = 1;
        // The model gets the table's address, not a copy, so a slot nulled or replaced later takes
        // effect at the next call. It also means a NetplayWorld must not be copied.
        model->netplay = &net.table;
        model->netplay_mode = 2;
        model->selected_lobby = -1;
        model->max_players = 2;
    }
    LauncherModel* m() { return model.get(); }
};

// N comes from the array itself, so a longer text is cut to N - 1 characters and terminated, and
// passing a plain pointer does not compile. The text is an argument to "%s", so names holding
// format directives are stored literally.
template <size_t N>
void put(char (&field)[N], const char* text) {
    std::snprintf(field, N, "%s", text);
}

// Fields without a parameter stay zero, and the two ids are empty unless given.
inline NetplayChatLine chat_line(const char* name, const char* text, int serial, const char* account = "",
                                 const char* message = "") {
    NetplayChatLine l{};
    put(l.name, name);
    put(l.text, text);
    put(l.account_id, account);
    put(l.message_id, message);
    l.serial = serial;
    return l;
}

// Builds a seated player whose mods are ready. A test that needs a spectator or a player lacking
// mods changes is_spectator or mods_ready afterwards.
inline NetplayMember member(int position, const char* name, bool self_, bool host_) {
    NetplayMember mb{};
    mb.position = position;
    put(mb.name, name);
    mb.is_self = self_;
    mb.is_host = host_;
    mb.mods_ready = 1;
    mb.latency_ms = 30;
    return mb;
}
