// The launcher's modals and the small views the router draws itself (Mods, Sign-in), and the
// lobby follow-up that moves the launcher into and out of a netplay lobby.
#pragma once

#include "launcher/gui/theme.h"

struct LauncherModel;

// Netplay is available: the product enables it and supplies its transport.
bool launcher_netplay_available(const LauncherModel* model);

void draw_modals(LauncherModel* model, const LauncherTheme* theme);
void draw_mods_view(LauncherModel* model, const LauncherTheme* theme);
void draw_sign_in(LauncherModel* model, const LauncherTheme* theme);
void lobby_follow_up(LauncherModel* model);

// "Join Direct" accepts a port of 1..65535 written in digits only.
bool join_direct_port_ok(const char* port);

// The netplay modals of the router (drawn by draw_modals).
void network_settings_modal(LauncherModel* model, const LauncherTheme* theme);
void join_lobby_modal(LauncherModel* model, const LauncherTheme* theme);
void join_direct_modal(LauncherModel* model, const LauncherTheme* theme);
void moderation_modal(LauncherModel* model, const LauncherTheme* theme);
