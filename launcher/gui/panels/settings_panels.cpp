// The audio, system, solar-sensor and input panels of the settings page.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "launcher/gui/panels/panel_rows.h"
#include "launcher/gui/panels/panels.h"

using namespace panel_rows;

namespace {

// Gives an empty string when the model, its profile or the id is missing, so callers can hand the
// result to strcmp without a test of their own.
const char* profile_id(const LauncherModel* model) {
    return (model && model->profile && model->profile->id) ? model->profile->id : "";
}

void heading(const char* text) { eyebrow_tracked(launcher_i18n_text(text)); }

// A path or placeholder, elided from the left to `width`, in the dimmed colour.
void elided_dim(const char* text, float width, size_t buffer, const LauncherTheme& theme) {
    // The string serves as a zero-filled buffer for elide_left. Its length stays at the full
    // capacity, so the text is read through c_str, up to the first terminator.
    std::string out(buffer, '\0');
    elide_left(text, width, out.data(), buffer);
    text_colored(theme.text_dim, out.c_str());
}

void draw_volume_row(LauncherModel* m, const LauncherTheme& theme) {
    row_label("Volume", theme);
    // The group is 150 wide: two 32-pixel buttons, two gaps of 6 and 74 for the number.
    to_right_edge(150, theme);
    ImGui::PushID("vol");
    ImGui::BeginGroup();
    if (ImGui::Button("-", ImVec2(32, 30))) launcher_model_volume_delta(m, -5);
    ImGui::SameLine(0, 6);
    std::string value = format_n(16, "%d%s", m->settings.volume, "%");
    float x = ImGui::GetCursorPosX();
    float text_w = ImGui::CalcTextSize(value.c_str()).x;
    // Centres the number in its 74 pixels. A text 24 wide starts 25 pixels in, and one wider than
    // the slot starts at its left edge.
    ImGui::SetCursorPosX(x + std::max(0.0f, (74 - text_w) / 2));
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(value.c_str());
    ImGui::SameLine(0, 0);
    // The plus button is placed from the slot's start, not from the end of the text, so it does
    // not move under the pointer as the number gains or loses a digit.
    ImGui::SetCursorPosX(x + 74 + 6);
    if (ImGui::Button("+", ImVec2(32, 30))) launcher_model_volume_delta(m, 5);
    ImGui::EndGroup();
    ImGui::PopID();
}

void draw_audio_device_row(LauncherModel* m, const LauncherTheme& theme) {
    row_label("Output device", theme);
    ImGui::SameLine(0, theme.pad_x);
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x);
    // BeginCombo returns false while the list is closed, and EndCombo may be called only after it
    // returned true.
    if (!ImGui::BeginCombo("##audiodev", launcher_model_audio_device_label(m))) return;
    const char* system_default = launcher_i18n_text("(system default)");
    // An empty stored name means the system default, and choosing that entry passes null to the
    // model.
    if (ImGui::Selectable(system_default, m->settings.audio_device[0] == '\0'))
        launcher_model_set_audio_device(m, nullptr);
    for (int i = 0; i < m->audio_device_count; ++i) {
        const char* name = m->audio_devices[i];
        // Nameless devices are left out. An empty name would also be indistinguishable from the
        // system default in the settings.
        if (!name || !*name) continue;
        // The index keeps two devices with the same name apart for ImGui, although both show as
        // selected when that name is stored.
        ImGui::PushID(i);
        if (ImGui::Selectable(name, std::strcmp(name, m->settings.audio_device) == 0))
            launcher_model_set_audio_device(m, name);
        ImGui::PopID();
    }
    ImGui::EndCombo();
}

void draw_msu1_row(LauncherModel* m, const LauncherTheme& theme) {
    bool on = m->settings.msu1_enabled != 0;
    if (ImGui::Checkbox(launcher_i18n_text("Enable MSU-1 music"), &on)) launcher_model_toggle_msu1(m);
    if (m->msu1_offer_text && *m->msu1_offer_text) {
        ImGui::SameLine(0, 6);
        text_colored(theme.accent, "(?)");
        tooltip_wrapped(m->msu1_offer_text, 360.0f, true);
    }
    ImGui::SameLine(0, 14);
    // Leaves room for the 78-pixel Browse button and a gap. The folder text keeps at least 50
    // pixels however narrow the panel is.
    float room = std::max(50.0f, ImGui::GetContentRegionAvail().x - 78 - theme.pad_y);
    const char* dir = m->settings.msu1_dir[0] ? m->settings.msu1_dir : "(not set)";
    elided_dim(dir, room, 192, theme);
    ImGui::SameLine();
    // Moves right by whatever is left over after the button. When nothing is left the shift is 0
    // and the button follows the text directly.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, ImGui::GetContentRegionAvail().x - 78));
    if (ImGui::Button(launcher_i18n_text("Browse"), ImVec2(78, 30)))
        ui_pick_folder(m, "Select MSU-1 music folder", [m](const char* path) {
            if (path) launcher_model_set_msu1_dir(m, path);
        });
}

}  // namespace

void draw_audio_controls(LauncherModel* m, const LauncherTheme& theme) {
    heading("AUDIO");
    const LauncherSystemProfile* profile = m->profile;
    // The sample rate row is hidden only when a profile says the rate is fixed; without a profile
    // it is shown.
    if (!(profile && profile->fixed_sample_rate)) {
        if (button_row("Sample rate", launcher_model_freq_label(m), 150, theme)) launcher_model_cycle_freq(m);
    }
    draw_volume_row(m, theme);
    // Both the count and the list are needed, since the row indexes the list up to the count.
    if (m->audio_device_count > 0 && m->audio_devices) draw_audio_device_row(m, theme);
    // The offer is tested first, so the checkbox is not even drawn when the model does not offer
    // the setting.
    if (m->offers_spu_hq && checkbox_row("High-quality SPU", "##spuhq", m->settings.spu_hq != 0, theme))
        launcher_model_toggle_spu_hq(m);
    if (m->msu1_offered) draw_msu1_row(m, theme);
    if (m->language_count >= 1) {
        ImGui::Dummy(ImVec2(0, 6));
        heading("LOCALIZATION");
        if (button_row("Language", launcher_model_language_label(m), 150, theme)) launcher_model_cycle_language(m);
    }
}

void panel_audio_draw(LauncherModel* m, const LauncherTheme* theme) {
    if (!m || !theme) return;
    // As tall as its rows, so that the panels under it keep their room.
    begin_child_fit("audio", 0, true);
    draw_audio_controls(m, *theme);
    end_child_fit();
}

bool avail_system(const LauncherModel* m) { return m && m->bios_used; }

namespace {

// A refusal's first line speaks to the player; the check's detail after it (a digest, a size)
// follows smaller and dimmed.
void draw_bios_refusal(const char* message, const LauncherTheme& theme) {
    // Only the first line break splits the message. "Wrong BIOS\nsize 512" gives the headline
    // "Wrong BIOS" and the detail "size 512", while a message with no break, or with nothing after
    // it, is a headline alone.
    const char* line_end = std::strchr(message, '\n');
    const std::string headline = line_end ? std::string(message, line_end) : std::string(message);
    text_wrapped_colored(theme.warn, headline.c_str());
    if (!line_end || !line_end[1]) return;
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // The scale is read from ImGui's internal window, multiplied and put back afterwards, so a
    // scale already set by the caller survives.
    const float scale = window->FontWindowScale;
    ImGui::SetWindowFontScale(scale * 0.85f);
    text_wrapped_colored(theme.text_dim, line_end + 1);
    ImGui::SetWindowFontScale(scale);
}

}  // namespace

void draw_system_controls(LauncherModel* m, const LauncherTheme& theme) {
    heading("SYSTEM");
    // The profile id decides the wording and the buttons: gba asks for a BIOS file, psx can switch
    // back to OpenBIOS, and other systems get the general texts.
    bool gba = std::strcmp(profile_id(m), "gba") == 0;
    bool psx = std::strcmp(profile_id(m), "psx") == 0;
    const char* bios = m->settings.bios_path;
    // Holds for every button down to the end of the function, so an early return in between would
    // leave the style stack unbalanced.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(14, 8));

    row_label("BIOS", theme);
    ImGui::SameLine(0, theme.pad_x);
    float room = std::max(50.0f, ImGui::GetContentRegionAvail().x - 96 - theme.pad_y);
    std::string shown(512, '\0');
    // The stored path is drawn in the normal text colour and a placeholder in the dimmed one,
    // which tells a chosen file from a default.
    if (bios[0]) {
        elide_left(bios, room, shown.data(), shown.size());
        text_colored(theme.text, shown.c_str());
    } else {
        const char* placeholder = gba ? launcher_i18n_text("Retail GBA BIOS required") : "OpenBIOS";
        elide_left(placeholder, room, shown.data(), shown.size());
        text_colored(theme.text_dim, shown.c_str());
    }
    ImGui::SameLine();
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, ImGui::GetContentRegionAvail().x - 96));
    if (ImGui::Button(launcher_i18n_text("Browse"), ImVec2(96, 34)))
        request_bios_picker(m, gba ? "Select Game Boy Advance BIOS (gba_bios.bin)" : "Select BIOS file", false);

    // The psx row is there even with no file chosen, its button then disabled. Other systems get a
    // row only when there is a selection to clear.
    if (psx || bios[0]) {
        // Indents by the width of the BIOS label plus the same gap as above, so the button lines
        // up under the path.
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + ImGui::CalcTextSize(launcher_i18n_text("BIOS")).x + theme.pad_x);
        if (psx) {
            bool has_bios = bios[0] != '\0';
            ImGui::BeginDisabled(!has_bios);
            // An empty path asks the model to drop the chosen file. The Clear button of the other
            // systems makes the same request.
            if (ImGui::Button(launcher_i18n_text("Use OpenBIOS"), ImVec2(0, 34)))
                launcher_model_request_bios_path(m, "");
            ImGui::EndDisabled();
            if (has_bios) tooltip_on_hover("Switch to bundled OpenBIOS (no rebuild).");
            else tooltip_on_hover("OpenBIOS is already selected.");
            if (m->pgo_optimize) {
                ImGui::Dummy(ImVec2(0, 14));
                text_wrapped_colored(theme.text_dim,
                                     "Train this PC on the intro FMV, then rebuild with profile-guided "
                                     "optimization. Safe for rollback netplay — each peer may optimize "
                                     "independently.");
                ImGui::Dummy(ImVec2(0, 8));
                bool no_image = !m->rom_selected || m->rom_path[0] == '\0';
                // A size label of "--" is taken to mean that the selected image could not be read,
                // which blocks the button just as a missing image does.
                bool unreadable = std::strcmp(m->rom_size_label, "--") == 0;
                bool disabled = no_image || unreadable || m->job_running;
                ImGui::BeginDisabled(disabled);
                if (ImGui::Button(launcher_i18n_text("Optimize FMV Playback"), ImVec2(0, 34)))
                    launcher_model_request_pgo_optimize(m);
                ImGui::EndDisabled();
                // The disabled button explains itself, and a running job takes precedence over a
                // missing image. All three conditions were read before the click, so a job started
                // by this click shows on the next draw.
                if (disabled)
                    tooltip_on_hover(m->job_running ? "A build job is already running." : "Select a disc image first.",
                                     true);
                else
                    tooltip_on_hover(
                        "Instrument → play intro (~3 min) → rebuild with PGO. Uses existing generated C "
                        "(no setup wizard).",
                        true);
            }
        } else {
            if (ImGui::Button(launcher_i18n_text("Clear"), ImVec2(0, 34))) launcher_model_request_bios_path(m, "");
            tooltip_on_hover(gba ? "Remove this selection. A retail GBA BIOS is required before the game can launch."
                                 : "Stop using this BIOS and go back to the one included with this build.",
                             true);
        }
    }
    // A BIOS the check refused is not taken; say why under the row, or the pick looks ignored.
    if (m->bios_status_is_error && m->bios_message[0]) draw_bios_refusal(m->bios_message, theme);
    ImGui::PopStyleVar();
}

void panel_system_draw(LauncherModel* m, const LauncherTheme* theme) {
    if (!m || !theme) return;
    begin_child_fit("system", 0, true);
    draw_system_controls(m, *theme);
    end_child_fit();
}

bool avail_solar(const LauncherModel* m) { return m && m->solar_offered; }

namespace {

// One solar text row: shows the stored value with "Edit", or an edit field with Save / Cancel.
struct SolarEdit {
    const char* label;
    // Shown dimmed in place of an empty stored value; it is never written to the settings.
    const char* placeholder;
    const char* field_id;
    // ImGui hides the part of a label after "##" but uses it for the ID. Two rows in one window
    // both have Edit, Save and Cancel buttons, so one of them needs the suffix to keep their
    // clicks apart.
    const char* edit_label;
    const char* save_label;
    const char* cancel_label;
    float min_width;
};

// The row keeps nothing itself. The caller owns the buffer and the editing flag, which must
// outlive the frame, and passes the function that stores the text in the model.
void solar_text_row(LauncherModel* m, const LauncherTheme& theme, const SolarEdit& row, const char* stored, char* buf,
                    size_t cap, bool& editing, void (*store)(LauncherModel*, const char*)) {
    row_label(row.label, theme);
    if (!editing) {
        ImGui::SameLine(0, theme.pad_x);
        if (stored[0]) text_colored(theme.text, stored);
        else text_colored(theme.text_dim, row.placeholder);
        to_right_edge(78, theme);
        if (ImGui::Button(launcher_i18n_text(row.edit_label), ImVec2(78, 28))) {
            // Each edit starts from the stored value, so a draft left by an earlier Cancel does
            // not come back. A value longer than the buffer is cut to fit.
            std::snprintf(buf, cap, "%s", stored);
            editing = true;
        }
        return;
    }
    ImGui::SameLine(0, theme.pad_x);
    // Keeps 156 pixels for the two 78-pixel buttons and two gaps, and never shrinks the field
    // below the row's own minimum.
    ImGui::SetNextItemWidth(std::max(row.min_width, ImGui::GetContentRegionAvail().x - 156 - 2 * theme.pad_y));
    // With this flag ImGui returns true only when Enter is pressed, not on each keystroke, so
    // half-typed text is not stored.
    bool enter = ImGui::InputText(row.field_id, buf, cap, ImGuiInputTextFlags_EnterReturnsTrue);
    if (enter) {
        store(m, buf);
        editing = false;
    }
    ImGui::SameLine(0, theme.pad_y);
    // On the frame Enter is pressed the Save button is skipped, so the same text cannot be stored
    // twice.
    if (!enter && ImGui::Button(launcher_i18n_text(row.save_label), ImVec2(78, 28))) {
        store(m, buf);
        editing = false;
    }
    ImGui::SameLine(0, theme.pad_y);
    if (ImGui::Button(launcher_i18n_text(row.cancel_label), ImVec2(78, 28))) editing = false;
}

void draw_solar_controls(LauncherModel* m, const LauncherTheme& theme) {
    // Each row has its own draft and flag, kept between frames. Switching to the fixed source
    // hides the rows but leaves an open edit as it was.
    static char s_zip_buf[16];
    static bool s_zip_editing = false;
    static char s_cc_buf[8];
    static bool s_cc_editing = false;

    heading("SOLAR SENSOR");
    // Only the value 1 means fixed; anything else is drawn as live.
    bool fixed = m->settings.solar_source == 1;
    row_label("Light source", theme);
    ImGui::SameLine();
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, ImGui::GetContentRegionAvail().x - 192 - theme.pad_y));
    if (ImGui::Button(fixed ? "Live" : "Live ✓", ImVec2(96, 28))) launcher_model_set_solar_source(m, 0);
    tooltip_on_hover("Read the current sunlight where you are.", true);
    ImGui::SameLine(0, theme.pad_y);
    if (ImGui::Button(fixed ? "Fixed ✓" : "Fixed", ImVec2(96, 28))) launcher_model_set_solar_source(m, 1);
    tooltip_on_hover("Hold a chosen level. Makes no network request.", true);
    ImGui::Dummy(ImVec2(0, 4));
    // The buttons of this frame act at once, so the rows below follow the new source.
    fixed = m->settings.solar_source == 1;

    if (fixed) {
        row_label("Level", theme);
        to_right_edge(200, theme);
        ImGui::SetNextItemWidth(200);
        // The slider works on a copy, and the model is told only when the value changes.
        int step = m->settings.solar_manual_step;
        if (ImGui::SliderInt("##solarlevel", &step, 0, 8, "%d / 8")) launcher_model_set_solar_manual_step(m, step);
        // The postal code, country and full-sun rows belong to the live source alone.
        return;
    }
    static const SolarEdit kZip = {
        "Postal code", "(not set — sensor stays dark)", "##solarzip", "Edit", "Save", "Cancel", 80};
    static const SolarEdit kCountry = {"Country", "us", "##solarcc", "Edit##cc", "Save##cc", "Cancel##cc", 60};
    // The stored text goes in read-only, and the lambda captures nothing, so it can be passed as a
    // plain function pointer.
    solar_text_row(m, theme, kZip, m->settings.solar_zip, s_zip_buf, sizeof s_zip_buf, s_zip_editing,
                   [](LauncherModel* model, const char* text) { launcher_model_set_solar_zip(model, text); });
    ImGui::Dummy(ImVec2(0, 4));
    solar_text_row(m, theme, kCountry, m->settings.solar_country, s_cc_buf, sizeof s_cc_buf, s_cc_editing,
                   [](LauncherModel* model, const char* text) { launcher_model_set_solar_country(model, text); });
    ImGui::Dummy(ImVec2(0, 4));
    row_label("Full sun", theme);
    to_right_edge(200, theme);
    ImGui::SetNextItemWidth(200);
    // A stored value of 0 or less counts as unset and shows as 900. That figure reaches the
    // settings only once the slider is moved.
    int watts = m->settings.solar_full_sun > 0 ? m->settings.solar_full_sun : 900;
    if (ImGui::SliderInt("##solarfullsun", &watts, 300, 1200, "%d W/m²")) launcher_model_set_solar_full_sun(m, watts);
    tooltip_on_hover("Irradiance that reads as a full gauge. Lower it in winter or at high latitude.", true);
}

}  // namespace

void panel_solar_draw(LauncherModel* m, const LauncherTheme* theme) {
    if (!m || !theme) return;
    begin_child_fit("solar", 0, true);
    draw_solar_controls(m, *theme);
    end_child_fit();
}

bool avail_input(const LauncherModel* model) {
    // The model's queries take a writable model; they only read it.
    LauncherModel* m = const_cast<LauncherModel*>(model);
    return launcher_model_multitap_available(m) || launcher_model_multitap_analog_available(m) ||
           launcher_model_virtual_stylus_available(m);
}

void panel_input_draw(LauncherModel* m, const LauncherTheme* theme) {
    if (!m || !theme) return;
    begin_child_fit("input", 0, true);
    heading("INPUT");
    bool drawn = false;
    // Called before each control that is drawn. The first call adds no space and later ones add
    // one gap, so any mix of available options is spaced evenly, with no gap under the heading.
    auto gap = [&] {
        if (drawn) ImGui::Dummy(ImVec2(0, theme->pad_y));
        drawn = true;
    };
    if (launcher_model_multitap_available(m)) {
        gap();
        bool on = launcher_model_multitap_enabled(m);
        bool was = on;
        // The model offers a toggle, not a set, so it must be called only when the box really
        // changed; an extra call would undo the choice.
        if (ImGui::Checkbox("Multitap", &on) && on != was) launcher_model_toggle_multitap(m);
        tooltip_wrapped(
            "Enable SCPH-1070 multitap for 3+ player seats. Off limits Play Local to two native "
            "controller ports. Netplay lobbies with 3 or more players always use multitap.",
            320.0f, false);
    }
    // Asked after the multitap checkbox has acted, so the answer already reflects a change made in
    // this frame.
    if (launcher_model_multitap_analog_available(m)) {
        gap();
        bool on = launcher_model_multitap_analog_enabled(m);
        bool was = on;
        if (ImGui::Checkbox("Multitap analog (hack)", &on) && on != was) launcher_model_toggle_multitap_analog(m);
        tooltip_wrapped(
            "Allow DualShock sticks on multitap tap seats (not faithful — many titles expect digital "
            "taps). Saved to game.toml / settings. Netplay hosts can enforce this for the lobby.",
            320.0f, false);
    }
    if (launcher_model_virtual_stylus_available(m)) {
        gap();
        bool on = launcher_model_virtual_stylus_enabled(m);
        if (ImGui::Checkbox("Virtual Stylus", &on)) launcher_model_toggle_virtual_stylus(m);
    }
    end_child_fit();
}
