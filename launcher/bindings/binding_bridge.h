// The binding bridge: the one door through which the launcher's model, views and capture loop
// reach the per-console binding stores. Each operation dispatches on the system id of the
// model's console profile and rebuilds the display labels the views show. Players are numbered
// 1..8 unless an argument says "index" (0..7). Everything runs on the launcher's thread.
// The label rebuilding and the controller-profile operations sit below this file and come with it.
#pragma once

#include <cstdint>

#include "launcher/bindings/binding_code.h"
#include "launcher/bindings/hotkeys.h"
#include "launcher/bindings/pad_sources.h"
#include "launcher/bindings/player_display.h"
#include "launcher/bindings/snes_profiles.h"

struct LauncherModel;

// Keeps the two paths (not copied), initialises the console's store, builds every player's
// labels, the NES camera labels and the hotkey labels ([KeyMap] of the config path).
void launcher_binds_load(LauncherModel* model, const char* config_path, const char* keybinds_path);
void launcher_binds_refresh_camera(LauncherModel* model);

// Setters of the capture loop and the views.
void launcher_binds_set_zapper(int mouse, int crosshair);
void launcher_binds_set_camera(LauncherModel* model, int action, BindingCode code);
void launcher_binds_reset_camera(LauncherModel* model);
void launcher_binds_set_button_slot(LauncherModel* model, int player, int button, int slot, BindingCode code);
void launcher_binds_set_button(LauncherModel* model, int player, int button, BindingCode code);
void launcher_binds_set_field(LauncherModel* model, int player, int input, int slot, int kind, int code);
// kind 0 clears, 1 a controller button, 2 a controller axis (direction negative: minus side).
void launcher_binds_set_pad_button(LauncherModel* model, int player, int button, int kind, int code, int direction);
void launcher_binds_reset_player(LauncherModel* model, int player);
// Writes hotkey `index` (0..17) into [KeyMap] and the model's hotkey label.
bool launcher_binds_set_hotkey(LauncherModel* model, unsigned index, int32_t key, uint16_t modifiers);
