// The launcher library's entry: the launcher window, run once per launcher session.
#pragma once

#include <cstddef>

#include "launcher/model/game_config.h"
#include "launcher/model/settings.h"

// Fills the console fields of a zeroed product record for the named console ("GAME BOY ADVANCE").
void launcher_profile_apply(RecompLauncherCGameConfig* config, const char* system_name);

// Runs the launcher window: kLauncherWindowPlay with the image to play in out_rom_path and the
// settings as the player left them, kLauncherWindowQuit, kLauncherWindowRelaunch, or
// kLauncherWindowFailed when no window could be shown. reserved is ignored; config may be null.
int recomp_launcher_run_window(const char* title, RecompLauncherCSettings* settings,
                               const RecompLauncherCGameConfig* config, void* reserved, const char* rom_path,
                               char* out_rom_path, size_t out_size);

// With a non-zero preserve, closing the launcher leaves SDL initialised for the game.
void recomp_launcher_set_preserve_sdl(int preserve);

// The executable the last relaunch result asked for: copied into buf (cut to size), 1; else 0.
int recomp_launcher_relaunch_exe(char* buf, size_t size);

// False while this build has no launcher window (recomp_launcher_run_window then always fails).
bool recomp_launcher_window_available();
