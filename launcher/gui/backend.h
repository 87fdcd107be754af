// The launcher's GUI engine: Dear ImGui on the launcher window, one frame per wake-up, until the
// player picks an action or closes the window.
#pragma once

#include "launcher/gui/theme.h"

struct LauncherModel;
struct LauncherPlatform;
union SDL_Event;

enum LauncherBackendResult : int {
    kLauncherBackendPlay = 1,
    kLauncherBackendQuit = 2,
    kLauncherBackendRelaunch = 3,
};

// Runs the GUI on an opened launcher window over an initialised model; returns the model's action
// (kLauncherBackendPlay, kLauncherBackendQuit or kLauncherBackendRelaunch). KVT_SMOKE_FRAMES=N
// draws N frames and then acts as if the window had been closed.
int launcher_backend_run(LauncherPlatform* platform, LauncherModel* model, const LauncherTheme* theme);

// One whole launcher frame (between ImGui's new frame and render): background, header, the body
// of the model's view, footer and modals. width is the launcher's logical width.
void draw_ui(LauncherModel* model, const LauncherTheme* theme, float width);
// The same inside the current window (the launcher window "##launcher" is draw_ui's).
void draw_ui_contents(LauncherModel* model, const LauncherTheme* theme, float width);
void draw_footer(LauncherModel* model, const LauncherTheme* theme);

// Match start: the input delay for the highest member latency in ms, and the rollback prediction.
int match_input_delay(int latency_ms, bool rollback);
int match_input_prediction(int input_delay);

// Routes one SDL event: to the running binding, hotkey or camera capture, or else to ImGui.
// Returns true when the event went to ImGui.
bool launcher_route_event(LauncherPlatform* platform, LauncherModel* model, SDL_Event* event);

// Gamepad navigation for this frame: only after a first controller press (armed), and never
// while a binding, hotkey or camera capture or the controller auto map runs.
bool launcher_pad_navigation_allowed(const LauncherModel* model, bool armed);
