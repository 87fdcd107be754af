/*
 * Hashes five guest memories separately, then folds those results and the cycle count into one
 * value, so a mismatch can be narrowed to a region.
 */
#include "debug/state_hash.h"

#include "gba/bus/bus.h"

namespace pelmarine::debug {

// Passing an earlier result as h continues that hash; n of 0 returns h unchanged.
uint64_t state_hash_bytes(const uint8_t* data, size_t n, uint64_t h) {
    for (size_t i = 0; i < n; ++i) h = (h ^ data[i]) * 0x100000001B3ull;
    return h;
}

StateHash state_hash(const gba::GbaBus& bus, uint64_t cycles) {
    StateHash s;
    s.cycles = cycles;
    s.iwram = state_hash_bytes(bus.iwram, sizeof bus.iwram);
    s.ewram = state_hash_bytes(bus.ewram, sizeof bus.ewram);
    s.vram = state_hash_bytes(bus.vram, sizeof bus.vram);
    s.pal = state_hash_bytes(bus.palette, sizeof bus.palette);
    s.oam = state_hash_bytes(bus.oam, sizeof bus.oam);
    uint8_t all[48];
    const uint64_t parts[6] = {s.iwram, s.ewram, s.vram, s.pal, s.oam, cycles};
    // Shifts make the byte order independent of the host: the low byte of parts[1] lands in
    // all[8]. Reordering parts changes the hash.
    for (int p = 0; p < 6; ++p)
        for (int b = 0; b < 8; ++b) all[p * 8 + b] = static_cast<uint8_t>(parts[p] >> (8 * b));
    s.hash = state_hash_bytes(all, sizeof all);
    return s;
}

}  // namespace pelmarine::debug
