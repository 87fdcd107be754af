/*
 * Carries data between the launcher model and the netplay transport's callback table: transport
 * state becomes model fields and status texts, and user choices become transport calls. Most steps
 * fetch the table through np_transport and give up early when it is null, while
 * np_ingest_last_error is handed the table directly. Two file-level variables remember which
 * blocked list the current connection has received. The settings functions copy model fields
 * through an NpNetworkSettings record and leave the file format to the functions that take a path.
 */
#include "launcher/netplay/np_connection.h"

#include <imgui.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/gui/theme.h"
#include "launcher/model/model.h"
#include "launcher/netplay/lobby_errors.h"
#include "launcher/netplay/moderation.h"
#include "launcher/netplay/netplay_records.h"
#include "launcher/netplay/network_settings.h"
#include "platform/regular_file.h"

namespace {

template <size_t N>
void set_text(char (&field)[N], const char* text) {
    // The "%s" format copies percent signs literally, and snprintf cuts an overlong text while
    // still terminating it.
    std::snprintf(field, N, "%s", text ? text : "");
}

// Set once a list has been pushed, and cleared when np_push_blocks finds the transport
// disconnected or np_reset_pushed_blocks runs.
bool s_was_connected = false;
std::string s_last;  // the blocked list pushed in this connection

bool connected(const RecompLauncherCNetplayCallbacks* np) {
    return np->is_connected && np->is_connected(np->user_data);
}

// Appends an address unless it is empty, already listed or the eight rows are full. The first
// occurrence wins, so a duplicate arriving with another label leaves the existing row as it was.
void add_address(LauncherModel* m, const char* address, const char* label) {
    if (!address || !*address || m->local_address_count >= 8) return;
    char cut[64];
    // Cut to 63 characters before the comparison, so duplicates are judged on the text as it is
    // stored.
    std::snprintf(cut, sizeof cut, "%.63s", address);
    for (int i = 0; i < m->local_address_count; ++i)
        if (std::strcmp(m->local_addresses[i].address, cut) == 0) return;
    NetplayLocalAddress& row = m->local_addresses[m->local_address_count++];
    set_text(row.address, cut);
    std::snprintf(row.label, sizeof row.label, "%.63s", label ? label : "");
}

// The model's fields that the network settings file holds.
NpNetworkSettings settings_record(const LauncherModel* m) {
    NpNetworkSettings rec{};
    set_text(rec.lobby_server_url, m->lobby_server_url);
    set_text(rec.host_address, m->host_address);
    set_text(rec.preferred_address, m->preferred_address);
    set_text(rec.host_port, m->host_port);
    return rec;
}

}  // namespace

const RecompLauncherCNetplayCallbacks* np_transport(const LauncherModel* m) {
    return m && m->netplay_on && m->netplay ? m->netplay : nullptr;
}

// The pointer belongs to the transport or to the model, not to the caller. An account name that is
// null or empty falls through to the typed name.
const char* np_effective_name(const LauncherModel* m) {
    if (!m) return "";
    if (const RecompLauncherCNetplayCallbacks* np = np_transport(m)) {
        if (np->auth_state && np->account_name && np->auth_state(np->user_data) == 2) {
            const char* name = np->account_name(np->user_data);
            if (name && *name) return name;
        }
    }
    return m->settings.player_name;
}

// Rebuilds the model's address list from scratch, then selects the row the user had before. The
// transport's single default address is asked for only when its enumeration produced no usable
// row.
void np_refresh_host_ip(LauncherModel* m) {
    const RecompLauncherCNetplayCallbacks* np = np_transport(m);
    if (!np) return;
    m->local_address_count = 0;
    if (np->local_address_at) {
        for (int i = 0; i < 8; ++i) {
            NetplayLocalAddress row{};
            if (!np->local_address_at(np->user_data, i, &row)) break;
            // The callback filled these arrays, so they are terminated here before being read as
            // strings.
            row.address[63] = row.label[63] = '\0';
            add_address(m, row.address, row.label);
        }
    }
    if (m->local_address_count == 0 && np->default_local_address) {
        char buf[64] = {};
        if (np->default_local_address(np->user_data, buf, sizeof buf)) {
            buf[63] = '\0';
            add_address(m, buf, "Local network");
        }
    }
    if (m->local_address_count == 0) {
        // Leaves preferred_address untouched, so the earlier choice can be matched again once
        // addresses are back.
        set_text(m->host_address, "Unavailable");
        return;
    }
    std::string wanted = m->preferred_address[0] ? m->preferred_address : m->host_address;
    int pick = 0;
    for (int i = 0; i < m->local_address_count; ++i) {
        if (wanted == m->local_addresses[i].address) {
            pick = i;
            break;
        }
    }
    set_text(m->host_address, m->local_addresses[pick].address);
    set_text(m->preferred_address, m->local_addresses[pick].address);
}

void np_connect_and_list(LauncherModel* m) {
    const RecompLauncherCNetplayCallbacks* np = np_transport(m);
    if (!np) return;
    // The name is set before connect is called, and an empty name is not sent.
    if (np->set_player_name && m->settings.player_name[0]) np->set_player_name(np->user_data, m->settings.player_name);
    // Sampled before connect is called, so the status text below also appears when this very call
    // started the connection.
    bool is_connected = connected(np);
    bool connecting = np->is_connecting && np->is_connecting(np->user_data);
    if (!is_connected && !connecting && np->connect) np->connect(np->user_data);
    if (np->request_lobby_list) np->request_lobby_list(np->user_data);
    m->np_browser_listing = 1;
    if (!is_connected) set_text(m->netplay_status, "Connecting to lobby server\xE2\x80\xA6");
}

// Takes one pending error code from the transport and routes its text to the place np_error_effect
// chooses: the name modal, the host modal or the status line.
void np_ingest_last_error(LauncherModel* m, const RecompLauncherCNetplayCallbacks* np) {
    if (!m || !np || !np->last_error) return;
    const char* code = np->last_error(np->user_data);
    if (!code || !*code) return;
    const char* cooldown = np->cooldown_label ? np->cooldown_label(np->user_data) : nullptr;
    NpErrorEffect effect = np_error_effect(code, cooldown);
    switch (effect.target) {
        case NpErrorTarget::name_error:
            set_text(m->name_error, effect.text.c_str());
            // Emptying the name keeps np_connect_and_list from sending the refused one again.
            m->settings.player_name[0] = '\0';
            m->name_modal_open = true;
            m->name_prompted = true;
            break;
        case NpErrorTarget::lobby_name_error:
            set_text(m->lobby_name_error, effect.text.c_str());
            m->host_modal_open = true;
            break;
        case NpErrorTarget::status: set_text(m->netplay_status, effect.text.c_str()); break;
    }
    // Done last, after the code has been used; without it a later call could apply the same error
    // again.
    if (np->clear_last_error) np->clear_last_error(np->user_data);
}

// Zero means joined and clears the status line. Without a transport or a join callback the result
// is -1 and the status stays as it was; a refusal shows the cooldown text if there is one, else a
// general message.
int np_automatch_queue(LauncherModel* m, const char* queue_id) {
    const RecompLauncherCNetplayCallbacks* np = np_transport(m);
    if (!np || !np->join_automatch) return -1;
    int rc = np->join_automatch(np->user_data, queue_id ? queue_id : "");
    if (rc == 0) {
        m->netplay_status[0] = '\0';
        return 0;
    }
    const char* why = np->cooldown_label ? np->cooldown_label(np->user_data) : nullptr;
    set_text(m->netplay_status, why && *why ? why : "Could not join the automatch queue.");
    return rc;
}

// Can be called repeatedly, since the list is sent only when the connection is new or the text has
// changed. A dropped connection is noticed only if a call happens while it is down; otherwise
// np_reset_pushed_blocks must run before the next connection, or an unchanged list is not sent
// again.
void np_push_blocks(LauncherModel* m) {
    const RecompLauncherCNetplayCallbacks* np = np_transport(m);
    if (!np || !np->set_blocked_players) return;
    // Sized from the list's own length, so a long list is never pushed cut.
    std::vector<char> list(static_cast<size_t>(recomp_moderation_blocked_list(nullptr, 0)) + 1, '\0');
    recomp_moderation_blocked_list(list.data(), list.size());
    if (!connected(np)) {
        s_was_connected = false;
        return;
    }
    // Both conditions are needed: comparing the text alone would skip a new connection whose list
    // equals the last one sent.
    if (s_was_connected && s_last == list.data()) return;
    s_was_connected = true;
    s_last = list.data();
    np->set_blocked_players(np->user_data, s_last.c_str());
}

void np_reset_pushed_blocks() {
    s_was_connected = false;
    s_last.clear();
}

void np_open_name_modal(LauncherModel* m) {
    if (!m) return;
    set_text(m->name_edit, np_effective_name(m));
    m->name_error[0] = '\0';
    m->name_modal_open = true;
}

void np_copyable_readonly_input(const char* label, const char* text, size_t capacity, const LauncherTheme* theme) {
    // InputText needs a writable buffer even when read-only. At least one byte is allocated, so a
    // capacity of 0 still leaves room for the terminator.
    std::vector<char> buf(capacity > 0 ? capacity : 1, '\0');
    std::snprintf(buf.data(), buf.size(), "%s", text ? text : "");
    int pushed = 0;
    if (theme) {
        // Darkens the frame but keeps its alpha. The same colour serves the hovered and active
        // states, so the field does not react to the mouse.
        ImVec4 frame = theme_color(theme->control);
        frame.x *= 0.65f;
        frame.y *= 0.65f;
        frame.z *= 0.65f;
        ImGui::PushStyleColor(ImGuiCol_Text, theme_color(theme->text_dim));
        ImGui::PushStyleColor(ImGuiCol_FrameBg, frame);
        ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, frame);
        ImGui::PushStyleColor(ImGuiCol_FrameBgActive, frame);
        // Must equal the number of colours pushed above; without a theme it stays 0 and the pop
        // removes nothing.
        pushed = 4;
    }
    ImGui::InputText(label, buf.data(), buf.size(), ImGuiInputTextFlags_ReadOnly);
    ImGui::PopStyleColor(pushed);
}

void np_save_network_settings(LauncherModel* m) {
    if (!m) return;
    np_write_network_settings(kNpNetworkSettingsPath, settings_record(m));
}

bool np_load_network_settings(LauncherModel* m) {
    if (!m) return false;
    // The path-taking loader returns nothing, so this probe is what tells the caller whether there
    // was a file to read.
    FILE* probe = pelmarine::platform::open_regular_file(kNpNetworkSettingsPath);
    if (!probe) return false;
    std::fclose(probe);
    // Starts from the model's current values, so keys that the file lacks or leaves empty survive
    // the copy back.
    NpNetworkSettings rec = settings_record(m);
    np_load_network_settings(kNpNetworkSettingsPath, &rec);
    set_text(m->lobby_server_url, rec.lobby_server_url);
    set_text(m->host_address, rec.host_address);
    set_text(m->preferred_address, rec.preferred_address);
    set_text(m->host_port, rec.host_port);
    return true;
}
