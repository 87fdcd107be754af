// The verdict a product's BIOS check writes into a zeroed record.
#pragma once

#include <cstdint>

struct RecompLauncherCBiosVerify {
    int32_t status;       // non-zero: the BIOS is acceptable
    int32_t verdict2;     // a second verdict word the launcher only stores
    char message[160];    // shown under the BIOS row
    int32_t needs_regen;  // usable only after the game is regenerated for it
};
