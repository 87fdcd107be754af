// The views and modals the view router and the footer call, each built by the part of the
// launcher it belongs to.
#pragma once

#include "launcher/gui/pickers/pickers.h"
#include "launcher/gui/theme.h"
#include "launcher/netplay/lobby_view.h"

struct LauncherModel;

// Bodies of the views of their own.
void draw_netplay(LauncherModel* model, const LauncherTheme* theme);            // view 3, lobby browser
void draw_lobby(LauncherModel* model, const LauncherTheme* theme);              // view 7
void draw_netplay_mode_page(LauncherModel* model, const LauncherTheme* theme);  // view 8
void draw_assist_tools(LauncherModel* model, const LauncherTheme* theme);       // view 5
void draw_mod_packages(LauncherModel* model, const LauncherTheme* theme);
void draw_mod_features(LauncherModel* model, const LauncherTheme* theme);
void draw_rom_patch(LauncherModel* model, const LauncherTheme* theme);

// The built-in file browser (ui_builtin_picker_open_outside_wizard, draw_builtin_rom_picker_contents)
// is declared in launcher/gui/pickers/pickers.h.

// Modals drawn by their own parts.
void draw_setup_wizard_modal(LauncherModel* model, const LauncherTheme* theme);
void draw_netplay_player_modal(LauncherModel* model, const LauncherTheme* theme);
void draw_netplay_host_modal(LauncherModel* model, const LauncherTheme* theme);
void draw_netplay_automatch_modal(LauncherModel* model, const LauncherTheme* theme);
void draw_netplay_report_modal(LauncherModel* model, const LauncherTheme* theme);

// The lobby view, its snapshot and the launch step are in launcher/netplay/lobby_view.h.
