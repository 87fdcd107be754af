// The controller configuration view of the current player, and the input-source combo items the
// player cards share with it.
#pragma once

#include "launcher/gui/theme.h"

struct LauncherModel;

// The items of a player's input-source combo (player 0..7).
void draw_source_selectables(LauncherModel* model, int player);

void draw_controller_config_view(LauncherModel* model, const LauncherTheme& theme);
