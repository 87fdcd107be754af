// The common music driver (MP2K): finding it in the cartridge image, a bounds-tested read-only
// view of guest memory for the code that reads its state, and a JSON dump of its live state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace gba {

class GbaBus;

// One detected driver instance.
struct Mp2kSig {
    uint64_t rom_offset = 0;  // byte offset in the cartridge image of the match
    uint32_t param = 0;       // guest RAM address taken from the match (top byte 0x02 or 0x03)
    uint32_t pad = 0;
};
static_assert(sizeof(Mp2kSig) == 16);

// Read-only view of the cartridge image, EWRAM and IWRAM by guest address. A null pointer or a
// size of 0 makes an area unreadable; no read ever leaves an area.
struct MemView {
    const uint8_t* rom = nullptr;
    size_t rom_size = 0;
    const uint8_t* ewram = nullptr;
    size_t ewram_size = 0;
    const uint8_t* iwram = nullptr;
    size_t iwram_size = 0;

    // Pointer to `length` readable bytes at the address, or null.
    const uint8_t* slice(uint32_t address, size_t length) const;
    bool u8(uint32_t address, uint8_t& out) const;
    bool u16(uint32_t address, uint16_t& out) const;
    bool u32(uint32_t address, uint32_t& out) const;  // little-endian, any alignment
};

// Scans the image for the driver; at most 4 entries, in the order found.
std::vector<Mp2kSig> mp2k_detect(const uint8_t* image, size_t size);

// Appends one compact JSON object describing the driver's live state to `out`. Guest memory is
// read only through the view (no side effects on the machine).
void mp2k_dump_live(const MemView& view, std::string& out);
// The same over the bus's EWRAM and IWRAM arrays and its cartridge image.
void mp2k_dump_live(const GbaBus& bus, std::string& out);

}  // namespace gba
