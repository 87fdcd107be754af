// The display texts of every player's bindings, held in the launcher model and rebuilt from the
// stores after each change, and the view-row order of the generic keyboard consoles.
#pragma once

#include <cstdint>
#include <string>

#include "launcher/bindings/binding_code.h"

inline constexpr int kLabelPlayers = 8;
inline constexpr int kLabelButtons = 24;

using BindingLabelTable = char[kLabelPlayers][kLabelButtons][kBindingLabelSize];

struct PlayerBindingLabels {
    char key_labels1[kLabelPlayers][kLabelButtons][kBindingLabelSize];  // first key slot
    char key_labels2[kLabelPlayers][kLabelButtons][kBindingLabelSize];  // second key slot
    char pad_labels[kLabelPlayers][kLabelButtons][kBindingLabelSize];   // controller binding
};

// View row -> generic store button: "gba" shows 10 rows, the other generic consoles 12.
extern const unsigned kGbaKbIndex[10];
extern const unsigned kKbIndexSnes[12];

// The text of a Genesis pad binding: kind 1 a controller button, kind 2 an axis with "-" or "+".
std::string genesis_pad_label(int kind, int code, int direction);

// Rebuilds the first-slot labels of player 1 or 2 (others: nothing) of a console that uses the
// generic keyboard store, from that store.
void reload_generic_player_labels(BindingLabelTable& key_labels1, const char* system_id, int player);
