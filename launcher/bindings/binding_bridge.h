// The binding bridge: the one door through which the launcher's model, views and capture loop
// reach the per-console binding stores. Each operation dispatches on the system id of the
// model's console profile and rebuilds the display labels the views show. Players are numbered
// 1..8 unless an argument says "index" (0..7). Everything runs on the launcher's thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "launcher/bindings/binding_code.h"
#include "launcher/bindings/hotkeys.h"

struct LauncherModel;
struct LauncherGamepad;

// Keeps the two paths (not copied), initialises the console's store, builds every player's
// labels, the NES camera labels and the hotkey labels ([KeyMap] of the config path).
void launcher_binds_load(LauncherModel* model, const char* config_path, const char* keybinds_path);
void reload_player_display(LauncherModel* model, int player);
void launcher_binds_refresh(LauncherModel* model);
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

// SNES controller layout and profiles in config.ini (players 1 and 2, "snes" only).
void snes_gamepad_set_button(LauncherModel* model, int player_index, int row, int kind, int code, int direction);
int launcher_binds_snes_profile_exists(LauncherModel* model, int player);
void launcher_binds_save_snes_gamepad(LauncherModel* model, int player);
void launcher_binds_rename_snes_gamepad(LauncherModel* model, int player, const char* name);
void launcher_binds_delete_snes_gamepad(LauncherModel* model, int player);
void launcher_binds_apply_snes_pad_profile(LauncherModel* model, int player);
// Every frame: gives free connected controllers to SNES players waiting for one, and names.
void launcher_binds_hydrate_snes_pad_names(LauncherModel* model, const LauncherGamepad* pads, int count);

// PlayStation and Nintendo 64 controller profiles (input.ini) and the matching of connected
// controllers to players by GUID.
void launcher_binds_sync_psx_pad_sources(LauncherModel* model, const LauncherGamepad* pads, int count);
void launcher_binds_prepare_psx_launch(LauncherModel* model, const LauncherGamepad* pads, int count);
void launcher_binds_hydrate_psx_pad_names(LauncherModel* model);
void launcher_binds_apply_psx_pad_profile(LauncherModel* model, int player_index);
void launcher_binds_save_psx_gamepad(LauncherModel* model, int player);
void launcher_binds_rename_psx_gamepad(LauncherModel* model, int player, const char* name);
void launcher_binds_delete_psx_gamepad(LauncherModel* model, int player);
void launcher_binds_save_psx_keyboard(LauncherModel* model, int player);
void launcher_binds_save_n64_gamepad(LauncherModel* model, int player);
void launcher_binds_rename_n64_gamepad(LauncherModel* model, int player, const char* name);
void launcher_binds_delete_n64_gamepad(LauncherModel* model, int player);
int launcher_binds_psx_known_count();
int launcher_binds_psx_known_at(int index, char* guid_out, int guid_size, char* name_out, int name_size);
int launcher_binds_psx_name_is_custom(const char* guid);

// The name shown for a controller known only by its GUID: "Controller" for an empty GUID,
// "Controller <guid>" below 8 characters, else "Controller …" and its last 8 characters.
std::string pad_fallback_name(const char* guid);
// An empty name or the placeholder "Gamepad" counts as no name.
bool is_proper_pad_name(const char* name);
