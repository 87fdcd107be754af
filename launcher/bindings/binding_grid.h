// The bindings section of the controller configuration view: the binding grid of the current
// player with its commands.
#pragma once

#include <string>

#include "launcher/gui/theme.h"

struct LauncherModel;

void draw_binding_grid(LauncherModel* model, const LauncherTheme& theme);
// True while the grid's auto map steps through the buttons (also between two captures).
bool binding_grid_automap_running();

// The tooltip of a PlayStation keyboard slot (0 primary, 1 alternate) of player index `player`:
// its key and, when the key is bound more than once, the other buttons that use it.
std::string psx_key_slot_tooltip(LauncherModel* model, int player, int button, int slot);
