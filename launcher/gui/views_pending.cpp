// Placeholders for views and modals that are not built yet: they draw nothing.
// Whoever builds one moves its function out of this file; when it is empty it goes.
#include "launcher/gui/views.h"

void draw_mod_packages(LauncherModel*, const LauncherTheme*) {}
void draw_mod_features(LauncherModel*, const LauncherTheme*) {}
