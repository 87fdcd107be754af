// The controller labels every binding view shows, and whether the assist views show a controller
// column. The binding views (player cards, controller view, grids, hotkeys and assist views) sit
// above this file: they draw with Dear ImGui inside the launcher's frame and change the model only
// through model operations and the binding bridge.
#pragma once

#include <cstddef>

struct LauncherModel;

// The short label of an SDL controller button ("a", "select", "l1", ...); "button" without a name.
const char* settings_pad_button_label(int button);
// The label of an assist pad code: none, a button (1..99), an axis side (100..999) or a chord of
// buttons (1000 and above, bit i = button i) joined by " + "; at most 95 characters, then cut.
void settings_pad_label(int code, char* out, size_t size);
// Whether the assist views show a controller column (PlayStation: only while player 1's
// controller is connected).
bool assist_pad_column_available(const LauncherModel* model);
