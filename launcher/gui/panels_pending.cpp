// Placeholders for the panels that are not built yet: they draw nothing and are not available.
// Whoever builds a panel moves its function out of this file; when it is empty it goes.
#include "launcher/gui/panels.h"

void panel_identity_draw(LauncherModel*, const LauncherTheme*) {}

bool avail_identity(const LauncherModel*) { return false; }
