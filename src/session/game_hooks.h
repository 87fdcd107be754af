// The game's own hooks into the runtime.
#pragma once

#include <cstdint>

// True for the 256 bytes at 0x03007D00 of internal work RAM, whatever the mode: the game's code
// there always runs in the reference interpreter. Installed in g_runtime_force_interp_hook.
bool tovik_force_interp_hook(uint32_t pc, uint32_t thumb);
