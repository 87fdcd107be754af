// The SNES players' controller layout, kept in the shared settings file "config.ini": one list of
// twelve controller controls per player in [GamepadMap] ("Controls", "ControlsP2") and one
// section per remembered controller, [Controller.<guid>], with its own list, deadzone and name.
#pragma once

#include <cstddef>
#include <string>

inline constexpr int kSnesPadEntries = 12;
inline constexpr size_t kSnesPadEntrySize = 48;  // control name, terminator included

using SnesPadList = char[kSnesPadEntries][kSnesPadEntrySize];

// Default control of each list position: Up, Down, Left, Right, Select, Start, A, B, X, Y, L, R.
extern const char* const kSnesGamepadDefaultControls[kSnesPadEntries];
// View row (Up, Down, Left, Right, A, B, X, Y, L, R, Start, Select) -> list position.
extern const int kSnesUiToGamepadConfig[kSnesPadEntries];

// The control name of an SDL game-controller button 0..14, or of the plus side of the triggers
// (axis 4 "L2", axis 5 "R2"); null for anything else.
const char* snes_control_for_button(int button);
const char* snes_control_for_axis(int axis, int direction);

// Player index 1 reads "ControlsP2", any other index "Controls". Missing or unreadable file, or no
// such line: the defaults; pieces of a shorter list replace the first entries only.
void snes_gamepad_read_config_order(int player_index, SnesPadList& entries);
// The entries joined by ", " (at most 767 characters).
std::string snes_gamepad_join(const SnesPadList& entries);
void snes_gamepad_write_config_order(int player_index, const SnesPadList& entries);
void snes_gamepad_reset_player(int player_index);

// The display text of a control name (compared ignoring case), at most 31 characters.
void snes_gamepad_label(const char* name, char out[32]);

// The value of `key` in [Controller.<guid>] of the config file, cut to out_size - 1 characters:
// 1 when a non-empty value was found, else 0 with an empty text. An empty guid reads nothing.
int snes_profile_get(const char* guid, const char* key, char* out, size_t out_size);
