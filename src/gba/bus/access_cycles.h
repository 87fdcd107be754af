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

// The cycles of each region ((address >> 24) & 0xF) in four bits, region 0 lowest, for
// halfword-or-byte and word accesses, non-sequential and sequential: the BIOS, the internal work
// RAM, I/O and the unused regions 1 cycle; the external work RAM 3 (6 a word, as two halfwords on
// its 16-bit bus); palette and VRAM 1 (2 a word); the cartridge's three regions 5, 3 sequential
// (8 and 6 a word); the save region 5 whatever the width. A shift and a mask, with no branch: the
// computation translated code makes for every access whose address it learns at run time.
#define GBA_CYCLES_HALF_N 0x1555555511111311ull
#define GBA_CYCLES_HALF_S 0x1533333311111311ull
#define GBA_CYCLES_WORD_N 0x1588888812211611ull
#define GBA_CYCLES_WORD_S 0x1566666612211611ull

static inline GBA_ACCESS_CYCLES_CONSTEXPR uint32_t gba_access_cycles(uint32_t address, uint32_t size,
                                                                     uint32_t sequential) {
    const uint64_t row = size == 4u ? (sequential ? GBA_CYCLES_WORD_S : GBA_CYCLES_WORD_N)
                                    : (sequential ? GBA_CYCLES_HALF_S : GBA_CYCLES_HALF_N);
    return (uint32_t)(row >> ((address >> 22) & 0x3Cu)) & 0xFu;
}
