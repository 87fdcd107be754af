// Unit gba/bus: the bus and the I/O side of the console. bus.h is the memory map the CPU sees
// (GbaBus, built on region.h); io.h is the I/O register file with interrupts (IE/IF/IME), and the
// owner of the DMA and timer state (their logic lives in gba/dma and gba/timers); io_capture.h
// records guest I/O writes; keypad.h and serial.h are the keypad and the serial port. The bus sits
// above the other units: it holds the sound unit and the cartridge devices, reaches the picture
// processor through the register file, and routes every access.
//
// The console bus: the memory map as the guest CPU sees it. It keeps the RAMs, forwards I/O to
// the register file, serves the BIOS and cartridge images, the save chip, the cartridge mapper
// and the GPIO port, prices accesses, answers open-bus reads, and saves itself as BUS0.
#pragma once

#include <cstdint>
#include <cstring>

#include "armv4t/bus.h"
#include "gba/apu/apu.h"
#include "gba/bus/access_cycles.h"
#include "gba/bus/io.h"
#include "gba/bus/region.h"
#include "gba/cart/save.h"
#include "gba/cart/gpio.h"
#include "gba/cart/gyro.h"
#include "gba/cart/mapper.h"
#include "gba/cart/rtc.h"
#include "gba/cart/solar.h"

namespace pelmarine::debug {
struct SnapshotWriter;
struct SnapshotReader;
}  // namespace pelmarine::debug

extern "C" {
// Optional rewrites of 16- and 32-bit reads from the cartridge image: called with the address,
// the value read and an out value; a non-zero answer replaces the value. Null unless set.
typedef int (*GbaRomRead16Override)(uint32_t address, uint16_t value, uint16_t* out);
typedef int (*GbaRomRead32Override)(uint32_t address, uint32_t value, uint32_t* out);
extern GbaRomRead16Override g_rom_read16_override;
extern GbaRomRead32Override g_rom_read32_override;
}

namespace gba {

class GbaBios;

// Watches RAM and register writes; installed by diagnostic tools, nothing here installs one.
class BusWriteObserver {
public:
    virtual ~BusWriteObserver();
    // kind: 0 work RAM, 1 internal RAM, 2 palette, 3 VRAM, 4 OAM, 5 any other region.
    // Answers true to veto (drop) the write.
    virtual bool on_bus_write(uint8_t kind, uint32_t offset, uint32_t address, uint8_t width, uint32_t old_value,
                              uint32_t new_value) = 0;
    virtual void on_bus_read(uint32_t address);
};

// The memory side of the interpreter's bus; adds nothing.
class MemoryBus : public armv4t::Bus {};

class GbaBus : public MemoryBus {
public:
    static constexpr uint32_t kEwramSize = 0x40000;
    static constexpr uint32_t kIwramSize = 0x8000;
    static constexpr uint32_t kPaletteSize = 0x400;
    static constexpr uint32_t kVramSize = 0x18000;
    static constexpr uint32_t kOamSize = 0x400;
    // Write generations of the work RAMs: one counter per 256-byte block, the blocks of work RAM
    // (0x02...) first, then those of internal work RAM (0x03...). Every write of either RAM counts
    // in the block(s) it touches, and loading a BUS0 payload counts in every block, so that code
    // kept aside from RAM bytes can tell whether the guest may have changed them.
    static constexpr uint32_t kRamBlockShift = 8;
    static constexpr uint32_t kRamBlocks = (kEwramSize + kIwramSize) >> kRamBlockShift;
    // The block of a work-RAM address (0x02 or 0x03 region, mirrors included).
    static constexpr uint32_t ram_block(uint32_t address) {
        return (address & 0x01000000u)
                   ? (kEwramSize >> kRamBlockShift) + ((address & (kIwramSize - 1)) >> kRamBlockShift)
                   : (address & (kEwramSize - 1)) >> kRamBlockShift;
    }

    GbaBios* bios = nullptr;
    const uint8_t* rom = nullptr;
    uint64_t rom_size = 0;
    uint8_t bios_readable = 1;
    uint8_t shadow_switch = 0;  // kept for the session driver; the bus never reads it
    uint32_t bios_latch = 0;
    uint32_t access_pc = 0;
    uint8_t access_thumb = 0;
    uint8_t ewram[kEwramSize] = {};
    uint8_t iwram[kIwramSize] = {};
    uint64_t ram_write_gen[kRamBlocks] = {};
    uint8_t palette[kPaletteSize] = {};
    uint8_t vram[kVramSize] = {};
    uint8_t oam[kOamSize] = {};
    GbaIo io;
    GbaAudio audio;
    GbaSave save;
    GbaMatrixMemory matrix;
    GbaRtc rtc;
    GbaGyro gyro;
    GpioPort gpio;
    GbaSolarSensor solar;
    uint8_t solar_switch = 0;  // kept for the session driver; the bus never reads it
    uint32_t last_bios_word = 0;
    uint64_t unmapped_count = 0;
    BusWriteObserver* write_observer = nullptr;

    GbaBus();
    ~GbaBus() override;
    GbaBus(const GbaBus&) = delete;
    GbaBus& operator=(const GbaBus&) = delete;

    // Accesses of the work RAMs, palette, VRAM, OAM and the plain cartridge image go straight to
    // the store (inline); everything else, and accesses that wrap or straddle a store's end, take
    // the general path. 8-bit writes to video memory always do (they double or drop).
    uint8_t read8(uint32_t address) final {
        if (const uint8_t* p = read_pointer(address, 1)) return *p;
        return static_cast<uint8_t>(read_width<1>(address));
    }
    uint16_t read16(uint32_t address) final {
        if (const uint8_t* p = read_pointer(address, 2)) {
            uint16_t v;
            std::memcpy(&v, p, 2);
            return v;
        }
        return static_cast<uint16_t>(read_width<2>(address));
    }
    uint32_t read32(uint32_t address) final {
        if (const uint8_t* p = read_pointer(address, 4)) {
            uint32_t v;
            std::memcpy(&v, p, 4);
            return v;
        }
        return read_width<4>(address);
    }
    void write8(uint32_t address, uint8_t value) final {
        if (uint8_t* p = write_pointer(address, 1)) {
            *p = value;
            return;
        }
        write_width<1>(address, value);
    }
    void write16(uint32_t address, uint16_t value) final {
        if (uint8_t* p = write_pointer(address, 2)) {
            std::memcpy(p, &value, 2);
            return;
        }
        write_width<2>(address, value);
    }
    void write32(uint32_t address, uint32_t value) final {
        if (uint8_t* p = write_pointer(address, 4)) {
            std::memcpy(p, &value, 4);
            return;
        }
        write_width<4>(address, value);
    }
    // Cycles of one access, the access included; WAITCNT is not consulted.
    uint32_t access_cycles(uint32_t address, uint8_t width, bool sequential) const final {
        return base_access_cycles(address, width, sequential);
    }
    static constexpr uint32_t base_access_cycles(uint32_t address, uint32_t width, bool sequential) {
        return gba_access_cycles(address, width, sequential ? 1u : 0u);
    }
    // Counts an unmapped access and prints it while PELMARINE_LOG_UNMAPPED is set.
    virtual void log_unmapped(uint32_t address, uint32_t value, bool is_write, uint8_t width);

    // The open-bus value for code running at pc: the opcode the CPU would have prefetched.
    uint32_t prefetch_word(uint32_t pc, bool thumb) const;
    // An instruction fetch: exactly what read16 (Thumb) or read32 (ARM) answers at the address,
    // read straight from the store for the work RAMs, the plain cartridge image and the readable
    // BIOS.
    uint32_t code_word(uint32_t address, bool thumb) {
        if (const uint8_t* p = code_pointer(address, thumb ? 2u : 4u)) return code_word_at(p, thumb);
        return code_word_elsewhere(address, thumb);
    }
    // The halfword (Thumb) or word (ARM) stored at p.
    static uint32_t code_word_at(const uint8_t* p, bool thumb) {
        if (thumb) {
            uint16_t h;
            std::memcpy(&h, p, 2);
            return h;
        }
        uint32_t w;
        std::memcpy(&w, p, 4);
        return w;
    }
    // Counts a write of `width` bytes at a work-RAM address in its block(s).
    void note_ram_write(uint32_t address, uint32_t width) {
        const uint32_t first = ram_block(address), last = ram_block(address + width - 1);
        ++ram_write_gen[first];
        if (last != first) ++ram_write_gen[last];
    }
    // Asks write_observer about a write; true means drop it. Call only with an observer set.
    bool observe_write(Region region, uint32_t offset, uint32_t address, uint8_t width, uint32_t value);

    void serialize(pelmarine::debug::SnapshotWriter& w) const;
    void deserialize(pelmarine::debug::SnapshotReader& r);
    // Whether a BUS0 payload restores whole into this bus: the memories and bus fields complete,
    // and the optional clock and mapper blocks either absent or complete. Changes nothing.
    bool check_payload(pelmarine::debug::SnapshotReader r) const;

private:
    uint32_t code_word_elsewhere(uint32_t address, bool thumb);
    // Where code_word may read directly: the work RAMs, and the cartridge image while no GPIO
    // read, mapper or read override can change what a read answers (not the EEPROM window).
    // The cartridge, where most code runs, is tested first.
    const uint8_t* code_pointer(uint32_t address, uint32_t width) const {
        const uint32_t region = address >> 24;
        if (region - 0x08u <= 0x0Cu - 0x08u) {
            const uint64_t end = uint64_t{address & 0x1FFFFFFu} + width;
            if (end > rom_size || end > matrix.image_size || !rom) return nullptr;
            if ((matrix.active | gpio.read_enable) || g_rom_read16_override || g_rom_read32_override) return nullptr;
            return rom + (address & 0x1FFFFFFu);
        }
        if (region == 0x02) {
            const uint32_t o = address & (kEwramSize - 1);
            return o + width <= kEwramSize ? ewram + o : nullptr;
        }
        if (region == 0x03) {
            const uint32_t o = address & (kIwramSize - 1);
            return o + width <= kIwramSize ? iwram + o : nullptr;
        }
        return nullptr;
    }
    // Where a read of `width` bytes may be served from the store: the code pointer's regions,
    // palette, the 96 KB of VRAM (the window above them follows the display mode: general path)
    // and OAM.
    const uint8_t* read_pointer(uint32_t address, uint32_t width) const {
        switch (address >> 24) {
            case 0x05: {
                const uint32_t o = address & (kPaletteSize - 1);
                return o + width <= kPaletteSize ? palette + o : nullptr;
            }
            case 0x06: {
                const uint32_t o = address & 0x1FFFF;
                return o + width <= kVramSize ? vram + o : nullptr;
            }
            case 0x07: {
                const uint32_t o = address & (kOamSize - 1);
                return o + width <= kOamSize ? oam + o : nullptr;
            }
            default: return code_pointer(address, width);
        }
    }
    // Where a write may go straight to the store: no write observer, the work RAMs (the write is
    // counted in its block), and video memory for 16- and 32-bit writes.
    uint8_t* write_pointer(uint32_t address, uint32_t width) {
        if (write_observer) return nullptr;
        switch (address >> 24) {
            case 0x02: {
                const uint32_t o = address & (kEwramSize - 1);
                if (o + width > kEwramSize) return nullptr;
                note_ram_write(address, width);
                return ewram + o;
            }
            case 0x03: {
                const uint32_t o = address & (kIwramSize - 1);
                if (o + width > kIwramSize) return nullptr;
                note_ram_write(address, width);
                return iwram + o;
            }
            case 0x05:
            case 0x06:
            case 0x07: return width == 1 ? nullptr : const_cast<uint8_t*>(read_pointer(address, width));
            default: return nullptr;
        }
    }
    template <uint32_t width>
    uint32_t read_width(uint32_t address);
    template <uint32_t width>
    void write_width(uint32_t address, uint32_t value);
    uint32_t read_cart(uint32_t address, uint32_t offset, uint32_t width);
    void write_cart(uint32_t address, uint32_t offset, uint32_t value, uint32_t width);
    void write_video_byte(uint32_t address, uint8_t value);
    bool read_image(uint32_t offset, uint32_t width, uint32_t* out) const;
};

}  // namespace gba
