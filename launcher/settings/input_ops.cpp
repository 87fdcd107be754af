// Where each player's input comes from (nothing, the keyboard, one game controller; for player 1
// optionally the keyboard with the mouse), the emulated pad type, and the analog, mouse and gyro
// options.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "launcher/model/model_ops.h"
#include "launcher/settings/value_steps.h"

namespace {

constexpr int32_t kSourceNone = 0;
constexpr int32_t kSourceKeyboard = 1;
constexpr int32_t kSourcePad = 2;
constexpr int32_t kPadModeAnalog = 1;
constexpr int32_t kPadModeDigital = 2;

// A player number outside 0..7 is pulled to the nearest end, so -1 edits player 1's slot and 9
// edits slot 7. The functions below that take a player index the per-player arrays through this.
int player_index(int player) { return std::clamp(player, 0, 7); }

// Callers may loop over the pad-type table only after this holds, since both the profile and its
// table can be null.
bool has_pad_types(const LauncherModel& m) {
    return m.profile && m.profile->pad_types && m.profile->pad_type_count > 0;
}

void clear_device(LauncherModel& m, int p) {
    // Id 0 can also belong to a real device, so `pad_slot` tells the two apart: 0 means no pad,
    // and device 0 has slot 1.
    m.pad_instance_ids[p] = 0;
    m.settings.pad_slot[p] = 0;
    m.pad_names[p][0] = '\0';
    m.settings.pad_guid[p][0] = '\0';
}

// Products whose pad type follows the source: the keyboard drives a digital pad, a controller
// an analog one. Consoles with their own pad-type table leave the choice to the player.
void apply_pad_mode_rule(LauncherModel& m, int p) {
    // A source of None matches neither line below, so the player's last pad mode survives it.
    if (!m.pad_mode_offered || !m.pad_mode_from_profile || has_pad_types(m)) return;
    if (m.settings.player_source[p] == kSourceKeyboard) m.settings.pad_mode[p] = kPadModeDigital;
    if (m.settings.player_source[p] == kSourcePad) m.settings.pad_mode[p] = kPadModeAnalog;
}

// Holds a float to [lo, hi]; a value that is not a number takes the low end.
float clamp_float(float value, float lo, float hi) {
    // This test must come first: comparisons with NaN are false, so `std::clamp` would hand the
    // NaN back.
    if (std::isnan(value)) return lo;
    return std::clamp(value, lo, hi);
}

}  // namespace

void launcher_model_set_source(LauncherModel* m, int player, int src, int device_id, const char* name,
                               const char* guid) {
    if (!m) return;
    const int p = player_index(player);
    m->settings.player_source[p] = src < 0 ? kSourceNone : std::min(src, kSourcePad);
    if (src == kSourcePad) {
        m->pad_instance_ids[p] = device_id;
        // Slots are the device id plus one: device 0 gives slot 1, device 3 gives slot 4.
        m->settings.pad_slot[p] = device_id + 1;
        // The placeholder also acts as a marker: launcher_model_player_src_label takes "Gamepad"
        // for a missing name and tries the GUID instead.
        launcher_copy_text(m->pad_names[p], name ? name : "Gamepad");
        launcher_copy_text(m->settings.pad_guid[p], guid);
    } else {
        clear_device(*m, p);
    }
    // The rule reads `player_source`, so it has to run after the source is stored.
    apply_pad_mode_rule(*m, p);
}

void launcher_model_cycle_player_src(LauncherModel* m, int player) {
    if (!m) return;
    const int p = player_index(player);
    // Steps None, keyboard, controller and back to None; a stored 7 counts as 2 and so wraps to 0.
    // The device fields are left alone, so a controller chosen earlier keeps its name and slot.
    m->settings.player_source[p] = launcher_settings::next_index(m->settings.player_source[p], 3);
    apply_pad_mode_rule(*m, p);
}

// The pointer passed in comes back in every case, null included, so the result doesn't tell
// whether the mode was taken.
LauncherModel* launcher_model_set_pad_mode(LauncherModel* m, int player, int mode) {
    if (!m || !m->pad_mode_offered || !m->pad_mode_from_profile) return m;
    const int p = player_index(player);
    int32_t& pad_mode = m->settings.pad_mode[p];
    if (has_pad_types(*m)) {
        // With a table only a listed id is stored; an unknown one leaves the mode as it was.
        for (int32_t i = 0; i < m->profile->pad_type_count; ++i) {
            if (m->profile->pad_types[i].id == mode) pad_mode = mode;
        }
    } else if (m->settings.player_source[p] == kSourceKeyboard) {
        // A keyboard player can only have the digital pad, in line with apply_pad_mode_rule.
        if (mode == kPadModeDigital) pad_mode = mode;
    } else {
        // Other modes are pulled into range here: 0 becomes analog and 7 becomes digital.
        pad_mode = std::clamp(mode, kPadModeAnalog, kPadModeDigital);
    }
    return m;
}

int launcher_model_active_button_count(LauncherModel* m, int player) {
    if (!m) return 0;
    if (!m->profile) return 12;
    // The profile's own count stands when the stored pad mode matches no entry of the table.
    int32_t count = m->profile->button_count;
    if (has_pad_types(*m)) {
        const int32_t mode = m->settings.pad_mode[player_index(player)];
        for (int32_t i = 0; i < m->profile->pad_type_count; ++i) {
            if (m->profile->pad_types[i].id == mode) {
                count = m->profile->pad_types[i].button_count;
                break;
            }
        }
    }
    return std::clamp(count, 0, 24);
}

const char* launcher_model_player_src_label(LauncherModel* m, int player) {
    if (!m) return "";
    const int p = player_index(player);
    const int32_t src = m->settings.player_source[p];
    if (src <= kSourceNone) return "None";
    if (src == kSourceKeyboard) {
        // Only player 1 can have the mouse, so the other players read "Keyboard" even when
        // `mouse_source` is set.
        return p == 0 && m->mouse_offered && m->settings.mouse_source ? "Keyboard + Mouse" : "Keyboard";
    }
    const char* name = m->pad_names[p];
    // The result points into the model, so a later source change alters the text behind it.
    if (name[0] && std::strcmp(name, "Gamepad") != 0) return name;
    if (m->settings.pad_guid[p][0]) return m->settings.pad_guid[p];
    return "Gamepad";
}

void launcher_model_deadzone_delta(LauncherModel* m, int player, int delta) {
    if (!m) return;
    int32_t& pct = m->settings.deadzone_pct[player_index(player)];
    // The sum is made in 64 bits, since 90 plus a very large delta would overflow an int; here it
    // ends at 100.
    pct = launcher_settings::clamp_wide(int64_t(pct) + delta, 0, 100);
}

void launcher_model_set_deadzone(LauncherModel* m, int player, int value) {
    if (m) m->settings.deadzone_pct[player_index(player)] = std::clamp(value, 0, 100);
}

void launcher_model_set_mouse_source(LauncherModel* m, int on) {
    if (!m || !m->mouse_offered) return;
    // Switching the mouse on or off both leave player 1 on the keyboard. The source is set before
    // the rule runs, so the rule picks the digital pad.
    m->settings.player_source[0] = kSourceKeyboard;
    clear_device(*m, 0);
    apply_pad_mode_rule(*m, 0);
    m->settings.mouse_source = on ? 1 : 0;
}

void launcher_model_set_mouse_sensitivity(LauncherModel* m, float s) {
    if (m) m->settings.mouse_sensitivity = clamp_float(s, 0.01f, 0.5f);
}

void launcher_model_toggle_mouse_invert_x(LauncherModel* m) {
    if (m) launcher_settings::flip(m->settings.mouse_invert_x);
}

void launcher_model_toggle_mouse_invert_y(LauncherModel* m) {
    if (m) launcher_settings::flip(m->settings.mouse_invert_y);
}

void launcher_model_set_mouse_bind(LauncherModel* m, unsigned index, int button) {
    // There are three bindings, 0 to 2, and other indexes are ignored. Negative buttons are all
    // stored as -1.
    if (m && index < 3) m->settings.mouse_bind[index] = button < 0 ? -1 : button;
}

void launcher_model_set_gyro_sensitivity(LauncherModel* m, float s) {
    if (m && m->gyro_offered) m->settings.gyro_sensitivity = clamp_float(s, 0.25f, 4.0f);
}
