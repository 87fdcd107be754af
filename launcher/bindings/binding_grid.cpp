// The bindings section of the controller configuration view: the generic grid with its auto map,
// and the PlayStation gamepad and keyboard grids.
#include "launcher/bindings/binding_grid.h"

#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "launcher/bindings/binding_bridge.h"
#include "launcher/bindings/bridge_model.h"
#include "launcher/bindings/pad_labels.h"
#include "launcher/gui/widgets.h"
#include "launcher/model/model_ops.h"
#include "launcher/platform/gamepads.h"

namespace {

using namespace bridge;
using namespace view_model;

// Equals kLabelButtons, the label cells a player has; raising it alone would send the loops below
// past the end of the label tables.
constexpr int kMaxButtons = 24;
constexpr double kSavedNoticeSeconds = 2.5;
constexpr size_t kDuplicateListMax = 159;

const char* const kPsxPadButtons[kMaxButtons] = {"Up",         "Down",         "Left",         "Right",
                                                 "Triangle",   "Circle",       "Cross",        "Square",
                                                 "L1",         "L2",           "R1",           "R2",
                                                 "L3",         "R3",           "Start",        "Select",
                                                 "L-Stick Up", "L-Stick Down", "L-Stick Left", "L-Stick Right",
                                                 "R-Stick Up", "R-Stick Down", "R-Stick Left", "R-Stick Right"};
// Three columns of eight, column by column.
const int kPsxGamepadBindOrder[kMaxButtons] = {0,  1,  2,  3,  16, 17, 18, 19, 6,  5,  7,  4,
                                               20, 21, 22, 23, 8,  9,  10, 11, 14, 15, 12, 13};

// Index of the next step to capture, -1 while no auto map runs. It belongs to the file and not to
// the model, so one run exists at a time; s_automap_player says whose grid started it.
int s_automap_i = -1;
int s_automap_player = -1;
// ImGui time until which the gamepad grid shows its saved notice. The keyboard grid has its own,
// so saving in one does not light the notice in the other.
double s_profile_saved_until = 0.0;
double s_kb_profile_saved_until = 0.0;

ImVec4 colour(const float (&rgba)[4]) { return theme_color(rgba); }

bool escape_pressed() { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), true); }

// A button drawn on the accent colour while its capture runs.
bool binding_button(const char* text, bool listening, const LauncherTheme& t, float width) {
    // The callers work out the flag before the click, so the accent first shows in the frame after
    // a capture starts.
    if (listening) ImGui::PushStyleColor(ImGuiCol_Button, colour(t.accent));
    const bool pressed = ImGui::Button(text, ImVec2(width, 0.0f));
    if (listening) ImGui::PopStyleColor();
    return pressed;
}

// Turns an empty cell into the same text as an unbound one, which lets the duplicate search below
// compare cells with plain strcmp.
const char* cell_or_unbound(const char* cell) { return cell && cell[0] ? cell : kUnboundLabel; }

// Falls back to "?" for a missing profile, an index out of range or a button without a name, so
// the result can go straight to a %s format.
const char* profile_button_name(const LauncherSystemProfile* profile, int b) {
    return profile && profile->buttons && b >= 0 && b < profile->button_count && profile->buttons[b].name
               ? profile->buttons[b].name
               : "?";
}

// Key, pad and assist captures share one active flag and one index, so the index alone does not
// say which cell listens. Without the kind tests, an assist capture at index 3 would also light
// button 3 here.
bool pad_capture_of(const LauncherModel* m, int button) {
    return capture_active(m) && capture_from_pad(m) && !capture_assist(m) && capture_button(m) == button;
}
bool key_capture_of(const LauncherModel* m, int button) {
    return capture_active(m) && !capture_from_pad(m) && !capture_assist(m) && capture_button(m) == button;
}

// Clears the run's own state and nothing else: bindings made so far stay, and a capture already
// started is not touched from here.
void stop_automap() {
    s_automap_i = -1;
    s_automap_player = -1;
}

// ---- The generic grid ----

struct GenericGrid {
    // When set, labels come from the codes in the saved settings instead of the model's label
    // cells, and the reset goes to the settings too.
    bool settings_mode;
    bool pad_mode;  // controller buttons instead of keys
    // Key cells per button: 1 draws one wide cell, a larger number draws two narrow ones.
    int slots;
    int count;
    int columns;
    int rows;  // with a layout; 0 without
    float name_width;
    float cell_width;
};

// The table fills row by row while the layout lists its buttons column by column, so the index is
// transposed. With 3 columns of 8 rows, k = 4 is row 1, column 1 and reads entry 1 + 1 * 8 = 9.
int grid_button(const GenericGrid& g, const LauncherSystemProfile* profile, int k) {
    if (g.rows > 0) return profile->gamepad_bind_order[(k / g.columns) + (k % g.columns) * g.rows];
    return k;
}

// Measures the grid anew on each draw from the font, the free width and the profile. The
// zero-initialised struct leaves rows at 0 unless a layout is taken, and the other functions test
// for that.
GenericGrid measure_generic(LauncherModel* model, int player) {
    const LauncherSystemProfile* profile = model->profile;
    GenericGrid g{};
    g.settings_mode = assist_bindings_enabled(model);
    const bool gamepad = source_kind(model, player) == kSourceGamepad;
    if (g.settings_mode) {
        g.slots = 1;
        g.pad_mode = gamepad;
    } else {
        g.slots = std::max(profile->key_slots, 1);
        g.pad_mode = profile->pad_bindings && gamepad;
    }
    g.count = std::min(launcher_model_active_button_count(model, player), kMaxButtons);
    float widest = 0.0f;
    for (int b = 0; b < g.count; ++b) widest = std::max(widest, ImGui::CalcTextSize(profile_button_name(profile, b)).x);
    g.name_width = std::max(70.0f, widest + 20.0f);
    // Name column, buttons, gap and 16 to spare: with a name width of 70, one slot takes 70 + 160
    // + 16 = 246 and two take 70 + 118 + 6 + 118 + 16 = 328. The button widths repeat those in
    // generic_cell and have to change with them.
    g.cell_width = g.slots == 1 ? g.name_width + 160.0f + 16.0f : g.name_width + 118.0f + 6.0f + 118.0f + 16.0f;
    // The profile's layout counts when it covers exactly the buttons shown. A 3 by 8 layout is
    // taken for 24 buttons, but with 12 active ones the grid falls back to plain order, since the
    // layout could name buttons beyond the count.
    if (profile->gamepad_bind_order && profile->grid_columns > 0 && profile->grid_rows > 0 &&
        profile->grid_columns * profile->grid_rows == g.count) {
        g.columns = profile->grid_columns;
        g.rows = profile->grid_rows;
    } else {
        // As many whole cells as fit, from 1 to 4: 1000 free pixels over 328 give 3, and a window
        // narrower than one cell still gets one column.
        g.columns = std::clamp(static_cast<int>(ImGui::GetContentRegionAvail().x / g.cell_width), 1, 4);
    }
    return g;
}

void generic_cell(LauncherModel* model, const LauncherTheme& t, const GenericGrid& g, int player, int button) {
    const float left = ImGui::GetCursorPosX();
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(colour(t.text_dim), "%s", profile_button_name(model->profile, button));
    ImGui::SameLine();
    // SameLine has already added the item spacing, so it is taken off again and replaced by a gap
    // of 6. A name wider than its column pushes the button to the right instead of running under
    // it.
    ImGui::SetCursorPosX(
        std::max(left + g.name_width, ImGui::GetCursorPosX() - ImGui::GetStyle().ItemSpacing.x + 6.0f));
    if (g.slots == 1 && g.pad_mode) {
        ImGui::PushID("pad");
        char label[48];
        if (g.settings_mode) {
            settings_pad_label(player_pad_code(model, player, button), label, sizeof label);
        } else {
            std::snprintf(label, sizeof label, "%s", cell_or_unbound(pad_cell(model, player, button)));
        }
        const bool listening = pad_capture_of(model, button);
        if (binding_button(listening ? "[ press a button... ]" : label, listening, t, 160.0f))
            launcher_model_begin_pad_capture(model, button);
        ImGui::PopID();
    } else if (g.slots == 1) {
        std::string label;
        if (g.settings_mode) {
            const int code = player_key_code(model, player, button);
            const char* name =
                code >= 1 && code < SDL_NUM_SCANCODES ? SDL_GetScancodeName(static_cast<SDL_Scancode>(code)) : "";
            // SDL gives an empty string for a scancode without a name, hence the test of the first
            // character besides the null test.
            label = name && *name ? name : kUnboundLabel;
        } else {
            label = key_cell1(model, player, button);
        }
        const bool listening = key_capture_of(model, button);
        if (binding_button(listening ? "[ press a key... ]" : label.c_str(), listening, t, 160.0f))
            launcher_model_begin_capture(model, button);
    } else {
        for (int slot = 0; slot < 2; ++slot) {
            if (slot) ImGui::SameLine(0.0f, 6.0f);
            // Both slots can show the same text, and ImGui derives a button's identity from its
            // label, so the slot number keeps the two apart.
            ImGui::PushID(slot);
            const bool listening = key_capture_of(model, button) && capture_slot(model) == slot;
            const char* label = slot == 0 ? key_cell1(model, player, button) : key_cell2(model, player, button);
            if (binding_button(listening ? "[ press a key... ]" : label, listening, t, 118.0f))
                launcher_model_begin_capture_slot(model, button, slot);
            ImGui::PopID();
        }
    }
}

// The auto map goes through the layout's order (column by column), else through the buttons.
int automap_button(const GenericGrid& g, const LauncherSystemProfile* profile, int step) {
    return g.rows > 0 ? profile->gamepad_bind_order[step] : step;
}

// The settings reset takes the player index from 0, while the binding store counts players from 1.
void reset_generic(LauncherModel* model, bool settings_mode, int player) {
    if (settings_mode) {
        launcher_model_reset_player_bindings(model, player);
    } else {
        launcher_binds_reset_player(model, player + 1);
    }
}

// Starts at most one capture per frame. A running capture or a held controller puts the step off;
// otherwise the next capture begins and the counter moves past it, so during a capture the counter
// is one ahead of the button being mapped.
void automap_step(LauncherModel* model, const GenericGrid& g, int player, int total) {
    // Tested ahead of the capture check so that Esc during a capture ends the whole run; otherwise
    // the run would go on with the next button once that capture was over.
    if (escape_pressed()) return stop_automap();
    if (capture_active(model)) return;
    const int instance = pad_instance(model, player);
    // A button still held from the last capture could be taken at once for the next one, so the
    // step waits until the controller is at rest. With instance 0 there is nothing to wait for.
    if (g.pad_mode && instance != 0 && !launcher_input_gamepad_at_rest(instance)) return;
    // Reached after the last capture has finished, which keeps the status line up until then.
    if (s_automap_i >= total) return stop_automap();
    const int button = automap_button(g, model->profile, s_automap_i);
    if (g.pad_mode) {
        launcher_model_begin_pad_capture(model, button);
    } else {
        launcher_model_begin_capture(model, button);
    }
    ++s_automap_i;
}

void draw_automap(LauncherModel* model, const LauncherTheme& t, const GenericGrid& g, int player) {
    const int total = g.rows > 0 ? g.columns * g.rows : g.count;
    automap_step(model, g, player, total);
    if (ImGui::Button("Cancel Auto Map")) stop_automap();
    ImGui::SameLine();
    if (ImGui::Button("Reset to Defaults")) reset_generic(model, g.settings_mode, player);
    // The step above or the Cancel button may have just ended the run, and then there is no button
    // left to name.
    if (s_automap_i < 0) return;
    const int instance = pad_instance(model, player);
    if (g.pad_mode && instance != 0 && !capture_active(model) && !launcher_input_gamepad_at_rest(instance)) {
        ImGui::TextColored(colour(t.warn), "%s", "Auto Map - release the controller to continue");
        return;
    }
    // At counter 3 the capture runs for step 2 and the line reads "3" of the total. The counter is
    // still 0 when an earlier capture holds back the first step, and then the first button is
    // named.
    int step = s_automap_i - 1;
    if (step < 0 || step >= total) step = 0;
    ImGui::TextColored(colour(t.accent), "Auto Map %d/%d - press %s%s", s_automap_i, total,
                       profile_button_name(model->profile, automap_button(g, model->profile, step)),
                       g.pad_mode ? " on the controller" : "");
}

void draw_generic_grid(LauncherModel* model, const LauncherTheme& t, int player) {
    launcher_binds_refresh(model);
    GenericGrid g = measure_generic(model, player);
    const bool input_header = g.settings_mode || model->profile->pad_bindings;
    ImGui::TextColored(colour(t.highlight),
                       input_header ? "INPUT BINDINGS - PLAYER %d" : "KEYBOARD BINDINGS - PLAYER %d", player + 1);
    ImGui::Spacing();
    if (g.count > 0 && ImGui::BeginTable("binds", g.columns, ImGuiTableFlags_SizingFixedFit)) {
        for (int c = 0; c < g.columns; ++c)
            ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, g.cell_width);
        for (int k = 0; k < g.count; ++k) {
            ImGui::TableNextColumn();
            const int button = grid_button(g, model->profile, k);
            // Many cells can carry the same "(unbound)" text, so the button's number is what makes
            // their ImGui identities differ.
            ImGui::PushID(button);
            generic_cell(model, t, g, player, button);
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    ImGui::Spacing();
    // The run moves on while its own player's grid is drawn. With another player selected it
    // stands still at its step and the usual commands appear, whose Auto Map All starts over for
    // that player.
    if (s_automap_i >= 0 && s_automap_player == player) {
        draw_automap(model, t, g, player);
        return;
    }
    if (ImGui::Button("Auto Map All")) {
        // The first capture can start on the next frame, when draw_automap takes over from these
        // commands.
        s_automap_i = 0;
        s_automap_player = player;
    }
    ImGui::SameLine();
    if (ImGui::Button("Reset to Defaults")) reset_generic(model, g.settings_mode, player);
    if (capture_active(model))
        ImGui::TextColored(colour(t.warn), "%s", "Listening... (Esc cancels, Backspace unbinds)");
}

// ---- The PlayStation grids ----

float psx_name_width() {
    float widest = 0.0f;
    for (const char* name : kPsxPadButtons) widest = std::max(widest, ImGui::CalcTextSize(name).x);
    return std::max(90.0f, widest + 20.0f);
}

const char* psx_button_name(int b) { return b >= 0 && b < kMaxButtons ? kPsxPadButtons[b] : "?"; }

// Arms the controller wait when the player's controller is held at the start of a capture.
void wait_for_rest_if_held(LauncherModel* model, int player) {
    const int instance = pad_instance(model, player);
    // Has to run after the capture has begun, since without an active capture nothing is set. The
    // button that is down at that moment could otherwise be read as the new binding.
    if (capture_active(model) && instance != 0 && !launcher_input_gamepad_at_rest(instance))
        capture_wait_rest(model) = true;
}

void save_profile_button(double* saved_until, const std::function<void()>& save) {
    ImGui::SameLine();
    // Aligns the 120 wide button with the right edge; in a narrow window the cursor's own position
    // wins, so the button follows the others instead of covering them.
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - 120.0f));
    if (ImGui::Button("Save Profile", ImVec2(120.0f, 0.0f))) {
        save();
        *saved_until = ImGui::GetTime() + kSavedNoticeSeconds;
    }
}

// Lays out the 24 buttons in 3 columns of 8 and calls cell with the button number, not the
// position. Position k = 4 reads entry 1 + 1 * 8 = 9 of the order, which is button 5, "Circle".
template <typename CellFn>
void psx_table(const char* id, float column_width, CellFn&& cell) {
    // ImGui wants EndTable called just when BeginTable returned true, so a table that is not drawn
    // leaves here.
    if (!ImGui::BeginTable(id, 3, ImGuiTableFlags_SizingFixedFit)) return;
    for (int c = 0; c < 3; ++c) ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, column_width);
    for (int k = 0; k < kMaxButtons; ++k) {
        ImGui::TableNextColumn();
        const int button = kPsxGamepadBindOrder[(k / 3) + (k % 3) * 8];
        ImGui::PushID(button);
        cell(button);
        ImGui::PopID();
    }
    ImGui::EndTable();
}

void psx_name_then_button(const LauncherTheme& t, int button, float name_width) {
    const float left = ImGui::GetCursorPosX();
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(colour(t.text_dim), "%s", psx_button_name(button));
    ImGui::SameLine();
    ImGui::SetCursorPosX(std::max(left + name_width, ImGui::GetCursorPosX()));
}

void draw_psx_gamepad_grid(LauncherModel* model, const LauncherTheme& t, int player) {
    ImGui::TextColored(colour(t.highlight), "GAMEPAD BINDINGS - PLAYER %d", player + 1);
    ImGui::Spacing();
    const float w = psx_name_width();
    psx_table("psx_pad_binds", 140.0f + w + 16.0f, [&](int button) {
        psx_name_then_button(t, button, w);
        const bool listening = pad_capture_of(model, button);
        const char* text = listening ? (capture_wait_rest(model) ? "[ release button... ]" : "[ press a button... ]")
                                     : cell_or_unbound(pad_cell(model, player, button));
        if (binding_button(text, listening, t, 140.0f)) {
            // A click on one cell ends a running Map All. Both flags are cleared before the new
            // capture starts so that no old state carries over; the wait is armed afterwards, from
            // how the controller is held now.
            map_all_active(model) = false;
            capture_wait_rest(model) = false;
            launcher_model_begin_pad_capture(model, button);
            wait_for_rest_if_held(model, player);
        }
    });
    ImGui::Spacing();
    if (ImGui::Button("Map All Bindings")) {
        launcher_model_begin_map_all(model);
        wait_for_rest_if_held(model, player);
    }
    ImGui::SameLine();
    if (ImGui::Button("Reset to Defaults")) launcher_binds_reset_player(model, player + 1);
    save_profile_button(&s_profile_saved_until, [&] { launcher_binds_save_psx_gamepad(model, player + 1); });
    // The conditions of pad_capture_of without the button: this line speaks for whichever cell is
    // listening.
    if (capture_active(model) && capture_from_pad(model) && !capture_assist(model)) {
        const char* suffix = map_all_active(model) ? " \u2014 Map All" : "";
        if (capture_wait_rest(model)) {
            ImGui::TextColored(colour(t.warn), "Release Button (Esc cancels, Backspace unbinds)%s", suffix);
        } else {
            ImGui::TextColored(colour(t.warn), "Map an input to %s (Esc cancels, Backspace unbinds)%s",
                               psx_button_name(capture_button(model)), suffix);
        }
    }
    // The end time stored at the click is compared on each draw, so the notice goes out by itself
    // after 2.5 seconds.
    if (ImGui::GetTime() < s_profile_saved_until) ImGui::TextColored(colour(t.highlight), "%s", "Input Profile Saved!");
}

// The names of the buttons that share a key label with one slot, joined by ", " and cut at the
// last whole name within 159 characters.
std::string also_bound(LauncherModel* model, int player, int button, int slot, const char* label) {
    std::string names;
    // Stays set once a name did not fit, so a shorter name later in the order is not added after
    // the gap.
    bool full = false;
    auto add = [&](int b) {
        const std::string next = names.empty() ? psx_button_name(b) : names + ", " + psx_button_name(b);
        full = full || next.size() > kDuplicateListMax;
        if (!full) names = next;
    };
    // Primary slots come first, then the alternates. The slot asked about is left out but the
    // button's other slot is not, so a button with the same key in both slots lists its own name.
    for (int s = 0; s < 2; ++s) {
        for (int b = 0; b < kMaxButtons; ++b) {
            const char* other = s == 0 ? key_cell1(model, player, b) : key_cell2(model, player, b);
            if (std::strcmp(cell_or_unbound(other), label) != 0) continue;
            if (s == slot && b == button) continue;
            add(b);
        }
    }
    return names;
}

// Counts the slots, primary and alternate, whose shown text equals the label. The asking slot is
// among them, so a result above 1 means the key is shared: K on Cross and on Circle's alternate
// slot gives 2.
int label_uses(LauncherModel* model, int player, const char* label) {
    int uses = 0;
    for (int b = 0; b < kMaxButtons; ++b) {
        uses += std::strcmp(cell_or_unbound(key_cell1(model, player, b)), label) == 0;
        uses += std::strcmp(cell_or_unbound(key_cell2(model, player, b)), label) == 0;
    }
    return uses;
}

// Draws one key slot and handles its clicks: left starts a capture, right clears. The hover tests
// after the button refer to the item drawn last, so no other item may come between them and the
// button.
void psx_key_slot(LauncherModel* model, const LauncherTheme& t, int player, int button, int slot) {
    ImGui::PushID(slot);
    const char* label =
        cell_or_unbound(slot == 0 ? key_cell1(model, player, button) : key_cell2(model, player, button));
    const bool bound = std::strcmp(label, kUnboundLabel) != 0;
    const bool listening = key_capture_of(model, button) && capture_slot(model) == slot;
    const bool duplicate = bound && label_uses(model, player, label) > 1;
    // An empty alternate slot shows a dim "-", an empty primary slot "(unbound)"; while the slot
    // listens, the prompt replaces either.
    const char* text = listening ? "[ press... ]" : (!bound && slot == 1 ? "-" : label);
    int pushed = 0;
    if (!listening && !bound && slot == 1) {
        ImGui::PushStyleColor(ImGuiCol_Text, colour(t.text_dim));
        ++pushed;
    } else if (!listening && duplicate) {
        ImGui::PushStyleColor(ImGuiCol_Text, colour(t.warn));
        ++pushed;
    }
    if (binding_button(text, listening, t, 112.0f)) {
        map_all_active(model) = false;
        capture_wait_rest(model) = false;
        launcher_model_begin_capture_slot(model, button, slot);
    }
    // Takes off as many colours as were pushed; a count of 0 removes nothing.
    ImGui::PopStyleColor(pushed);
    // During a capture a right click may be meant as the new binding, "Mouse3", so clearing is off
    // while one runs. The 0 written is the code for no binding.
    if (!capture_active(model) && bound && ImGui::IsItemHovered() && ImGui::IsMouseReleased(ImGuiMouseButton_Right))
        launcher_binds_set_button_slot(model, player + 1, button, slot, 0);
    if (!listening && ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", psx_key_slot_tooltip(model, player, button, slot).c_str());
    ImGui::PopID();
}

void draw_psx_keyboard_grid(LauncherModel* model, const LauncherTheme& t, int player) {
    ImGui::TextColored(colour(t.highlight), "KEYBOARD BINDINGS - PLAYER %d", player + 1);
    ImGui::SameLine();
    ImGui::TextColored(colour(t.text_dim), "%s",
                       "  (click to rebind, right-click to clear; yellow = bound more than once)");
    ImGui::Spacing();
    const float w = psx_name_width();
    // 224 is two slot buttons of 112, 6 the gap between them and 16 the space to spare; at the
    // least name width of 90 the column is 336 wide.
    psx_table("psx_key_binds", (224.0f + w) + 6.0f + 16.0f, [&](int button) {
        psx_name_then_button(t, button, w);
        psx_key_slot(model, t, player, button, 0);
        ImGui::SameLine(0.0f, 6.0f);
        psx_key_slot(model, t, player, button, 1);
    });
    ImGui::Spacing();
    if (ImGui::Button("Map All Bindings")) launcher_model_begin_map_all(model);
    ImGui::SameLine();
    if (ImGui::Button("Reset to Defaults")) launcher_binds_reset_player(model, player + 1);
    save_profile_button(&s_kb_profile_saved_until, [&] { launcher_binds_save_psx_keyboard(model, player + 1); });
    if (capture_active(model) && !capture_from_pad(model) && !capture_assist(model)) {
        ImGui::TextColored(colour(t.warn), "Map %s to %s (Esc cancels, Backspace unbinds)%s",
                           capture_slot(model) == 1 ? "an alternate key / mouse button" : "a key",
                           psx_button_name(capture_button(model)), map_all_active(model) ? " \u2014 Map All" : "");
    }
    if (ImGui::GetTime() < s_kb_profile_saved_until)
        ImGui::TextColored(colour(t.highlight), "%s", "Input Profile Saved!");
}

}  // namespace

// The counter stays at 0 or above between two captures, and also while another player's grid is
// drawn.
bool binding_grid_automap_running() { return s_automap_i >= 0; }

// Builds the text without drawing. With K on Cross's primary and Circle's alternate slot, asking
// for Cross and slot 0 gives "Primary bind: K", then "Also bound to: Circle", then the click hint.
std::string psx_key_slot_tooltip(LauncherModel* model, int player, int button, int slot) {
    const char* label =
        cell_or_unbound(slot == 1 ? key_cell2(model, player, button) : key_cell1(model, player, button));
    const char* which = slot == 1 ? "Alternate" : "Primary";
    const bool duplicate = std::strcmp(label, kUnboundLabel) != 0 && label_uses(model, player, label) > 1;
    std::string tip = std::string(which) + " bind: " + label + "\n";
    if (duplicate) tip += "Also bound to: " + also_bound(model, player, button, slot, label) + "\n";
    return tip + "Click to rebind (key or mouse button), right-click to clear";
}

// Picks one of three grids for the current player. Nothing is drawn without a model or profile,
// which lets the generic grid use the profile pointer unchecked.
void draw_binding_grid(LauncherModel* model, const LauncherTheme& theme) {
    if (!model || !model->profile) return;
    const int player = current_player(model);
    if (std::strcmp(system_id(model), "psx") != 0) return draw_generic_grid(model, theme, player);
    // A PlayStation player set to a gamepad but without a remembered controller falls through to
    // the keyboard grid.
    if (on_gamepad_with_guid(model, player)) return draw_psx_gamepad_grid(model, theme, player);
    draw_psx_keyboard_grid(model, theme, player);
}
