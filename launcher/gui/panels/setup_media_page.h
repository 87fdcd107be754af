// The wizard's page for the BIOS, the game image (or every disc of a set) and the optional
// prepare step, with the buttons that finish the setup.
#pragma once

#include "launcher/gui/theme.h"

struct LauncherModel;

// True when a job started this frame or the wizard finished (the popup then closes at once).
bool draw_setup_media_page(LauncherModel* m, const LauncherTheme& theme);
