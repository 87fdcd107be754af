// Placeholders for the panels that are not built yet: they draw nothing and are not available.
// Whoever builds a panel moves its function out of this file; when it is empty it goes.
#include "launcher/gui/panels.h"

void panel_game_draw(LauncherModel*, const LauncherTheme*) {}
void panel_identity_draw(LauncherModel*, const LauncherTheme*) {}
void panel_save_draw(LauncherModel*, const LauncherTheme*) {}
void panel_tpak_draw(LauncherModel*, const LauncherTheme*) {}
void panel_video_draw(LauncherModel*, const LauncherTheme*) {}
void panel_audio_draw(LauncherModel*, const LauncherTheme*) {}
void panel_input_draw(LauncherModel*, const LauncherTheme*) {}
void panel_system_draw(LauncherModel*, const LauncherTheme*) {}
void panel_solar_draw(LauncherModel*, const LauncherTheme*) {}
void pak_kind_picker(LauncherModel*, int, float) {}
void pak_body_transfer(LauncherModel*, const LauncherTheme&, int) {}

bool avail_identity(const LauncherModel*) { return false; }
bool avail_save(const LauncherModel*) { return false; }
bool avail_tpak(const LauncherModel*) { return false; }
bool avail_input(const LauncherModel*) { return false; }
bool avail_system(const LauncherModel*) { return false; }
bool avail_solar(const LauncherModel*) { return false; }
