// The rows both pages of the first-run setup wizard draw: titles, explanations, links, the job
// and error lines, and the "OK / Needed, path" row.
#pragma once

#include "launcher/gui/theme.h"

struct LauncherModel;

namespace setup_rows {

// The game's title, or "this game".
const char* game_title(const LauncherModel* m);
inline bool nonempty(const char* s) { return s && *s; }

void page_title(const LauncherTheme& theme, const char* text);
void explain(const LauncherTheme& theme, const char* text);
// A link that opens its address, which its tooltip shows.
void link_to(const char* label, const char* url);
// The job's status line and the error line, then the gap before the page's buttons.
void draw_messages(const LauncherModel* m, const LauncherTheme& theme);
// One "OK / Needed, path, Browse" row of the wizard; the caller draws the button.
void status_path_row(const LauncherTheme& theme, bool ok, const char* path, const char* placeholder, float width);

}  // namespace setup_rows
