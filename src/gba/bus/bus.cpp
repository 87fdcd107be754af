/*
 * Carries guest reads and writes of 1, 2 or 4 bytes to the RAMs, video memory, I/O registers,
 * cartridge and save chip. read_width and write_width try the plain memories by the top address
 * byte, then fall back to a full region decode; cartridge accesses go on to read_cart and
 * write_cart, which check the special hardware before anything else. An attached write observer
 * turns off the fast write path and can swallow a write. Unmapped accesses are counted, and such
 * reads return a prefetched opcode. Snapshot code writes, restores and checks the same state in
 * one fixed order.
 */
#include "gba/bus/bus.h"

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "debug/snapshot_io.h"
#include "gba/bios/bios.h"

extern "C" {
// Optional hooks that may replace a halfword or word just read from the cartridge image. Null
// means no hook; byte reads do not consult them.
GbaRomRead16Override g_rom_read16_override = nullptr;
GbaRomRead32Override g_rom_read32_override = nullptr;
}

namespace gba {

// Guest memory is little-endian and copied to and from host integers as it is.
static_assert(std::endian::native == std::endian::little);

namespace {

// Little-endian value of `width` bytes at `offset` of a power-of-two store; every byte offset
// wraps within the store, so no access leaves it whatever the offset and alignment.
template <uint32_t Size>
inline uint32_t load(const uint8_t* store, uint32_t offset, uint32_t width) {
    static_assert((Size & (Size - 1)) == 0);
    offset &= Size - 1;
    // The common case lies wholly inside the store and is copied with memcpy, which allows
    // unaligned offsets. Only an access across the end takes the byte loop.
    if (offset + width <= Size) {
        switch (width) {
            case 1: return store[offset];
            case 2: {
                uint16_t v;
                std::memcpy(&v, store + offset, 2);
                return v;
            }
            default: {
                uint32_t v;
                std::memcpy(&v, store + offset, 4);
                return v;
            }
        }
    }
    uint32_t v = 0;
    // With Size 0x400, a word at 0x3FE takes its bytes from 0x3FE, 0x3FF, 0 and 1.
    for (uint32_t i = 0; i < width; ++i) v |= uint32_t{store[(offset + i) & (Size - 1)]} << (8 * i);
    return v;
}

template <uint32_t Size>
inline void store_le(uint8_t* store, uint32_t offset, uint32_t value, uint32_t width) {
    static_assert((Size & (Size - 1)) == 0);
    offset &= Size - 1;
    if (offset + width <= Size) {
        switch (width) {
            case 1: store[offset] = static_cast<uint8_t>(value); return;
            case 2: {
                const uint16_t v = static_cast<uint16_t>(value);
                std::memcpy(store + offset, &v, 2);
                return;
            }
            default: std::memcpy(store + offset, &value, 4); return;
        }
    }
    // The counterpart of the wrapping read: bytes past the end land at the start of the store.
    for (uint32_t i = 0; i < width; ++i) store[(offset + i) & (Size - 1)] = static_cast<uint8_t>(value >> (8 * i));
}

// VRAM is 96 KB in a 128 KB window. What the 32 KB above it show follows the display mode at the
// moment of the access, as on the console: in the tile modes (0-2) offsets 0x18000-0x1FFFF show
// the sprite area 0x10000-0x17FFF again; in the bitmap modes (3-5), whose sprite area begins at
// 0x14000, 0x18000-0x1BFFF hold nothing (they read 0 and drop writes) and 0x1C000-0x1FFFF show
// 0x14000-0x17FFF. kNoVram marks an offset that holds nothing.
constexpr uint32_t kNoVram = 0xFFFFFFFFu;

inline uint32_t vram_offset(uint32_t offset, bool bitmap) {
    offset &= 0x1FFFF;
    if (offset < GbaBus::kVramSize) return offset;
    if (bitmap && offset < 0x1C000) return kNoVram;
    // One subtraction serves both layouts: 0x18000 becomes 0x10000 in the tile modes and 0x1C000
    // becomes 0x14000 in the bitmap modes.
    return offset - 0x8000;
}

// Modes 3-5 draw from a bitmap; modes 6 and 7 (which show nothing) map VRAM as they do.
inline bool bitmap_mode(const GbaIo& io) { return (io.regs[kRegDispcnt] & 7) >= 3; }

inline uint32_t load_vram(const uint8_t* vram, uint32_t offset, uint32_t width, bool bitmap) {
    const uint32_t o = vram_offset(offset, bitmap);
    // Both tests are needed: kNoVram plus the width wraps to a small number and would pass the
    // size test alone. The template size is the 128 KB window because load needs a power of two;
    // the size test keeps the access inside the 96 KB array.
    if (o != kNoVram && o + width <= GbaBus::kVramSize) return load<0x20000>(vram, o, width);
    uint32_t v = 0;
    // An access that crosses a boundary is mapped byte by byte. In a tile mode a word at 0x17FFE
    // reads 0x17FFE, 0x17FFF, 0x10000 and 0x10001; in a bitmap mode its upper two bytes read 0.
    for (uint32_t i = 0; i < width; ++i) {
        const uint32_t b = vram_offset(offset + i, bitmap);
        if (b != kNoVram) v |= uint32_t{vram[b]} << (8 * i);
    }
    return v;
}

inline void store_vram(uint8_t* vram, uint32_t offset, uint32_t value, uint32_t width, bool bitmap) {
    const uint32_t o = vram_offset(offset, bitmap);
    if (o != kNoVram && o + width <= GbaBus::kVramSize) {
        store_le<0x20000>(vram, o, value, width);
        return;
    }
    // Bytes that map to nothing are dropped one at a time, so the rest of a straddling store still
    // lands.
    for (uint32_t i = 0; i < width; ++i) {
        const uint32_t b = vram_offset(offset + i, bitmap);
        if (b != kNoVram) vram[b] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// Shift of a narrow read out of a 32-bit bus value.
inline uint32_t lane(uint32_t value, uint32_t address, uint32_t width) {
    // Picks the bytes that the low address bits select: from 0xAABBCCDD a byte read at address 1
    // gives 0xCC. A halfword uses only bit 1, and a word comes back unrotated.
    switch (width) {
        case 1: return (value >> ((address & 3) * 8)) & 0xFF;
        case 2: return (value >> ((address & 2) * 8)) & 0xFFFF;
        default: return value;
    }
}

// The GPIO registers reached by an access of `width` at cartridge offset `offset`.
inline bool gpio_window(uint32_t offset, uint32_t width) {
    // The last offset at which an access still ends by 0xC9, the final byte of the registers at
    // 0xC4, 0xC6 and 0xC8.
    const uint32_t last = width == 1 ? 0xC9 : width == 2 ? 0xC8 : 0xC6;
    return offset >= 0xC4 && offset <= last;
}

inline uint32_t mask_of(uint32_t width) { return width == 1 ? 0xFFu : width == 2 ? 0xFFFFu : 0xFFFFFFFFu; }

}  // namespace

BusWriteObserver::~BusWriteObserver() = default;

void BusWriteObserver::on_bus_read(uint32_t) {}

GbaBus::GbaBus() {
    // io points at members of this same object, so they must stay in place for as long as io is
    // used.
    io.audio = &audio;
    io.save = &save;
}

GbaBus::~GbaBus() = default;

// ---------------------------------------------------------------------------------------------
// Reads

bool GbaBus::read_image(uint32_t offset, uint32_t width, uint32_t* out) const {
    uint32_t at = 0;
    // Without an image, or when the mapper has nothing at the offset, the read fails and *out
    // keeps its value; read_cart then supplies the bus pattern.
    if (!rom || !matrix.translate(offset, width, &at)) return false;
    // The mapper bounds every read by the image it was configured with; the image attached here
    // bounds it as well, so the two disagreeing can never read outside the bytes.
    if (uint64_t{at} + width > rom_size) return false;
    switch (width) {
        case 1: *out = rom[at]; break;
        case 2: {
            uint16_t v;
            std::memcpy(&v, rom + at, 2);
            *out = v;
            break;
        }
        default: std::memcpy(out, rom + at, 4); break;
    }
    return true;
}

uint32_t GbaBus::read_cart(uint32_t address, uint32_t offset, uint32_t width) {
    // GPIO registers hide the image bytes at the same offsets only while reading is enabled;
    // otherwise the image shows through.
    if (gpio.read_enable && gpio_window(offset, width) && gpio.active()) {
        uint32_t v = 0;
        for (uint32_t i = 0; i < width; ++i) v |= uint32_t{gpio.read(offset + i)} << (8 * i);
        return v;
    }
    // With an EEPROM fitted, the whole 0x0D region answers with its serial bit, ahead of any image
    // data there.
    if (save.eeprom_present && (address >> 24) == 0x0D) {
        return save.eeprom_read_bit() & mask_of(width);
    }
    uint32_t v = 0;
    if (read_image(offset, width, &v)) {
        // The hook receives the guest address and the value from the image, and returns false to
        // keep that value. It is consulted only for reads the image could serve.
        if (width == 2 && g_rom_read16_override) {
            uint16_t out = 0;
            if (g_rom_read16_override(address, static_cast<uint16_t>(v), &out)) v = out;
        } else if (width == 4 && g_rom_read32_override) {
            uint32_t out = 0;
            if (g_rom_read32_override(address, v, &out)) v = out;
        }
        return v;
    }
    // Past the image the cartridge bus shows its own address pattern.
    const uint32_t h = (offset >> 1) & 0xFFFF;
    // Each halfword reads as half its own address. At offset 0x1000246 a halfword gives 0x0123, a
    // word 0x01240123 and a byte 0x23; the byte after it gives 0x01.
    switch (width) {
        case 1: return (offset & 1) ? (h >> 8) : (h & 0xFF);
        case 2: return h;
        default: return h | ((((offset >> 1) + 1) & 0xFFFF) << 16);
    }
}

template <uint32_t width>
uint32_t GbaBus::read_width(uint32_t address) {
    // The RAMs first, straight from the address: this runs for every guest load.
    switch (address >> 24) {
        // The full address can serve as the offset because load masks it to the store's size.
        case 0x02: return load<kEwramSize>(ewram, address, width);
        case 0x03: return load<kIwramSize>(iwram, address, width);
        case 0x05: return load<kPaletteSize>(palette, address, width);
        case 0x07: return load<kOamSize>(oam, address, width);
        case 0x06: return load_vram(vram, address, width, bitmap_mode(io));
        default: break;
    }
    const Region region = classify(address);
    const uint32_t offset = resolve_offset(address, region);
    switch (region) {
        case Region::EWRAM: return load<kEwramSize>(ewram, offset, width);
        case Region::IWRAM: return load<kIwramSize>(iwram, offset, width);
        case Region::PAL: return load<kPaletteSize>(palette, offset, width);
        case Region::OAM: return load<kOamSize>(oam, offset, width);
        case Region::VRAM: return load_vram(vram, offset, width, bitmap_mode(io));
        case Region::ROM: return read_cart(address, offset, width);
        case Region::BIOS:
            // While the BIOS is not readable, reads return the addressed part of bios_latch
            // instead of its contents. Of the readable cases only a word read updates
            // last_bios_word.
            if (bios && bios_readable) {
                switch (width) {
                    case 1: return bios->read8(offset);
                    case 2: return bios->read16(offset);
                    default: return last_bios_word = bios->read32(offset);
                }
            }
            return lane(bios_latch, address, width);
        case Region::IO:
            // The observer hears of the read before the register is read, so it sees the state
            // before anything that read may change.
            if (write_observer) write_observer->on_bus_read(address);
            switch (width) {
                case 1: return io.read8(offset);
                case 2: return io.read16(offset);
                default: return io.read32(offset);
            }
        // An 8-bit device: the one byte read is repeated over the wider access, so 0x5A read as a
        // word gives 0x5A5A5A5A. SRAM is tried before flash.
        case Region::SAVE: {
            uint8_t b;
            if (save.sram_present) b = save.sram_read(offset);
            else if (save.flash_present) b = save.flash_read(offset);
            else {
                // No chip: the cartridge's pulled-up data lines read all ones.
                log_unmapped(address, 0, false, static_cast<uint8_t>(width));
                b = 0xFF;
            }
            return b * (width == 1 ? 1u : width == 2 ? 0x0101u : 0x01010101u);
        }
        case Region::OPENBUS:
        case Region::UNKNOWN:
        default: {
            // Nothing answers here, so the value comes from the instruction stream at access_pc,
            // which must be current along with access_thumb.
            const uint32_t v = prefetch_word(access_pc, access_thumb != 0);
            log_unmapped(address, v, false, static_cast<uint8_t>(width));
            return lane(v, address, width);
        }
    }
}

// The template bodies live in this file, so the three widths other files may call have to be
// instantiated here.
template uint32_t GbaBus::read_width<1>(uint32_t);
template uint32_t GbaBus::read_width<2>(uint32_t);
template uint32_t GbaBus::read_width<4>(uint32_t);

// Fetches one instruction, a halfword for Thumb and a word for ARM. As with data reads, only the
// word fetch updates last_bios_word.
uint32_t GbaBus::code_word_elsewhere(uint32_t address, bool thumb) {
    // The readable BIOS without the region decode; the rest as any read.
    if (address <= 0x3FFFu && bios && bios_readable) {
        if (thumb) return bios->read16(address);
        return last_bios_word = bios->read32(address);
    }
    const Region region = classify(address);
    if (region == Region::OPENBUS || region == Region::UNKNOWN) {
        // An instruction in unmapped memory is fetched while the one two ahead of it runs: the
        // open-bus value of that pc, never that of whichever data read came last (which differs
        // with the way the code before got here).
        const uint32_t width = thumb ? 2u : 4u;
        // prefetch_word adds two instruction lengths to the pc it is given. Taking them off first
        // makes it look at the address being fetched: 8 back and 8 forward for ARM, 4 and 4 for
        // Thumb.
        const uint32_t v = prefetch_word(address - 2 * width, thumb);
        log_unmapped(address, v, false, static_cast<uint8_t>(width));
        return lane(v, address, width);
    }
    return thumb ? read16(address) : read32(address);
}

// ---------------------------------------------------------------------------------------------
// Writes

void GbaBus::write_cart(uint32_t address, uint32_t offset, uint32_t value, uint32_t width) {
    // An active mapper claims its register addresses first. It takes halfwords and words; a byte
    // store is counted as unmapped and goes no further, so GPIO and EEPROM do not see it.
    if (matrix.active && GbaMatrixMemory::is_register_address(address)) {
        if (width == 2) {
            matrix.write16(address, static_cast<uint16_t>(value));
            return;
        }
        if (width == 4) {
            matrix.write32(address, value);
            return;
        }
        log_unmapped(address, value, true, static_cast<uint8_t>(width));
        return;
    }
    // Writes do not depend on read_enable, unlike reads, and only the low byte of the value
    // reaches the register.
    if (gpio_window(offset, width) && gpio.active()) {
        gpio.write(offset, static_cast<uint8_t>(value));
        return;
    }
    if (save.eeprom_present && (address >> 24) == 0x0D) {
        // A word store passes on just its low halfword.
        save.eeprom_write_bit(value & (width == 1 ? 0xFFu : 0xFFFFu));
        return;
    }
    log_unmapped(address, value, true, static_cast<uint8_t>(width));
}

// Video memory has a 16-bit data bus: a byte written to the palette or to background VRAM lands
// in both bytes of its halfword; byte writes to OAM and to sprite VRAM are ignored.
void GbaBus::write_video_byte(uint32_t address, uint8_t value) {
    // 0x3C becomes 0x3C3C and is stored at the even address, so both bytes of the halfword change
    // whichever one was addressed.
    const uint32_t doubled = uint32_t{value} * 0x0101u;
    switch ((address >> 24) & 0xF) {
        case 0x5: store_le<kPaletteSize>(palette, address & ~1u, doubled, 2); return;
        case 0x6: {
            const bool bitmap = bitmap_mode(io);
            const uint32_t o = vram_offset(address, bitmap);
            const uint32_t sprite_base = bitmap ? 0x14000 : 0x10000;
            // kNoVram is larger than either sprite base, so this one test also drops bytes aimed
            // at the empty area. The base follows the mode: a byte at 0x12000 is stored in a
            // bitmap mode and ignored in a tile mode.
            if (o < sprite_base) store_le<0x20000>(vram, o & ~1u, doubled, 2);
            return;
        }
        default: return;  // OAM
    }
}

template <uint32_t width>
void GbaBus::write_width(uint32_t address, uint32_t value) {
    // The fast path applies only without an observer, which needs the region, the offset and the
    // old value before anything is stored.
    if (!write_observer) {
        switch (address >> 24) {
            case 0x02:
                // RAM stores announce themselves through note_ram_write on this path and on the
                // decoded one; a new way of storing to RAM has to do the same.
                note_ram_write(address, width);
                store_le<kEwramSize>(ewram, address, value, width);
                return;
            case 0x03:
                note_ram_write(address, width);
                store_le<kIwramSize>(iwram, address, value, width);
                return;
            case 0x05:
            case 0x06:
            case 0x07:
                if (width == 1) {
                    write_video_byte(address, static_cast<uint8_t>(value));
                    return;
                }
                if ((address >> 24) == 0x05) store_le<kPaletteSize>(palette, address, value, width);
                else if ((address >> 24) == 0x07) store_le<kOamSize>(oam, address, value, width);
                else store_vram(vram, address, value, width, bitmap_mode(io));
                return;
            default: break;
        }
    }
    const Region region = classify(address);
    const uint32_t offset = resolve_offset(address, region);
    // A true answer means that the observer has taken the write, and nothing is stored.
    if (write_observer && observe_write(region, offset, address, static_cast<uint8_t>(width), value)) return;
    switch (region) {
        case Region::EWRAM:
            note_ram_write(address, width);
            store_le<kEwramSize>(ewram, offset, value, width);
            return;
        case Region::IWRAM:
            note_ram_write(address, width);
            store_le<kIwramSize>(iwram, offset, value, width);
            return;
        case Region::PAL:
        case Region::OAM:
        case Region::VRAM:
            if (width == 1) write_video_byte(address, static_cast<uint8_t>(value));
            else if (region == Region::PAL) store_le<kPaletteSize>(palette, offset, value, width);
            else if (region == Region::OAM) store_le<kOamSize>(oam, offset, value, width);
            else store_vram(vram, offset, value, width, bitmap_mode(io));
            return;
        case Region::IO:
            switch (width) {
                case 1: io.write8(offset, static_cast<uint8_t>(value)); return;
                case 2: io.write16(offset, static_cast<uint16_t>(value)); return;
                default: io.write32(offset, value); return;
            }
        case Region::ROM: write_cart(address, offset, value, width); return;
        // Stores to the BIOS vanish without being counted as unmapped.
        case Region::BIOS: return;
        // For a word store of 0x11223344 with low address bits 2, the shift is 16 and the chip
        // receives 0x22.
        case Region::SAVE: {
            // An 8-bit device: a wider store leaves the byte its address selects.
            const uint8_t b = static_cast<uint8_t>(value >> (8 * (address & (width - 1))));
            if (save.sram_present) save.sram_write(offset, b);
            else if (save.flash_present) save.flash_write(offset, b);
            else log_unmapped(address, value, true, static_cast<uint8_t>(width));
            return;
        }
        case Region::OPENBUS:
        case Region::UNKNOWN:
        default: log_unmapped(address, value, true, static_cast<uint8_t>(width)); return;
    }
}

template void GbaBus::write_width<1>(uint32_t, uint32_t);
template void GbaBus::write_width<2>(uint32_t, uint32_t);
template void GbaBus::write_width<4>(uint32_t, uint32_t);

bool GbaBus::observe_write(Region region, uint32_t offset, uint32_t address, uint8_t width, uint32_t value) {
    if (!write_observer) return false;
    // Kinds 0 to 4 name the directly stored memories; 5 covers everything else, for which the old
    // value is reported as 0.
    uint8_t kind = 5;
    const uint8_t* store = nullptr;
    uint32_t size = 0;
    switch (region) {
        case Region::EWRAM:
            kind = 0;
            store = ewram;
            size = kEwramSize;
            break;
        case Region::IWRAM:
            kind = 1;
            store = iwram;
            size = kIwramSize;
            break;
        case Region::PAL:
            kind = 2;
            store = palette;
            size = kPaletteSize;
            break;
        case Region::VRAM:
            kind = 3;
            store = vram;
            size = kVramSize;
            break;
        case Region::OAM:
            kind = 4;
            store = oam;
            size = kOamSize;
            break;
        default: break;
    }
    uint32_t old = 0;
    // The old bytes are gathered only when the whole access fits in the store; one that runs past
    // the end reports 0. The sum is taken in 64 bits so that it cannot wrap.
    if (store && uint64_t{offset} + width <= size) {
        for (uint32_t i = 0; i < width; ++i) old |= uint32_t{store[offset + i]} << (8 * i);
    }
    // The new value is cut to the access width, so a byte store does not show the observer the
    // register's upper bits.
    return write_observer->on_bus_write(kind, offset, address, width, old, value & mask_of(width));
}

// ---------------------------------------------------------------------------------------------
// Timing, open bus, unmapped accesses

void GbaBus::log_unmapped(uint32_t address, uint32_t value, bool is_write, uint8_t width) {
    // Counted whether or not the message is printed; the count is part of the snapshot.
    ++unmapped_count;
    if (std::getenv("PELMARINE_LOG_UNMAPPED")) {
        std::fprintf(stderr, "[gba:bus] UNMAPPED %s%u @ 0x%08x = 0x%x\n", is_write ? "W" : "R",
                     static_cast<unsigned>(width), address, value);
    }
}

// The opcode two instructions past pc, as the pipeline would have fetched it. It comes from the
// BIOS or the cartridge image; where neither supplies it the result is 0. It reads the BIOS
// directly, without regard to bios_readable.
uint32_t GbaBus::prefetch_word(uint32_t pc, bool thumb) const {
    uint32_t v = 0;
    if (!thumb) {
        const uint32_t a = pc + 8;
        if (a <= 0x3FFF) return bios ? bios->read32(a) : 0;
        // The bounds on pc place pc + 8 between 0x08000000 and 0x0DFFFFFF, the cartridge regions.
        // The mask then reduces it to an offset within 32 MB.
        if (rom && pc >= 0x07FFFFF8u && pc <= 0x0DFFFFF7u && read_image(a & 0x1FFFFFF, 4, &v)) return v;
        return 0;
    }
    const uint32_t a = pc + 4;
    uint32_t h = 0;
    if (a <= 0x3FFF) {
        if (!bios) return 0;
        h = bios->read16(a);
    } else if (rom && pc >= 0x07FFFFFCu && pc <= 0x0DFFFFFBu && read_image(a & 0x1FFFFFF, 2, &v)) {
        h = v;
    } else {
        return 0;
    }
    // A Thumb opcode fills both halves of the bus: 0x4770 gives 0x47704770, so lane finds it at
    // either halfword.
    return h * 0x10001u;
}

// ---------------------------------------------------------------------------------------------
// BUS0 snapshot payload

void GbaBus::serialize(pelmarine::debug::SnapshotWriter& w) const {
    // The order and widths here are the format. deserialize and check_payload have to change
    // together with it, and new blocks belong at the end.
    w.bytes(ewram, sizeof ewram);
    w.bytes(iwram, sizeof iwram);
    w.bytes(palette, sizeof palette);
    w.bytes(vram, sizeof vram);
    w.bytes(oam, sizeof oam);
    w.u32(last_bios_word);
    w.u8(bios_readable ? 1 : 0);
    w.u64(unmapped_count);
    rtc.serialize(w);
    matrix.serialize(w);
}

// Writes into live state as it reads and reports no result, so a doubtful payload should go
// through check_payload first.
void GbaBus::deserialize(pelmarine::debug::SnapshotReader& r) {
    r.bytes(ewram, sizeof ewram);
    r.bytes(iwram, sizeof iwram);
    // All of RAM has just been replaced, so every write generation moves on and nothing tied to an
    // earlier one still matches.
    for (uint64_t& g : ram_write_gen) ++g;
    r.bytes(palette, sizeof palette);
    r.bytes(vram, sizeof vram);
    r.bytes(oam, sizeof oam);
    last_bios_word = r.u32();
    bios_readable = r.u8() != 0 ? 1 : 0;
    unmapped_count = r.u64();
    // Payloads written before the clock and mapper blocks existed end here.
    if (r.at_end()) return;
    rtc.deserialize(r);
    if (r.at_end()) return;
    matrix.deserialize(r);
}

// A dry run of deserialize. The reader is passed by value, so the caller's position does not move.
bool GbaBus::check_payload(pelmarine::debug::SnapshotReader r) const {
    // The five memories, then 4 bytes of last_bios_word, 1 of bios_readable and 8 of
    // unmapped_count.
    constexpr size_t kFixed = sizeof ewram + sizeof iwram + sizeof palette + sizeof vram + sizeof oam + 4 + 1 + 8;
    if (r.remaining() < kFixed) return false;
    r.cur += kFixed;
    // Ending after the fixed part, or after the clock block below, is valid, matching the points
    // where deserialize stops.
    if (r.at_end()) return true;
    // The clock and mapper are parsed into copies, so a malformed block leaves the running ones
    // unchanged.
    GbaRtc rtc_trial = rtc;
    if (!rtc_trial.deserialize(r)) return false;
    if (r.at_end()) return true;
    GbaMatrixMemory matrix_trial = matrix;
    return matrix_trial.deserialize(r);
}

}  // namespace gba
