// The Lobby Settings modal: the room's addresses (LAN, public, lobby server) and the match
// settings the host sets for everyone (input delay, input prediction, multitap analog).
#pragma once

struct LauncherModel;
struct LauncherTheme;

// Set once the host's copy of the match settings followed the transport; cleared by the view
// router when the lobby view is entered and by the footer when it opens the Lobby Settings
// (defined with the frame state of the launcher window).
extern bool g_lobby_settings_synced;

void draw_lobby_settings_modal(LauncherModel* model, const LauncherTheme* theme);
