// The footer under every launcher frame: per-view controls at the left, PLAY at the right, and
// on the netplay views the browser's and the lobby's actions.
#include <SDL.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/automation/automation.h"
#include "launcher/gui/backend.h"
#include "launcher/gui/emoji_text.h"
#include "launcher/gui/frame_state.h"
#include "launcher/gui/modals.h"
#include "launcher/gui/views.h"
#include "launcher/gui/widgets.h"
#include "launcher/model/model.h"
#include "launcher/model/model_ops.h"
#include "launcher/netplay/np_connection.h"
#include "launcher/netplay/mod_records.h"
#include "launcher/platform/gamepads.h"

namespace {

constexpr float kBand = 46.0f;          // footer buttons are this high
constexpr float kControlLine = 23.75f;  // controls sit this far below the footer's top

const char* tr(const char* text) { return launcher_i18n_text(text); }

struct Footer {
    float left, right, ctrl;  // window-local x of both ends, y of the control line
};

// Backspace, the pad's right face button or Start moves the keyboard focus into the footer.
bool focus_shortcut() {
    // Start's state in the previous call, kept so that holding the button counts as one press.
    static bool s_start_down = false;
    bool start = false;
    for (int i = 0; i < g_pad_count; ++i) {
        SDL_GameController* c = SDL_GameControllerFromInstanceID(g_pads[i].instance_id);
        if (c && SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_START)) start = true;
    }
    const bool start_pressed = start && !s_start_down;
    // Stored before the early return below, so a Start press made while typing or in a popup is
    // used up and does not fire once that ends.
    s_start_down = start;
    const ImGuiIO& io = ImGui::GetIO();
    // Backspace must keep editing text, and the cancel button must keep closing popups, so neither
    // moves the focus in these states.
    if (io.WantTextInput || ImGui::IsAnyItemActive() || ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId))
        return false;
    const bool cancel = (io.ConfigFlags & ImGuiConfigFlags_NavEnableGamepad) &&
                        ImGui::IsNavInputTest(ImGuiNavInput_Cancel, ImGuiInputReadMode_Pressed);
    return cancel || start_pressed || ImGui::IsKeyPressed(io.KeyMap[ImGuiKey_Backspace], false);
}

// Acts on the item submitted last, so it must be called straight after the button that is to get
// the focus. The two flags show the navigation highlight and let it win over the mouse's hover.
void take_focus() {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    ImGui::SetFocusID(ImGui::GetItemID(), ImGui::GetCurrentWindow());
    g.NavDisableHighlight = false;
    g.NavDisableMouseHover = true;
}

// Why PLAY is disabled: everything still missing is named ("Select a valid ROM and a valid BIOS
// first."), and the open BIOS only where the product has one.
std::string play_tooltip(LauncherModel* m) {
    const std::string noun = m->media_noun && *m->media_noun ? m->media_noun : "ROM";
    // A selected file whose size label is still "--" does not count as readable.
    const bool readable = m->rom_selected && std::strcmp(m->rom_size_label, "--") != 0;
    const bool bios_missing = m->bios_used && !m->bios_ok;
    const bool medium_missing = !launcher_model_medium_accepted(m);
    // Only a readable file of a profile with media_kind 1 is called unverified; in other cases the
    // text asks for a valid one.
    const bool unverified_disc = medium_missing && readable && m->profile && m->profile->media_kind == 1;
    // Waiting is the advice only when the user has nothing to supply; a missing BIOS or an
    // unverified disc is named instead, even while a job runs.
    if (readable && m->job_running && !bios_missing && !unverified_disc)
        return "Wait for the current setup job to finish";
    std::vector<std::string> missing;
    if (medium_missing) missing.push_back((unverified_disc ? "a verified " : "a valid ") + noun);
    if (bios_missing) missing.push_back("a valid BIOS");
    if (m->rom_patch_offered && m->settings.rom_patch_enabled && !m->settings.rom_patch_path[0])
        missing.push_back("a ROM patch");
    if (missing.empty()) return "Select a valid " + noun + " first";
    std::string text = "Select ";
    for (size_t i = 0; i < missing.size(); ++i) {
        // The last item is joined with "and", earlier ones with a comma: three items give "Select
        // a valid ROM, a valid BIOS and a ROM patch first."
        if (i > 0) text += i + 1 == missing.size() ? " and " : ", ";
        text += missing[i];
    }
    text += " first";
    if (bios_missing) text += launcher_model_open_bios_offered(m) ? " (or Use OpenBIOS)." : ".";
    return text;
}

// PLAY pressed: the BIOS prompt, or the ROM patch and the mods' preparation, then play.
void play_pressed(LauncherModel* m) {
    // general_part keeps PLAY enabled in this case, so that the press gets here and opens the
    // prompt.
    if (launcher_model_bios_blocks_play(m)) {
        launcher_model_bios_play_prompt(m);
        return;
    }
    if (!launcher_model_prepare_rom_patch(m)) {
        // A failed patch step switches to view 4 if a patch is offered and turned on; in either
        // case nothing is launched.
        if (m->rom_patch_offered && m->settings.rom_patch_enabled) launcher_model_set_view(m, 4);
        return;
    }
    const RecompLauncherCModCallbacks* mods = m->mods;
    // Runs after the patch step because it is given the effective ROM path. A product without mods
    // or without this callback goes straight to play.
    if (mods && mods->prepare_launch && !mods->prepare_launch(mods->user_data, launcher_model_effective_rom_path(m))) {
        const char* err = mods->last_error ? mods->last_error(mods->user_data) : nullptr;
        launcher_copy_text(m->status_text, err && *err ? err : "The mod operation failed.");
        return;
    }
    // The launch is only requested here, through the exit code; each earlier return leaves the
    // code untouched and the launcher open.
    m->exit_code = kLauncherBackendPlay;
}

// Draws PLAY at the right edge and, when there is one, a second button to its left. With a right
// edge of 1000, PLAY starts at 790 and the second button at 608. The focus shortcut goes to the
// leftmost button drawn, which is PLAY when it stands alone.
void general_part(LauncherModel* m, const Footer& f) {
    const bool shortcut = focus_shortcut();
    bool focus_pending = shortcut;
    const float play_x = f.right - 210.0f;
    const int view = m->view;
    // With preloaded settings the second button is QUIT GAME on any view; otherwise it is NETPLAY,
    // on views 0 to 2 only.
    const bool second = m->settings_preloaded || (launcher_netplay_available(m) && view >= 0 && view <= 2);
    if (second) {
        ImGui::SetCursorPos(ImVec2(play_x - 12.0f - 170.0f, f.ctrl));
        if (m->settings_preloaded) {
            if (ImGui::Button(tr("QUIT GAME"), ImVec2(170, kBand))) m->exit_code = kLauncherBackendQuit;
        } else if (ImGui::Button(tr("NETPLAY"), ImVec2(170, kBand))) {
            launcher_model_set_view(m, 8);
        }
        if (focus_pending) {
            take_focus();
            // Cleared so that PLAY does not take the focus away again below.
            focus_pending = false;
        }
    }
    if (view == 8) return;
    // A BIOS that blocks play does not disable the button, because pressing it is how the user
    // reaches the BIOS prompt.
    const bool enabled = launcher_model_can_launch(m) || launcher_model_bios_blocks_play(m);
    ImGui::SetCursorPos(ImVec2(play_x, f.ctrl));
    const char* label = m->settings_preloaded ? tr("RESUME") : tr("PLAY");
    const bool pressed = neon_cta("##play", label, ImVec2(210, kBand), enabled, true);
    ImGui::SetItemDefaultFocus();
    if (focus_pending) take_focus();
    if (pressed) play_pressed(m);
    if (!enabled) {
        tooltip_on_hover(play_tooltip(m).c_str(), true);
        // ImGui does not report a disabled item as hovered without this flag. A click on the
        // disabled button then opens the setup, if the model has a build pipeline.
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled) && ImGui::IsMouseClicked(ImGuiMouseButton_Left) &&
            m->build_pipeline) {
            m->setup_open = 1;
        }
    }
}

// The browser's Host Lobby action (button or menu row).
void host_lobby(LauncherModel* m) {
    // The checks run in order, disc first and then player name, and each failure returns before
    // the host dialog's fields are touched.
    if (!launcher_model_netplay_disc_ok(m)) {
        launcher_copy_text(m->netplay_status, m->disc_info.detail[0] ? m->disc_info.detail
                                                                     : "Mount the supported .cue dump before hosting.");
        return;
    }
    const char* name = np_effective_name(m);
    if (!name || !*name) {
        m->name_edit[0] = '\0';
        m->name_error[0] = '\0';
        m->name_modal_open = 1;
        return;
    }
    m->host_lan_only = m->netplay_mode == 1;
    if (m->netplay_mode == 2) np_connect_and_list(m);
    np_refresh_host_ip(m);
    // A lobby name that is already filled in is kept; an empty one gets a default made from the
    // player's name. The password, by contrast, is cleared at each opening.
    if (!m->lobby_name[0]) std::snprintf(m->lobby_name, sizeof m->lobby_name, "%s's Lobby", name);
    m->host_password[0] = '\0';
    m->host_modal_open = 1;
}

void network_settings(LauncherModel* m) {
    const RecompLauncherCNetplayCallbacks* np = np_transport(m);
    // Read anew at each opening, so the dialog starts from the address the transport reports.
    const char* url = np && np->lobby_url ? np->lobby_url(np->user_data) : nullptr;
    launcher_copy_text(m->lobby_server_url, url);
    m->network_settings_open = 1;
}

void refresh(LauncherModel* m) {
    np_connect_and_list(m);
    // The selection is dropped because the reloaded list may hold other lobbies in other places.
    m->selected_lobby = -1;
}

struct Automatch {
    bool slot, offered, queued, pending;
    int waiting, seconds;
};

// Each callback may be absent, and the value then falls back to zero or false. offered is true
// only if slot is, and a state is never both queued and pending.
Automatch automatch_state(const RecompLauncherCNetplayCallbacks* np) {
    Automatch a{};
    a.slot = np->automatch_offered != nullptr;
    a.offered = a.slot && np->automatch_offered(np->user_data) != 0;
    const int state = np->automatch_state ? np->automatch_state(np->user_data) : 0;
    a.queued = state == 1;
    a.pending = state == 2 || state == 3;
    a.waiting = np->automatch_waiting_count ? np->automatch_waiting_count(np->user_data) : 0;
    a.seconds = np->automatch_queued_seconds ? np->automatch_queued_seconds(np->user_data) : 0;
    return a;
}

// The label is built in UTF-8 and then put into display form, so its emoji is drawn as a sprite
// when one is available. A wait of 125 seconds shows as 2:05.
void automatch_label(const Automatch& a, char* out, size_t size) {
    char raw[80];
    if (a.queued) {
        std::snprintf(raw, sizeof raw, "\xE2\x9A\xA1 %s %d:%02d", "Queued", a.seconds / 60, a.seconds % 60);
    } else {
        std::snprintf(raw, sizeof raw, "\xE2\x9A\xA1 %s", "Automatch");
    }
    emoji_display(raw, out, size);
}

// The first reason that applies wins, from missing support in the build down to the plain
// invitation to queue.
const char* automatch_tooltip(const Automatch& a) {
    if (!a.slot) return "This build has no automatch support yet";
    if (!a.offered) return "This lobby server does not offer automatch";
    if (a.pending) return "Answer the match offer to continue";
    if (a.queued) {
        return a.waiting > 0 ? "Others are waiting in this queue - click to leave"
                             : "Nobody else is waiting yet - click to leave";
    }
    return "Queue for a match against anyone else waiting";
}

// The button toggles: a queued player leaves, anyone else joins. The queue dialog opens only when
// more than one queue is reported; without a count the player joins at once.
void automatch_clicked(LauncherModel* m, const Automatch& a) {
    const RecompLauncherCNetplayCallbacks* np = m->netplay;
    if (a.queued) {
        if (np->leave_automatch) np->leave_automatch(np->user_data);
    } else if (np->automatch_queue_count && np->automatch_queue_count(np->user_data) > 1) {
        m->automatch_modal_open = 1;
    } else {
        np_automatch_queue(m, "");
    }
}

void browser_footer(LauncherModel* m, const LauncherTheme* t, const Footer& f) {
    const RecompLauncherCNetplayCallbacks* np = np_transport(m);
    if (!np) return;
    // Read once per frame, so that the label, the tooltip and the enabled state agree with each
    // other.
    const Automatch a = automatch_state(np);
    char am_label[80];
    automatch_label(a, am_label, sizeof am_label);
    const bool lan = m->netplay_mode == 1;
    const char* refresh_tip = "Reload server lobbies and rescan LAN/Direct IP";
    // The left buttons with their gaps take 500 and the right one 190, so at 708 at least 18 stay
    // free between them. Narrower footers put the same actions in a popup menu.
    if (f.right - f.left >= 708.0f) {
        ImGui::SetCursorPos(ImVec2(f.left, f.ctrl));
        if (neon_cta("##np_host", tr("Host Lobby"), ImVec2(190, kBand), true, false)) host_lobby(m);
        ImGui::SetCursorPos(ImVec2(f.left + 190 + 10, f.ctrl));
        if (ImGui::Button(tr("Network Settings"), ImVec2(170, kBand))) network_settings(m);
        ImGui::SetCursorPos(ImVec2(f.left + 190 + 10 + 170 + 10, f.ctrl));
        if (ImGui::Button(tr("Refresh"), ImVec2(120, kBand))) refresh(m);
        tooltip_on_hover(refresh_tip);
        ImGui::SetCursorPos(ImVec2(f.right - 190, f.ctrl));
        if (lan) {
            if (ImGui::Button(tr("Join Direct"), ImVec2(190, kBand))) m->join_direct_open = 1;
        } else {
            // A pending match offer blocks the button, since it has to be answered first.
            const bool enabled = a.offered && !a.pending;
            if (neon_cta("##np_automatch", am_label, ImVec2(190, kBand), enabled, false)) automatch_clicked(m, a);
            tooltip_on_hover(automatch_tooltip(a));
            if (a.queued) {
                char waiting[32];
                std::snprintf(waiting, sizeof waiting, "%d waiting", a.waiting);
                const float w = ImGui::CalcTextSize(waiting).x;
                // The button is 190 wide, so right - 95 is its middle and the count is centred
                // just below it.
                ImGui::SetCursorPos(ImVec2(f.right - 95 - w * 0.5f, f.ctrl + kBand + 2));
                ImGui::TextColored(theme_color(t->text_dim), "%s", waiting);
            }
        }
        return;
    }
    ImGui::SetCursorPos(ImVec2(f.left, f.ctrl));
    if (ImGui::Button(tr("Actions##np_footer"), ImVec2(160, kBand))) ImGui::OpenPopup("##netplay_footer_menu");
    if (ImGui::BeginPopup("##netplay_footer_menu")) {
        // EndChild must follow BeginChild whatever it returns, while EndPopup belongs only to a
        // BeginPopup that returned true.
        ImGui::BeginChild("##np_footer_scroll", ImVec2(220, 168), false, ImGuiWindowFlags_AlwaysVerticalScrollbar);
        if (ImGui::Selectable(tr("Host Lobby"))) host_lobby(m);
        if (ImGui::Selectable(tr("Network Settings"))) network_settings(m);
        if (ImGui::Selectable(tr("Refresh"))) refresh(m);
        tooltip_on_hover(refresh_tip);
        if (lan) {
            if (ImGui::Selectable(tr("Join Direct"))) m->join_direct_open = 1;
        } else {
            const ImGuiSelectableFlags flags = a.offered && !a.pending ? 0 : ImGuiSelectableFlags_Disabled;
            if (ImGui::Selectable(am_label, false, flags)) automatch_clicked(m, a);
            tooltip_on_hover(automatch_tooltip(a));
        }
        ImGui::EndChild();
        ImGui::EndPopup();
    }
}

// The slowest other player sets the value. The local player and members that cannot be read are
// skipped, and with nobody left or a callback missing the result is 0.
int highest_latency(const RecompLauncherCNetplayCallbacks* np) {
    if (!np->member_count || !np->member_at) return 0;
    int worst = 0;
    const int n = np->member_count(np->user_data);
    for (int i = 0; i < n; ++i) {
        NetplayMember member{};
        if (!np->member_at(np->user_data, i, &member) || member.is_self) continue;
        worst = std::max(worst, int(member.latency_ms));
    }
    return worst;
}

// The order matters: the rollback choice and the latency give the input delay, and the delay gives
// the prediction. With rollback and a worst latency of 100, the delay is 6 and the prediction 10.
// Values the user set by hand are neither recomputed nor sent here.
void match_start(LauncherModel* m) {
    const RecompLauncherCNetplayCallbacks* np = m->netplay;
    if (np->set_rollback_enabled) np->set_rollback_enabled(np->user_data, m->rollback ? 1 : 0);
    const int latency = highest_latency(np);
    if (!m->manual_input_delay && np->set_input_delay) {
        m->input_delay = match_input_delay(latency, m->rollback);
        np->set_input_delay(np->user_data, m->input_delay);
    }
    if (m->rollback && !m->manual_prediction && np->set_input_prediction) {
        m->input_prediction = match_input_prediction(m->input_delay);
        np->set_input_prediction(np->user_data, m->input_prediction);
    }
    if (np->set_match_flag) {
        // The flag is the inverse of the query's answer: it is set when the query returns 0 or
        // when there is no query.
        const bool flag = np->match_flag_query ? np->match_flag_query(np->user_data, 1) == 0 : true;
        np->set_match_flag(np->user_data, flag ? 1 : 0);
    }
    // Zero means success here, unlike the callbacks that answer yes or no.
    if (!np->start_match || np->start_match(np->user_data, &m->settings) != 0) {
        launcher_copy_text(m->netplay_status,
                           "Could not start lobby (need at least two players, or server rejected start).");
        return;
    }
    m->netplay_status[0] = '\0';
    // If the transport is already starting, the launch is tried in the same frame; otherwise only
    // the status text changes.
    if (np->is_starting && np->is_starting(np->user_data)) {
        np_try_launch(m);
    } else {
        launcher_copy_text(m->netplay_status, "Starting match\xE2\x80\xA6");
    }
}

void lobby_footer(LauncherModel* m, const LauncherTheme* t, const Footer& f) {
    const RecompLauncherCNetplayCallbacks* np = np_transport(m);
    if (!np) return;
    LobbySnapshot snap;
    np_lobby_snapshot(m, np, &snap);
    ImGui::SetCursorPos(ImVec2(f.left, f.ctrl));
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.72f, 0.2f, 0.24f, 1));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.84f, 0.28f, 0.32f, 1));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(0.58f, 0.14f, 0.18f, 1));
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 1, 1, 1));
    const bool leave = ImGui::Button(tr("Leave Lobby"), ImVec2(150, kBand));
    // All four colours are popped right after the button, before any branch, so that they do not
    // reach the widgets that follow.
    ImGui::PopStyleColor(4);
    // The local lobby state is reset even if the transport has no leave callback, and then view 3,
    // the browser, is shown.
    if (leave) {
        m->lan_lobby = 0;
        m->room_info_open[0] = m->room_info_open[1] = 0;
        m->lobby_seat_count = 0;
        if (np->leave_lobby) np->leave_lobby(np->user_data);
        launcher_model_set_view(m, 3);
        m->np_browser_listing = 0;
    }
    ImGui::SetCursorPos(ImVec2(f.left + 150 + 10, f.ctrl));
    if (ImGui::Button(snap.is_host ? tr("Settings") : tr("Room Info"), ImVec2(130, kBand))) {
        g_lobby_settings_synced = false;
        // Index 1 is the host's panel and index 0 the guest's.
        m->room_info_open[snap.is_host ? 1 : 0] = 1;
    }
    tooltip_on_hover(snap.is_host ? "Room address, match settings, and the mod plan"
                                  : "Room address and the settings the host chose");
    if (snap.is_host) {
        // The host can start with two or more seated players and no missing mods. If both
        // conditions fail, the tooltip names the missing player first.
        const bool enabled = snap.seated >= 2 && snap.missing_mods_count == 0;
        ImGui::SetCursorPos(ImVec2(f.right - 210, f.ctrl));
        if (neon_cta("##lobby_play", tr("PLAY"), ImVec2(210, kBand), enabled, true)) match_start(m);
        if (!enabled) {
            tooltip_on_hover(snap.seated < 2 ? "Waiting for another player to join"
                                             : "Waiting for every player to install this lobby's mods",
                             true);
        }
    } else {
        const char* wait = "Waiting for the host to start\xE2\x80\xA6";
        const ImVec2 ts = ImGui::CalcTextSize(wait);
        // Right-aligned by its measured width and centred on the height of the buttons.
        ImGui::SetCursorPos(ImVec2(f.right - ts.x, f.ctrl + (kBand - ts.y) * 0.5f));
        ImGui::TextColored(theme_color(t->text_dim), "%s", wait);
    }
}

void footer_line(const LauncherTheme* t) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float w = ImGui::GetContentRegionAvail().x;
    const ImU32 l = theme_color_u32(t->border, 0.2f), r = theme_color_u32(t->highlight, 0.7f);
    // The corners go clockwise from the top left, so the colour fades from left to right. Drawing
    // through the draw list does not move the cursor, so draw_footer can measure its top
    // afterwards.
    ImGui::GetWindowDrawList()->AddRectFilledMultiColor(at, ImVec2(at.x + w, at.y + 1.5f), l, r, r, l);
}

}  // namespace

// Without rollback the latency is divided by 33, rounded up, and 3 is added: 100 gives 4 + 3 = 7.
// The result stays between 4 and 20, with the upper limit reached from 529. With rollback it comes
// from steps between 3 and 10: 49 gives 3, 50 gives 4, 259 still gives 9 and 260 gives 10.
int match_input_delay(int latency, bool rollback) {
    if (!rollback) {
        if (latency < 1) return 4;
        return std::min((latency + 32) / 33 + 3, 20);
    }
    if (latency < 50) return 3;
    if (latency < 80) return 4;
    if (latency < 120) return 6;
    if (latency < 160) return 7;
    if (latency < 200) return 8;
    if (latency <= 259) return 9;
    return 10;
}

// Four more than the delay, kept between 6 and 16: a delay of 0 gives 6, 3 gives 7, and 12 or more
// gives 16.
int match_input_prediction(int input_delay) { return std::min(std::max(input_delay, 2) + 4, 16); }

// The line is drawn first, then both ends and the control line are measured once and handed to the
// part for the current view. Views 3 and 7 have footers of their own only while netplay is
// available, and otherwise get the general one.
void draw_footer(LauncherModel* m, const LauncherTheme* t) {
    footer_line(t);
    const float top = ImGui::GetCursorPosY();
    Footer f{ImGui::GetCursorPosX(), ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x, top + kControlLine};
    switch (m->view) {
        case 0: {
            ImGui::SetCursorPos(ImVec2(f.left, f.ctrl + (kBand - ImGui::GetFrameHeight()) * 0.5f));
            // The checkbox edits a copy; the click is passed on as a request, and the setting
            // itself is not written here.
            bool skip = m->settings.skip_launcher != 0;
            if (ImGui::Checkbox(tr("Skip launcher on boot"), &skip)) launcher_model_request_skip_toggle(m);
            general_part(m, f);
            break;
        }
        case 1:
            if (launcher_model_can_restore_defaults(m)) {
                // The button is 34 high in a band of 46, so an offset of 6 centres it beside PLAY.
                ImGui::SetCursorPos(ImVec2(f.left, f.ctrl + 6));
                if (ImGui::Button(tr("Restore Defaults"), ImVec2(150, 34))) launcher_model_request_restore_defaults(m);
            }
            general_part(m, f);
            break;
        case 7:
            if (launcher_netplay_available(m)) {
                lobby_footer(m, t, f);
            } else {
                general_part(m, f);
            }
            break;
        case 3:
            if (launcher_netplay_available(m)) {
                browser_footer(m, t, f);
            } else {
                general_part(m, f);
            }
            break;
        default: general_part(m, f); break;
    }
}
