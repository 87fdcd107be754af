// The dashboard's player cards.
#pragma once

#include "launcher/gui/theme.h"

struct LauncherModel;

void draw_player_panel(LauncherModel* model, const LauncherTheme* theme, int player_index, float width);
