// Key bindings, hotkeys, assist inputs and the touch configuration of the host window, with the
// files that override them: "keybinds.ini" [player1] and "config.ini" [KeyMap], [Launcher] and
// [Touch]. Keys are SDL scancodes and keycodes; modifier masks use SDL's bits.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace pelmarine {

inline constexpr int kConsoleKeys = 10;  // A, B, Select, Start, Right, Left, Up, Down, R, L
inline constexpr int kHotkeyCount = 11;

enum Hotkey : int {
    kHotkeyFullscreen,
    kHotkeyPause,
    kHotkeyTurbo,
    kHotkeyWindowBigger,
    kHotkeyWindowSmaller,
    kHotkeyVolumeUp,
    kHotkeyVolumeDown,
    kHotkeyDisplayPerf,
    kHotkeySolarBrighter,
    kHotkeySolarDimmer,
    kHotkeySolarLive,
};

inline constexpr uint16_t kModShift = 0x0003;
inline constexpr uint16_t kModCtrl = 0x00C0;
inline constexpr uint16_t kModAlt = 0x0300;

extern const char* const kBindKeys[kConsoleKeys];
extern const char* const kHotkeyNames[kHotkeyCount];
extern const char* const kHotkeyDefaults[kHotkeyCount];

struct HotkeyBinding {
    int32_t keycode = 0;  // 0: unbound
    uint16_t modifiers = 0;
    bool operator==(const HotkeyBinding&) const = default;
};

struct InputConfig {
    std::array<int32_t, kConsoleKeys> key_bindings{};
    std::array<HotkeyBinding, kHotkeyCount> hotkeys{};
    int32_t assist_rewind_key = 30;
    int32_t assist_fast_key = 31;
    int32_t assist_rewind_pad = 109;
    int32_t assist_fast_pad = 111;
    bool assist_tools = true;
    int32_t ff_multiplier = 4;
};

// The bindings, hotkeys and assist inputs a window starts with.
InputConfig default_input_config();

// The scancode a "keybinds.ini" value names: SDL's scancode name (any case), else one of the
// short aliases ("enter", "esc", "lshift", ...); an empty or unknown value gives 0 (unbound).
int32_t scancode_for(std::string_view value);

// "Ctrl+", "Alt+" and "Shift+" prefixes (exact case, any order) and an SDL key name; an unknown
// name gives an unbound hotkey.
HotkeyBinding parse_hotkey(const char* text);

// Sets the assist settings from the arguments, then applies "keybinds.ini" and "config.ini" in dir.
void load_input_config(const std::string& dir, bool assist_tools, int ff_multiplier, InputConfig& config);

struct TouchConfig {
    bool touch_controls = false;
    bool pad_visible = false;
    bool pad_state_saved = false;
    bool toggle_set = false;
    float toggle_x = 0.0f;
    float toggle_y = 0.0f;
    std::string config_dir;
};

// Applies the [Touch] section of "config.ini" in dir.
void read_touch_config(const std::string& dir, TouchConfig& touch);

// Rewrites the [Touch] section of "config.ini" in touch.config_dir (moved to the end of the file),
// through a temporary file and a rename. A file that exists but cannot be read is left alone.
// False (with one line on standard error) when nothing was written; true also when there is no
// folder to write to.
bool save_touch_config(const TouchConfig& touch);

}  // namespace pelmarine
