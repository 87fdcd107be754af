// The lobby: the seat table, the spectator table and the two-console link layout, drag-and-drop
// seating with the seat-swap protocol, kicking, the lobby chat, the "Swap seats?" modal, the
// per-frame lobby snapshot the view and the footer draw from, and the step that turns a pending
// match start into a launch. The Lobby Settings modal is in lobby_settings.h.
#pragma once

#include "launcher/netplay/netplay_records.h"

struct LauncherModel;
struct LauncherTheme;

struct LobbySnapshot {
    NetplayMember seats[8];
    bool seat_occupied[8];
    NetplayMember spectators[4];
    bool spectator_occupied[4];
    int seat_count;       // 2..8
    int spectator_slots;  // 0..4
    int spectator_base;   // position of spectator slot 0
    int seated;           // occupied seats among the first seat_count
    int missing_mods_count;
    char missing_mods_names[160];
    bool is_host;
    bool link_lobby;
};

// One table of rows: the seats or the spectator slots.
struct LobbySeatView {
    const NetplayMember* members;
    const bool* occupied;
    int count;
    int base;  // position of row 0
    bool is_spectator;
    const char* prefix;  // "P" or "S"
};

void np_lobby_snapshot(LauncherModel* model, const RecompLauncherCNetplayCallbacks* callbacks, LobbySnapshot* out);
void draw_lobby(LauncherModel* model, const LauncherTheme* theme);
void draw_lobby_seat_row(LauncherModel* model, const LauncherTheme* theme, const RecompLauncherCNetplayCallbacks* np,
                         const LobbySeatView& table, int row, const LobbySeatView* tables, int table_count,
                         bool is_host, float line_height);
// A row of table received the member dragged from position `from`.
void np_lobby_drop(LauncherModel* model, const RecompLauncherCNetplayCallbacks* np, const LobbySeatView& table, int row,
                   const LobbySeatView* tables, int table_count, bool is_host, int from);
void np_try_launch(LauncherModel* model);
void draw_swap_seats_modal(LauncherModel* model, const LauncherTheme* theme, const LobbySnapshot& snapshot);
