// The Lobby Settings modal: the room rows, then the match settings, editable by the host only.
#include "launcher/netplay/lobby_settings.h"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "launcher/automation/automation.h"
#include "launcher/model/model.h"
#include "launcher/model/model_ops.h"
#include "launcher/netplay/np_connection.h"
#include "launcher/netplay/np_draw.h"

namespace {

// An integer field of the match settings: a change or the end of an edit stores the clamped value.
void match_setting(const char* id, int32_t* value, int lo, int hi, void (*store)(void*, int), void* user) {
    ImGui::SetNextItemWidth(140);
    // The widget edits a copy, so an out-of-range number is clamped before it reaches the model.
    // With limits 2 and 20, typing 50 stores 20.
    int v = *value;
    bool changed = ImGui::InputInt(id, &v, 1);
    if (changed || ImGui::IsItemDeactivatedAfterEdit()) {
        *value = std::clamp(v, lo, hi);
        // The callback is optional. Without it the value changes only in the model.
        if (store) store(user, *value);
    }
}

void help_button(const char* id, const char* text) {
    ImGui::SameLine();
    float side = ImGui::GetFrameHeight();
    ImGui::Button(id, ImVec2(side, side));
    // A guest's whole match section is disabled, and ImGui normally reports disabled items as not
    // hovered. The flag keeps the help readable there.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
        ImGui::BeginTooltip();
        ImGui::PushTextWrapPos(360);
        ImGui::TextUnformatted(text);
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
    }
}

// Draws one of two layouts: a LAN lobby shows address, port and public address, any other lobby
// only the server's URL. The fields are read-only and meant for copying.
void room_rows(LauncherModel* m, const LauncherTheme* theme, const RecompLauncherCNetplayCallbacks* np) {
    if (m->lan_lobby) {
        std::string host = m->lan_host_address;
        // Shown when the stored address has no port of its own.
        std::string port = "7777";
        size_t colon = host.rfind(':');
        if (colon != std::string::npos) {
            // The port must be read before resize cuts it off. An address of host:9000 is split
            // into host and 9000.
            port = host.substr(colon + 1);
            host.resize(colon);
        }
        if (!m->public_address_fetched) {
            // Set before the call so that a failure counts as well. Otherwise a transport that
            // cannot answer would be asked again on every frame.
            m->public_address_fetched = true;
            char buf[64] = {};
            if (!np->public_address || !np->public_address(np->user_data, buf, sizeof buf) || !buf[0])
                np_set_text(m->public_address, "Unavailable");
            else np_set_text(m->public_address, buf);
        }
        np_text(theme->text_dim, "LAN IP Address");
        ImGui::SameLine(ImGui::GetContentRegionMax().x - 96);
        np_text(theme->text_dim, "Port");
        // Leaves 104 pixels: the 96 of the port field plus the gap of 8. The Port heading above is
        // offset by the same 96 to line up with it.
        ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - 104);
        np_copyable_readonly_input("##lobby_ip", host.c_str(), 96, theme);
        ImGui::SameLine(0, 8);
        ImGui::SetNextItemWidth(96);
        np_copyable_readonly_input("##lobby_port", port.c_str(), 16, theme);
        ImGui::Spacing();
        ImGui::TextUnformatted("Public IP Address");
        // Reserves room for the square help button, whose side is the frame height, and the gap of
        // 8 before it.
        ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - ImGui::GetFrameHeight() - 8);
        np_copyable_readonly_input("##lobby_public_ip", m->public_address, 64, theme);
        ImGui::SameLine(0, 8);
        float side = ImGui::GetFrameHeight();
        ImGui::Button("?", ImVec2(side, side));
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
            ImGui::BeginTooltip();
            ImGui::PushTextWrapPos(360);
            ImGui::TextUnformatted(
                "Direct IP over the internet needs UDP port forwarding on your router.\n\n1. On your router, forward "
                "the Port shown above (UDP) from the Public IP Address to this PC's LAN IP Address.\n2. Remote friends "
                "Join Direct with your Public IP and that Port.\n3. Players on your local network can keep using the "
                "LAN IP Address.\n\nRouter menus differ (Port Forwarding, Virtual Server, or NAT). Leave the lobby "
                "open "
                "while they connect.");
            ImGui::PopTextWrapPos();
            ImGui::EndTooltip();
        }
        return;
    }
    np_text(theme->text_dim, "Lobby Server");
    const char* url = np->lobby_url ? np->lobby_url(np->user_data) : nullptr;
    // Prefers the URL the transport reports, then the one stored in the model, then a plain
    // placeholder, so the field is never empty.
    const char* shown = url && *url ? url : m->lobby_server_url[0] ? m->lobby_server_url : "lobby server";
    ImGui::SetNextItemWidth(-1);
    np_copyable_readonly_input("##lobby_server", shown, 256, theme);
}

}  // namespace

void draw_lobby_settings_modal(LauncherModel* m, const LauncherTheme* theme) {
    const RecompLauncherCNetplayCallbacks* np = np_transport(m);
    if (!np) return;
    // Either flag asks for the modal. While one remains set, a closed popup is opened again on the
    // next frame, so closing has to clear both.
    bool want = m->room_info_open[0] || m->room_info_open[1];
    if (want && !ImGui::IsPopupOpen("Lobby Settings")) {
        ImGui::SetNextWindowSize(ImVec2(520, 0));
        ImGui::OpenPopup("Lobby Settings");
    }
    bool open = true;
    if (!ImGui::BeginPopupModal("Lobby Settings", &open, ImGuiWindowFlags_AlwaysAutoResize)) return;
    if (!open) {
        m->room_info_open[0] = m->room_info_open[1] = false;
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    void* u = np->user_data;
    // A transport without this callback is treated as a guest's, which leaves the match settings
    // read-only.
    bool host = np->is_host && np->is_host(u);
    np_text(theme->highlight, "ROOM");
    ImGui::Spacing();
    room_rows(m, theme, np);
    ImGui::Dummy(ImVec2(0, 14));
    np_text(theme->highlight, "MATCH SETTINGS");
    if (!host) {
        ImGui::SameLine(0, 0);
        np_text(theme->text_dim, " (set by the host)");
    }
    ImGui::Spacing();
    // A guest rereads the transport's values on every frame and so follows the host's changes. The
    // host reads them once, until g_lobby_settings_synced is cleared, because rereading could
    // overwrite edits in progress.
    if (!host || !g_lobby_settings_synced) {
        // The limits match those of the input fields below, so a value from the transport cannot
        // start outside what the field accepts. Callbacks that are absent leave the model's value
        // alone.
        if (np->input_delay) m->input_delay = std::clamp(np->input_delay(u), 2, 20);
        if (np->input_prediction) m->input_prediction = std::clamp(np->input_prediction(u), 2, 16);
        if (np->rollback_enabled) m->rollback = np->rollback_enabled(u) != 0;
        g_lobby_settings_synced = true;
    }
    // Disabled blocks nest and add up: the inner ones below can lock more, but cannot unlock
    // anything for a guest. Each needs its own EndDisabled.
    ImGui::BeginDisabled(!host);
    ImGui::TextUnformatted("Manual Input Delay");
    ImGui::SameLine();
    np_text(theme->text_dim, "(frames)");
    ImGui::Checkbox("##manual_input_delay", &m->manual_input_delay);
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip(
            "Off (default): at match start the host sets input delay from the highest peer latency in "
            "the lobby.\n\nOn: use the frame value to the right for every player.");
    ImGui::SameLine();
    // The frame value can be edited only while the manual box is ticked. The help button comes
    // after the matching EndDisabled and is not affected by the box.
    ImGui::BeginDisabled(!m->manual_input_delay);
    match_setting("##lobby_input_delay", &m->input_delay, 2, 20, np->set_input_delay, u);
    ImGui::EndDisabled();
    help_button(
        "?##input_delay_help",
        "Committed input delay D (send lead / buffer).\n\nWith rollback (Disable Rollback off), auto D from max "
        "peer RTT (\xC2\xA7"
        "59/\xC2\xA7"
        "60 WAN-aware):\n  0\xE2\x80\x93"
        "50 ms \xE2\x86\x92 3, 50\xE2\x80\x93"
        "80 \xE2\x86\x92 4, "
        "80\xE2\x80\x93"
        "120 \xE2\x86\x92 6,\n  120\xE2\x80\x93"
        "160 \xE2\x86\x92 7, then steps up (floor 3).\nForced TURN "
        "floors at 6 (lobby RTT underestimates the relay path).\n\nWith delay-sync (Disable Rollback on), auto "
        "D covers one-way RTT at 60 Hz plus a 3-frame jitter pad:\n  D = ceil(RTT_ms / 33.3) + 3  (min 3, max "
        "20)\n\nToo low stalls when packets arrive late. Too high adds input lag for everyone.");
    ImGui::Spacing();
    ImGui::TextUnformatted("Manual Input Prediction");
    ImGui::SameLine();
    np_text(theme->text_dim, "(frames)");
    // Prediction matters only with rollback, so the box and its value are both locked without it.
    // The value also needs the manual box, hence the second nested block.
    ImGui::BeginDisabled(!m->rollback);
    ImGui::Checkbox("##manual_input_prediction", &m->manual_prediction);
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip(
            "Rollback invent runway P. Off (default): host sets P from peer RTT at match start. On: use "
            "the frame value to the right.\n\nLocked when Disable Rollback is on (delay-sync).");
    ImGui::SameLine();
    ImGui::BeginDisabled(!m->manual_prediction);
    match_setting("##lobby_input_prediction", &m->input_prediction, 2, 16, np->set_input_prediction, u);
    ImGui::EndDisabled();
    ImGui::EndDisabled();
    help_button(
        "?##input_prediction_help",
        "How far ahead of the remote tip a peer may invent hold-last inputs before stalling (phase_lock).\n\n"
        "Tip: prediction should be 4 + delay.\n\nAuto (checkbox off): P = 4 + D (clamped 6..16).\nManual: keep "
        "the same relationship unless you are deliberately tuning.\n\nOutside this window the fast peer freezes "
        "until the buffer refills; sustained freezes raise delay.");
    if (launcher_model_multitap_analog_available(m)) {
        // The transport's value wins over the saved setting when it can be asked, so a guest sees
        // what the lobby uses.
        bool on = np->multitap_analog ? np->multitap_analog(u) != 0 : m->settings.multitap_analog != 0;
        if (ImGui::Checkbox("Multitap analog (hack)", &on)) {
            // A change is written to the local settings and, if possible, to the transport.
            // Without the getter the saved setting is what the next frame reads back.
            m->settings.multitap_analog = on ? 1 : 0;
            if (np->set_multitap_analog) np->set_multitap_analog(u, on ? 1 : 0);
        }
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
            ImGui::SetTooltip(
                "Host-enforced DualShock sticks on multitap tap seats for this match "
                "(match_caps.multitap_analog). Off = faithful digital taps. Peers apply the host setting "
                "at launch.");
    }
    ImGui::EndDisabled();
    ImGui::Spacing();
    if (ImGui::Button(launcher_i18n_text("Close"), ImVec2(120, 0))) {
        // Both flags are cleared together with the popup, otherwise the test at the top would open
        // it again on the next frame.
        m->room_info_open[0] = m->room_info_open[1] = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}
