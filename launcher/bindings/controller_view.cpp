// The controller configuration view of the current player: input source and controller profile,
// pak, mouse, motion, camera keys, the binding grid, the NES Zapper and the assist shortcuts.
#include "launcher/bindings/controller_view.h"

#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/automation/automation.h"
#include "launcher/bindings/binding_bridge.h"
#include "launcher/bindings/binding_grid.h"
#include "launcher/bindings/bridge_model.h"
#include "launcher/bindings/hotkeys_view.h"
#include "launcher/bindings/pad_labels.h"
#include "launcher/gui/frame_state.h"
#include "launcher/gui/panels.h"
#include "launcher/gui/widgets.h"
#include "launcher/model/model_ops.h"
#include "launcher/netplay/mod_records.h"
#include "launcher/platform/gamepads.h"

namespace {

using namespace bridge;
using namespace view_model;

// Upper bound of the list on the stack in draw_source_selectables; once 32 entries are in,
// build_source_entries drops further pads silently.
constexpr int kMaxSourceEntries = 32;
constexpr double kSavedNoticeSeconds = 2.5;

const char* const kMouseRows[3] = {"Left click", "Right click", "Middle click"};
// Indexed by camera action. The order must match kPadDefaults below and the model's camera_labels,
// because draw_camera_section reads the three with one index.
const char* const kActionLabels[12] = {"Look up",         "Look down",      "Look left",  "Look right",
                                       "Roll left",       "Roll right",     "Zoom in",    "Zoom out",
                                       "Sprites smaller", "Sprites larger", "Reset view", "Toggle Variv 3D"};
// Display text for the table's third column. Changing an entry changes what the user reads and
// binds nothing; "-" marks an action with no gamepad default.
const char* const kPadDefaults[12] = {"Right stick up",
                                      "Right stick down",
                                      "Right stick left",
                                      "Right stick right",
                                      "-",
                                      "-",
                                      "-",
                                      "-",
                                      "-",
                                      "-",
                                      "-",
                                      "-"};

// Rename state lives outside the draw functions because the popup is redrawn every frame and the
// typed text and open flag have to last between frames. The SNES, the N64 and the PlayStation have
// a buffer and a flag each.
char s_snes_rename_buf[64];
char s_n64_rename_buf[64];
char s_rename_buf[64];
bool s_snes_rename_open = false;
bool s_n64_rename_open = false;
bool s_rename_open = false;
// ImGui time at which the N64 "saved" notice disappears. Pressing Save Profile at 10.0 s sets it
// to 12.5, and the notice is drawn while the clock is below that.
double s_n64_saved_until = 0.0;

ImVec4 colour(const float (&rgba)[4]) { return theme_color(rgba); }

// The loops over g_pads in this view take their bound from here, so their index stays within 0 to
// 7 whatever g_pad_count holds. A negative count acts as no pads.
int pad_count() { return std::clamp<int>(g_pad_count, 0, 8); }

// One row of the source combo, holding copies of its texts. The GUID is the identity used to drop
// duplicates and to find the selected row; instance_id matters once the row is chosen.
struct SourceEntry {
    char guid[40];
    char label[64];
    int instance_id;
    bool connected;
};

// Looks a GUID up among the plugged-in pads. An empty GUID matches nothing, and of two pads with
// the same GUID the first is returned. The pointer refers into g_pads, so use it within the frame
// and do not store it.
const LauncherGamepad* connected_pad(const char* guid) {
    for (int i = 0; i < pad_count(); ++i) {
        if (guid[0] && std::strcmp(g_pads[i].guid, guid) == 0) return &g_pads[i];
    }
    return nullptr;
}

// Merges three sources in order of preference: pads the PlayStation store knows, the player's
// current pad, then the plugged-in pads. The first entry for a GUID wins, so the order decides the
// label. If a known pad is stored as "Blue" and is also plugged in, the first pass adds "Blue" and
// the last pass finds the GUID present and adds nothing.
int build_source_entries(LauncherModel* model, int player, SourceEntry (&entries)[kMaxSourceEntries]) {
    int n = 0;
    auto add = [&](const char* guid, const char* label, int instance, bool connected) {
        // A pad without a GUID is left out, since duplicates and the selection are told apart by
        // GUID alone.
        if (!guid || !guid[0] || n >= kMaxSourceEntries) return;
        for (int i = 0; i < n; ++i) {
            if (std::strcmp(entries[i].guid, guid) == 0) return;
        }
        SourceEntry& e = entries[n++];
        launcher_copy_text(e.guid, guid);
        launcher_copy_text(e.label, is_proper_pad_name(label) ? label : "Controller");
        e.instance_id = instance;
        e.connected = connected;
    };
    if (is_system(model, "psx")) {
        const int known = launcher_binds_psx_known_count();
        for (int k = 0; k < known; ++k) {
            char guid[40];
            char name[64];
            if (!launcher_binds_psx_known_at(k, guid, sizeof guid, name, sizeof name)) continue;
            const LauncherGamepad* pad = connected_pad(guid);
            // A name the user gave stays. Otherwise the name the plugged-in device reports
            // replaces the stored one, provided it is a proper name.
            if (pad && !launcher_binds_psx_name_is_custom(guid) && is_proper_pad_name(pad->name))
                launcher_copy_text(name, pad->name);
            add(guid, name, pad ? pad->instance_id : 0, pad != nullptr);
        }
    }
    // Keeps the player's chosen pad in the list after it is unplugged, so the combo can still show
    // it as selected and disconnected. Its instance then comes from the model instead of g_pads.
    if (on_gamepad_with_guid(model, player)) {
        const LauncherGamepad* pad = connected_pad(pad_guid(model, player));
        add(pad_guid(model, player), pad_name(model, player), pad ? pad->instance_id : pad_instance(model, player),
            pad != nullptr);
    }
    for (int i = 0; i < pad_count(); ++i) add(g_pads[i].guid, g_pads[i].name, g_pads[i].instance_id, true);
    return n;
}

// Tells whether another visible player already holds this pad. Players beyond the visible count
// are skipped, so a pad left assigned to a hidden player does not block the row.
bool guid_used_by_other(LauncherModel* model, int player, const char* guid) {
    const int visible = std::min(launcher_model_visible_player_count(model), kPlayers);
    for (int q = 0; q < visible; ++q) {
        if (q != player && source_kind(model, q) == kSourceGamepad && std::strcmp(pad_guid(model, q), guid) == 0)
            return true;
    }
    return false;
}

// Stores the source before applying a profile: the profile calls receive just the model and a
// player, so the new pad must already be in the model. The refresh comes last so that the labels
// follow the applied profile. The PlayStation call takes the player from 0, the SNES call from 1.
void choose_entry(LauncherModel* model, int player, const SourceEntry& e) {
    launcher_model_set_source(model, player, kSourceGamepad, e.instance_id, e.label, e.guid);
    if (is_system(model, "psx")) {
        launcher_binds_apply_psx_pad_profile(model, player);
        launcher_binds_refresh(model);
    } else if (is_system(model, "n64")) {
        launcher_binds_refresh(model);
    } else if (is_system(model, "snes")) {
        launcher_binds_apply_snes_pad_profile(model, player + 1);
        launcher_binds_refresh(model);
    }
}

// The NES list shows the plugged-in pads directly, without merging by GUID, so two identical pads
// get a row each and can be told apart by instance.
void draw_nes_pads(LauncherModel* model, int player) {
    if (pad_count() == 0) {
        ImGui::BeginDisabled();
        ImGui::Selectable("(no gamepad connected)", false);
        ImGui::EndDisabled();
        return;
    }
    for (int i = 0; i < pad_count(); ++i) {
        const LauncherGamepad& pad = g_pads[i];
        bool selected = false;
        if (source_kind(model, player) == kSourceGamepad) {
            // The slot holds the instance id plus 1, which leaves 0 free to mean "no slot":
            // instance 0 is stored as 1, instance 3 as 4. With a slot the instance decides;
            // without one the GUID does, and an empty GUID selects nothing.
            selected = pad_slot(model, player) ? pad_slot(model, player) == pad.instance_id + 1
                                               : pad.guid[0] && std::strcmp(pad_guid(model, player), pad.guid) == 0;
        }
        // Two pads of the same model have the same name, and ImGui derives a widget's id from its
        // text. The index keeps their rows apart.
        ImGui::PushID(i);
        if (ImGui::Selectable(pad.name, selected))
            launcher_model_set_source(model, player, kSourceGamepad, pad.instance_id, pad.name, pad.guid);
        ImGui::PopID();
    }
}

// ---- Source section ----

struct ProfileButtons {
    const char* save;  // null: none
    const char* rename;
    const char* remove;
};

// Fills the field with the current name and raises the flag. The popup itself is opened by
// draw_rename_popup, which draw_profile_buttons calls later in the same frame.
void open_rename(char (&buffer)[64], bool* open, LauncherModel* model, int player) {
    launcher_copy_text(buffer, pad_name(model, player));
    *open = true;
}

// The flag drives this modal: while it is set, the popup is opened if needed and drawn. Each way
// out, whether Cancel, a confirmed name or the title bar's close button, has to clear the flag, or
// the next frame would open the popup again. The rename callback takes the player counted from 1.
void draw_rename_popup(const char* title, const char* prompt, const char* field, char (&buffer)[64], bool* open,
                       LauncherModel* model, int player, void (*rename)(LauncherModel*, int, const char*)) {
    if (!*open) return;
    // A popup's id depends on the ID stack at the point of the call. Opening it here, at the same
    // level as BeginPopupModal, makes both refer to the same popup.
    if (!ImGui::IsPopupOpen(title)) ImGui::OpenPopup(title);
    const ImVec2 centre = ImGui::GetMainViewport()->GetCenter();
    ImGui::SetNextWindowPos(centre, ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    bool keep = true;
    if (!ImGui::BeginPopupModal(title, &keep, ImGuiWindowFlags_AlwaysAutoResize)) {
        // The close button makes BeginPopupModal return false with keep cleared. EndPopup must not
        // be called on this path, since it pairs with a begin that returned true.
        if (!keep) *open = false;
        return;
    }
    ImGui::TextUnformatted(prompt);
    ImGui::SetNextItemWidth(320.0f);
    // With this flag the field returns true on Enter instead of on each edit, so Enter can act as
    // a second OK.
    const bool enter = ImGui::InputText(field, buffer, sizeof buffer, ImGuiInputTextFlags_EnterReturnsTrue);
    if (ImGui::Button("Cancel", ImVec2(120.0f, 0.0f))) {
        *open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    // Read once after the field, so the disabled state and the test below agree. Disabling OK does
    // not stop Enter, which is why the condition checks for an empty name again.
    const bool empty = buffer[0] == '\0';
    ImGui::BeginDisabled(empty);
    const bool ok = ImGui::Button("OK", ImVec2(120.0f, 0.0f));
    ImGui::EndDisabled();
    if ((ok || enter) && !empty) {
        rename(model, player + 1, buffer);
        *open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
    if (!keep) *open = false;
}

// The last button of a profile group sits 130 from the region's right edge when there is room.
void place_right(float width) {
    // Moves the cursor rightwards or not at all. With the region ending at 600 and a width of 130
    // the target is 470: a cursor at 420 jumps there, while one at 500 stays, so the button
    // follows its neighbour instead of covering it.
    const float right = ImGui::GetWindowContentRegionMax().x - width;
    if (right > ImGui::GetCursorPosX()) ImGui::SetCursorPosX(right);
}

// Draws the save, rename and delete buttons on the line of the source combo, then the rename
// popups. Systems other than the SNES, N64 and PlayStation get nothing.
void draw_profile_buttons(LauncherModel* model, const LauncherTheme& t, int player) {
    const bool enabled = on_gamepad_with_guid(model, player);
    const bool snes = is_system(model, "snes");
    const bool n64 = is_system(model, "n64");
    const bool psx = is_system(model, "psx");
    if (!snes && !n64 && !psx) return;
    // SNES texts are shown as written; the other two systems look theirs up in the translation
    // table.
    auto label = [&](const char* text) { return snes ? text : launcher_i18n_text(text); };
    // The buttons are greyed out unless the player is on a gamepad with a GUID. A disabled ImGui
    // button does not report clicks, so the handlers below need no check of their own.
    ImGui::BeginDisabled(!enabled);
    // The PlayStation has no save button, just rename and delete.
    if (snes || n64) {
        ImGui::SameLine();
        if (ImGui::Button(label("Save Profile"))) {
            if (snes) {
                launcher_binds_save_snes_gamepad(model, player + 1);
            } else {
                launcher_binds_save_n64_gamepad(model, player + 1);
                s_n64_saved_until = ImGui::GetTime() + kSavedNoticeSeconds;
            }
        }
        if (enabled)
            tooltip_on_hover(
                "Store this controller's mapping, name and deadzone so it comes back next time it is selected", true);
    }
    ImGui::SameLine();
    if (ImGui::Button(snes ? "Rename" : label("Rename Gamepad"))) {
        if (snes) open_rename(s_snes_rename_buf, &s_snes_rename_open, model, player);
        if (n64) open_rename(s_n64_rename_buf, &s_n64_rename_open, model, player);
        if (psx) open_rename(s_rename_buf, &s_rename_open, model, player);
    }
    ImGui::SameLine();
    // Must equal the width of the button drawn next, or its right edge misses the edge of the
    // region.
    place_right(130.0f);
    if (ImGui::Button(snes ? "Delete Profile" : label("Delete Gamepad"), ImVec2(130.0f, 0.0f))) {
        if (snes) launcher_binds_delete_snes_gamepad(model, player + 1);
        if (n64) launcher_binds_delete_n64_gamepad(model, player + 1);
        if (psx) launcher_binds_delete_psx_gamepad(model, player + 1);
    }
    if (enabled && snes)
        tooltip_on_hover("Forget this controller's saved profile. The mapping in use is not changed.", true);
    if (enabled && n64) tooltip_on_hover("Forget this controller's saved mapping, name and deadzone.", true);
    ImGui::EndDisabled();
    if (n64 && ImGui::GetTime() < s_n64_saved_until)
        ImGui::TextColored(colour(t.highlight), "%s", "Input Profile Saved!");
    // The popups come after EndDisabled so that an open one stays usable even if the pad stops
    // qualifying. The three calls run each frame, and those whose flag is clear return at once.
    draw_rename_popup("Rename Controller", "Display name for this controller:", "##snes_rename_pad", s_snes_rename_buf,
                      &s_snes_rename_open, model, player, launcher_binds_rename_snes_gamepad);
    draw_rename_popup("Rename Gamepad", "Display name for this gamepad:", "##n64_rename_pad", s_n64_rename_buf,
                      &s_n64_rename_open, model, player, launcher_binds_rename_n64_gamepad);
    draw_rename_popup("Rename Gamepad", "Display name for this gamepad:", "##rename_pad", s_rename_buf, &s_rename_open,
                      model, player, launcher_binds_rename_psx_gamepad);
}

void draw_source_section(LauncherModel* model, const LauncherTheme& t, int player) {
    begin_child_fit("cfg_src", 0.0f, true);
    ImGui::TextColored(colour(t.highlight), "%s %d", launcher_i18n_text("CONTROLLER - PLAYER"), player + 1);
    ImGui::Spacing();
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(colour(t.text_dim), "%s", launcher_i18n_text("Input source"));
    ImGui::SameLine(0.0f, t.pad_x);
    ImGui::SetNextItemWidth(200.0f);
    if (ImGui::BeginCombo("##csrc", launcher_i18n_text(launcher_model_player_src_label(model, player)))) {
        draw_source_selectables(model, player);
        ImGui::EndCombo();
    }
    draw_profile_buttons(model, t, player);

    // A deadzone belongs to a stick: keys have none.
    if (source_kind(model, player) == kSourceGamepad) {
        ImGui::AlignTextToFramePadding();
        ImGui::TextColored(colour(t.text_dim), "%s", launcher_i18n_text("Deadzone"));
        ImGui::SameLine(0.0f, t.pad_x);
        ImGui::SetNextItemWidth(240.0f);
        int value = deadzone(model, player);
        // The slider normally ends at 50, but a stored value above that widens it to 100, because
        // AlwaysClamp would otherwise pull the value down when edited. A stored 70 gives a range
        // of 0 to 100; after it is dragged to 40, the next frame offers 0 to 50.
        const int top = value > 50 ? 100 : 50;
        if (ImGui::SliderInt("##dz", &value, 0, top, "%d%%", ImGuiSliderFlags_AlwaysClamp))
            launcher_model_set_deadzone(model, player, value);
    }
    end_child_fit();
}

// ---- Other sections ----

void draw_pak_section(LauncherModel* model, const LauncherTheme& t, int player) {
    begin_child_fit("cfg_pak", 0.0f, true);
    eyebrow_tracked(launcher_i18n_text("CONTROLLER PAK"));
    // Scopes the widget ids by player, so switching players does not carry ImGui state from one
    // player's pak widgets to another's.
    ImGui::PushID(player);
    pak_kind_picker(model, player, ImGui::GetContentRegionAvail().x);
    if (launcher_model_tpak_enabled(model, player)) {
        ImGui::Dummy(ImVec2(0.0f, 8.0f));
        pak_body_transfer(model, t, player);
    }
    ImGui::PopID();
    end_child_fit();
}

// Edits the launcher-wide mouse settings, hence no player argument. The widgets work on local
// copies and changes go through the model's setters; the next frame reads the result back.
void draw_mouse_section(LauncherModel* model, const LauncherTheme& t) {
    begin_child_fit("cfg_mouse", 0.0f, true);
    eyebrow_tracked(launcher_i18n_text("MOUSE"));
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(colour(t.text_dim), "%s", launcher_i18n_text("Sensitivity"));
    ImGui::SameLine(0.0f, t.pad_x);
    ImGui::SetNextItemWidth(200.0f);
    float sensitivity = model->settings.mouse_sensitivity;
    if (ImGui::SliderFloat("##msens", &sensitivity, 0.01f, 0.5f, "%.2f"))
        launcher_model_set_mouse_sensitivity(model, sensitivity);
    bool invert_x = model->settings.mouse_invert_x != 0;
    if (ImGui::Checkbox(launcher_i18n_text("Invert X"), &invert_x)) launcher_model_toggle_mouse_invert_x(model);
    bool invert_y = model->settings.mouse_invert_y != 0;
    if (ImGui::Checkbox(launcher_i18n_text("Invert Y"), &invert_y)) launcher_model_toggle_mouse_invert_y(model);
    const LauncherSystemProfile* profile = model->profile;
    // Without a profile the count is 0, so the preview falls back to "None" and the button loop
    // does not run. The other uses of profile below rely on this.
    const int buttons = profile ? profile->button_count : 0;
    for (int row = 0; row < 3; ++row) {
        ImGui::PushID(row);
        ImGui::AlignTextToFramePadding();
        ImGui::TextColored(colour(t.text_dim), "%s", launcher_i18n_text(kMouseRows[row]));
        ImGui::SameLine(0.0f, t.pad_x);
        ImGui::SetNextItemWidth(200.0f);
        const int bound = model->settings.mouse_bind[row];
        // A stored index beyond this system's buttons is shown as "None" and left unchanged: with
        // 8 buttons, a stored 12 reads "None" until the user picks something. The range test comes
        // first, so profile is not touched when it is null.
        const char* preview = bound >= 0 && bound < buttons && profile->buttons ? profile->buttons[bound].name : "None";
        if (ImGui::BeginCombo("##mbtn", preview)) {
            if (ImGui::Selectable("None", bound < 0)) launcher_model_set_mouse_bind(model, row, -1);
            for (int b = 0; b < buttons && profile->buttons; ++b) {
                ImGui::PushID(b);
                if (ImGui::Selectable(profile->buttons[b].name, bound == b))
                    launcher_model_set_mouse_bind(model, row, b);
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        ImGui::PopID();
    }
    end_child_fit();
}

// Finds the first player's pad for the motion section, or null if that player is not on a gamepad
// or the pad is not plugged in.
const LauncherGamepad* motion_pad(LauncherModel* model) {
    if (source_kind(model, 0) != kSourceGamepad || pad_count() < 1) return nullptr;
    const int instance = pad_instance(model, 0);
    const char* guid = pad_guid(model, 0);
    for (int i = 0; i < pad_count(); ++i) {
        // Instance 0 is treated as unknown, leaving the GUID to decide. With an instance, a GUID
        // match counts too, because SDL hands out a new instance id when a pad is plugged in
        // again.
        if (instance ? (g_pads[i].instance_id == instance || (guid[0] && std::strcmp(g_pads[i].guid, guid) == 0))
                     : (guid[0] && std::strcmp(g_pads[i].guid, guid) == 0))
            return &g_pads[i];
    }
    return nullptr;
}

// Draws a centred meter for an output from -1536 to 1536. The caller clamps the value; nothing
// here keeps the needle inside the frame.
void draw_gyro_meter(const LauncherTheme& t, float output, bool has_gyro) {
    const float width = std::min(ImGui::GetContentRegionAvail().x, 360.0f);
    const ImVec2 a = ImGui::GetCursorScreenPos();
    // Shapes added to the draw list take no space in the layout, so this invisible item reserves
    // it. ImGui rejects an item of zero width, hence the minimum of 1.
    ImGui::InvisibleButton("##gyro_meter", ImVec2(std::max(width, 1.0f), 26.0f));
    const ImVec2 b(a.x + width, a.y + 26.0f);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(a, b, theme_color_u32(t.control), t.rounding_frame);
    dl->AddRect(a, b, theme_color_u32(t.border), t.rounding_frame, 0, 1.0f);
    const float centre = a.x + width * 0.5f;
    // Five marks a fifth of the width apart, the middle one thicker. At a width of 360 they fall
    // at 36, 108, 180, 252 and 324.
    for (int k = -2; k <= 2; ++k) {
        const float x = centre + width * k / 5.0f;
        dl->AddLine(ImVec2(x, a.y + 7.0f), ImVec2(x, b.y - 7.0f), theme_color_u32(k == 0 ? t.text_dim : t.border),
                    k == 0 ? 2.0f : 1.0f);
    }
    // Full output reaches half the width from the centre. At a width of 360 an output of 768 moves
    // the needle 90 to the right, to 270.
    const float value_x = centre + width * output / 1536.0f / 2.0f;
    // The bar runs from the centre to the needle on either side. Min and max put the left corner
    // first for negative outputs as well.
    if (output != 0.0f)
        dl->AddRectFilled(ImVec2(std::min(centre, value_x), a.y + 9.0f), ImVec2(std::max(centre, value_x), b.y - 9.0f),
                          theme_color_u32(t.accent), 3.0f);
    dl->AddLine(ImVec2(value_x, a.y + 3.0f), ImVec2(value_x, b.y - 3.0f), theme_color_u32(has_gyro ? t.ok : t.warn),
                3.0f);
}

void draw_motion_section(LauncherModel* model, const LauncherTheme& t) {
    begin_child_fit("cfg_motion", 0.0f, true);
    eyebrow_tracked(launcher_i18n_text("MOTION"));
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(colour(t.text_dim), "%s", launcher_i18n_text("Gyro sensitivity"));
    ImGui::SameLine(0.0f, t.pad_x);
    ImGui::SetNextItemWidth(200.0f);
    float sensitivity = model->settings.gyro_sensitivity;
    if (ImGui::SliderFloat("##gyrosens", &sensitivity, 0.25f, 4.0f, "%.2fx"))
        launcher_model_set_gyro_sensitivity(model, sensitivity);
    const LauncherGamepad* pad = motion_pad(model);
    float output = 0.0f;
    float rate = 0.0f;
    // Also false when there is no pad, so rate and output keep their zeros and the meter still
    // draws, with its needle at the centre in the warning colour.
    const bool has_gyro = pad && pad->gyro_valid;
    if (!pad) {
        ImGui::TextUnformatted("No gyro controller detected");
    } else if (!has_gyro) {
        ImGui::TextUnformatted("Selected controller has no gyro sensor");
    } else {
        ImGui::TextUnformatted(pad->name);
        rate = pad->gyro_z;
        // The sign is flipped, so a positive rate moves the meter left. A rate of 2 rad/s at
        // sensitivity 1.5 gives -384; a rate of 10 at 4.0 would give -5120 and is held at -1536.
        output = std::clamp(-128.0f * rate * model->settings.gyro_sensitivity, -1536.0f, 1536.0f);
    }
    draw_gyro_meter(t, output, has_gyro);
    ImGui::Text("Output %+.0f / 1536   Sensor %+.2f rad/s", output, rate);
    ImGui::PushStyleColor(ImGuiCol_Text, colour(t.text_dim));
    ImGui::TextWrapped(
        "%s",
        "A compatible controller motion sensor is used automatically. Mouse drag remains available as a fallback.");
    ImGui::PopStyleColor();
    end_child_fit();
}

// True as soon as one mod feature is both enabled and takes camera input. Missing callbacks count
// as no mods. The feature record is cleared on each pass, so nothing carries over from the
// previous one.
bool camera_feature_enabled(const LauncherModel* model) {
    const RecompLauncherCModCallbacks* mods = model->mods;
    if (!mods || !mods->feature_count || !mods->feature_at) return false;
    const int count = mods->feature_count(mods->user_data);
    for (int i = 0; i < count; ++i) {
        RecompLauncherCModFeature feature{};
        if (mods->feature_at(mods->user_data, i, &feature) && feature.enabled && feature.camera_input) return true;
    }
    return false;
}

void draw_camera_section(LauncherModel* model, const LauncherTheme& t) {
    // Runs on each frame before the table reads camera_labels, so the buttons show the current
    // bindings.
    launcher_binds_refresh_camera(model);
    begin_child_fit("cfg_camera", 0.0f, true);
    eyebrow_tracked(launcher_i18n_text("3D CAMERA"));
    ImGui::TextColored(
        colour(t.text_dim), "%s",
        "Active while the enabled Variv mod is running. Right-stick look is the gamepad default; keyboard actions "
        "use the numpad.");
    if (ImGui::BeginTable("camera_binds", 3, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingStretchProp)) {
        ImGui::TableSetupColumn("Action", ImGuiTableColumnFlags_WidthStretch, 1.2f);
        ImGui::TableSetupColumn("Keyboard", ImGuiTableColumnFlags_WidthStretch, 1.0f);
        ImGui::TableSetupColumn("Gamepad default", ImGuiTableColumnFlags_WidthStretch, 1.0f);
        ImGui::TableHeadersRow();
        for (int action = 0; action < 12; ++action) {
            ImGui::PushID(action);
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted(kActionLabels[action]);
            ImGui::TableNextColumn();
            // Kept in a constant because the click below starts a capture in the middle of the
            // row. Testing the model again for the pop could give a different answer and unbalance
            // the style stack.
            const bool listening = camera_capture_active(model) && camera_capture_action(model) == action;
            if (listening) ImGui::PushStyleColor(ImGuiCol_Button, colour(t.accent));
            if (ImGui::Button(listening ? "[ press a key... ]" : model->camera_labels[action], ImVec2(-1.0f, 0.0f)))
                launcher_model_begin_camera_capture(model, action);
            if (listening) ImGui::PopStyleColor();
            ImGui::TableNextColumn();
            ImGui::TextColored(colour(t.text_dim), "%s", kPadDefaults[action]);
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    if (ImGui::Button("Reset Camera Bindings")) launcher_binds_reset_camera(model);
    if (camera_capture_active(model))
        ImGui::TextColored(colour(t.warn), "%s", "Listening... (Esc cancels, Backspace unbinds)");
    end_child_fit();
}

void draw_zapper_section(LauncherModel* model, const LauncherTheme& t) {
    begin_child_fit("cfg_zapper", 0.0f, true);
    ImGui::TextColored(colour(t.accent), "%s", "ZAPPER (LIGHT GUN)");
    ImGui::Spacing();
    ImGui::TextColored(colour(t.text_dim), "%s", "The mouse is the Zapper: move to aim, left-click to fire.");
    ImGui::Dummy(ImVec2(0.0f, 4.0f));
    bool mouse = model->zapper_mouse != 0;
    if (ImGui::Checkbox("Mouse acts as the Zapper", &mouse)) launcher_model_toggle_zapper_mouse(model);
    bool crosshair = model->zapper_crosshair != 0;
    if (ImGui::Checkbox("Show crosshair (hides the OS cursor)", &crosshair))
        launcher_model_toggle_zapper_crosshair(model);
    end_child_fit();
}

// Tells whether the running capture belongs to this one cell. The assist flag separates it from
// captures for other bindings, where capture_button does not stand for an assist row, and from_pad
// separates the two columns.
bool assist_row_capture(const LauncherModel* m, int row, bool from_pad) {
    return capture_active(m) && capture_assist(m) && capture_from_pad(m) == from_pad && capture_button(m) == row;
}

void draw_assist_section(LauncherModel* model, const LauncherTheme& t) {
    begin_child_fit("cfg_assist_binds", 0.0f, true);
    const bool assist = assist_view_enabled(model);
    ImGui::TextColored(colour(t.highlight), "%s", assist ? "ASSIST SHORTCUTS" : "HOST SHORTCUTS");
    ImGui::SameLine();
    ImGui::TextColored(colour(t.text_dim), "%s",
                       assist ? "(global; requires Assist Tools)" : "(keyboard and controller)");
    // Fixed for the whole table, because the column count, the headers and the cells of each row
    // have to agree.
    const bool pad_column = assist_pad_column_available(model);
    const int count = std::min(assist_binding_count(model), 8);
    if (ImGui::BeginTable("controller_assist_binds", pad_column ? 3 : 2,
                          ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingStretchProp)) {
        ImGui::TableSetupColumn("Action", ImGuiTableColumnFlags_WidthStretch, 1.1f);
        ImGui::TableSetupColumn("Keyboard", ImGuiTableColumnFlags_WidthStretch, 1.0f);
        if (pad_column) ImGui::TableSetupColumn("Controller", ImGuiTableColumnFlags_WidthStretch, 1.0f);
        ImGui::TableHeadersRow();
        for (int row = 0; row < count; ++row) {
            ImGui::PushID(row);
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted(assist_binding_names(model)[row] ? assist_binding_names(model)[row] : "");
            ImGui::TableNextColumn();
            // The row's two buttons may show the same text, for instance when both are unbound.
            // The "key" and "pad" scopes keep their ids different.
            ImGui::PushID("key");
            // Scancode 0 is SDL's "unknown" and stands for unbound here. That, a value out of
            // range and a key SDL has no name for end up as an empty name, shown as the unbound
            // label.
            const int key = assist_keys(model)[row];
            const char* name =
                key > 0 && key < SDL_NUM_SCANCODES ? SDL_GetScancodeName(static_cast<SDL_Scancode>(key)) : "";
            const bool key_listening = assist_row_capture(model, row, false);
            if (key_listening) ImGui::PushStyleColor(ImGuiCol_Button, colour(t.accent));
            if (ImGui::Button(key_listening ? "[ key... ]" : (name && *name ? name : kUnboundLabel),
                              ImVec2(-1.0f, 0.0f)))
                launcher_model_begin_assist_capture(model, row, 0);
            if (key_listening) ImGui::PopStyleColor();
            ImGui::PopID();
            if (pad_column) {
                ImGui::TableNextColumn();
                ImGui::PushID("pad");
                const int code = assist_pads(model)[row];
                char label[96];
                settings_pad_label(code, label, sizeof label);
                char text[128];
                // On the PlayStation, codes 1 to 999 are shown as a chord with select: code 5
                // reads "select + " and its label. Code 0 and codes from 1000 up show the label
                // alone.
                if (is_system(model, "psx") && code >= 1 && code <= 999) {
                    std::snprintf(text, sizeof text, "select + %s", label);
                } else {
                    std::snprintf(text, sizeof text, "%s", label);
                }
                const bool pad_listening = assist_row_capture(model, row, true);
                if (pad_listening) ImGui::PushStyleColor(ImGuiCol_Button, colour(t.accent));
                if (ImGui::Button(pad_listening ? "[ button... ]" : text, ImVec2(-1.0f, 0.0f)))
                    launcher_model_begin_assist_capture(model, row, 1);
                if (pad_listening) ImGui::PopStyleColor();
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
    if (capture_active(model) && capture_assist(model))
        ImGui::TextColored(colour(t.warn), "%s", "Listening... (Esc cancels, Backspace unbinds)");
    end_child_fit();
}

}  // namespace

// Draws the items inside a combo the caller has already opened. Choosing one changes the model at
// once, so the rows after it in the same frame already see the new source.
void draw_source_selectables(LauncherModel* model, int player) {
    if (!model) return;
    player = std::clamp(player, 0, kPlayers - 1);
    const bool psx = is_system(model, "psx");
    if (ImGui::Selectable(launcher_i18n_text("None"), source_kind(model, player) == kSourceNone)) {
        launcher_model_set_source(model, player, kSourceNone, 0, nullptr, nullptr);
        if (psx) launcher_binds_refresh(model);
    }
    const bool keyboard = source_kind(model, player) == kSourceKeyboard;
    // The first player gets two keyboard items when the system offers a mouse. Both mean the
    // keyboard source and differ in the mouse setting, so the selected mark tests both.
    if (player == 0 && offers_mouse(model)) {
        if (ImGui::Selectable(launcher_i18n_text("Keyboard + Mouse"), keyboard && mouse_enabled(model)))
            launcher_model_set_mouse_source(model, 1);
        if (ImGui::Selectable(launcher_i18n_text("Keyboard"), keyboard && !mouse_enabled(model)))
            launcher_model_set_mouse_source(model, 0);
    } else if (ImGui::Selectable(launcher_i18n_text("Keyboard"), keyboard)) {
        launcher_model_set_source(model, player, kSourceKeyboard, 0, nullptr, nullptr);
        if (psx) launcher_binds_refresh(model);
    }
    // Leaves here for the NES, whose pads are listed one by one instead of by GUID.
    if (is_system(model, "nes")) return draw_nes_pads(model, player);

    SourceEntry entries[kMaxSourceEntries];
    const int n = build_source_entries(model, player, entries);
    for (int i = 0; i < n; ++i) {
        const SourceEntry& e = entries[i];
        std::string text = e.label;
        if (!e.connected) text += std::string(" ") + launcher_i18n_text("(disconnected)");
        const bool selected =
            source_kind(model, player) == kSourceGamepad && std::strcmp(pad_guid(model, player), e.guid) == 0;
        // A pad held by another visible player stays listed but greyed out, so the user can see
        // why it cannot be picked.
        const bool taken = guid_used_by_other(model, player, e.guid);
        ImGui::PushID(i);
        ImGui::BeginDisabled(taken);
        if (ImGui::Selectable(text.c_str(), selected) && !taken) choose_entry(model, player, e);
        ImGui::EndDisabled();
        ImGui::PopID();
    }
    if (n == 0) {
        ImGui::BeginDisabled();
        ImGui::Selectable("(no gamepad connected)", false);
        ImGui::EndDisabled();
    }
}

// Draws the sections from top to bottom, each under its own condition. The source section comes
// first, so a source changed there already decides which of the later sections appear in the same
// frame.
void draw_controller_config_view(LauncherModel* model, const LauncherTheme& theme) {
    if (!model) return;
    const int player = current_player(model);
    // Fills in a missing pad name before anything is drawn, since the source section and the
    // rename field read it. Repeats each frame while the name stays empty.
    if (is_system(model, "psx") && on_gamepad_with_guid(model, player) && !pad_name(model, player)[0])
        launcher_binds_hydrate_psx_pad_names(model);
    draw_source_section(model, theme, player);
    if (player < launcher_model_pak_ports(model)) draw_pak_section(model, theme, player);
    if (offers_mouse(model) && source_kind(model, player) == kSourceKeyboard) draw_mouse_section(model, theme);
    // Motion and camera belong to the first player: motion_pad reads player 0 whichever player is
    // being viewed.
    if (player == 0) {
        if (motion_enabled(model)) draw_motion_section(model, theme);
        if (camera_feature_enabled(model)) draw_camera_section(model, theme);
    }
    // Hides the grid, the Zapper and the shortcuts together; the sections above stay visible.
    if (model->bindings_hidden) return;
    if (model->profile) {
        begin_child_fit("cfg_binds", 0.0f, true);
        draw_binding_grid(model, theme);
        end_child_fit();
    }
    if (model->zapper_offered) draw_zapper_section(model, theme);
    // Both tests are needed, because draw_assist_section indexes the names for each row it draws.
    if (assist_binding_count(model) > 0 && assist_binding_names(model)) draw_assist_section(model, theme);
}

void panel_controller_config_draw(LauncherModel* model, const LauncherTheme* theme) {
    if (theme) draw_controller_config_view(model, *theme);
}
