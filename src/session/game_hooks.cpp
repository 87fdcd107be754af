/*
 * Both bounds are inclusive: 0x03007DFF matches, 0x03007E00 does not.
 */
#include "session/game_hooks.h"

bool tovik_force_interp_hook(uint32_t pc, uint32_t /*thumb*/) { return pc >= 0x03007D00 && pc <= 0x03007DFF; }
