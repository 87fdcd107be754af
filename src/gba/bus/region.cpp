/*
 * Splits a guest address into a region, chosen by its top byte, and an offset inside that region.
 * The two steps are separate: the offset is computed for whichever region is passed in, without
 * checking that the address belongs to it, so callers should pass the result of the classification
 * for the same address.
 */
#include "gba/bus/region.h"

namespace gba {

Region classify(uint32_t address) {
    switch (address >> 24) {
        // Only the first 16 KB are BIOS; 0x00004000 is already open bus, so the BIOS has no
        // mirrors.
        case 0x00: return address <= 0x3FFFu ? Region::BIOS : Region::OPENBUS;
        case 0x01: return Region::OPENBUS;
        case 0x02: return Region::EWRAM;
        case 0x03: return Region::IWRAM;
        case 0x04: return Region::IO;
        case 0x05: return Region::PAL;
        case 0x06: return Region::VRAM;
        case 0x07: return Region::OAM;
        case 0x08:
        case 0x09:
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D: return Region::ROM;
        case 0x0E:
        case 0x0F: return Region::SAVE;
        default: return Region::OPENBUS;
    }
}

uint32_t resolve_offset(uint32_t address, Region region) {
    switch (region) {
        case Region::BIOS: return address & 0x3FFFu;
        case Region::EWRAM: return address & 0x3FFFFu;
        case Region::IWRAM: return address & 0x7FFFu;
        // Not folded: 0x04000400 gives 0x400, so the caller must bound the offset.
        case Region::IO: return address - 0x04000000u;
        case Region::PAL: return address & 0x3FFu;
        // Folds to 128 KB, so offsets can exceed the 96 KB of video memory.
        case Region::VRAM: return address & 0x1FFFFu;
        case Region::OAM: return address & 0x3FFu;
        // Folds the three 32 MB ROM windows together: 0x08000000, 0x0A000000 and 0x0C000000 all
        // give 0.
        case Region::ROM: return address & 0x1FFFFFFu;
        // Addresses from 0x0F000000 on give offsets from 0x1000000 up.
        case Region::SAVE: return address - 0x0E000000u;
        case Region::OPENBUS:
        case Region::UNKNOWN:
        default: return 0;
    }
}

const char* region_name(Region region) {
    switch (region) {
        case Region::BIOS: return "BIOS";
        case Region::EWRAM: return "EWRAM";
        case Region::IWRAM: return "IWRAM";
        case Region::IO: return "IO";
        case Region::PAL: return "PAL";
        case Region::VRAM: return "VRAM";
        case Region::OAM: return "OAM";
        case Region::ROM: return "ROM";
        case Region::SAVE: return "SAVE";
        case Region::OPENBUS: return "OPENBUS";
        case Region::UNKNOWN: return "UNKNOWN";
    }
    return "??";
}

}  // namespace gba
