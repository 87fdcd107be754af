// The console's memory map: which region a guest address falls in and where inside it.
#pragma once

#include <cstdint>

namespace gba {

enum class Region : uint8_t {
    BIOS = 0,
    EWRAM = 1,
    IWRAM = 2,
    IO = 3,
    PAL = 4,
    VRAM = 5,
    OAM = 6,
    ROM = 7,
    SAVE = 8,
    OPENBUS = 9,
    UNKNOWN = 10,
};

// The region of a 32-bit guest address. Never answers UNKNOWN.
Region classify(uint32_t address);

// The offset of `address` within `region` (mirrors folded); 0 for OPENBUS and UNKNOWN.
uint32_t resolve_offset(uint32_t address, Region region);

// "BIOS", "EWRAM", ... ; "??" for a value outside the enumeration.
const char* region_name(Region region);

}  // namespace gba
