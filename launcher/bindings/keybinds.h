// The generic keyboard store: two players of 16 buttons kept in "keybinds.ini", which the game's
// host window reads too ([player1]). State lives in this unit for the whole process.
#pragma once

#include <cstdint>

#include "launcher/bindings/binding_code.h"

struct KeybindsPlayer {
    BindingCode a, b, x, y, l, r, start, select, up, down, left, right, l2, r2, l3, r3;
};

struct KeybindsButton {
    const char* name;  // also the key in the file
    BindingCode KeybindsPlayer::*field;
};

inline constexpr unsigned kKeybindsButtonCount = 16;

// The fixed comment block at the top of every written file.
extern const char kKeybindsHeader[];

// Chooses the file ("keybinds.ini" in the folder of path, or in the working folder without one)
// and reads it over the codes in memory; a missing file is created from them. A file that exists
// but cannot be read is left alone (one line on standard error).
void recompui_keybinds_init(const char* path);

// The two players' records, player 1 first.
const KeybindsPlayer* recompui_keybinds_get();
unsigned recompui_keybinds_button_count();
// "?" for an index of 16 and above.
const char* recompui_keybinds_button_name(unsigned index);

// Player 2 selects the second record, any other value the first. Indexes of 16 and above read 0
// and are ignored when set. Setters change memory only.
BindingCode recompui_keybinds_get_button(int player, unsigned index);
void recompui_keybinds_set_button(int player, unsigned index, BindingCode code);
void recompui_keybinds_reset_player(int player);

// Writes the whole file atomically. False (with one line on standard error) when the file exists
// but cannot be read, or the write fails; the old file then stays as it was.
bool recompui_keybinds_save();

// The path chosen by the last init; empty before it.
const char* recompui_keybinds_path();

// Pressed buttons from a keyboard state indexed by scancode. Bits from bit 0: r, l, x, a, right,
// left, down, up, start, select, y, b. A null state gives 0.
uint16_t recompui_keybinds_read_player(const uint8_t* keys, int player);
