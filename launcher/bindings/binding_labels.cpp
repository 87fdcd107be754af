/*
 * Builds binding labels from stored values: a controller binding through SDL's string names, a
 * player's keyboard rows through the generic key store. The rows are copies, so a change in that
 * store shows after the next reload.
 */
#include "launcher/bindings/binding_labels.h"

#include <SDL.h>

#include <cstring>

#include "launcher/bindings/keybinds.h"

const unsigned kGbaKbIndex[10] = {8, 9, 10, 11, 0, 1, 4, 5, 6, 7};
const unsigned kKbIndexSnes[12] = {8, 9, 10, 11, 0, 1, 2, 3, 4, 5, 6, 7};

std::string genesis_pad_label(int kind, int code, int direction) {
    std::string text = kUnboundLabel;
    if (kind == 1) {
        const char* name = SDL_GameControllerGetStringForButton(static_cast<SDL_GameControllerButton>(code));
        if (name) text = name;
    } else if (kind == 2) {
        const char* name = SDL_GameControllerGetStringForAxis(static_cast<SDL_GameControllerAxis>(code));
        // Axis "leftx" with direction -1 reads "leftx-"; a direction of 0 takes "+".
        text = std::string(name ? name : "axis") + (direction < 0 ? "-" : "+");
    }
    return text.substr(0, kBindingLabelSize - 1);
}

void reload_generic_player_labels(BindingLabelTable& key_labels1, const char* system_id, int player) {
    // Players count from 1 here, while the label table's first index counts from 0.
    if (player < 1 || player > 2) return;
    const bool gba = system_id && std::strcmp(system_id, "gba") == 0;
    const unsigned* rows = gba ? kGbaKbIndex : kKbIndexSnes;
    const int count = gba ? 10 : 12;
    for (int i = 0; i < count; ++i)
        set_label(key_labels1[player - 1][i], key_label(recompui_keybinds_get_button(player, rows[i])));
}
