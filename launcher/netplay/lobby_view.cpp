/*
 * Draws the netplay lobby once per frame and turns clicks and drags on its rows into calls on the
 * transport's callback table, whose slots are mostly optional and tested before use. A frame pumps
 * the transport, tries a pending match start, copies the room into a zeroed LobbySnapshot, and
 * draws the seat tables, notes, chat and modals from that copy. Rows address members by absolute
 * position, a table's base plus the row, and a drop hands that number to np_lobby_drop, which
 * chooses between a host move, a seat request and a swap request. Messages go to netplay_status in
 * the model, while the swap decline deadline is kept in this file.
 */
#include "launcher/netplay/lobby_view.h"

#include <imgui.h>

#include <algorithm>
#include <cstring>

#include "launcher/automation/automation.h"
#include "launcher/model/model.h"
#include "launcher/model/model_ops.h"
#include "launcher/netplay/chat_panel.h"
#include "launcher/netplay/lobby_settings.h"
#include "launcher/netplay/mod_list.h"
#include "launcher/netplay/np_connection.h"
#include "launcher/netplay/np_draw.h"
#include "launcher/netplay/view_common.h"

namespace {

// The drop target, the drag handle and the vertical centring in each cell all use this height, so
// the row stays aligned when it changes.
constexpr float kRowHeight = 42.0f;
constexpr const char* kSpectatorHostNote = "This room cannot run the match with the host in the spectator table.";

// A deadline on the ImGui::GetTime() clock, in seconds. "Keep my seat" sets it, the swap modal
// answers no to requests until it passes, and draw_lobby shows the time left; 0 means no such
// period has begun.
double s_swap_decline_until = 0;

bool is_psx(const LauncherModel* m) { return m->profile && m->profile->id && std::strcmp(m->profile->id, "psx") == 0; }

// The local player has a slot-1 memory card to bring.
int local_has_card(const LauncherModel* m) {
    // Index 0 is slot 1. A disabled slot has no card to bring, whatever path is set for it.
    if (!m->settings.memcard_enabled[0]) return 0;
    // An enabled slot gives 0 in just one case: a path is set, the file was inspected and it was
    // found not to be formatted. An empty path or a file not yet inspected still counts as a card.
    return !m->settings.memcard_path[0][0] || !m->memcard_inspected[0] || m->memcard_formatted[0] ? 1 : 0;
}

// Reads an optional callback that takes only the user pointer. A null slot gives the fallback, so
// callers need no test of their own.
int call_or(int (*slot)(void*), void* user, int fallback) { return slot ? slot(user) : fallback; }

// The table whose positions hold pos, or null.
const LobbySeatView* table_of(const LobbySeatView* tables, int count, int pos) {
    // Each table covers the half-open range from base to base + count. With players at 0 to 3 and
    // spectators at 8 to 9, position 9 finds the second table and position 5 finds none.
    for (int i = 0; i < count; ++i)
        if (pos >= tables[i].base && pos < tables[i].base + tables[i].count) return &tables[i];
    return nullptr;
}

// Asks to move the local player to row r of table v; quiet: an occupied row without a swap slot
// says nothing.
void seat_request(LauncherModel* m, const RecompLauncherCNetplayCallbacks* np, const LobbySeatView& v, int r,
                  bool quiet) {
    // The transport is given absolute positions, while messages show the prefix and a row counted
    // from 1. With base 8, row 1 asks for position 9 and reads S2.
    int target = v.base + r;
    // An open row can be taken at once through request_seat. An occupied one needs the other
    // player's consent, so it goes through request_swap below.
    if (!v.occupied[r]) {
        if (!np->request_seat || np->request_seat(np->user_data, target) != 0)
            std::snprintf(m->netplay_status, sizeof m->netplay_status,
                          "Could not move to %s%d (seat refused by the host).", v.prefix, r + 1);
        return;
    }
    if (!np->request_swap) {
        if (!quiet) std::snprintf(m->netplay_status, sizeof m->netplay_status, "%s%d is taken.", v.prefix, r + 1);
        return;
    }
    // Zero means the request was sent, not that the swap took place; the answer arrives later
    // through swap_request_state, which swap_state_line shows.
    if (np->request_swap(np->user_data, target) != 0)
        std::snprintf(m->netplay_status, sizeof m->netplay_status, "Could not ask %s to swap seats.",
                      v.members[r].name);
}

// The host's direct move, which asks nobody. The caller must have checked that move_member is set,
// and from is an absolute position like the target built here.
void move_or_report(LauncherModel* m, const RecompLauncherCNetplayCallbacks* np, const NetplayMember& dragged,
                    const LobbySeatView& v, int r, int from) {
    if (np->move_member(np->user_data, from, v.base + r) != 0)
        std::snprintf(m->netplay_status, sizeof m->netplay_status, "Could not move %s to %s%d.", dragged.name, v.prefix,
                      r + 1);
}

// The host test comes first, so a host in the spectator table still reads "Host" and not
// "Watching".
const char* member_state(const NetplayMember& mb, bool spectator) {
    return mb.is_host ? "Host" : spectator ? "Watching" : "Connected";
}

void centred_row_text(float line_height) {
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (kRowHeight - line_height) / 2);
}

// The second player's memory card on the P2 row: whether it is in the match, whether the local
// player may switch it, and what hovering it tells.
struct MemcardToggle {
    // True when P2 has offered a card and the host allows guest cards; either one alone is not
    // enough.
    bool in;
    // Says whether a click acts for this viewer. draw_memcard_toggle ignores the press when it is
    // false but still shows the tooltip.
    bool clickable;
    bool lit;  // outlined in the text colours rather than the border colour
};

// Combines the member's offer, the host's permission and who is looking. The result drives the
// colours, the tooltip and the click alike, so the three cannot disagree.
MemcardToggle memcard_toggle(const NetplayMember& mb, bool allowed, bool is_host) {
    const bool card = mb.card_capable && mb.has_card;
    if (card) {
        const bool in = mb.card_offered && allowed;
        // P2 can switch their own card. The host may act on another player's card only where the
        // permission matters: to allow cards, or to shut out one that is offered. With cards
        // allowed and a card present but not offered, the host sees it lit but cannot click, since
        // the offer is P2's to make.
        return {in, mb.is_self || (is_host && !mb.is_self && (!allowed || mb.card_offered)), true};
    }
    // Without a card nothing can be in the match, yet the host may still click to lift the ban on
    // guest cards.
    return {false, is_host && !allowed, !allowed && mb.card_capable};
}

// The order of the branches matters: a card in the match is handled first, then the reasons why an
// allowed card is absent, and the last two cases apply only when the host has guest cards turned
// off. Text beyond the 512 byte buffer is cut off by snprintf.
std::string memcard_tooltip(const NetplayMember& mb, const MemcardToggle& t, bool allowed, bool is_host) {
    const std::string name = emoji_display_peer(mb.name, 96);
    char text[512];
    if (t.in) {
        std::snprintf(text, sizeof text,
                      "P2's memory card is in: %s brings their slot-1 card and it becomes\nslot 2 for everyone this "
                      "match. The host's slot-2 card is not used.%s",
                      name.c_str(), t.clickable ? "\nClick to turn it off." : "");
    } else if (allowed && !mb.card_capable) {
        // This has to come before the has_card tests, because a launcher without card support is
        // the reason to give, whatever the card flag says.
        std::snprintf(text, sizeof text, "%s's launcher cannot bring a memory card (older build).", name.c_str());
    } else if (allowed && mb.has_card) {
        if (mb.is_self)
            std::snprintf(text, sizeof text,
                          "Bring your memory card: your slot-1 card becomes slot 2 for everyone this match.\nGames "
                          "where each player uses their own memory card need it.%s",
                          t.clickable ? "\nClick to turn it on." : "");
        else
            std::snprintf(text, sizeof text, "%s has a memory card but has not offered it. Only %s can turn\nthat on.",
                          name.c_str(), name.c_str());
    } else if (allowed) {
        if (mb.is_self)
            std::snprintf(
                text, sizeof text,
                "No memory card enabled in your slot 1. Enable one on the\ndashboard to bring it to the match.");
        else std::snprintf(text, sizeof text, "%s has no slot-1 memory card to bring.", name.c_str());
    } else if (mb.card_capable) {
        std::snprintf(text, sizeof text,
                      "Guest memory cards are turned off by the host \xE2\x80\x94 the match uses the\nhost's slot "
                      "choices only.%s",
                      is_host && t.clickable ? "\nClick to allow P2's card." : "");
    } else {
        std::snprintf(text, sizeof text, "%s's launcher cannot bring a memory card (older build).", name.c_str());
    }
    return text;
}

// A memory card seen from the front: a rounded body with the label strip across its upper part.
void draw_memcard(ImDrawList* dl, ImVec2 mn, ImVec2 mx, ImU32 outline, ImU32 fill) {
    // Corner radius and label strip are fractions of the box, so the drawing scales with it. For
    // the 26 by 18 button the strip runs from about 5.2 to 20.8 across and from 4 to 9 down.
    const float h = mx.y - mn.y;
    const float w = mx.x - mn.x;
    const float r = 0.18f * h;
    // A fill of 0 leaves just the outline, which is how a card outside the match is drawn.
    if (fill) dl->AddRectFilled(mn, mx, fill, r);
    dl->AddRect(mn, mx, outline, r, 0, 1.5f);
    dl->AddRect(ImVec2(mn.x + 0.2f * w, mn.y + 0.22f * h), ImVec2(mx.x - 0.2f * w, mn.y + 0.5f * h), outline, 0.08f * h,
                0, 1.0f);
}

void draw_memcard_toggle(LauncherModel* m, const LauncherTheme* theme, const RecompLauncherCNetplayCallbacks* np,
                         const NetplayMember& mb, bool is_host, float row_top) {
    // A transport without this callback counts as allowing guest cards; psx_card_note uses the
    // same default and must stay in step with it.
    const bool allowed = !np->guest_memory_cards_allowed || np->guest_memory_cards_allowed(np->user_data) != 0;
    const MemcardToggle t = memcard_toggle(mb, allowed, is_host);
    ImGui::SameLine(0, 10);
    // SameLine has placed the cursor after the name; only y is replaced, counted from the row top
    // because the text cursor was already moved down. An 18 high button in a 42 high row starts 12
    // below that top.
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, row_top + (kRowHeight - 18) / 2));
    const bool pressed = ImGui::InvisibleButton("##p2_memcard", ImVec2(26, 18));
    const bool hovered = ImGui::IsItemHovered();
    if (hovered && t.clickable) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    ImU32 outline = theme_color_u32(theme->border);
    ImU32 fill = 0;
    if (t.in) {
        outline = theme_color_u32(theme->accent);
        fill = theme_color_u32(theme->accent, hovered ? 0.55f : 0.35f);
    } else if (t.lit) {
        outline = theme_color_u32(hovered && t.clickable ? theme->text : theme->text_dim);
    }
    draw_memcard(ImGui::GetWindowDrawList(), ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), outline, fill);
    if (hovered) ImGui::SetTooltip("%s", memcard_tooltip(mb, t, allowed, is_host).c_str());
    if (!pressed || !t.clickable) return;
    // On their own row the player flips the offer, sent together with a fresh reading of the local
    // card. On another player's row the click changes the host's permission for guest cards and
    // leaves that player's offer alone.
    if (mb.is_self) {
        if (np->set_memory_card_state)
            np->set_memory_card_state(np->user_data, local_has_card(m), mb.card_offered ? 0 : 1);
    } else if (np->set_guest_memory_cards) {
        // A click on another player's card gets here either with the card in, which turns guest
        // cards off, or with them forbidden, which turns them on.
        np->set_guest_memory_cards(np->user_data, t.in ? 0 : 1);
    }
}

}  // namespace

void np_lobby_snapshot(LauncherModel* m, const RecompLauncherCNetplayCallbacks* np, LobbySnapshot* s) {
    // Clearing first means that a null model or transport yields an empty room, and that positions
    // no member fills read as open. The snapshot pointer itself must be valid.
    std::memset(s, 0, sizeof *s);
    if (!m || !np) return;
    void* u = np->user_data;
    s->is_host = call_or(np->is_host, u, 0) != 0;
    int n = call_or(np->member_count, u, 0);
    int capacity = np->max_players ? np->max_players(u) : 0;
    // A capacity above 1 from the transport wins and is remembered in the model, so a later frame
    // without one can use it again; the model's max_players is the last resort. The remembered
    // value is not capped but the drawn count is: a capacity of 12 stores 12 and shows 8 seats.
    if (capacity > 1) {
        m->lobby_seat_count = capacity;
        s->seat_count = std::min(capacity, 8);
    } else if (m->lobby_seat_count > 0) {
        s->seat_count = std::clamp(m->lobby_seat_count, 2, 8);
    } else {
        s->seat_count = std::clamp(m->max_players, 2, 8);
    }
    if (np->spectators_enabled && np->spectators_enabled(u)) {
        s->spectator_slots = std::min(call_or(np->spectator_slot_count, u, 0), 4);
        s->spectator_base = np->spectator_base ? np->spectator_base(u, 0) : 0;
        // Player positions start at 0, so a spectator base of 0 or less would overlap them; the
        // spectator table is dropped instead. The next line turns a negative count into 0.
        if (s->spectator_base <= 0) s->spectator_slots = 0;
        s->spectator_slots = std::max(s->spectator_slots, 0);
    }
    for (int i = 0; np->member_at && i < n; ++i) {
        NetplayMember mb{};
        if (!np->member_at(u, i, &mb)) continue;
        // Ends the three strings at their last byte, so that later reads stop there even if the
        // callback filled a field completely.
        mb.name[63] = mb.account_id[39] = mb.country[3] = '\0';
        if (mb.is_spectator) {
            // Turns the absolute position into a spectator row: with base 8, position 9 becomes
            // row 1. A spectator outside the available rows is left out of the snapshot.
            int slot = mb.position - s->spectator_base;
            if (slot < 0 || slot >= s->spectator_slots) continue;
            s->spectators[slot] = mb;
            // An entry without a name is stored but its row counts as open. If two members report
            // the same position, the later one replaces the earlier.
            s->spectator_occupied[slot] = mb.name[0] != '\0';
        } else if (mb.position >= 0 && mb.position < 8) {
            s->seats[mb.position] = mb;
            s->seat_occupied[mb.position] = mb.name[0] != '\0';
        }
    }
    std::string missing;
    for (int i = 0; i < s->seat_count; ++i) {
        if (!s->seat_occupied[i]) continue;
        ++s->seated;
        const NetplayMember& mb = s->seats[i];
        // The host is not counted among those missing mods; any other seated player without
        // mods_ready is. Spectators are not looked at here.
        if (mb.is_host || mb.mods_ready) continue;
        ++s->missing_mods_count;
        if (!missing.empty()) missing += ", ";
        missing += mb.name;
    }
    // A long list is cut to the size of the field, while missing_mods_count keeps the full number.
    std::snprintf(s->missing_mods_names, sizeof s->missing_mods_names, "%s", missing.c_str());
    // Two linked consoles need four seats, so smaller rooms keep the zeroed value. When lobby_type
    // exists its answer decides, and link_lobby is read only in its absence.
    if (s->seat_count > 3) s->link_lobby = np->lobby_type ? np->lobby_type(u) == 1 : call_or(np->link_lobby, u, 0) != 0;
}

// Settles a row dropped on row r of table v, where from is the absolute position carried by the
// drag. The tables array must hold each table a drag can start in, since the dragged member is
// looked up there.
void np_lobby_drop(LauncherModel* m, const RecompLauncherCNetplayCallbacks* np, const LobbySeatView& v, int r,
                   const LobbySeatView* tables, int table_count, bool is_host, int from) {
    int target = v.base + r;
    if (from == target) return;
    const LobbySeatView* source = table_of(tables, table_count, from);
    // A position that belongs to no current table ends the drop here, which also keeps the index
    // into members below in range.
    if (!source) return;
    const NetplayMember& dragged = source->members[from - source->base];
    bool any_spectator = source->is_spectator || v.is_spectator;
    bool can_spectate = np->host_can_spectate && np->host_can_spectate(np->user_data) != 0;
    if (!dragged.is_self) {
        // Moving somebody else is a host right. For other viewers, or without move_member, the
        // drop does nothing and says nothing.
        if (is_host && np->move_member) move_or_report(m, np, dragged, v, r, from);
    } else if (is_host && any_spectator) {
        if (can_spectate) {
            if (np->move_member) move_or_report(m, np, dragged, v, r, from);
            else seat_request(m, np, v, r, false);
        } else if (v.is_spectator) {
            np_set_text(m->netplay_status, kSpectatorHostNote);
        } else {
            seat_request(m, np, v, r, false);
        }
    } else if (!is_host && source->is_spectator && v.occupied[r] && v.members[r].is_host) {
        if (can_spectate) seat_request(m, np, v, r, false);
        else np_set_text(m->netplay_status, kSpectatorHostNote);
    } else {
        // Between two player seats a drop on a taken row stays silent when swaps are not
        // supported. If either end is a spectator row, the player is told that the place is taken.
        seat_request(m, np, v, r, !source->is_spectator && !v.is_spectator);
    }
}

// Must be called inside the open six-column table that seat_table sets up, because it adds a row
// and fills the columns by index.
void draw_lobby_seat_row(LauncherModel* m, const LauncherTheme* theme, const RecompLauncherCNetplayCallbacks* np,
                         const LobbySeatView& v, int r, const LobbySeatView* tables, int table_count, bool is_host,
                         float line_height) {
    const int pos = v.base + r;
    const NetplayMember& mb = v.members[r];
    const bool occupied = v.occupied[r];
    // Every row uses the same widget labels, and the absolute position keeps their ids apart.
    ImGui::PushID(pos);
    ImGui::TableNextRow(ImGuiTableRowFlags_None, kRowHeight);

    // Column 0: the drop target over the whole row and the drag handle at its start.
    ImGui::TableSetColumnIndex(0);
    // Kept because the row-wide Selectable moves the cursor on; the drag handle is then placed
    // back at this point, on top of it.
    ImVec2 row_start = ImGui::GetCursorScreenPos();
    ImGui::Selectable("##member_row_drop", false,
                      ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowItemOverlap,
                      ImVec2(0, kRowHeight));
    if (ImGui::BeginDragDropTarget()) {
        if (const ImGuiPayload* payload = ImGui::AcceptDragDropPayload("NETPLAY_MEMBER_SLOT")) {
            int from = 0;
            // The payload is raw bytes holding one absolute position, written by the drag source
            // below as an int32_t under the same type name. Both ends have to change together.
            std::memcpy(&from, payload->Data, sizeof from);
            np_lobby_drop(m, np, v, r, tables, table_count, is_host, from);
        }
        ImGui::EndDragDropTarget();
    }
    bool may_move = np->move_member && is_host;
    // On their own row a player may drag if any way to change seats exists. Other players' rows
    // can be dragged only by a host with move_member, and an open row never.
    bool draggable = occupied && (mb.is_self ? (may_move || np->request_seat || np->request_swap) : may_move);
    ImGui::SetCursorScreenPos(row_start);
    ImGui::InvisibleButton("##member_drag_handle", ImVec2(28, kRowHeight));
    ImVec2 c = ImVec2((ImGui::GetItemRectMin().x + ImGui::GetItemRectMax().x) / 2,
                      (ImGui::GetItemRectMin().y + ImGui::GetItemRectMax().y) / 2);
    ImU32 grip = theme_color_u32(draggable ? theme->text_dim : theme->border);
    for (int i = -1; i <= 1; ++i)
        ImGui::GetWindowDrawList()->AddLine(ImVec2(c.x - 7, c.y + 4.0f * i), ImVec2(c.x + 7, c.y + 4.0f * i), grip,
                                            1.5f);
    if (draggable) {
        if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        // The drag source attaches to the last submitted item, so no other widget may come between
        // the handle and this call. The text inside is the preview shown at the mouse.
        if (ImGui::BeginDragDropSource()) {
            int32_t payload = pos;
            ImGui::SetDragDropPayload("NETPLAY_MEMBER_SLOT", &payload, sizeof payload);
            ImGui::Text("%s%d", v.prefix, r + 1);
            ImGui::SameLine(0, 28);
            np_peer_text(theme->text, mb.name, 64);
            ImGui::SameLine(0, 28);
            np_text(theme->ok, member_state(mb, v.is_spectator));
            ImGui::EndDragDropSource();
        }
    }

    // Column 1: the slot label.
    ImGui::TableSetColumnIndex(1);
    centred_row_text(line_height);
    ImGui::Text("%s%d", v.prefix, r + 1);

    // Column 2: the member, and on the PlayStation the second player's memory card.
    ImGui::TableSetColumnIndex(2);
    // Read before the text is centred, since the card button is placed from the top of the row and
    // not from the text line.
    const float row_top = ImGui::GetCursorScreenPos().y;
    centred_row_text(line_height);
    if (occupied) {
        np_draw_country_flag(theme, mb.country);
        np_peer_text(theme->text, mb.name, 64);
        if (!mb.is_self) np_player_menu(m, theme, mb.account_id, mb.name, nullptr);
        if (is_psx(m) && !v.is_spectator && pos == 1 && np->set_memory_card_state)
            draw_memcard_toggle(m, theme, np, mb, is_host, row_top);
    } else {
        np_text(theme->text_dim, v.is_spectator ? "Open seat" : "Open slot");
    }

    // Column 3: the state.
    ImGui::TableSetColumnIndex(3);
    centred_row_text(line_height);
    if (!occupied) {
        np_text(theme->text_dim, "Waiting");
    } else {
        bool dim = !mb.is_host && v.is_spectator;
        np_text(dim ? theme->text_dim : theme->ok, member_state(mb, v.is_spectator));
        if (ImGui::IsItemHovered()) {
            if (v.is_spectator) ImGui::SetTooltip("Runs the match in sync. Its controllers do not reach the game.");
            else if (mb.bios_known)
                ImGui::SetTooltip("BIOS: %s%s", mb.uses_openbios ? "OpenBIOS" : "SCPH-1001",
                                  mb.has_retail_bios ? "" : " (no SCPH dump)");
        }
    }

    // Column 4: latency.
    ImGui::TableSetColumnIndex(4);
    centred_row_text(line_height);
    // The dash covers open rows, the player's own row and a negative latency, which is not shown
    // as a number.
    if (!occupied || mb.is_self || mb.latency_ms < 0) np_text(theme->text_dim, "\xE2\x80\x94");
    else ImGui::Text("%d ms", mb.latency_ms);

    // Column 5: kick.
    ImGui::TableSetColumnIndex(5);
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 4);
    // Centres the 34 wide button; 56 free gives an indent of 11. The max keeps a column narrower
    // than the button from pushing it left out of its cell.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (ImGui::GetContentRegionAvail().x - 34) / 2));
    const char* kick = "\xF0\x9F\xA5\xBE";  // U+1F97E
    if (is_host && occupied && !mb.is_host && np->kick_player) {
        // The label is only an id, and the symbol is drawn over the button from its measured size.
        // The kick names the absolute position, so it works for spectators as well.
        if (ImGui::Button("##kick", ImVec2(34, 34))) np->kick_player(np->user_data, pos);
        ImVec2 size = ImGui::CalcTextSize(kick);
        ImVec2 mn = ImGui::GetItemRectMin();
        ImGui::GetWindowDrawList()->AddText(ImVec2(mn.x + (34 - size.x) / 2, mn.y + (34 - size.y) / 2),
                                            theme_color_u32(theme->text), kick);
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Kick player");
    } else {
        ImVec2 mn = ImGui::GetCursorScreenPos();
        // Takes the same space as the real button, so the rows line up, and gives the tooltip
        // below an item to hover.
        ImGui::Dummy(ImVec2(34, 34));
        ImGui::GetWindowDrawList()->AddRect(mn, ImVec2(mn.x + 34, mn.y + 34), theme_color_u32(theme->border),
                                            ImGui::GetStyle().FrameRounding);
        ImVec2 size = ImGui::CalcTextSize(kick);
        ImGui::GetWindowDrawList()->AddText(ImVec2(mn.x + (34 - size.x) / 2, mn.y + (34 - size.y) / 2),
                                            ImGui::GetColorU32(ImGuiCol_TextDisabled), kick);
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
            // The first reason that fits is shown. The last two are reached only by a host who
            // could kick, which leaves an empty row as the explanation.
            const char* why = !is_host                 ? "Only the host can kick"
                              : occupied && mb.is_host ? "Cannot kick the host"
                              : !np->kick_player       ? "Kick unavailable"
                              : v.is_spectator         ? "Open seat"
                                                       : "Open slot";
            ImGui::SetTooltip("%s", why);
        }
    }
    ImGui::PopID();
}

namespace {

// Draws rows first up to but not including end. The link lobby calls it twice on the same view,
// with 0 to 2 and 2 to 4, so the second table goes on with P3 and P4 and positions stay those of
// the whole room.
void seat_table(LauncherModel* m, const LauncherTheme* theme, const RecompLauncherCNetplayCallbacks* np, const char* id,
                const LobbySeatView& v, int first, int end, const LobbySeatView* tables, int table_count,
                bool is_host) {
    ImGuiTableFlags flags = ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH | ImGuiTableFlags_SizingStretchProp;
    // EndTable may be called only after BeginTable returned true, hence the early return.
    if (!ImGui::BeginTable(id, 6, flags)) return;
    ImGui::TableSetupColumn("##move", ImGuiTableColumnFlags_WidthFixed, 32);
    ImGui::TableSetupColumn("Slot", ImGuiTableColumnFlags_WidthFixed, 40);
    ImGui::TableSetupColumn(v.is_spectator ? "Spectator" : "Player", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("Status", ImGuiTableColumnFlags_WidthFixed, 100);
    ImGui::TableSetupColumn("Latency", ImGuiTableColumnFlags_WidthFixed, 72);
    ImGui::TableSetupColumn("Kick", ImGuiTableColumnFlags_WidthFixed, 56);
    ImGui::TableHeadersRow();
    float line = ImGui::GetTextLineHeight();
    for (int r = first; r < end; ++r) draw_lobby_seat_row(m, theme, np, v, r, tables, table_count, is_host, line);
    ImGui::EndTable();
}

void psx_card_note(const LauncherTheme* theme, const RecompLauncherCNetplayCallbacks* np, const LobbySnapshot& s) {
    if (s.seat_count <= 1 || !np->set_memory_card_state || !s.seat_occupied[1]) return;
    const NetplayMember& p2 = s.seats[1];
    bool allowed = !np->guest_memory_cards_allowed || np->guest_memory_cards_allowed(np->user_data);
    // The same rule as memcard_toggle's in: supported, present, offered and allowed. The note and
    // the filled card icon therefore agree.
    if (!(p2.card_capable && p2.has_card && p2.card_offered && allowed)) return;
    std::string text = std::string("P2 (") + netplay_peer_text(p2.name) +
                       ") brings their memory card \xE2\x80\x94 it is slot 2 for everyone this match.";
    np_text(theme->text_dim, text);
}

// Derives the session's BIOS from the seated players. A host who uses OpenBIOS, or whose BIOS is
// unknown, settles it; otherwise one seated player without a known retail BIOS is enough for
// OpenBIOS. A retail host with a P2 who lacks the dump gets the warning text.
void psx_bios_note(const LauncherTheme* theme, const LobbySnapshot& s) {
    const NetplayMember* host = nullptr;
    bool all_retail = true;
    for (int i = 0; i < s.seat_count; ++i) {
        if (!s.seat_occupied[i]) continue;
        if (s.seats[i].is_host) host = &s.seats[i];
        if (!s.seats[i].bios_known || !s.seats[i].has_retail_bios) all_retail = false;
    }
    // Only player seats are searched, so with the host in the spectator table no note appears.
    if (!host) return;
    const char* note = "\nNote: Save states are not cross compatible with SCPH1001 and OpenBIOS sessions";
    ImGui::Spacing();
    if (!host->bios_known || host->uses_openbios)
        np_text_wrapped(theme->ok, (std::string("Host has selected OpenBIOS for this session.") + note).c_str());
    else if (all_retail)
        np_text_wrapped(
            theme->ok,
            (std::string("All users agree on proprietary BIOS SCPH1001.bin for this session.") + note).c_str());
    else
        np_text_wrapped(theme->warn, (std::string("1 or more users lacks proprietary BIOS, using OpenBIOS for this "
                                                  "session instead.") +
                                      note)
                                         .c_str());
}

// Shows the outcome of the local player's own swap request. State 1 is still waiting, -1 stays on
// screen until the player presses OK, and 2 is cleared at once without a message.
void swap_state_line(const LauncherTheme* theme, const RecompLauncherCNetplayCallbacks* np) {
    if (!np->swap_request_state) return;
    int state = np->swap_request_state(np->user_data);
    if (state == 1) {
        np_text(theme->text_dim, "Waiting for the other player to accept the seat swap\xE2\x80\xA6");
    } else if (state == -1) {
        np_text(theme->warn, "That player kept their seat.");
        ImGui::SameLine();
        if (ImGui::SmallButton("OK##swapres") && np->clear_swap_result) np->clear_swap_result(np->user_data);
    } else if (state == 2 && np->clear_swap_result) {
        np->clear_swap_result(np->user_data);
    }
}

void lobby_chat(LauncherModel* m, const LauncherTheme* theme, const RecompLauncherCNetplayCallbacks* np) {
    // The panel needs sending, counting and reading together; if one of the three is absent the
    // fallback text is drawn. The typed text and the panel's progress are kept in the model, so
    // they last between frames.
    if (np->lobby_chat_send && np->lobby_chat_count && np->lobby_chat_line_at) {
        ChatPanelIo io{np->user_data, np->lobby_chat_send, np->lobby_chat_count, np->lobby_chat_line_at};
        draw_chat_panel(m, theme, io, "lobby_chat", "CHAT", "Say hello \xE2\x80\x94 everyone in the room sees this.",
                        "Message the lobby\xE2\x80\xA6", "Chat is not available in this room.", m->lobby_chat_input,
                        &m->lobby_chat_serial, &m->lobby_chat_refocus);
        return;
    }
    np_text(theme->highlight, "CHAT");
    ImGui::Spacing();
    np_text_wrapped(theme->text_dim, "This build does not have lobby chat.");
}

}  // namespace

void draw_lobby(LauncherModel* m, const LauncherTheme* theme) {
    const RecompLauncherCNetplayCallbacks* np = np_transport(m);
    if (!np) return;
    void* u = np->user_data;
    np_display_choice(m);
    // The transport is pumped before anything below reads errors, a pending start or the members,
    // so the frame works from the state the pump leaves.
    if (np->pump) np->pump(u);
    np_ingest_last_error(m, np);
    // Repeated each frame, so a change of the slot-1 card in the settings is reported without a
    // click. The last argument is -1 here, in place of the 0 or 1 that a click on the card sends.
    if (is_psx(m) && np->set_memory_card_state) np->set_memory_card_state(u, local_has_card(m), -1);
    if (np->is_starting && np->is_starting(u)) np_try_launch(m);
    // A transport that cannot say whether it is in a lobby leaves the decision to the model's
    // lan_lobby flag.
    bool in_lobby = np->in_lobby ? np->in_lobby(u) != 0 : m->lan_lobby;
    if (!in_lobby) {
        np_text(theme->text_dim, "Leaving lobby\xE2\x80\xA6");
        return;
    }
    LobbySnapshot s;
    np_lobby_snapshot(m, np, &s);
    float w = ImGui::GetContentRegionAvail().x;
    // From 920 up, the seats and the chat stand side by side: the 400 taken from the seats is the
    // 380 wide chat plus the gap of 20. Below that the chat goes underneath at a fixed height.
    bool wide = w >= 920;
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    // ImGui 1.86 adaptation: 1.91.9b grows the narrow seat panel with ImGuiChildFlags_AutoResizeY; here
    // it takes the content height measured in the previous frame.
    static float s_seats_height = 200;
    ImGui::BeginChild("lobby_seats", ImVec2(wide ? w - 400 : w, wide ? 0.0f : s_seats_height));
    np_text(theme->highlight, "PLAYERS");
    ImGui::SameLine();
    char seated[48];
    std::snprintf(seated, sizeof seated, "  %d / %d seated", s.seated, s.seat_count);
    np_text(theme->text_dim, seated);
    np_status_line(theme->warn, m->netplay_status);
    ImGui::Spacing();

    LobbySeatView seats{s.seats, s.seat_occupied, s.seat_count, 0, false, "P"};
    LobbySeatView specs{s.spectators, s.spectator_occupied, s.spectator_slots, s.spectator_base, true, "S"};
    // Each row gets both views, not just its own, so a drop can find a member dragged over from
    // the other table. They point into the snapshot, which must outlive the drawing.
    LobbySeatView tables[2] = {seats, specs};
    int table_count = s.spectator_slots > 0 ? 2 : 1;
    if (!s.link_lobby) {
        if (s.spectator_slots > 0) np_text(theme->text_dim, "Players");
        seat_table(m, theme, np, "lobby_players", seats, 0, s.seat_count, tables, table_count, s.is_host);
    } else {
        np_text(theme->accent, "VAD-Iver lobby");
        ImGui::SameLine(0, 0);
        np_text(theme->text_dim, " \xE2\x80\x94 two linked consoles, 2 players each");
        np_text(theme->text_dim, "Console A \xE2\x80\x94 Players 1 & 2");
        seat_table(m, theme, np, "lobby_players_a", seats, 0, 2, tables, table_count, s.is_host);
        ImGui::Spacing();
        np_text(theme->text_dim, "Console B \xE2\x80\x94 Players 3 & 4");
        seat_table(m, theme, np, "lobby_players_b", seats, 2, std::min(s.seat_count, 4), tables, table_count,
                   s.is_host);
        // Empty means that neither P3 nor P4 is taken; the seat count is tested before row 3 is
        // read as part of the room.
        bool b_empty = !s.seat_occupied[2] && !(s.seat_count > 3 && s.seat_occupied[3]);
        if (s.seat_count <= 2 || b_empty)
            np_text(theme->text_dim,
                    "Console B is empty \xE2\x80\x94 the match will start as a standard 2-player race.");
    }
    if (is_psx(m)) psx_card_note(theme, np, s);
    if (s.spectator_slots > 0) {
        ImGui::Spacing();
        np_text(theme->text_dim, "Spectators");
        seat_table(m, theme, np, "lobby_spectators", specs, 0, s.spectator_slots, tables, table_count, s.is_host);
        for (int i = 0; i < s.spectator_slots; ++i) {
            if (!s.spectator_occupied[i] || !s.spectators[i].is_host) continue;
            np_text_wrapped(theme->text_dim,
                            s.is_host ? "You are hosting from the spectator table: you keep save states and the host "
                                        "controls; your controller is not in the game."
                                      : "The host is spectating and still runs the match.");
            break;
        }
    }
    if (is_psx(m)) psx_bios_note(theme, s);
    swap_state_line(theme, np);
    double now = ImGui::GetTime();
    if (now < s_swap_decline_until) {
        char line[64];
        // The whole part plus one rounds up, so 29.4 seconds left shows 30 and the last fraction
        // shows 1 rather than 0.
        std::snprintf(line, sizeof line, "Declining seat requests for another %d s.",
                      static_cast<int>(s_swap_decline_until - now) + 1);
        np_text(theme->text_dim, line);
    }
    if (s.is_host && (np->move_member || np->kick_player)) {
        ImGui::Spacing();
        np_text(theme->text_dim, s.spectator_slots > 0 ? "Drag a row to move a player; drag between the tables to "
                                                         "move somebody in or out of play."
                                                       : "Drag a row to move a player to another seat.");
    }
    // The cursor is that of the child window, so it has to be read after the last item and before
    // EndChild. The bottom padding is added so that the last line is not cut off.
    s_seats_height = ImGui::GetCursorPosY() + ImGui::GetStyle().WindowPadding.y;
    ImGui::EndChild();
    if (wide) ImGui::SameLine(0, 20);
    else ImGui::Dummy(ImVec2(0, 12));
    ImGui::BeginChild("lobby_side", ImVec2(wide ? 380.0f : w, wide ? 0.0f : 320.0f));
    lobby_chat(m, theme, np);
    ImGui::EndChild();
    ImGui::PopStyleColor();
    draw_lobby_settings_modal(m, theme);
    draw_swap_seats_modal(m, theme, s);
}

// Takes over a match start announced by the transport. The order is to read it, apply the lobby's
// mods, store it in the settings, consume it, and then set the exit code that leaves the launcher
// for the game.
void np_try_launch(LauncherModel* m) {
    const RecompLauncherCNetplayCallbacks* np = np_transport(m);
    if (!np || !np->start_info) return;
    NetplayMatchStart start{};
    if (!np->start_info(np->user_data, &start) || start.pending == 0) return;
    const RecompLauncherCModCallbacks* mods = m->mods;
    // Mods are applied before anything is stored. On failure the reason goes to both status texts
    // and the function returns with the start unconsumed and the exit code untouched, so no match
    // begins with the wrong mods.
    if (mods && mods->apply_lobby_mods && !mods->apply_lobby_mods(mods->user_data, launcher_model_rom_path(m))) {
        np_set_text(m->status_text, mod_failure_text(mods).c_str());
        std::string why =
            m->status_text[0] ? m->status_text : "this lobby's mods could not be applied on this machine.";
        np_set_text(m->netplay_status, ("Cannot start: " + why).c_str());
        return;
    }
    // The start block is copied byte for byte into the settings, so a change in the size of either
    // one must stop the build. The copy is made before consume_start tells the transport that the
    // start has been taken.
    static_assert(sizeof m->settings.netplay_start == sizeof start);
    std::memcpy(m->settings.netplay_start, &start, sizeof start);
    if (np->consume_start) np->consume_start(np->user_data);
    m->exit_code = kLauncherExitPlay;
}

// Asks the local player about another member's swap request. It must run every frame, even when
// nothing is pending, because it also keeps an open popup drawn and answers requests during the
// decline period.
void draw_swap_seats_modal(LauncherModel* m, const LauncherTheme* theme, const LobbySnapshot& s) {
    const RecompLauncherCNetplayCallbacks* np = np_transport(m);
    if (!np || !np->pending_swap_request) return;
    char name[64] = {};
    int seat = -1;
    bool pending = np->pending_swap_request(np->user_data, name, sizeof name, &seat) != 0;
    name[63] = '\0';
    double now = ImGui::GetTime();
    // Within the 30 seconds after "Keep my seat" a new request is refused at once, and clearing
    // pending keeps the popup from opening for it.
    if (pending && now < s_swap_decline_until) {
        if (np->answer_swap_request) np->answer_swap_request(np->user_data, 0);
        pending = false;
    }
    // Opened only if not already open, since the request stays pending over many frames until it
    // is answered.
    if (pending && !ImGui::IsPopupOpen("Swap seats?")) ImGui::OpenPopup("Swap seats?");
    if (!ImGui::BeginPopupModal("Swap seats?", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    std::string who = netplay_peer_text(name[0] ? name : "Another player");
    ImGui::TextUnformatted((who + " wants to swap seats with you.").c_str());
    if (seat >= 0) {
        char where[128];
        // Chooses the label from the absolute seat. With a spectator base of 8, seat 2 reads P3
        // and seat 9 reads S2; without a spectator table each seat is a player seat.
        if (s.spectator_base <= 0 || seat < s.spectator_base)
            std::snprintf(where, sizeof where, "They are in P%d; you would move there.", seat + 1);
        else
            std::snprintf(where, sizeof where,
                          "They are watching from S%d; you would move there and they would take your seat.",
                          seat - s.spectator_base + 1);
        np_text(theme->text_dim, where);
    }
    if (ImGui::Button("Swap", ImVec2(120, 0))) {
        if (np->answer_swap_request) np->answer_swap_request(np->user_data, 1);
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    if (ImGui::Button("Keep my seat", ImVec2(140, 0))) {
        if (np->answer_swap_request) np->answer_swap_request(np->user_data, 0);
        // Starts the decline period from this frame's time. "Swap" does not set it, so a request
        // that follows an accepted one is shown again.
        s_swap_decline_until = now + 30;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}
