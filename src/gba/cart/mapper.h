// The large-cartridge mapper: for images over 32 MB whose game code begins with 'M', the first
// 8 KB of the cartridge window is 16 pages of 512 bytes, each pointed anywhere in the image by
// the registers at cartridge offset 0x800100.
#pragma once

#include <cstdint>

#include "debug/snapshot_io.h"

namespace gba {

class GbaMatrixMemory {
public:
    static constexpr uint64_t kWindow = 0x2000000;  // 32 MB
    static constexpr uint32_t kAperture = 0x2000;
    static constexpr uint32_t kPageSize = 0x200;
    static constexpr int kPages = 16;

    GbaMatrixMemory() { set_inactive_state(); }

    void configure(const uint8_t* rom, uint64_t size);
    void reset();

    // offset: address within the 32 MB window (address & 0x1FFFFFF). True with the image offset
    // in out when the whole access of width bytes lies inside the image.
    bool translate(uint32_t offset, uint32_t width, uint32_t* out) const;

    static bool is_register_address(uint32_t address) { return (address & 0x1FFFF00u) == 0x800100u; }
    void write16(uint32_t address, uint16_t value);
    void write32(uint32_t address, uint32_t value);
    void write_register(uint32_t reg, uint32_t value);  // reg 0, 4, 8, 12; no active/address check
    bool remap();                                       // remap of the current registers, not counted

    // The mapper block of the bus snapshot. A block cut short is refused (reader ok cleared,
    // nothing changed, false).
    void serialize(pelmarine::debug::SnapshotWriter& w) const;
    bool deserialize(pelmarine::debug::SnapshotReader& r);

    uint8_t active = 0;
    uint64_t image_size = 0;
    uint32_t command = 0;
    uint32_t physical = 0;
    uint32_t virt = 0;  // destination address in the aperture
    uint32_t size = 0x1000;
    int32_t commands = 0;
    uint32_t highest_physical_end = 0;
    uint32_t mappings[kPages] = {};

private:
    void set_inactive_state();
    void set_initial_active_state();
    bool do_remap(bool count);
    void command_written();
};

}  // namespace gba
