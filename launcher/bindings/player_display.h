// The binding bridge's lower floor: which console store the model's profile names, where that
// store's files are, and each player's display labels rebuilt from them. The bridge's setters and
// its controller-profile operations build on it; it calls nothing above it.
#pragma once

#include "launcher/bindings/binding_code.h"

struct LauncherModel;

namespace bridge {

enum class Console { psx, n64, nes, genesis, gb, gba, snes, generic };

// The console of the model's profile; generic without a model or an id this program knows.
Console console_of(const LauncherModel* model);

// The console's keyboard file: the path given at load time, else the store's default name.
const char* keybinds_path(Console console);

inline constexpr int kPathSize = 1024;

struct PadFile {
    char path[kPathSize];
};

// "input.ini" beside the console's keyboard file, worked out again before every use.
PadFile pad_file(Console console);

inline bool player_in(int player, int last) { return player >= 1 && player <= last; }

// The two keyboard slots' labels of PlayStation player index p.
void psx_key_labels(LauncherModel* model, int p);
// The controller label of Genesis player index p's button b.
void genesis_pad_cell(LauncherModel* model, int p, int b, int kind, int code, int direction);

}  // namespace bridge

// Rebuilds player (1..8)'s labels from the console's store and files.
void reload_player_display(LauncherModel* model, int player);
// Rebuilds every player's labels.
void launcher_binds_refresh(LauncherModel* model);
