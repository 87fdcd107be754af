// The capture state of the controller views: which binding the next key, mouse or controller
// button goes to. The GUI's frame loop reads the state, turns the next event into a code, stores
// it with launcher_model_set_captured_key / _pad and ends the capture itself (or advances
// map-all); storing a code never closes a capture.

#include <algorithm>
#include <cstring>
#include <iterator>

#include "launcher/model/model_ops.h"

namespace {

constexpr int kHotkeyCount = 18;
constexpr int kCameraActionCount = 12;
constexpr int kMaxAssistActions = 8;

// The PlayStation binding table's buttons in the order map-all asks for them: d-pad, left stick,
// face buttons, right stick, shoulders, start/select, stick clicks.
constexpr int32_t kMapAllOrder[24] = {0,  1,  2,  3,  16, 17, 18, 19, 6,  5,  7,  4,
                                      20, 21, 22, 23, 8,  9,  10, 11, 14, 15, 12, 13};

int32_t capture_limit(const LauncherModel& m) { return m.profile ? std::min(m.profile->button_count, 24) : 12; }

bool in_capture_range(const LauncherModel& m, int button) { return button >= 0 && button < capture_limit(m); }

void start_capture(LauncherModel& m, int button, bool pad) {
    m.capturing = 1;
    m.capture_index = button;
    m.capture_slot = 0;
    m.capture_allow_mouse = 1;
    m.camera_capturing = 0;
    m.capture_assist = 0;
    m.hotkey_capturing = 0;
    m.capture_pad = pad;
}

// An open capture that is asked for a button it cannot bind keeps its button and listens to the
// controller instead.
void switch_open_capture_to_pad(LauncherModel& m) {
    if (m.capturing) m.capture_pad = 1;
}

int selected_player(const LauncherModel& m) { return std::clamp(m.selected_player, 0, 7); }

bool is_controller_player(const LauncherModel& m, int p) {
    return m.settings.player_source[p] == 2 && m.settings.pad_guid[p][0] != '\0';
}

int32_t assist_count(const LauncherModel& m) { return std::clamp(m.assist_action_count, 0, kMaxAssistActions); }

// Where the code of the open capture goes: an assist action, or a button of the selected player
// that the player's pad type has. Null when the capture's index is out of range.
int32_t* capture_target(LauncherModel& m, int32_t (&assist)[8], int32_t (&player)[8][24]) {
    const int32_t i = m.capture_index;
    if (i < 0) return nullptr;
    if (m.capture_assist) return i < assist_count(m) ? &assist[i] : nullptr;
    const int p = selected_player(m);
    return i < launcher_model_active_button_count(&m, p) ? &player[p][i] : nullptr;
}

}  // namespace

// Results: 1 when the capture started, else the capture limit (the button was out of range).
int launcher_model_begin_capture(LauncherModel* m, int button) {
    if (!m) return 0;
    if (!in_capture_range(*m, button)) return capture_limit(*m);
    start_capture(*m, button, false);
    return 1;
}

int launcher_model_begin_capture_slot(LauncherModel* m, int button, int slot) {
    const int result = launcher_model_begin_capture(m, button);
    if (m && in_capture_range(*m, button)) m->capture_slot = slot == 1 ? 1 : 0;
    return result;
}

int launcher_model_begin_pad_capture(LauncherModel* m, int button) {
    if (!m) return 0;
    if (!in_capture_range(*m, button)) {
        switch_open_capture_to_pad(*m);
        return capture_limit(*m);
    }
    start_capture(*m, button, true);
    return 1;
}

void launcher_model_begin_assist_capture(LauncherModel* m, int action, int pad) {
    if (!m || m->assist_controls_offered != 1 || action < 0 || action >= assist_count(*m)) return;
    m->capturing = 1;
    m->capture_assist = 1;
    m->hotkey_capturing = 0;
    m->capture_pad = pad != 0;
    m->capture_index = action;
    m->capture_slot = 0;
}

void launcher_model_set_captured_key(LauncherModel* m, int code) {
    if (!m || !m->capturing || m->capture_pad) return;
    if (int32_t* slot = capture_target(*m, m->settings.assist_keys, m->settings.key_binds)) *slot = code;
}

void launcher_model_set_captured_pad(LauncherModel* m, int code) {
    if (!m || !m->capturing || !m->capture_pad) return;
    if (int32_t* slot = capture_target(*m, m->settings.assist_pads, m->settings.pad_binds)) *slot = code;
}

void launcher_model_cancel_capture(LauncherModel* m) {
    if (!m) return;
    m->capturing = 0;
    m->capture_assist = 0;
    m->capture_pad = 0;
    m->map_all_active = 0;
    m->map_all_pad = 0;
    m->map_all_step = 0;
}

void launcher_model_begin_hk_capture(LauncherModel* m, unsigned index) {
    if (!m || index >= unsigned(kHotkeyCount)) return;
    m->capturing = 0;
    m->camera_capturing = 0;
    m->hotkey_capturing = 1;
    m->hotkey_index = int32_t(index);
}

void launcher_model_cancel_hk_capture(LauncherModel* m) {
    if (m) m->hotkey_capturing = 0;
}

void launcher_model_begin_camera_capture(LauncherModel* m, unsigned action) {
    if (!m || action >= unsigned(kCameraActionCount)) return;
    m->capturing = 0;
    m->capture_pad = 0;
    m->hotkey_capturing = 0;
    m->camera_capturing = 1;
    m->camera_index = int32_t(action);
}

void launcher_model_cancel_camera_capture(LauncherModel* m) {
    if (m) m->camera_capturing = 0;
}

// Map-all walks the 24 PlayStation buttons in a fixed order, one capture per step, from the
// controller for a player on a known controller and from the keyboard otherwise.
void launcher_model_begin_map_all(LauncherModel* m) {
    if (!m || !m->profile || !m->profile->id || std::strcmp(m->profile->id, "psx") != 0) return;
    const bool pad = is_controller_player(*m, selected_player(*m));
    m->map_all_step = 0;
    m->map_all_active = 1;
    m->map_all_pad = 0;
    if (m->profile->button_count > 0) {
        start_capture(*m, kMapAllOrder[0], pad);
    } else if (pad) {
        switch_open_capture_to_pad(*m);
    }
}

void launcher_model_map_all_advance(LauncherModel* m) {
    if (!m || !m->map_all_active) return;
    if (++m->map_all_step > 23) {
        m->map_all_pad = 0;
        m->map_all_step = 0;
        m->capturing = 0;
        m->capture_pad = 0;
        m->map_all_active = 0;
        return;
    }
    const int32_t button = kMapAllOrder[m->map_all_step];
    const bool pad = is_controller_player(*m, selected_player(*m));
    m->map_all_pad = pad;
    if (in_capture_range(*m, button)) {
        start_capture(*m, button, pad);
    } else if (pad) {
        switch_open_capture_to_pad(*m);
    }
}

void launcher_model_reset_player_bindings(LauncherModel* m, int player) {
    if (!m || !m->assist_controls_offered || !m->has_defaults) return;
    const int p = std::clamp(player, 0, 7);
    std::memcpy(m->settings.key_binds[p], m->defaults.key_binds[p], sizeof m->settings.key_binds[p]);
    std::memcpy(m->settings.pad_binds[p], m->defaults.pad_binds[p], sizeof m->settings.pad_binds[p]);
}

void launcher_model_reset_assist_bindings(LauncherModel* m) {
    if (!m || !m->assist_controls_offered) return;
    std::memcpy(m->settings.assist_keys, m->assist_default_keys, sizeof m->settings.assist_keys);
    std::memcpy(m->settings.assist_pads, m->assist_default_pads, sizeof m->settings.assist_pads);
}

const char* launcher_button_name(unsigned index) {
    static const char* const kNames[] = {"Up", "Down", "Left", "Right", "A",     "B",
                                         "X",  "Y",    "L",    "R",     "Start", "Select"};
    return index < std::size(kNames) ? kNames[index] : "?";
}

const char* launcher_hotkey_name(unsigned index) {
    static const char* const kNames[kHotkeyCount] = {"Fullscreen",
                                                     "Reset",
                                                     "Pause",
                                                     "Pause (dimmed)",
                                                     "Fast-forward",
                                                     "Window bigger",
                                                     "Window smaller",
                                                     "Volume up",
                                                     "Volume down",
                                                     "FPS readout",
                                                     "Toggle renderer",
                                                     "Solar level up",
                                                     "Solar level down",
                                                     "Resume live solar",
                                                     "Rewind",
                                                     "Save states menu",
                                                     "Open launcher",
                                                     "Fast-forward toggle"};
    return index < std::size(kNames) ? kNames[index] : "?";
}
