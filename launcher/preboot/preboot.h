// The game side's seam to the launcher: called once by the program's entry, before the images
// are validated. It decides whether the launcher is shown; when the player starts the game it
// saves the settings and appends every choice to the arguments as ordinary session flags.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "launcher/model/game_config.h"
#include "launcher/model/settings.h"
#include "session/run_options.h"

using LauncherRunWindowFn = int (*)(const char* title, RecompLauncherCSettings* settings,
                                    const RecompLauncherCGameConfig* config, void* reserved, const char* rom_path,
                                    char* out_rom_path, size_t out_size);

// True: the player quit in the launcher and the program ends with exit code 0. False: start-up
// goes on with args as they now stand ("--launcher" and "--no-launcher" removed, flags appended).
bool game_launcher_preboot(std::vector<std::string>& args, const pelmarine::RunOptions& options);
bool pelmarine_launcher_preboot(std::vector<std::string>& args, const pelmarine::RunOptions& options);

// The same with the window to run given (tests hand in a scripted one).
bool pelmarine_launcher_preboot_with(std::vector<std::string>& args, const pelmarine::RunOptions& options,
                                     LauncherRunWindowFn window);

// How the launcher step ended, for the program's entry. no_display: the launcher was wanted but
// the window could not open because there is no display to show it on; nothing was saved or
// appended, and a start without the launcher could not open the game's window either.
enum class LauncherPrebootEnd { go_on, quit, no_display };
LauncherPrebootEnd pelmarine_launcher_preboot_end(std::vector<std::string>& args, const pelmarine::RunOptions& options,
                                                  LauncherRunWindowFn window);

// The remembered path in a ".cfg" file: its first line without trailing blanks and line ends,
// taken against the file's folder when relative; empty unless that file exists.
std::string launcher_remembered_path(const std::string& cfg_path);
