// The PlayStation and Nintendo 64 controller profiles of the binding bridge (input.ini), and the
// matching of connected controllers to PlayStation players by GUID (never by name).
#pragma once

#include <string>

struct LauncherModel;
struct LauncherGamepad;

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
