// The router's netplay parts: the lobby follow-up, the sign-in view and the netplay modals.
#include <imgui.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/automation/automation.h"
#include "launcher/gui/emoji_text.h"
#include "launcher/gui/frame_state.h"
#include "launcher/gui/modal_frame.h"
#include "launcher/gui/modals.h"
#include "launcher/gui/views.h"
#include "launcher/gui/widgets.h"
#include "launcher/model/model.h"
#include "launcher/model/model_ops.h"
#include "launcher/netplay/emoji.h"
#include "launcher/netplay/np_connection.h"
#include "launcher/netplay/moderation.h"
#include "launcher/netplay/udp_ports.h"

namespace {

const char* tr(const char* text) { return launcher_i18n_text(text); }

// ImGui time at which the present wait for the browser sign-in began. It lives across frames, and
// 0 means that no wait has been timed yet.
double s_signin_waiting_since = 0;

// The settings field edits lobby_server_url in the model directly, so Cancel has to fetch the URL
// back from the transport to drop what was typed.
void restore_lobby_url(LauncherModel* m) {
    const RecompLauncherCNetplayCallbacks* np = np_transport(m);
    const char* url = np && np->lobby_url ? np->lobby_url(np->user_data) : nullptr;
    launcher_copy_text(m->lobby_server_url, url);
}

// The join's outcome; direct selects the wording of Join Direct.
void join_failed(LauncherModel* m, int rc, bool direct) {
    // Only -2 (password) and -3 (nothing found at the address) have their own text; any other code
    // gets the general one, including the -1 that join_direct_modal passes itself. Just the status
    // line is written, so the dialog stays open and shows it through status_warn.
    if (rc == -2) {
        launcher_copy_text(m->netplay_status, "Incorrect password.");
    } else if (rc == -3) {
        launcher_copy_text(m->netplay_status,
                           direct ? "No response from that IP:port. Check the host is in the LAN waiting "
                                    "room, UDP is forwarded, and the firewall allows the game port."
                                  : "No LAN/Direct IP lobby at that address.");
    } else {
        launcher_copy_text(m->netplay_status,
                           direct ? "Could not join (lobby full, already started, or game/version mismatch)."
                                  : "Could not join lobby.");
    }
}

// Joins entry; true when joined (the modal then closes).
bool join(LauncherModel* m, const NetplayLobbyEntry& entry, bool direct) {
    // The caller must already have checked that the transport and its join_lobby exist, since both
    // are used here untested. The lobby fields of the model change only after the join has
    // succeeded; a failure leaves them as they were and sets the status text.
    const RecompLauncherCNetplayCallbacks* np = np_transport(m);
    char endpoint[64];
    // The local UDP endpoint is prepared first because the join call hands it to the transport.
    // Any result but 0 ends the attempt before the lobby is contacted.
    if (launcher_udp_prepare_guest_bind(endpoint, sizeof endpoint) != 0) {
        launcher_copy_text(m->netplay_status, "No free UDP port near 7778. Try again.");
        return false;
    }
    const int rc = np->join_lobby(np->user_data, &entry, m->join_password, endpoint);
    if (rc != 0) {
        join_failed(m, rc, direct);
        return false;
    }
    // An id starting with "lan:" marks a LAN or direct lobby, and the rest of it is the host's
    // address: "lan:myhost:7778" stores "myhost:7778". For other lobbies the address is emptied,
    // so that none from an earlier join lingers.
    if (std::strncmp(entry.id, "lan:", 4) == 0) {
        m->lan_lobby = 1;
        launcher_copy_text(m->lan_host_address, entry.id + 4);
    } else {
        m->lan_lobby = 0;
        m->lan_host_address[0] = '\0';
    }
    // A direct join has no listed seat count, and a listed count of 0 or 1 is not usable either.
    // Both fall back to the product's max_players held within 2..8: 1 becomes 2, 4 stays 4 and 12
    // becomes 8.
    int seats = direct ? 0 : entry.max_players;
    if (seats <= 1) {
        seats = m->max_players < 2 ? 2 : (m->max_players > 8 ? 8 : m->max_players);
    }
    m->lobby_seat_count = seats;
    // Clears a failure message left by an earlier attempt.
    m->netplay_status[0] = '\0';
    return true;
}

// The status line can quote other players' names: shown as peer text.
void status_warn(const LauncherModel* m, const LauncherTheme* t) {
    if (m->netplay_status[0]) {
        // The converted string is kept in a local so that its characters outlive the call that
        // draws them.
        const std::string shown = netplay_peer_text(m->netplay_status);
        ImGui::TextColored(theme_color(t->warn), "%s", shown.c_str());
    }
}

}  // namespace

bool launcher_netplay_available(const LauncherModel* m) { return np_transport(m) != nullptr; }

bool join_direct_port_ok(const char* port) {
    if (!port || !*port) return false;
    long value = 0;
    for (const char* c = port; *c; ++c) {
        // The cast matters: isdigit is undefined for negative values, which a plain char can hold
        // for non-ASCII bytes. Signs, spaces and dots are refused here too.
        if (!std::isdigit(static_cast<unsigned char>(*c))) return false;
        value = value * 10 + (*c - '0');
        // Checking after each digit keeps long input from overflowing: value is at most 65535
        // before the next step, so it never exceeds 655359. "65536" fails on its last digit, while
        // leading zeros are harmless and "007778" counts as 7778.
        if (value > 65535) return false;
    }
    // Turns down "0" and "000", which pass the digit loop.
    return value >= 1;
}

// Compares the lobby state with the view and acts only when they disagree, so it can run every
// frame. While in a lobby, any other view is sent back to view 7; once out of it, view 7 gives way
// to view 3.
void lobby_follow_up(LauncherModel* m) {
    const RecompLauncherCNetplayCallbacks* np = np_transport(m);
    if (!np) return;
    // A transport that cannot report its lobby state is judged by lan_lobby, which join() sets.
    const bool in_lobby = np->in_lobby ? np->in_lobby(np->user_data) != 0 : m->lan_lobby != 0;
    if (in_lobby && m->view != 7) {
        launcher_model_set_view(m, 7);
        // Cleared on entering as well as on leaving, so settings read from one room are not taken
        // for those of the next.
        g_lobby_settings_synced = false;
    } else if (!in_lobby && m->view == 7) {
        // Without an in_lobby callback this flag is the lobby state itself, and it must not carry
        // over to the browser view.
        m->lan_lobby = 0;
        m->room_info_open[0] = m->room_info_open[1] = 0;
        g_lobby_settings_synced = false;
        launcher_model_set_view(m, 3);
        m->np_browser_listing = 0;
    }
}

// Follows the transport's sign-in state: 2 moves on to view 3 without drawing the page, 1 shows
// the waiting text, and any other value shows the sign-in button, with an error text for 3. A
// missing auth_state callback counts as 0.
void draw_sign_in(LauncherModel* m, const LauncherTheme* t) {
    const RecompLauncherCNetplayCallbacks* np = np_transport(m);
    if (!np) return;
    // The transport is pumped before its state is read, so a sign-in that completes during the
    // pump is acted on in this same frame.
    if (np->pump) np->pump(np->user_data);
    const int state = np->auth_state ? np->auth_state(np->user_data) : 0;
    if (state == 2) {
        m->np_browser_listing = 0;
        m->netplay_mode = 2;
        launcher_copy_text(m->netplay_status, "Connecting to lobby server\xE2\x80\xA6");
        launcher_model_set_view(m, 3);
        return;
    }
    ImGui::TextColored(theme_color(t->highlight), "SIGN IN");
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 640);
    ImGui::TextColored(theme_color(t->text), "%s",
                       "Signing in with Discord gives you a name that is yours across sessions and devices, on this "
                       "server and any other that uses it.");
    ImGui::TextColored(theme_color(t->text_dim), "%s",
                       "Online play on this server needs an account. LAN and Direct IP do not \xE2\x80\x94 go back "
                       "and pick those to play without signing in.");
    ImGui::PopTextWrapPos();
    ImGui::Dummy(ImVec2(0, 16));
    if (state == 1) {
        const double now = ImGui::GetTime();
        // Set on the first waiting frame only, so the wait is measured from its start. A clock
        // reading of 0 is stored as 1e-9, because 0 would look like an unset value.
        if (s_signin_waiting_since == 0) s_signin_waiting_since = now > 0 ? now : 1e-9;
        ImGui::TextColored(theme_color(t->highlight), "Waiting for Discord\xE2\x80\xA6");
        ImGui::TextColored(theme_color(t->text_dim), "%s",
                           "Finish signing in on the page that opened in your browser. This screen will move on by "
                           "itself.");
        // The retry offer appears after ten seconds: a wait begun at 42.0 shows it once the clock
        // passes 52.0. Pressing Retry restarts the count, which hides the offer for another ten
        // seconds.
        if (now - s_signin_waiting_since > 10.0) {
            ImGui::TextColored(theme_color(t->text_dim), "%s",
                               "Still waiting. If the browser never opened, or you closed the page, start again:");
            if (ImGui::Button(tr("Retry Discord Sign In"), ImVec2(240, 36))) {
                if (np->start_sign_in) np->start_sign_in(np->user_data);
                s_signin_waiting_since = ImGui::GetTime();
            }
        }
    } else {
        // Forgets the old start, so that the next wait gets its full ten seconds before the retry
        // offer.
        s_signin_waiting_since = 0;
        // Button() stands to the left of && because it also draws the button; behind the callback
        // test it would vanish when the callback is missing.
        if (ImGui::Button(tr("Sign in with Discord"), ImVec2(240, 40)) && np->start_sign_in) {
            np->start_sign_in(np->user_data);
        }
        const char* err = state == 3 && np->auth_error_text ? np->auth_error_text(np->user_data) : nullptr;
        if (err && *err) {
            ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 640);
            ImGui::TextColored(theme_color(t->warn), "%s", err);
            ImGui::PopTextWrapPos();
        }
    }
    ImGui::Dummy(ImVec2(0, 20));
    if (ImGui::Button(tr("Back"), ImVec2(120, 34))) launcher_model_set_view(m, 8);
}

void network_settings_modal(LauncherModel* m, const LauncherTheme* t) {
    const RecompLauncherCNetplayCallbacks* np = np_transport(m);
    if (m->network_settings_open) ImGui::SetNextWindowSize(ImVec2(520, 0), ImGuiCond_Appearing);
    if (!modal_begin("Network Settings", m->network_settings_open)) return;
    ImGui::TextColored(theme_color(t->text_dim), "Lobby server URL");
    ImGui::SetNextItemWidth(440);
    // EnterReturnsTrue makes the field report only the Enter key, which then acts like Save. The
    // typed text still lands in the model as it is edited.
    const bool enter = ImGui::InputText("##lobby_server_url", m->lobby_server_url, sizeof m->lobby_server_url,
                                        ImGuiInputTextFlags_EnterReturnsTrue);
    if (ImGui::Button(tr("Cancel"), ImVec2(120, 0))) {
        restore_lobby_url(m);
        m->network_settings_open = 0;
    }
    ImGui::SameLine();
    // Held in a local so that BeginDisabled and EndDisabled stay paired. It is tested again before
    // saving, because Enter in the field does not pass through the disabled button.
    const bool empty = m->lobby_server_url[0] == '\0';
    if (empty) ImGui::BeginDisabled();
    const bool save = ImGui::Button(tr("Save"), ImVec2(120, 0));
    if (empty) ImGui::EndDisabled();
    if ((save || enter) && !empty) {
        // The transport is given the new URL before the connect below, so the connection is not
        // started ahead of the change.
        if (np && np->set_lobby_url) np->set_lobby_url(np->user_data, m->lobby_server_url);
        np_save_network_settings(m);
        np_connect_and_list(m);
        m->network_settings_open = 0;
    }
    modal_end();
}

// Asks for the password of the lobby picked in the list. The password buffer in the model is the
// one Join Direct uses as well.
void join_lobby_modal(LauncherModel* m, const LauncherTheme* t) {
    const RecompLauncherCNetplayCallbacks* np = np_transport(m);
    if (!modal_begin("Join Lobby", m->join_lobby_open)) return;
    ImGui::TextUnformatted("Password");
    ImGui::SetNextItemWidth(320);
    ImGui::InputText("##join_password", m->join_password, sizeof m->join_password, ImGuiInputTextFlags_Password);
    status_warn(m, t);
    if (ImGui::Button(tr("Cancel"), ImVec2(120, 0))) m->join_lobby_open = 0;
    ImGui::SameLine();
    if (ImGui::Button(tr("Join"), ImVec2(120, 0)) && np && np->lobby_at && np->join_lobby) {
        NetplayLobbyEntry entry{};
        // The entry is fetched by index at the moment of the click. The dialog closes only when
        // both the lookup and the join succeed; after a failed join it stays open for another try.
        if (np->lobby_at(np->user_data, m->selected_lobby, &entry) && join(m, entry, false)) m->join_lobby_open = 0;
    }
    modal_end();
}

void join_direct_modal(LauncherModel* m, const LauncherTheme* t) {
    const RecompLauncherCNetplayCallbacks* np = np_transport(m);
    if (!modal_begin("Join Direct", m->join_direct_open)) return;
    ImGui::PushTextWrapPos(ImGui::GetFontSize() * 30.0f);
    ImGui::TextUnformatted(
        "Join a LAN/Direct IP lobby by IP (or pick a LAN row from the lobby list after Refresh \xE2\x80\x94 hosts "
        "announce via UDP broadcast). The host must create with LAN/Direct IP Only checked and keep the waiting room "
        "open. Use their LAN IP on the same network, or their Public IP with UDP port-forwarded to the host PC. Online "
        "(Quil) lobbies: join from the server list instead.");
    ImGui::PopTextWrapPos();
    ImGui::TextUnformatted("Host IP");
    ImGui::SetNextItemWidth(280);
    ImGui::InputText("##direct_host", m->direct_host, sizeof m->direct_host);
    ImGui::TextUnformatted("Port");
    ImGui::SetNextItemWidth(160);
    ImGui::InputText("##direct_port", m->direct_port, sizeof m->direct_port, ImGuiInputTextFlags_CharsDecimal);
    ImGui::TextUnformatted("Password (optional)");
    ImGui::SetNextItemWidth(280);
    ImGui::InputText("##direct_password", m->join_password, sizeof m->join_password, ImGuiInputTextFlags_Password);
    status_warn(m, t);
    if (ImGui::Button(tr("Cancel"), ImVec2(120, 0))) m->join_direct_open = 0;
    ImGui::SameLine();
    // CharsDecimal still lets through signs and dots, so the port gets the strict check here. The
    // host only has to be non-empty; whether it can be reached is found out by the join.
    const bool ok = m->direct_host[0] && join_direct_port_ok(m->direct_port);
    if (!ok) ImGui::BeginDisabled();
    if (ImGui::Button(tr("Join Direct"), ImVec2(140, 0)) && ok && np && np->join_lobby) {
        // Zeroed, so apart from the id the record carries no lobby details; join() is told it is
        // direct and works out the seats itself.
        NetplayLobbyEntry entry{};
        char address[96];
        std::snprintf(address, sizeof address, "lan:%s:%s", m->direct_host, m->direct_port);
        // An equal length is refused as well, because the id also has to hold the terminating zero
        // that the copy below includes.
        if (std::strlen(address) >= sizeof entry.id) {
            join_failed(m, -1, true);  // the address does not fit the lobby record
        } else {
            std::memcpy(entry.id, address, std::strlen(address) + 1);
            if (join(m, entry, true)) m->join_direct_open = 0;
        }
    }
    if (!ok) ImGui::EndDisabled();
    modal_end();
}

// Lists the ignored and blocked players as the moderation store has them this frame; no copy is
// kept between frames, so changes made elsewhere show up by themselves.
void moderation_modal(LauncherModel* m, const LauncherTheme* t) {
    if (m->moderation_open) ImGui::SetNextWindowSize(ImVec2(520, 0), ImGuiCond_Appearing);
    if (!modal_begin("Ignored & Blocked", m->moderation_open)) return;
    const int n = recomp_moderation_count();
    if (n == 0) {
        ImGui::TextUnformatted("Nobody is ignored or blocked.");
        ImGui::TextColored(theme_color(t->text_dim), "Right-click a player's name to add one.");
    } else {
        ImGui::TextColored(theme_color(t->text_dim), "%s",
                           "Names are only labels -- the list follows the account, so renaming does not escape it.");
        if (ImGui::BeginTable("##mod_list", 3)) {
            ImGui::TableSetupColumn("Player", ImGuiTableColumnFlags_WidthStretch);
            ImGui::TableSetupColumn("State", ImGuiTableColumnFlags_WidthFixed, 90);
            ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthFixed, 90);
            for (int i = 0; i < n; ++i) {
                char id[64], label[96], shown[96];
                int32_t level = 0;
                // An entry that cannot be read is passed over without starting a table row.
                if (!recomp_moderation_get(i, id, sizeof id, label, sizeof label, &level)) continue;
                ImGui::TableNextRow();
                ImGui::TableNextColumn();
                // The placeholder and the converted name are for display only; Remove passes the
                // stored label on unchanged.
                emoji_display_peer(label[0] ? label : "(unknown)", shown, sizeof shown);
                ImGui::TextUnformatted(shown);
                ImGui::TableNextColumn();
                // Level 2 and above reads as blocked, anything lower as ignored.
                if (level >= 2) {
                    ImGui::TextColored(theme_color(t->warn), "Blocked");
                } else {
                    ImGui::TextColored(theme_color(t->text_dim), "Ignored");
                }
                ImGui::TableNextColumn();
                // The Remove buttons share one caption, so the row index is pushed to give each
                // its own ImGui id.
                ImGui::PushID(i);
                const bool remove = ImGui::Button(tr("Remove"), ImVec2(84, 0));
                ImGui::PopID();
                if (remove) {
                    recomp_moderation_set(id, label, 0);
                    // Removing an entry can shift the list, which makes i and n stale, so the loop
                    // stops here. The id is already popped and EndTable still runs; the next frame
                    // draws the list anew.
                    break;
                }
            }
            ImGui::EndTable();
        }
    }
    if (ImGui::Button(tr("Close"), ImVec2(120, 0))) m->moderation_open = 0;
    modal_end();
}
