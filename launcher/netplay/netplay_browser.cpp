// The lobby browser: the lobby table, the players online for this game and the server chat,
// polled from the transport every frame.

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/gui/views.h"
#include "launcher/gui/widgets.h"
#include "launcher/model/model.h"
#include "launcher/model/model_ops.h"
#include "launcher/netplay/chat_panel.h"
#include "launcher/netplay/moderation.h"
#include "launcher/netplay/netplay_browser.h"
#include "launcher/netplay/netplay_modals.h"
#include "launcher/netplay/netplay_records.h"
#include "launcher/netplay/np_connection.h"
#include "launcher/netplay/np_draw.h"
#include "launcher/netplay/view_common.h"

// Runs the browser from one function, draw_netplay, which first brings the connection up to date
// and then draws from what the transport reports. Settings, name prompt and the request for a
// listing come before the pump, and errors, a starting match and the connection status are handled
// after it, so the lists show this frame's state. Lobbies and players are fetched by index and not
// stored; the model keeps the selection, the status text and the chat input. Mode 1 shows the
// lobby table alone, while online mode adds players and chat where there is room and the callbacks
// exist. The flag here makes the settings load once per process.
bool network_settings_loaded = false;

namespace {

constexpr float kLobbyRowHeight = 32.0f;
constexpr float kOnlineRowHeight = 26.0f;
constexpr float kChatHeight = 230.0f;

bool starts_with(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

// Opens a child window that the caller must close with EndChild, whatever BeginChild returned. The
// colour is needed only while the child begins, so it is popped at once and does not reach
// children inside it. A width or height of 0 takes the space that is left.
void transparent_child(const char* id, float width, float height) {
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    ImGui::BeginChild(id, ImVec2(width, height), false);
    ImGui::PopStyleColor();
}

// Moves the cursor down so a line of text sits in the middle of a row of the given height.
void centre_in_row(float row_height) {
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (row_height - ImGui::GetTextLineHeight()) / 2);
}

// Touches the status text only when it starts with "Connecting", so an error or a join message put
// there by other code stays visible.
void connection_line(LauncherModel* m, const RecompLauncherCNetplayCallbacks* np) {
    void* u = np->user_data;
    if (np->is_connected && np->is_connected(u)) {
        if (np->is_connecting) np->is_connecting(u);
        if (starts_with(m->netplay_status, "Connecting")) m->netplay_status[0] = '\0';
        return;
    }
    const bool connecting = np->is_connecting && np->is_connecting(u);
    // The failure text needs three things: no connection, no attempt under way, and
    // np_browser_listing set. Before a listing is under way the waiting text is left alone.
    if (!connecting && m->np_browser_listing && starts_with(m->netplay_status, "Connecting"))
        np_set_text(m->netplay_status, "Could not reach lobby server.");
}

// The lobby's name with its markers, cut to 95 bytes on a character boundary.
std::string lobby_title(const NetplayLobbyEntry& e) {
    std::string text = e.name[0] ? e.name : "Unnamed lobby";
    if (e.kind == 1 && e.locked) text += "  [VAD-Iver] [locked]";
    else if (e.kind == 1) text += "  [VAD-Iver]";
    else if (e.locked) text += "  [locked]";
    // The limit covers the markers too, since they are added before the cut.
    text.resize(utf8_cut(text.c_str(), std::min<size_t>(text.size(), 95)));
    return text;
}

void join_pressed(LauncherModel* m, int index) {
    if (launcher_model_netplay_disc_ok(m)) {
        // np_join_selected takes only the model, so the row must be selected before the call. The
        // old status is cleared first so that a message set by the join is not wiped.
        m->selected_lobby = index;
        m->netplay_status[0] = '\0';
        np_join_selected(m);
        return;
    }
    // The disc check's own detail is preferred; the general text is used when it is empty.
    np_set_text(m->netplay_status,
                m->disc_info.detail[0] ? m->disc_info.detail : "Mount the supported .cue dump before joining.");
}

void lobby_row(LauncherModel* m, const LauncherTheme* t, int index, const NetplayLobbyEntry& e) {
    // The row's widgets have the same labels in every row, and the index keeps their ImGui ids
    // apart.
    ImGui::PushID(index);
    ImGui::TableNextRow(0, kLobbyRowHeight);
    const float pad = (kLobbyRowHeight - ImGui::GetTextLineHeight()) / 2;

    ImGui::TableSetColumnIndex(0);
    const ImVec2 cell = ImGui::GetCursorPos();
    // The selectable covers the whole row, so overlap must be allowed for the Join button in the
    // last column to get its clicks. AllowDoubleClick lets the second click be reported, which
    // joins the lobby that the first one selected.
    const ImGuiSelectableFlags flags = ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowDoubleClick |
                                       ImGuiSelectableFlags_AllowItemOverlap;
    if (ImGui::Selectable("##lobby_row", index == m->selected_lobby, flags, ImVec2(0, kLobbyRowHeight))) {
        m->selected_lobby = index;
        m->netplay_status[0] = '\0';
        if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) np_join_selected(m);
    }
    // The selectable has moved the cursor on, so it is put back to draw the flag and the title
    // over the row.
    ImGui::SetCursorPos(ImVec2(cell.x, cell.y + pad));
    np_draw_country_flag(t, e.country);
    np_peer_text(t->text, lobby_title(e).c_str(), 384);

    char line[48];
    ImGui::TableSetColumnIndex(1);
    centre_in_row(kLobbyRowHeight);
    std::snprintf(line, sizeof line, "%d/%d", e.players, e.max_players);
    np_text(t->text, line);

    ImGui::TableSetColumnIndex(2);
    centre_in_row(kLobbyRowHeight);
    // A lobby that allows spectators but has no places for them also shows "No".
    if (e.spectators_allowed && e.max_spectators > 0) {
        std::snprintf(line, sizeof line, "%d/%d", e.spectator_count, e.max_spectators);
        np_text(t->text, line);
    } else {
        np_text(t->text_dim, "No");
    }

    ImGui::TableSetColumnIndex(3);
    centre_in_row(kLobbyRowHeight);
    // A negative value means there is no measurement to show, so a dash stands in; 0 is printed as
    // "0 ms".
    if (e.latency_ms < 0) {
        np_text(t->text_dim, "\xE2\x80\x94");
    } else {
        std::snprintf(line, sizeof line, "%d ms", e.latency_ms);
        np_text(t->text, line);
    }

    ImGui::TableSetColumnIndex(4);
    const float cell_w = ImGui::GetContentRegionAvail().x;
    // Centres the 64 wide button: a cell 80 wide moves it 8 to the right, and a cell narrower than
    // the button moves it not at all. The 4 centres its height of 24 in the row of 32.
    ImGui::SetCursorPos(ImVec2(ImGui::GetCursorPosX() + std::max(0.0f, (cell_w - 64) / 2), ImGui::GetCursorPosY() + 4));
    const bool disc_ok = launcher_model_netplay_disc_ok(m);
    // The vertical padding is worked out from the line height so that the label sits in the middle
    // of the low button; a 16 high line gets 4 above and below.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                        ImVec2(ImGui::GetStyle().FramePadding.x, (24 - ImGui::GetTextLineHeight()) / 2));
    ImGui::BeginDisabled(!disc_ok);
    const bool pressed = ImGui::Button("Join", ImVec2(64, 24));
    ImGui::EndDisabled();
    ImGui::PopStyleVar();
    if (pressed) join_pressed(m, index);
    ImGui::PopID();
}

void lobby_list(LauncherModel* m, const LauncherTheme* t, const RecompLauncherCNetplayCallbacks* np, float width,
                float height) {
    void* u = np->user_data;
    transparent_child("netplay_lobbies", width, height);
    np_text(t->highlight, "LOBBIES");
    np_status_line(t->warn, m->netplay_status);
    ImGui::Spacing();
    // The blocks and the browse mode are handed to the transport on every frame before the lobbies
    // are read, so a change made elsewhere needs no notice of its own.
    np_push_blocks(m);
    if (np->set_browse_mode) np->set_browse_mode(u, m->netplay_mode == 1 ? 1 : 2);

    // The table takes its cell padding when it begins, so the style is pushed first. It is popped
    // outside the if because BeginTable may return false, while EndTable belongs only to a table
    // that began.
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(14, 3));
    const ImGuiTableFlags flags =
        ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH | ImGuiTableFlags_SizingStretchProp;
    if (ImGui::BeginTable("netplay_lobby_table", 5, flags)) {
        ImGui::TableSetupColumn("Lobby", ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableSetupColumn("Players", ImGuiTableColumnFlags_WidthFixed, 64);
        ImGui::TableSetupColumn("Spectators", ImGuiTableColumnFlags_WidthFixed, 82);
        ImGui::TableSetupColumn("Latency", ImGuiTableColumnFlags_WidthFixed, 64);
        ImGui::TableSetupColumn("Join", ImGuiTableColumnFlags_WidthFixed, 80);
        ImGui::TableHeadersRow();
        // A transport without lobby_count is treated like an empty list and gets the same
        // placeholder row.
        const int count = np->lobby_count ? np->lobby_count(u) : 0;
        if (count < 1) {
            ImGui::TableNextRow(0, kLobbyRowHeight);
            ImGui::TableSetColumnIndex(0);
            centre_in_row(kLobbyRowHeight);
            np_text(t->text, "No lobbies yet - host one.");
        }
        for (int i = 0; i < count && np->lobby_at; ++i) {
            NetplayLobbyEntry e{};
            if (!np->lobby_at(u, i, &e)) continue;
            // The last byte of each text is forced to zero, because a text that fills its array
            // would otherwise be read past the end by the drawing code.
            e.id[sizeof e.id - 1] = e.name[sizeof e.name - 1] = e.country[sizeof e.country - 1] = '\0';
            // The row gets the transport's index, not a count of drawn rows. selected_lobby
            // therefore keeps its meaning when an entry before it could not be fetched.
            lobby_row(m, t, i, e);
        }
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
    ImGui::EndChild();
}

void online_row(LauncherModel* m, const LauncherTheme* t, int index, const NetplayOnlinePlayer& p) {
    ImGui::PushID(index);
    ImGui::TableNextRow(0, kOnlineRowHeight);
    ImGui::TableSetColumnIndex(0);
    centre_in_row(kOnlineRowHeight);
    np_draw_country_flag(t, p.country);
    // The substitute is for display; the player menu below is given the name as it was received.
    const char* name = p.name[0] ? p.name : "Player";
    if (p.is_self) {
        np_peer_text(t->highlight, name, 96);
        ImGui::SameLine(0, 4);
        np_text(t->text_dim, "(you)");
    } else {
        np_peer_text(t->text, name, 96);
        np_player_menu(m, t, p.account_id, p.name, nullptr);
        // Blocked players were already left out by players_online, so a mark here stands for
        // someone who is ignored but not blocked.
        if (recomp_moderation_is_ignored(p.account_id)) {
            ImGui::SameLine(0, 4);
            np_text(t->text_dim, "(ignored)");
        }
    }

    ImGui::TableSetColumnIndex(1);
    centre_in_row(kOnlineRowHeight);
    if (p.in_lobby) {
        if (p.hosting) np_text(t->ok, "Hosting");
        else np_text(t->text, "In lobby");
        // The hover test applies to the last item drawn, which is the "Hosting" or "In lobby"
        // text, so nothing may be drawn in between.
        if (p.lobby_name[0] && ImGui::IsItemHovered()) {
            const std::string shown = emoji_display_peer(p.lobby_name, 96);
            // The name is passed as an argument and not as the format, so a percent sign in it is
            // shown as it is.
            ImGui::SetTooltip("%s", shown.c_str());
        }
    } else {
        np_text(t->text_dim, "Browsing");
    }
    ImGui::PopID();
}

// Calls online_count and online_player_at without testing them; draw_netplay opens this panel only
// when both are present.
void players_online(LauncherModel* m, const LauncherTheme* t, const RecompLauncherCNetplayCallbacks* np, float height) {
    void* u = np->user_data;
    transparent_child("netplay_online", 300, height);
    const int count = np->online_count(u);
    np_text(t->highlight, "PLAYERS ONLINE");
    ImGui::SameLine();
    char shown[16];
    // This is the transport's figure and includes blocked players, who get no row: with 5 online
    // and one of them blocked, the heading says 5 above four rows.
    std::snprintf(shown, sizeof shown, "%d", count);
    np_text(t->text_dim, shown);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Players on the lobby server for this game.");
    ImGui::Spacing();
    if (count < 1) {
        np_text_wrapped(t->text_dim, "Nobody else is online for this game.");
    } else {
        ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(8, 3));
        if (ImGui::BeginTable("netplay_online_table", 2, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingStretchProp)) {
            ImGui::TableSetupColumn("Player", ImGuiTableColumnFlags_WidthStretch);
            ImGui::TableSetupColumn("Where", ImGuiTableColumnFlags_WidthFixed, 72);
            for (int i = 0; i < count; ++i) {
                NetplayOnlinePlayer p{};
                if (!np->online_player_at(u, i, &p)) continue;
                p.name[sizeof p.name - 1] = p.account_id[sizeof p.account_id - 1] = '\0';
                p.country[sizeof p.country - 1] = p.lobby_name[sizeof p.lobby_name - 1] = '\0';
                // The player's own row is exempt, so it stays in the table even if its account id
                // is on the list.
                if (!p.is_self && recomp_moderation_is_blocked(p.account_id)) continue;
                online_row(m, t, i, p);
            }
            ImGui::EndTable();
        }
        ImGui::PopStyleVar();
    }
    ImGui::EndChild();
}

void server_chat(LauncherModel* m, const LauncherTheme* t, const RecompLauncherCNetplayCallbacks* np, float gap) {
    // Even an empty Dummy would add item spacing, so none is drawn when the gap is already used
    // up.
    if (gap > 0) ImGui::Dummy(ImVec2(0, gap));
    transparent_child("netplay_server_chat", 0, kChatHeight);
    // The initialiser goes by position: user data, send, count, line. The input text, serial and
    // refocus flag are passed from the model because they must last from frame to frame.
    const ChatPanelIo io{np->user_data, np->server_chat_send, np->server_chat_count, np->server_chat_line_at};
    draw_chat_panel(m, t, io, "server_chat", "SERVER CHAT",
                    "Everyone online for this game sees this \xE2\x80\x94 no history, only what is said while you "
                    "are here.",
                    "Message everyone playing this game\xE2\x80\xA6", "Server chat is not available right now.",
                    m->server_chat_input, &m->server_chat_serial, &m->server_chat_refocus);
    ImGui::EndChild();
}

}  // namespace

void draw_netplay(LauncherModel* m, const LauncherTheme* t) {
    const RecompLauncherCNetplayCallbacks* np = np_transport(m);
    if (!np || !t) return;
    void* u = np->user_data;
    np_display_choice(m);

    if (!network_settings_loaded) {
        // Set before the load, so a failed load is not tried again on every frame.
        network_settings_loaded = true;
        // The saved address has to reach the transport before np_connect_and_list below, or the
        // first connection would not use it. An empty address is not passed on.
        if (np_load_network_settings(m) && np->set_lobby_url && m->lobby_server_url[0])
            np->set_lobby_url(u, m->lobby_server_url);
        np_refresh_host_ip(m);
    }
    // name_prompted keeps the prompt from coming back on the next frame when the player closes it
    // without giving a name.
    if (!np_effective_name(m)[0] && !m->name_modal_open && !m->name_prompted) {
        m->name_prompted = true;
        np_set_text(m->name_edit, np_effective_name(m));
        m->name_error[0] = '\0';
        m->name_modal_open = true;
    }
    if (!m->np_browser_listing) {
        np_connect_and_list(m);
        // The selection is an index into the previous listing and could point to a different lobby
        // in the new one.
        m->selected_lobby = -1;
    }
    // The calls below read what the pump has just processed; pumping after them would show errors,
    // a starting match and the connection state one frame late.
    if (np->pump) np->pump(u);
    np_ingest_last_error(m, np);
    if (np->is_starting && np->is_starting(u)) np_try_launch(m);
    connection_line(m, np);

    const ImVec2 avail = ImGui::GetContentRegionAvail();
    if (m->netplay_mode == 1) {
        lobby_list(m, t, np, 0, 0);
        return;
    }
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    const float gap = std::max(10.0f, 2 * spacing);
    // Below a width of 880 the players column is dropped and the lobby table gets the full width.
    const bool players = np->online_count && np->online_player_at && avail.x >= 880;
    const bool chat = np->server_chat_send && np->server_chat_count && np->server_chat_line_at && np->is_connected &&
                      np->is_connected(u);
    // Leaves room for the chat below: 700 available with a gap of 10 gives 700 - 230 - 10 - 2 =
    // 458. At 430 or less, or without chat, 0 lets the lists take the remaining height.
    const float height = chat && avail.y > 430 ? avail.y - kChatHeight - gap - 2 : 0.0f;
    // The 320 are the 300 of the players panel and the 20 between the two.
    lobby_list(m, t, np, players ? avail.x - 320 : 0.0f, height);
    if (players) {
        ImGui::SameLine(0, 20);
        players_online(m, t, np, height);
    }
    // ImGui puts its own spacing before and after the filler, so both are taken off: with spacing
    // 4 the gap is 10 and the filler 2. From spacing 5 up the result is 0.
    if (chat) server_chat(m, t, np, gap - 2 * spacing);
}
