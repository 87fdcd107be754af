// The hotkeys panel and the Assist Tools view, with the assist hint the controller view shows.
#pragma once

#include "launcher/gui/theme.h"

struct LauncherModel;

// The PlayStation hint under the assist shortcuts.
void draw_assist_pad_chord_hint(const LauncherModel* model, const LauncherTheme& theme);
