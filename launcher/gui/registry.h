// The panel registry: every panel a console's pages may show, by id, with its page, column,
// availability and draw function; the two page composers; the exported interface over it.
#pragma once

#include <cstdint>

#include "launcher/gui/theme.h"

struct LauncherModel;

using LauncherPanelAvailableFn = bool (*)(const LauncherModel* model);
using LauncherPanelDrawFn = void (*)(LauncherModel* model, const LauncherTheme* theme);

struct LauncherPanel {
    const char* id;                      // unique; null ends the table
    int32_t page;                        // 0 dashboard, 1 settings page, 2 a view of its own
    int32_t column;                      // 0 main column, 1 side column, 2 after the columns
    LauncherPanelAvailableFn available;  // null: always available
    LauncherPanelDrawFn draw;
};

extern const LauncherPanel kPanelRegistry[];

// The consoles' panel lists (null-terminated ids) that the system profiles point to.
extern const char* const kPanelsDashboardCommon[];
extern const char* const kPanelsDashboardPsx[];
extern const char* const kPanelsDashboardN64[];
extern const char* const kPanelsDashboardNds[];
extern const char* const kPanelsSettingsGba[];
extern const char* const kPanelsSettingsPsx[];
extern const char* const kPanelsSettingsN64[];
extern const char* const kPanelsSettingsNds[];
extern const char* const kPanelsSettingsSnes[];
extern const char* const kPanelsSettingsNes[];
extern const char* const kPanelsSettingsGenesis[];
extern const char* const kPanelsSettingsGb[];
extern const char* const kPanelsSettingsStub[];
extern const char* const kPanelsControllerCommon[];

// Exported interface for hosts.
const char* launcher_backend_name();
const LauncherPanel* launcher_panels_all();
const LauncherPanel* launcher_panel_find(const char* id);
int launcher_panel_available(const LauncherPanel* panel, const LauncherModel* model);

// The registry row of id when id is in the null-terminated list and the row is available.
const LauncherPanel* find_composed(const char* const* list, const char* id, const LauncherModel* model);

// The page bodies: the dashboard (view 0) at the launcher's logical width, the settings page (view 1).
void draw_dashboard(LauncherModel* model, const LauncherTheme* theme, float width);
void draw_settings(LauncherModel* model, const LauncherTheme* theme);

// Layout facts for the panels, rewritten on every frame that draws the pages.
extern bool g_game_fill_h;       // the game panel stands alone in a full-height left column
extern bool g_save_fill_h;       // the save panel may fill the rest of its column
extern bool g_settings_two_col;  // the settings page is in two columns
