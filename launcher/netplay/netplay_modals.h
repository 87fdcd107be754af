// The netplay dialogs drawn by the view router every frame after the view (each opens itself
// while its open flag is set): Host Lobby, Player Name with the account sign-in state, the
// Automatch queue chooser with the "Match found" offer, Report Message; and the join step of the
// lobby browser.
#pragma once

struct LauncherModel;
struct LauncherTheme;

struct NetplayReportReason {
    const char* id;     // sent to the server
    const char* label;  // shown
};
extern const NetplayReportReason kReasons[7];

void np_join_selected(LauncherModel* model);
void draw_netplay_host_modal(LauncherModel* model, const LauncherTheme* theme);
void draw_netplay_player_modal(LauncherModel* model, const LauncherTheme* theme);
void draw_netplay_automatch_modal(LauncherModel* model, const LauncherTheme* theme);
void draw_netplay_report_modal(LauncherModel* model, const LauncherTheme* theme);

// Create Lobby pressed: checks the lobby name and the disc, the port, then creates the lobby;
// true when it was created (the modal closes). The modal's own error line says why not.
bool np_host_create(LauncherModel* model);
const char* np_host_create_status();
// Save (or Enter) in the Player Name modal with a non-empty name; true when the modal closes.
bool np_player_name_save(LauncherModel* model);

// True when the port text is all digits with a value of 1..65535.
bool np_port_text_valid(const char* text);
