// The launcher's binding views: the controller configuration view, the dashboard's player cards,
// the hotkeys panel, the Assist Tools view and the binding grids, with the small label helpers
// they share. They draw with Dear ImGui inside the launcher's frame and change the model only
// through model operations and the binding bridge.
#pragma once

#include <cstddef>
#include <string>

#include "launcher/gui/theme.h"

struct LauncherModel;

// The short label of an SDL controller button ("a", "select", "l1", ...); "button" without a name.
const char* settings_pad_button_label(int button);
// The label of an assist pad code: none, a button (1..99), an axis side (100..999) or a chord of
// buttons (1000 and above, bit i = button i) joined by " + "; at most 95 characters, then cut.
void settings_pad_label(int code, char* out, size_t size);
// Whether the assist views show a controller column (PlayStation: only while player 1's
// controller is connected).
bool assist_pad_column_available(const LauncherModel* model);

// The dashboard's player cards.
void draw_player_panel(LauncherModel* model, const LauncherTheme* theme, int player_index, float width);
// The items of a player's input-source combo (player 0..7).
void draw_source_selectables(LauncherModel* model, int player);

// The controller configuration view of the current player.
void draw_controller_config_view(LauncherModel* model, const LauncherTheme& theme);
// Its bindings section: the binding grid of the current player with its commands.
void draw_binding_grid(LauncherModel* model, const LauncherTheme& theme);
// True while the grid's auto map steps through the buttons (also between two captures).
bool binding_grid_automap_running();

// The tooltip of a PlayStation keyboard slot (0 primary, 1 alternate) of player index `player`:
// its key and, when the key is bound more than once, the other buttons that use it.
std::string psx_key_slot_tooltip(LauncherModel* model, int player, int button, int slot);

// The PlayStation hint under the assist shortcuts.
void draw_assist_pad_chord_hint(const LauncherModel* model, const LauncherTheme& theme);
