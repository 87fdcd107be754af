// The console's wait cycles of one access, the access included: by the address's region, the
// access width and, on the cartridge, whether it follows the previous access (sequential).
// WAITCNT is not consulted. Plain C as well as C++: translated code, overlay units, the
// translator and the bus all price accesses with this one table.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
#define GBA_ACCESS_CYCLES_CONSTEXPR constexpr
#else
#define GBA_ACCESS_CYCLES_CONSTEXPR
#endif

static inline GBA_ACCESS_CYCLES_CONSTEXPR uint32_t gba_access_cycles(uint32_t address, uint32_t size,
                                                                     uint32_t sequential) {
    const int word = size == 4u;
    switch ((address >> 24) & 0xFu) {
        case 0x2: return word ? 6u : 3u;
        case 0x5:
        case 0x6: return word ? 2u : 1u;
        case 0x8:
        case 0x9:
        case 0xA:
        case 0xB:
        case 0xC:
        case 0xD:
            if (word) return sequential ? 6u : 8u;
            return sequential ? 3u : 5u;
        case 0xE: return 5u;
        default: return 1u;
    }
}
