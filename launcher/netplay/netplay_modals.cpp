/*
 * Draws the netplay dialogs with Dear ImGui and turns their buttons into calls on the transport's
 * callback table. The state lives in LauncherModel: an open flag tells a draw function to show its
 * popup, and a handler clears that flag when its action succeeds or is cancelled. Failures leave
 * the dialog up and put a message in a model field or, for hosting, in the shared
 * host_create_status buffer. Callback slots may be null, so they are tested before use. Hosting
 * runs from the modal through np_host_create to create_lobby, which settles the port before asking
 * the transport for a lobby. The "Match found" popup differs: it follows the transport's automatch
 * state instead of a flag set by the user.
 */
#include "launcher/netplay/netplay_modals.h"

#include <imgui.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/automation/automation.h"
#include "launcher/model/model.h"
#include "launcher/model/model_ops.h"
#include "launcher/netplay/chat_panel.h"
#include "launcher/netplay/np_connection.h"
#include "launcher/netplay/np_draw.h"
#include "launcher/netplay/udp_ports.h"

// The report modal stores the chosen reason as an index into this table, so its range check (0 to
// 6) and its loop (7 rows) must change with the number of entries. Entry 0 is also the fallback
// for an index out of range.
const NetplayReportReason kReasons[7] = {
    {"harassment", "Harassment"},
    {"hate_speech", "Hate speech"},
    {"threats", "Threats"},
    {"sexual_content", "Sexual content"},
    {"spam", "Spam"},
    {"cheating_claim", "Cheating claim"},
    {"other", "Something else"},
};

namespace {

// Shared by np_host_create, create_lobby and the Host Lobby modal. Failed attempts write it, a
// created lobby empties it, and so does each frame on which the modal is not shown, so an old
// error does not reappear on reopening.
char host_create_status[160] = "";

const char* tr(const char* text) { return launcher_i18n_text(text); }

void label(const LauncherTheme* theme, const char* text) { np_text(theme->text_dim, text); }

// Opens a centred popup on the first frame its flag is set; false while it is not shown.
bool begin_modal(const char* name, bool want, float width = 0) {
    // The IsPopupOpen test keeps this to one OpenPopup call per opening. Position and size apply
    // to the next window begun, so they have to be set before BeginPopupModal.
    if (want && !ImGui::IsPopupOpen(name)) {
        ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
        if (width > 0) ImGui::SetNextWindowSize(ImVec2(width, 0), ImGuiCond_Appearing);
        ImGui::OpenPopup(name);
    }
    // When this returns true the caller must reach EndPopup on every path; when false it must not
    // call it.
    return ImGui::BeginPopupModal(name, nullptr, ImGuiWindowFlags_AlwaysAutoResize);
}

// Bounds the product's seat count to 2..8: a max_players of 0 gives 2, and 12 gives 8.
int product_seats(const LauncherModel* m) { return std::clamp(m->max_players, 2, 8); }

// The address field can also hold one of two status texts in place of an address. They are
// compared exactly, so the wording here must match whatever writes them.
bool host_address_usable(const char* a) {
    return a[0] && std::strcmp(a, "Unavailable") != 0 && std::strcmp(a, "Detecting...") != 0;
}

// The detail text recorded for the disc wins; the caller's text is used only when that detail is
// empty.
const char* disc_hint(const LauncherModel* m, const char* fallback) {
    return m->disc_info.detail[0] ? m->disc_info.detail : fallback;
}

// With fewer than two known addresses there is nothing to choose, so the address is shown
// read-only. Otherwise a combo lists them, and a pick is saved at once.
void address_field(LauncherModel* m) {
    ImGui::SetNextItemWidth(-1);
    if (m->local_address_count < 2) {
        np_copyable_readonly_input("##host_ip", m->host_address, sizeof m->host_address, nullptr);
        return;
    }
    auto row_text = [](const NetplayLocalAddress& a) {
        return a.label[0] ? std::string(a.label) + " (" + a.address + ")" : std::string(a.address);
    };
    // Starts from the raw host address, so an address that matches no list entry is still shown as
    // it is.
    std::string preview = m->host_address;
    for (int i = 0; i < m->local_address_count; ++i)
        if (std::strcmp(m->local_addresses[i].address, m->host_address) == 0) preview = row_text(m->local_addresses[i]);
    if (!ImGui::BeginCombo("##host_ip", preview.c_str())) return;
    for (int i = 0; i < m->local_address_count; ++i) {
        // ImGui derives a row's identity from its text; the index keeps two rows with equal text
        // apart.
        ImGui::PushID(i);
        const NetplayLocalAddress& a = m->local_addresses[i];
        if (ImGui::Selectable(row_text(a).c_str(), std::strcmp(a.address, m->host_address) == 0)) {
            // host_address is what create_lobby advertises, and preferred_address takes the same
            // value before the settings are saved.
            np_set_text(m->host_address, a.address);
            np_set_text(m->preferred_address, a.address);
            np_save_network_settings(m);
        }
        ImGui::PopID();
    }
    ImGui::EndCombo();
}

// ImGui drops the typed character when a filter callback returns 1. This works on single
// characters only; length and range are left to np_port_text_valid.
int digits_only(ImGuiInputTextCallbackData* data) { return data->EventChar >= '0' && data->EventChar <= '9' ? 0 : 1; }

// The port checks and the call of create_lobby; true when the lobby was created.
bool create_lobby(LauncherModel* m, const RecompLauncherCNetplayCallbacks* np) {
    if (!m->host_lan_only) np_connect_and_list(m);
    char endpoint[96];
    // The precisions bound the result to 63 + 1 + 15 characters plus the terminator, 80 bytes, so
    // it fits the 96-byte buffer uncut. Empty fields fall back to the loopback address and port
    // 7777.
    std::snprintf(endpoint, sizeof endpoint, "%.63s:%.15s", m->host_address[0] ? m->host_address : "127.0.0.1",
                  m->host_port[0] ? m->host_port : "7777");
    const char* port_text = m->host_port[0] ? m->host_port : "7777";
    // Both messages are built up front because they serve twice: for the local port checks and for
    // the -4 result of the transport's create_lobby.
    char lan_busy[160], none_free[160];
    std::snprintf(lan_busy, sizeof lan_busy, "Port %s is already in use. Choose a different port for this LAN lobby.",
                  port_text);
    std::snprintf(none_free, sizeof none_free, "No free UDP port near %s. Try again.", port_text);
    int port = launcher_endpoint_port(endpoint);
    if (m->host_lan_only) {
        // A LAN lobby keeps exactly the port the user typed, so a busy port is an error here and
        // not a reason to pick another.
        if (!launcher_udp_port_available(static_cast<unsigned>(port))) {
            np_set_text(host_create_status, lan_busy);
            return false;
        }
    } else {
        // An online lobby may move to another port. If 7777 is taken and the search returns 7778,
        // the endpoint is rewritten to end in 7778; if it returns 7777 itself, the rewrite is
        // skipped. A negative result or a failed rewrite stops the creation.
        int free_port = launcher_udp_find_free_port(static_cast<unsigned>(port), 32);
        if (free_port < 0 || (free_port != port && launcher_endpoint_set_port(endpoint, sizeof endpoint,
                                                                              static_cast<unsigned>(free_port)) != 0)) {
            np_set_text(host_create_status, none_free);
            return false;
        }
    }
    // A request of 6 on a product with 4 seats gives 4, and a request of 1 or less gives 2. The
    // result is written back so that the model agrees with what the transport is told.
    int capacity = m->host_max_players > 1 ? std::min(m->host_max_players, product_seats(m)) : 2;
    m->host_max_players = capacity;
    void* u = np->user_data;
    // The rollback, prediction and delay settings are handed over before the lobby is created.
    // Each slot is optional and is skipped when null.
    if (np->set_rollback_enabled) np->set_rollback_enabled(u, m->rollback ? 1 : 0);
    if (np->set_input_prediction) np->set_input_prediction(u, m->input_prediction);
    if (np->set_input_delay) np->set_input_delay(u, m->input_delay);
    int rc = np->create_lobby(u, m->lobby_name[0] ? m->lobby_name : "Netplay Lobby", endpoint, m->host_password,
                              &m->settings, m->host_lan_only ? 1 : 0, capacity);
    // -4 is reported as a port problem, with the wording that fits the lobby's scope; other
    // non-zero codes get the general message.
    if (rc == -4) {
        np_set_text(host_create_status, m->host_lan_only ? lan_busy : none_free);
        return false;
    }
    if (rc != 0) {
        np_set_text(host_create_status, "Could not create lobby.");
        return false;
    }
    // Reads the port back from the endpoint, since the search above may have changed it. The last
    // colon is used because the port is the final part. Nothing is stored on the failure paths, so
    // the user's typed port survives a failed attempt.
    const char* colon = std::strrchr(endpoint, ':');
    np_set_text(m->host_port, colon ? colon + 1 : "");
    np_set_text(m->lan_host_address, endpoint);
    np_set_text(m->preferred_address, m->host_address);
    np_save_network_settings(m);
    m->lobby_seat_count = capacity;
    host_create_status[0] = '\0';
    // A lobby requested as online still counts as LAN when the transport is not connected or
    // cannot tell.
    m->lan_lobby = m->host_lan_only || !np->is_connected || !np->is_connected(u);
    return true;
}

// Runs before the Max Players combo is drawn. When the transport offers lobby types, it overwrites
// host_max_players every frame with 4 for the two-console type or 2 for the standard one, so that
// combo is shown disabled. When types are not offered, it draws nothing and leaves the count
// alone.
void host_lobby_type(LauncherModel* m, const LauncherTheme* theme, const RecompLauncherCNetplayCallbacks* np,
                     bool* type_offered, bool* link) {
    *type_offered = np && np->link_lobby && np->link_lobby(np->user_data);
    *link = false;
    if (!*type_offered) return;
    *link = np->lobby_type && np->lobby_type(np->user_data) == 1;
    label(theme, "Lobby Type");
    ImGui::SetNextItemWidth(220);
    const char* kinds[2] = {"Standard \xE2\x80\x94 1 console, 2 players",
                            "VAD-Iver \xE2\x80\x94 2 consoles, 4 players"};
    // The selection lives in the transport, not in the model. link was read before the combo, so a
    // new choice shows from the next frame.
    if (ImGui::BeginCombo("##host_lobby_kind", kinds[*link ? 1 : 0])) {
        for (int i = 0; i < 2; ++i)
            if (ImGui::Selectable(kinds[i], (*link ? 1 : 0) == i) && np->set_lobby_type)
                np->set_lobby_type(np->user_data, i);
        ImGui::EndCombo();
    }
    if (*link) {
        ImGui::SameLine();
        label(theme, "P1/P2 on console A, P3/P4 on console B");
    }
    m->host_max_players = *link ? 4 : 2;
    ImGui::Spacing();
}

}  // namespace

// The limit of five characters also keeps the value well inside a long. "65535" and "00080" pass;
// "0", "65536" and "000080" do not.
bool np_port_text_valid(const char* text) {
    if (!text || !*text || std::strlen(text) > 5) return false;
    // Needed because strtol alone would accept leading spaces or a sign and would stop quietly at
    // trailing text, so "80x" would read as 80.
    for (const char* p = text; *p; ++p)
        if (*p < '0' || *p > '9') return false;
    long v = std::strtol(text, nullptr, 10);
    return v >= 1 && v <= 65535;
}

// Looks the selected index up in the transport again at the moment of joining, then either joins
// directly or, for a locked lobby, hands over to the password step. Errors go to netplay_status,
// and the model's lobby fields change only after a successful join.
void np_join_selected(LauncherModel* m) {
    const RecompLauncherCNetplayCallbacks* np = np_transport(m);
    if (!np) return;
    if (m->selected_lobby < 0) {
        np_set_text(m->netplay_status, "Select a lobby from the server list.");
        return;
    }
    NetplayLobbyEntry entry{};
    if (!np->lobby_at || !np->lobby_at(np->user_data, m->selected_lobby, &entry)) {
        np_set_text(m->netplay_status, "Selected lobby is no longer available.");
        return;
    }
    // Ends both strings at the last byte of their arrays, whatever the transport wrote, before
    // they are read as text.
    entry.id[39] = entry.name[159] = '\0';
    if (entry.locked) {
        // No join happens here for a locked lobby. The old password is cleared and the flag is
        // raised, so the player starts from an empty field.
        m->join_password[0] = '\0';
        m->join_lobby_open = true;
        return;
    }
    if (!np->join_lobby) return;
    char bind[64];
    // The guest needs a local UDP endpoint of its own, which is passed to join_lobby along with an
    // empty password.
    if (launcher_udp_prepare_guest_bind(bind, sizeof bind) != 0) {
        np_set_text(m->netplay_status, "No free UDP port near 7778. Try again.");
        return;
    }
    int rc = np->join_lobby(np->user_data, &entry, "", bind);
    if (rc == -3) {
        np_set_text(m->netplay_status,
                    "No LAN/Direct IP lobby at that address. If the host is online, join from the server list.");
        return;
    }
    if (rc != 0) {
        np_set_text(m->netplay_status, "Could not join lobby.");
        return;
    }
    // The id of a LAN or direct lobby is "lan:" followed by address and port; skipping those four
    // characters leaves the host's endpoint. For other lobbies the stored endpoint is emptied so
    // that none remains from an earlier LAN session.
    if (std::strncmp(entry.id, "lan:", 4) == 0) {
        m->lan_lobby = true;
        np_set_text(m->lan_host_address, entry.id + 4);
    } else {
        m->lan_lobby = false;
        m->lan_host_address[0] = '\0';
    }
    // An entry that reports 0 or 1 seats is treated as not knowing, and the product's own bounded
    // count is used.
    m->lobby_seat_count = entry.max_players > 1 ? entry.max_players : product_seats(m);
}

// The name is checked first, then the disc, then the port inside create_lobby. A refused name is
// reported in lobby_name_error, next to the name field, while the later checks use
// host_create_status. An empty name skips the check because create_lobby substitutes a default.
// This clears only the open flag; closing the ImGui popup is left to the modal, which is inside
// it.
bool np_host_create(LauncherModel* m) {
    const RecompLauncherCNetplayCallbacks* np = np_transport(m);
    if (np && np->check_name && m->lobby_name[0] && np->check_name(np->user_data, m->lobby_name) != 0) {
        np_set_text(m->lobby_name_error, "That lobby name can't be used. Please rename the lobby.");
        return false;
    }
    if (!launcher_model_netplay_disc_ok(m)) {
        np_set_text(host_create_status, disc_hint(m, "Disc TOC not valid for netplay."));
        return false;
    }
    if (!np || !np->create_lobby || !create_lobby(m, np)) return false;
    m->host_modal_open = false;
    return true;
}

// Points at the shared buffer itself, so the text changes with later attempts; copy it to keep it.
// Empty means there is no error.
const char* np_host_create_status() { return host_create_status; }

void draw_netplay_host_modal(LauncherModel* m, const LauncherTheme* theme) {
    if (!m) return;
    if (!begin_modal("Host Lobby", m->host_modal_open, 520)) {
        host_create_status[0] = '\0';
        return;
    }
    const RecompLauncherCNetplayCallbacks* np = np_transport(m);
    label(theme, "Lobby name");
    ImGui::SetNextItemWidth(430);
    // Typing clears the name error, and on frames without an edit a remaining error is drawn below
    // the field.
    if (ImGui::InputText("##host_lobby_name", m->lobby_name, sizeof m->lobby_name)) m->lobby_name_error[0] = '\0';
    else if (m->lobby_name_error[0]) np_text_wrapped(theme->warn, m->lobby_name_error, 430);
    ImGui::Spacing();

    bool type_offered = false, link = false;
    host_lobby_type(m, theme, np, &type_offered, &link);

    label(theme, "Max Players");
    int cap = m->max_players < 2 ? 2 : std::min(m->max_players, 8);
    // Comes after host_lobby_type, so the 4 it sets is still limited by the product's cap. The
    // combo below then always has a value it can list.
    m->host_max_players = std::clamp(m->host_max_players, 2, cap);
    bool fixed = m->max_players <= 2 || type_offered;
    ImGui::BeginDisabled(fixed);
    ImGui::SetNextItemWidth(140);
    char preview[8];
    std::snprintf(preview, sizeof preview, "%d", m->host_max_players);
    if (ImGui::BeginCombo("##host_max_players", preview)) {
        for (int i = 2; i <= cap; ++i) {
            std::snprintf(preview, sizeof preview, "%d", i);
            if (ImGui::Selectable(preview, i == m->host_max_players)) m->host_max_players = i;
        }
        ImGui::EndCombo();
    }
    ImGui::EndDisabled();
    // Explains the disabled combo, most specific reason first: the two-console type, then a
    // product with lobby types set to standard, then a game with two players at most.
    if (fixed) {
        ImGui::SameLine();
        label(theme, link ? "(set by lobby type)" : type_offered ? "(one console seats 2)" : "(this game is 2-player)");
    }

    // Offered for online lobbies only, and only when the transport can both report and change the
    // setting. The box is read from the transport each frame, so the model holds no copy.
    if (!m->host_lan_only && np && np->spectators_allowed && np->set_spectators_allowed) {
        bool allowed = np->spectators_allowed(np->user_data) != 0;
        if (ImGui::Checkbox("Allow Spectators", &allowed)) np->set_spectators_allowed(np->user_data, allowed ? 1 : 0);
        ImGui::SameLine();
        label(theme, "up to 4, on top of the players");
    }

    if (ImGui::BeginTable("##host_lan_conn", 2)) {
        ImGui::TableSetupColumn("a", ImGuiTableColumnFlags_WidthFixed, 300);
        ImGui::TableSetupColumn("b", ImGuiTableColumnFlags_WidthFixed, 120);
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        label(theme, "Advertised IP Address");
        ImGui::TableSetColumnIndex(1);
        label(theme, "Port");
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        address_field(m);
        ImGui::TableSetColumnIndex(1);
        ImGui::SetNextItemWidth(-1);
        ImGui::InputText("##host_port", m->host_port, sizeof m->host_port, ImGuiInputTextFlags_CallbackCharFilter,
                         digits_only);
        // Refers to the item drawn just before it, so nothing may come between them. It fires once
        // when an edit ends, which avoids a save for each keystroke. The text saved may be empty
        // or out of range; the Create Lobby button checks that separately.
        if (ImGui::IsItemDeactivatedAfterEdit()) np_save_network_settings(m);
        ImGui::EndTable();
    }

    label(theme, "Password (optional)");
    ImGui::SetNextItemWidth(430);
    ImGui::InputText("##host_password", m->host_password, sizeof m->host_password, ImGuiInputTextFlags_Password);
    ImGui::Spacing();

    // Cancelling does not return early: the rest of the dialog is still drawn this frame, so the
    // single EndPopup at the end is reached.
    if (ImGui::Button(tr("Cancel"), ImVec2(120, 0))) {
        m->host_modal_open = false;
        host_create_status[0] = '\0';
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    bool disc_ok = launcher_model_netplay_disc_ok(m);
    bool ready = np_port_text_valid(m->host_port) && host_address_usable(m->host_address) && disc_ok;
    ImGui::BeginDisabled(!ready);
    bool create = ImGui::Button(tr("Create Lobby"), ImVec2(150, 0));
    ImGui::EndDisabled();
    // Tests the Create Lobby button, the last item drawn. A disabled item reports no hover without
    // this flag, and the tooltip is wanted exactly while a bad disc keeps the button disabled.
    if (!disc_ok && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", disc_hint(m, "Mount the supported .cue dump for netplay."));
    // The popup closes only on success. After a failure, the next line shows the new message in
    // the same frame.
    if (create && np_host_create(m)) ImGui::CloseCurrentPopup();
    if (host_create_status[0]) np_text(theme->warn, host_create_status);
    ImGui::EndPopup();
}

namespace {

// The account part of the Player Name modal.
void account_section(LauncherModel* m, const LauncherTheme* theme, const RecompLauncherCNetplayCallbacks* np,
                     const char** field_label) {
    *field_label = "Player name";
    // The field label is set before this test, so the caller has a valid one even when sign-in is
    // not offered and this section stays empty.
    if (!np || !np->auth_state || !np->sign_in_offered || !np->sign_in_offered(np->user_data)) return;
    void* u = np->user_data;
    int a = np->auth_state(u);
    // 2 shows the account with a sign-out button and 1 shows the wait for the browser. Other
    // values, including 0 and 3, offer the sign-in button.
    if (a == 2) {
        label(theme, "Signed in as");
        ImGui::SameLine(0, 6);
        const char* name = np->account_name ? np->account_name(u) : nullptr;
        np_peer_text(theme->ok, name && *name ? name : "Signed in", 128);
        const char* handle = np->account_handle ? np->account_handle(u) : nullptr;
        if (handle && *handle) {
            ImGui::SameLine(0, 6);
            np_text(theme->text_dim, "@" + netplay_peer_text(handle));
        }
        if (ImGui::Button(tr("Sign out"))) {
            if (np->sign_out) np->sign_out(u);
            m->name_error[0] = '\0';
        }
        *field_label = "Display name (other players see this)";
    } else if (a == 1) {
        np_text(theme->highlight, "Waiting for Discord\xE2\x80\xA6");
        np_text_wrapped(theme->text_dim,
                        "Finish signing in on the page that opened in your browser, then come back here.", 360);
    } else {
        np_text_wrapped(
            theme->text_dim,
            "Sign in with Discord so your name is yours across sessions. Optional \xE2\x80\x94 you can play as "
            "a guest.",
            360);
        if (ImGui::Button(tr("Sign in with Discord"), ImVec2(200, 0)) && np->start_sign_in) {
            // A failed start is written to name_error, which the modal shows below the name field
            // until the next edit.
            if (np->start_sign_in(u) != 0) {
                const char* why = np->auth_error_text ? np->auth_error_text(u) : nullptr;
                np_set_text(m->name_error, why && *why ? why : "Could not start the sign-in.");
            } else {
                m->name_error[0] = '\0';
            }
        }
        const char* why = np->auth_error_text ? np->auth_error_text(u) : nullptr;
        // The transport's own error text is shown only in state 3, so the unknown state 0 does not
        // display one.
        if (a == 3 && why && *why) np_text_wrapped(theme->warn, netplay_peer_text(why).c_str(), 360);
    }
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
}

}  // namespace

// A name refused by check_name stops both paths. A signed-in player's name goes to the account
// through set_display_name and the saved player_name is left untouched; a guest's name is stored
// in the settings and then passed to the transport.
bool np_player_name_save(LauncherModel* m) {
    const RecompLauncherCNetplayCallbacks* np = np_transport(m);
    bool signed_in = np && np->auth_state && np->sign_in_offered && np->sign_in_offered(np->user_data) &&
                     np->auth_state(np->user_data) == 2;
    const char* reject = "That name can't be used. Please pick another one.";
    if (np && np->check_name && np->check_name(np->user_data, m->name_edit) != 0) {
        np_set_text(m->name_error, reject);
        return false;
    }
    if (signed_in) {
        if (np->set_display_name && np->set_display_name(np->user_data, m->name_edit) != 0) {
            np_set_text(m->name_error, reject);
            return false;
        }
        if (np->set_player_name) np->set_player_name(np->user_data, m->name_edit);
    } else {
        // Must be built before player_name is overwritten, as it tells an automatic lobby name
        // from a typed one. With the old name "Red", a lobby called "Red's Lobby" or left empty
        // follows the rename, while "Friday Game" is kept.
        std::string old_default = std::string(m->settings.player_name) + "'s Lobby";
        bool typed_lobby_name = m->lobby_name[0] && old_default != m->lobby_name;
        np_set_text(m->settings.player_name, m->name_edit);
        if (!typed_lobby_name) std::snprintf(m->lobby_name, sizeof m->lobby_name, "%s's Lobby", np_effective_name(m));
        if (np && np->set_player_name) np->set_player_name(np->user_data, m->settings.player_name);
    }
    m->name_modal_open = false;
    m->name_error[0] = '\0';
    return true;
}

void draw_netplay_player_modal(LauncherModel* m, const LauncherTheme* theme) {
    if (!m || !begin_modal("Player Name", m->name_modal_open)) return;
    const RecompLauncherCNetplayCallbacks* np = np_transport(m);
    const char* field_label = nullptr;
    account_section(m, theme, np, &field_label);
    label(theme, field_label);
    ImGui::SetNextItemWidth(320);
    // With EnterReturnsTrue the field returns true only when Enter is pressed, so typing has to be
    // detected through IsItemEdited below.
    bool entered =
        ImGui::InputText("##player_name", m->name_edit, sizeof m->name_edit, ImGuiInputTextFlags_EnterReturnsTrue);
    if (ImGui::IsItemEdited()) m->name_error[0] = '\0';
    else if (m->name_error[0]) np_text_wrapped(theme->warn, m->name_error, 320);
    ImGui::Spacing();
    if (ImGui::Button(tr("Cancel"), ImVec2(120, 0))) {
        // Discards the edit by restoring the effective name. If that is empty the player still has
        // no name, so name_prompted is reset and the view goes back to 0 instead of staying in
        // netplay.
        np_set_text(m->name_edit, np_effective_name(m));
        m->name_error[0] = '\0';
        if (m->name_edit[0]) {
            m->name_modal_open = false;
        } else {
            m->name_modal_open = false;
            m->name_prompted = false;
            launcher_model_set_view(m, 0);
        }
        ImGui::CloseCurrentPopup();
        // This path returns early, so it has to end the popup itself.
        ImGui::EndPopup();
        return;
    }
    ImGui::SameLine();
    ImGui::BeginDisabled(!m->name_edit[0]);
    bool save = ImGui::Button(tr("Save"), ImVec2(120, 0));
    ImGui::EndDisabled();
    // Enter does not pass through the disabled Save button, so the empty name is tested again
    // here.
    if ((save || entered) && m->name_edit[0] && np_player_name_save(m)) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

// Handles two separate popups: the queue chooser, opened by a model flag, and the "Match found"
// offer, opened and closed by the transport's automatch_state. The second part runs whether or not
// the chooser is open.
void draw_netplay_automatch_modal(LauncherModel* m, const LauncherTheme* theme) {
    const RecompLauncherCNetplayCallbacks* np = np_transport(m);
    if (!np) return;
    void* u = np->user_data;
    if (begin_modal("Automatch", m->automatch_modal_open)) {
        np_text_wrapped(theme->text,
                        "Pick a queue. The server owns these settings for the whole match -- both players "
                        "agreed to them by queueing here, so neither side can change them once a pair is "
                        "found.");
        ImGui::Spacing();
        int n = np->automatch_queue_count ? np->automatch_queue_count(u) : 0;
        for (int i = 0; i < n && np->automatch_queue_at; ++i) {
            NetplayAutomatchQueue q{};
            // A queue that cannot be read is skipped and the remaining ones are still listed.
            if (!np->automatch_queue_at(u, i, &q)) continue;
            q.id[47] = q.label[63] = q.description[127] = q.release[51] = '\0';
            // Two queues may carry the same label, so the index keeps their buttons distinct.
            ImGui::PushID(i);
            if (ImGui::Button(q.label[0] ? q.label : q.id, ImVec2(280, 34))) {
                np_automatch_queue(m, q.id);
                m->automatch_modal_open = false;
                ImGui::CloseCurrentPopup();
            }
            if (q.description[0]) label(theme, q.description);
            if (q.release[0]) label(theme, (std::string("Release ") + q.release).c_str());
            ImGui::Spacing();
            ImGui::PopID();
        }
        if (n <= 0) np_text(theme->warn, "This server has no automatch queues.");
        if (ImGui::Button(tr("Cancel"), ImVec2(120, 0))) {
            m->automatch_modal_open = false;
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }

    int state = np->automatch_state ? np->automatch_state(u) : 0;
    // Only states 2 (offered) and 3 (accepted and waiting) show the offer. match_found_shown makes
    // OpenPopup run once per offer, and clearing it in other states lets the next offer open the
    // popup again.
    if (state != 2 && state != 3) {
        if (m->match_found_shown && ImGui::IsPopupOpen("Match found")) {
            // Closed below from inside the popup.
        }
        m->match_found_shown = false;
    } else if (!m->match_found_shown) {
        m->match_found_shown = true;
        ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
        ImGui::OpenPopup("Match found");
    }
    if (!ImGui::BeginPopupModal("Match found", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    // CloseCurrentPopup works only between the popup's begin and end, so an offer that has lapsed
    // or been settled is closed from in here.
    if (state != 2 && state != 3) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    NetplayOpponent op{};
    bool known = np->automatch_opponent && np->automatch_opponent(u, &op);
    // The record starts zeroed and its strings are ended here even if the call fails, so they can
    // be read either way.
    op.name[63] = op.handle[63] = op.country[3] = op.queue[63] = '\0';
    if (known) {
        np_draw_country_flag(theme, op.country);
        np_peer_text(theme->text, op.name[0] ? op.name : "Opponent", 64);
        if (op.handle[0]) {
            ImGui::SameLine();
            np_text(theme->text_dim, "@" + netplay_peer_text(op.handle));
        }
        ImGui::Spacing();
        if (op.queue[0]) label(theme, ("Queue: " + netplay_peer_text(op.queue)).c_str());
        char latency[64];
        if (op.latency_ms < 0) std::snprintf(latency, sizeof latency, "Estimated latency: unknown");
        else std::snprintf(latency, sizeof latency, "Estimated latency: ~%d ms", op.latency_ms);
        label(theme, latency);
    } else {
        ImGui::TextUnformatted("An opponent is ready.");
    }
    ImGui::Spacing();
    if (state == 3) {
        std::string who = known && op.name[0] ? netplay_peer_text(op.name) : "the other player";
        np_text(theme->highlight, "Waiting for " + who + " to accept...");
        ImGui::Spacing();
        label(theme, "If they decline you go back to the front of the queue, not the back.");
    } else {
        // Without opponent data seconds_left would be the zero from initialisation, so no
        // countdown is drawn. The colour changes to the warning at 5 seconds: 6 is normal, 5 is
        // not.
        if (known) {
            char left[48];
            std::snprintf(left, sizeof left, "Auto-declines in %ds", op.seconds_left);
            np_text(op.seconds_left > 5 ? theme->text : theme->warn, left);
            ImGui::Spacing();
        }
        // Neither answer closes the popup. It stays until a later frame reads a new
        // automatch_state, and on state 3 it switches to the waiting text.
        if (ImGui::Button(tr("Accept"), ImVec2(140, 34)) && np->answer_match) np->answer_match(u, 1);
        ImGui::SameLine();
        if (ImGui::Button(tr("Decline"), ImVec2(140, 34)) && np->answer_match) np->answer_match(u, 0);
        label(theme, "Declining or letting this lapse puts you on a short queue cooldown.");
    }
    ImGui::EndPopup();
}

void draw_netplay_report_modal(LauncherModel* m, const LauncherTheme* theme) {
    if (!m || !begin_modal("Report Message", m->report_modal_open, 520)) return;
    label(theme, "Reporting a message from");
    ImGui::SameLine(0, 5);
    np_peer_text(theme->text, m->report_target_name, 96);
    ImGui::Spacing();
    // Guards the table lookups below: an index of -1 or 7 becomes 0.
    if (m->report_reason < 0 || m->report_reason > 6) m->report_reason = 0;
    label(theme, "Reason");
    ImGui::SetNextItemWidth(260);
    if (ImGui::BeginCombo("##report_reason", kReasons[m->report_reason].label)) {
        for (int i = 0; i < 7; ++i)
            if (ImGui::Selectable(kReasons[i].label, i == m->report_reason)) m->report_reason = i;
        ImGui::EndCombo();
    }
    ImGui::Spacing();
    label(theme, "Anything to add (optional)");
    ImGui::SetNextItemWidth(460);
    ImGui::InputTextWithHint("##report_note", "What happened, in a sentence", m->report_note, sizeof m->report_note);
    ImGui::Spacing();
    np_text_wrapped(theme->text_dim,
                    "The server already has the message and records its own copy, along with a little of the "
                    "conversation around it. Nothing is sent from here except the reason and your note.",
                    460);
    if (m->report_error[0]) np_text(theme->warn, m->report_error);
    if (ImGui::Button(tr("Cancel"), ImVec2(120, 0))) {
        m->report_modal_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    const RecompLauncherCNetplayCallbacks* np = np_transport(m);
    // A report identifies its message by id alone, so without one there is nothing to send and the
    // button stays disabled.
    bool can_send = np && np->send_report && m->report_message_id[0];
    ImGui::BeginDisabled(!can_send);
    bool send = ImGui::Button(tr("Send Report"), ImVec2(150, 0));
    ImGui::EndDisabled();
    if (send && can_send) {
        // The slot takes a list of message ids; this dialog sends a list of one.
        const char* ids[1] = {m->report_message_id};
        // On failure the modal stays open with the reason and note intact for another try, and the
        // error appears from the next frame because its line is drawn above. On success the
        // confirmation goes to netplay_status, since this dialog is closing.
        if (np->send_report(np->user_data, ids, 1, kReasons[m->report_reason].id, m->report_note) != 0) {
            np_set_text(m->report_error, "Could not send the report. Are you still connected?");
        } else {
            m->report_modal_open = false;
            np_set_text(m->netplay_status, "Report sent to the moderation queue.");
            ImGui::CloseCurrentPopup();
        }
    }
    ImGui::EndPopup();
}
