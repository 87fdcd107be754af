// The launcher's 18 hotkeys, kept in section [KeyMap] of "config.ini", and their display labels.
#pragma once

#include <cstdint>

#include "launcher/bindings/binding_code.h"

inline constexpr unsigned kHotkeySlots = 18;

// Each hotkey's [KeyMap] key, and the text shown while config.ini holds no line for it.
extern const char* const kHotkeyKey[kHotkeySlots];
extern const char* const kHotkeyDef[kHotkeySlots];

// The model's hotkey label table.
using HotkeyLabels = char[kHotkeySlots][kBindingLabelSize];

// The shared settings file and the console's keyboard file chosen when the bindings were loaded
// (not copied: the caller keeps them alive). Null or empty: "config.ini" and the store's default.
extern const char* g_launcher_config_path;
extern const char* g_launcher_keybinds_path;

// The [KeyMap] value for a key and SDL modifier state: "Ctrl+", "Alt+", "Shift+" (each when
// either side is held, in that order) and SDL's key name, at most 63 characters; "None" for key
// 0 or a key SDL cannot name.
std::string hotkey_value(int32_t key, uint16_t modifiers);

// Writes hotkey `index` (0..17; others do nothing) into [KeyMap] of the config path and sets its
// label ("(unbound)" for "None") when labels is given. False when the file was not written.
bool set_hotkey_in_config(HotkeyLabels* labels, unsigned index, int32_t key, uint16_t modifiers);

// Sets every label to its kHotkeyDef text, then applies the [KeyMap] lines of config_path:
// "None", "(unbound)" and empty values show "(unbound)"; the last line for a key wins.
void load_hotkey_labels(HotkeyLabels& labels, const char* config_path);
