// The settings page's hotkeys panel and the Assist Tools view with its shortcut table.
#include "launcher/bindings/hotkeys_view.h"

#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/automation/automation.h"
#include "launcher/bindings/bridge_model.h"
#include "launcher/bindings/hotkeys.h"
#include "launcher/bindings/pad_labels.h"
#include "launcher/gui/panels.h"
#include "launcher/gui/views.h"
#include "launcher/gui/widgets.h"
#include "launcher/model/model_ops.h"

namespace {

using namespace bridge;
using namespace view_model;

// Bit i stands for hotkey i. This value has bits 0 to 10 set, so the first eleven hotkeys are
// shown when the model has no profile.
constexpr uint32_t kHotkeysWithoutProfile = 0x7FF;
// Bits 11, 12 and 13.
constexpr uint32_t kSolarHotkeys = 0x3800;
constexpr uint32_t kOpenLauncherHotkey = 1u << 16;

ImVec4 colour(const float (&rgba)[4]) { return theme_color(rgba); }

// Builds the set of hotkeys the panel draws, one bit per slot. The profile's own mask replaces the
// fallback, and the two offers then add bits on top of either. Without a profile but with
// solar_offered set, the result is 0x7FF | 0x3800 = 0x3FFF, which is slots 0 to 13.
uint32_t shown_hotkeys(const LauncherModel* model) {
    uint32_t mask = model->profile ? model->profile->hotkey_mask : kHotkeysWithoutProfile;
    if (model->solar_offered) mask |= kSolarHotkeys;
    if (model->open_launcher_offered) mask |= kOpenLauncherHotkey;
    return mask;
}

// The text for a keyboard scancode. Code 0, codes outside SDL's table and keys for which SDL has
// an empty name share the unbound label, so the button never appears without text.
const char* scancode_label(int code) {
    if (code <= 0 || code >= SDL_NUM_SCANCODES) return kUnboundLabel;
    const char* name = SDL_GetScancodeName(static_cast<SDL_Scancode>(code));
    return name && *name ? name : kUnboundLabel;
}

// Codes 1 to 999 count as one button. Zero, negative codes and codes from 1000 up do not, so they
// get neither the "select + " prefix nor the chord hint.
bool pad_code_single(int code) { return code >= 1 && code <= 999; }

// A binding button: the listening text on the accent colour while its capture runs.
bool listening_button(const char* listening, const char* label, bool listening_now, const LauncherTheme& t,
                      float width) {
    // ImGui keeps pushed colours on a stack, so the push and the pop must test the same value.
    // listening_now is a by-value parameter that stays unchanged between them, even when the click
    // starts a capture in the caller.
    if (listening_now) ImGui::PushStyleColor(ImGuiCol_Button, colour(t.accent));
    const bool pressed = ImGui::Button(listening_now ? listening : label, ImVec2(width, 0.0f));
    if (listening_now) ImGui::PopStyleColor();
    return pressed;
}

// The "Controller" cell text of an assist action's pad code.
void assist_pad_text(const LauncherModel* model, int code, char* out, size_t size) {
    char label[96];
    settings_pad_label(code, label, sizeof label);
    // On the "psx" system a single-button shortcut is shown together with Select, matching the
    // hint in draw_assist_pad_chord_hint. Other codes and other systems show the plain label.
    if (std::strcmp(system_id(model), "psx") == 0 && pad_code_single(code)) {
        std::snprintf(out, size, "select + %s", label);
    } else {
        std::snprintf(out, size, "%s", label);
    }
}

// True for one cell of the table at most: a capture must be running, belong to the assist
// shortcuts, come from the same device as the column, and be for this row's action.
bool assist_capture_running(const LauncherModel* m, int action, bool from_pad) {
    return capture_active(m) && capture_assist(m) && capture_from_pad(m) == from_pad && capture_button(m) == action;
}

// Draws the shortcut table, the reset button and the listening line. The caller must have checked
// that assist_binding_names is not null, because the rows index it directly; a single null name
// inside it is fine and gives an empty cell.
void draw_assist_bindings(LauncherModel* model, const LauncherTheme& t) {
    const bool controls_wording = assist_view_enabled(model);
    ImGui::TextColored(colour(t.highlight), "%s", controls_wording ? "ASSIST CONTROLS" : "HOST SHORTCUTS");
    ImGui::TextColored(colour(t.text_dim), "%s",
                       controls_wording ? "Global controls; they only operate while Assist Tools is enabled."
                                        : "Press a controller button or chord.");
    // Read once and kept, because the column count given to BeginTable, the column setup and the
    // cells of each row have to agree.
    const bool pad_column = assist_pad_column_available(model);
    // At most 8 rows are drawn, whatever count the model reports. The chord hint uses the same
    // limit, so it speaks only of rows that are on screen.
    const int count = std::min(assist_binding_count(model), 8);
    if (ImGui::BeginTable("assist_binds", pad_column ? 3 : 2, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit)) {
        ImGui::TableSetupColumn("Action", ImGuiTableColumnFlags_WidthFixed, 150.0f);
        ImGui::TableSetupColumn("Keyboard", ImGuiTableColumnFlags_WidthFixed, 180.0f);
        if (pad_column) ImGui::TableSetupColumn("Controller", ImGuiTableColumnFlags_WidthFixed, 180.0f);
        ImGui::TableHeadersRow();
        for (int i = 0; i < count; ++i) {
            // ImGui derives a button's identity from its label and the ID stack. Several rows can
            // show the same label, such as the unbound text, so the row index keeps them apart,
            // and "key" and "pad" separate the two buttons within a row.
            ImGui::PushID(i);
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted(assist_binding_names(model)[i] ? assist_binding_names(model)[i] : "");
            ImGui::TableNextColumn();
            ImGui::PushID("key");
            // The last argument of the begin call picks the device: 0 for the keyboard here, 1 for
            // the controller below. It pairs with the false and true given to
            // assist_capture_running.
            if (listening_button("[ press a key... ]", scancode_label(assist_keys(model)[i]),
                                 assist_capture_running(model, i, false), t, 170.0f))
                launcher_model_begin_assist_capture(model, i, 0);
            ImGui::PopID();
            if (pad_column) {
                ImGui::TableNextColumn();
                ImGui::PushID("pad");
                char text[128];
                assist_pad_text(model, assist_pads(model)[i], text, sizeof text);
                if (listening_button("[ press a button... ]", text, assist_capture_running(model, i, true), t, 170.0f))
                    launcher_model_begin_assist_capture(model, i, 1);
                ImGui::PopID();
            }
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    if (pad_column) {
        draw_assist_pad_chord_hint(model, t);
    } else {
        ImGui::TextColored(colour(t.text_dim), "%s",
                           source_kind(model, 0) == kSourceGamepad
                               ? "Controller shortcuts hidden: Player 1's gamepad is not connected."
                               : "Controller shortcuts hidden: set Player 1's input source to a gamepad.");
    }
    if (ImGui::Button(controls_wording ? "Reset Assist Controls" : "Reset Host Shortcuts"))
        launcher_model_reset_assist_bindings(model);
    // Shown for a capture from either device, but not for a hotkey or player binding capture.
    if (capture_active(model) && capture_assist(model))
        ImGui::TextColored(colour(t.warn), "%s", "Listening... (Esc cancels, Backspace unbinds)");
}

}  // namespace

// Draws the hotkeys as a grid of name and button pairs. It goes over the slots twice: first to
// find the widest translated name, then to draw. A click only starts the capture; the new label
// appears once the model's hotkey_labels changes.
void panel_hotkeys_draw(LauncherModel* model, const LauncherTheme* theme) {
    if (!model || !theme) return;
    const LauncherTheme& t = *theme;
    begin_child_fit("hotkeys", 0.0f, true);
    eyebrow_tracked(launcher_i18n_text("HOTKEYS"));
    const uint32_t mask = shown_hotkeys(model);
    float label_width = 0.0f;
    for (unsigned i = 0; i < kHotkeySlots; ++i) {
        // Hidden hotkeys are left out of the measurement, so a long name that is not shown does
        // not push the buttons to the right.
        if (mask & (1u << i))
            label_width = std::max(label_width, ImGui::CalcTextSize(launcher_i18n_text(launcher_hotkey_name(i))).x);
    }
    // One column per 280 pixels of width, kept between 1 and 3. A width of 700 gives 2, 200 gives
    // 0 and is raised to 1, and 1200 gives 4 and is lowered to 3.
    const int columns = std::clamp(static_cast<int>(ImGui::GetContentRegionAvail().x / 280.0f), 1, 3);
    if (ImGui::BeginTable("hk", columns)) {
        for (unsigned i = 0; i < kHotkeySlots; ++i) {
            // Skipped before a cell is taken, so the shown hotkeys close up without gaps. The slot
            // index i still identifies the hotkey for the label and the capture.
            if (!(mask & (1u << i))) continue;
            ImGui::TableNextColumn();
            ImGui::PushID(static_cast<int>(i));
            ImGui::AlignTextToFramePadding();
            const char* name = launcher_i18n_text(launcher_hotkey_name(i));
            ImGui::TextColored(colour(t.text_dim), "%s", name);
            // The gap shrinks as the name grows, which lines up the buttons of a column. With a
            // widest name of 120, a name of 50 gets a gap of 86 and the widest gets 16; both
            // buttons start 136 after the name's left edge.
            ImGui::SameLine(0.0f, label_width + 16.0f - ImGui::CalcTextSize(name).x);
            const bool listening = hk_capture_active(model) && hk_capture_index(model) == static_cast<int>(i);
            const char* label =
                model->hotkey_labels[i][0] ? model->hotkey_labels[i] : launcher_i18n_text(kUnboundLabel);
            if (listening_button(launcher_i18n_text("[ press... ]"), label, listening, t, 130.0f))
                launcher_model_begin_hk_capture(model, i);
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    end_child_fit();
}

void draw_assist_tools(LauncherModel* model, const LauncherTheme* theme) {
    if (!model || !theme) return;
    const LauncherTheme& t = *theme;
    begin_child_fit("assist_tools_page", 0.0f, true);
    eyebrow_tracked(launcher_i18n_text("ASSIST TOOLS / CHEATS"));
    // The checkbox needs a bool while the model holds a number, so a copy is edited and written
    // back as 1 or 0 when the user changes it.
    bool on = assist_tools_on(model) != 0;
    if (ImGui::Checkbox(launcher_i18n_text("Enable Assist Tools / Cheats"), &on)) assist_tools_on(model) = on ? 1 : 0;
    ImGui::Dummy(ImVec2(0.0f, 6.0f));
    const char* description = assist_description(model);
    ImGui::PushStyleColor(ImGuiCol_Text, colour(t.text_dim));
    ImGui::TextWrapped(
        "%s", description && *description
                  ? description
                  : "This optional host mode enables game-specific convenience features. The game window should "
                    "disclose when it is active.");
    ImGui::PopStyleColor();
    // An empty or reversed range means there is no speed to choose, and the whole block is left
    // out.
    if (assist_speed_min(model) < assist_speed_max(model)) {
        ImGui::Dummy(ImVec2(0.0f, 8.0f));
        ImGui::TextColored(colour(t.highlight), "%s", launcher_i18n_text("FAST-FORWARD SPEED"));
        ImGui::TextColored(colour(t.text_dim), "%s", "Target emulation speed while Fast-forward is held or latched.");
        ImGui::SetNextItemWidth(360.0f);
        int speed = fast_forward_speed(model);
        if (ImGui::SliderInt("##assist_fast_forward_speed", &speed, assist_speed_min(model), assist_speed_max(model),
                             "%dx"))
            fast_forward_speed(model) = speed;
    }
    if (assist_bindings_enabled(model)) {
        ImGui::Dummy(ImVec2(0.0f, 8.0f));
        // The null check on the names is the precondition of draw_assist_bindings.
        if (assist_binding_count(model) > 0 && assist_binding_names(model)) draw_assist_bindings(model, t);
    }
    end_child_fit();
}

// Draws the hint at most once, and only for the "psx" profile with at least one single-button
// shortcut. Every pointer it follows is tested first, as the model may have no profile or the
// profile no id.
void draw_assist_pad_chord_hint(const LauncherModel* model, const LauncherTheme& theme) {
    if (!model || assist_binding_count(model) <= 0 || !model->profile || !model->profile->id) return;
    if (std::strcmp(model->profile->id, "psx") != 0) return;
    const int count = std::min(assist_binding_count(model), 8);
    for (int i = 0; i < count; ++i) {
        if (pad_code_single(assist_pads(model)[i])) {
            ImGui::TextColored(
                colour(theme.text_dim), "%s",
                "Single-button shortcuts fire with Select held; capture two buttons together for a chord "
                "without Select.");
            // One matching shortcut is enough; going on would repeat the same text for each
            // further one.
            return;
        }
    }
}
