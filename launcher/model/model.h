// The launcher's state for one launcher run. Only the fields the window and its automation use
// so far are here; the settings block and the product record live beside it.
#pragma once

#include <cstdint>

enum LauncherExitCode : int32_t {
    kLauncherRunning = 0,
    kLauncherExitPlay = 1,
    kLauncherExitQuit = 2,
    kLauncherExitRelaunch = 3,
};

struct LauncherModel {
    int32_t exit_code;        // kLauncherRunning while the launcher runs
    int32_t view;             // the view shown (0 dashboard, 1 settings, 2 controller, ...)
    int32_t selected_player;  // 0..7, the player the controller view shows
    uint8_t np_browser_listing;
};
