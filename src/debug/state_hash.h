// A fingerprint of the guest machine's memories and clock, for checking that two runs (or a run
// and a restored save state) are in the same state.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gba {
class GbaBus;
}

namespace pelmarine::debug {

struct StateHash {
    uint64_t cycles = 0;
    uint64_t iwram = 0, ewram = 0, vram = 0, pal = 0, oam = 0;
    uint64_t hash = 0;  // over the five region hashes and the cycles, each as 8 bytes LE
};

// 64-bit FNV-1a step over n bytes with this program's own offset basis.
inline constexpr uint64_t kStateHashBasis = 0x14650FB0739D0383ull;
uint64_t state_hash_bytes(const uint8_t* data, size_t n, uint64_t h = kStateHashBasis);

StateHash state_hash(const gba::GbaBus& bus, uint64_t cycles);

}  // namespace pelmarine::debug
