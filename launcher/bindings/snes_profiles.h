// The SNES operations of the binding bridge (players 1 and 2, "snes" only): pad bindings into the
// [GamepadMap] lists, and the controller profiles kept in [Controller.<guid>] sections of
// config.ini.
#pragma once

struct LauncherModel;
struct LauncherGamepad;

void snes_gamepad_set_button(LauncherModel* model, int player_index, int row, int kind, int code, int direction);
int launcher_binds_snes_profile_exists(LauncherModel* model, int player);
void launcher_binds_save_snes_gamepad(LauncherModel* model, int player);
void launcher_binds_rename_snes_gamepad(LauncherModel* model, int player, const char* name);
void launcher_binds_delete_snes_gamepad(LauncherModel* model, int player);
void launcher_binds_apply_snes_pad_profile(LauncherModel* model, int player);
// Every frame: gives free connected controllers to SNES players waiting for one, and names.
void launcher_binds_hydrate_snes_pad_names(LauncherModel* model, const LauncherGamepad* pads, int count);
