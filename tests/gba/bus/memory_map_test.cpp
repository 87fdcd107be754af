// The console bus: memory map, mirrors, cartridge rules, BIOS protection, open bus, wait states,
// the save region, the write observer, bounds at the end of every store, and the BUS0 payload.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "debug/snapshot_io.h"
#include "gba/bios/bios.h"
#include "gba/bus/bus.h"

namespace {

using gba::GbaBus;
using gba::Region;

// A guest address with the region it belongs to and its offset there after mirrors are folded.
struct RegionCase {
    uint32_t address;
    Region region;
    uint32_t offset;
};

TEST(BusMemoryMap, ClassifyAndResolve) {
    // RAM, palette and OAM fold to their own size: 0x02FFFFFF gives 0x3FFFF. VRAM folds to 128 KB,
    // so 0x06018000 keeps 0x18000 and the upper 32 KB are left for a later step. I/O offsets stay
    // unfolded, and the three cartridge windows give the same offset.
    const RegionCase cases[] = {
        {0x00000000, Region::BIOS, 0},        {0x00003FFF, Region::BIOS, 0x3FFF},
        {0x00004000, Region::OPENBUS, 0},     {0x01000000, Region::OPENBUS, 0},
        {0x02000000, Region::EWRAM, 0},       {0x02040000, Region::EWRAM, 0},
        {0x02FFFFFF, Region::EWRAM, 0x3FFFF}, {0x03008000, Region::IWRAM, 0},
        {0x03007FFF, Region::IWRAM, 0x7FFF},  {0x04000000, Region::IO, 0},
        {0x04FFFFFF, Region::IO, 0xFFFFFF},   {0x05000400, Region::PAL, 0},
        {0x06018000, Region::VRAM, 0x18000},  {0x06020000, Region::VRAM, 0},
        {0x070003FF, Region::OAM, 0x3FF},     {0x07000400, Region::OAM, 0},
        {0x08000000, Region::ROM, 0},         {0x0A000010, Region::ROM, 0x10},
        {0x0C000010, Region::ROM, 0x10},      {0x0DFFFFFF, Region::ROM, 0x1FFFFFF},
        {0x0E000000, Region::SAVE, 0},        {0x0FFFFFFF, Region::SAVE, 0x1FFFFFF},
        {0x10000000, Region::OPENBUS, 0},     {0xFFFFFFFF, Region::OPENBUS, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.address);
        EXPECT_EQ(gba::classify(c.address), c.region);
        EXPECT_EQ(gba::resolve_offset(c.address, c.region), c.offset);
    }
    EXPECT_EQ(gba::resolve_offset(0x12345678, Region::UNKNOWN), 0u);
}

TEST(BusMemoryMap, ClassifyNeverAnswersUnknown) {
    // The stride is a little below 16 MB, so each value of the top address byte is visited at
    // least once while the low bits drift. The 64-bit counter lets the loop end after the last
    // 32-bit address.
    for (uint64_t a = 0; a <= 0xFFFFFFFFull; a += 0x00FFF001) {
        EXPECT_NE(gba::classify(static_cast<uint32_t>(a)), Region::UNKNOWN);
    }
}

TEST(BusMemoryMap, RegionNames) {
    const char* names[] = {"BIOS", "EWRAM", "IWRAM", "IO", "PAL", "VRAM", "OAM", "ROM", "SAVE", "OPENBUS", "UNKNOWN"};
    // The names follow the numeric order of Region, so a region inserted or moved there changes
    // this list. Values past the last one get a placeholder instead of a read outside the table.
    for (int i = 0; i < 11; ++i) EXPECT_STREQ(gba::region_name(static_cast<Region>(i)), names[i]);
    EXPECT_STREQ(gba::region_name(static_cast<Region>(11)), "??");
    EXPECT_STREQ(gba::region_name(static_cast<Region>(255)), "??");
}

// A fresh bus for each test, with helpers that attach a cartridge or BIOS image. The images live
// in the fixture and the bus points into them. Their contents follow a formula, so expected values
// can be worked out from the address.
class BusTest : public testing::Test {
protected:
    void SetUp() override {
        // A variable left in the environment would make unmapped accesses print during the tests.
        unsetenv("PELMARINE_LOG_UNMAPPED");
        bus = std::make_unique<GbaBus>();
        // The link from the register file back to the bus is set by hand here. Tests that build
        // their own GbaBus run without it.
        bus->io.bus = bus.get();
    }
    // A cartridge image whose halfword at offset o holds o / 2 + 0x1000 (never the bus's own
    // address pattern).
    void attach_rom(size_t size) {
        // Refilling can move the vector's storage, so the pointer, the size and the mapper are set
        // again after each fill.
        rom.assign(size, 0);
        for (size_t o = 0; o + 1 < size; o += 2) {
            // The value is cut to 16 bits, so in a large image it repeats: the halfword at offset
            // 0x10 is 0x1008, and so is the one at 0x20010.
            const uint16_t h = static_cast<uint16_t>(o / 2 + 0x1000);
            rom[o] = static_cast<uint8_t>(h);
            rom[o + 1] = static_cast<uint8_t>(h >> 8);
        }
        bus->rom = rom.data();
        bus->rom_size = rom.size();
        bus->matrix.configure(rom.data(), rom.size());
    }
    void attach_bios() {
        bios = std::make_unique<gba::GbaBios>();
        // Neighbouring bytes differ by 7, so a read that picks the wrong byte of a word shows.
        for (uint32_t i = 0; i < gba::GbaBios::kSize; ++i) bios->image[i] = static_cast<uint8_t>(i * 7 + 1);
        bios->loaded = true;
        bus->bios = bios.get();
    }
    // The expected little-endian word at an offset. The top byte is widened to unsigned before the
    // shift, because shifting a promoted int by 24 could reach the sign bit.
    uint32_t bios_word(uint32_t o) const {
        return bios->image[o] | (bios->image[o + 1] << 8) | (bios->image[o + 2] << 16) |
               (uint32_t{bios->image[o + 3]} << 24);
    }

    std::unique_ptr<GbaBus> bus;
    std::unique_ptr<gba::GbaBios> bios;
    std::vector<uint8_t> rom;
};

TEST_F(BusTest, RamMirrorsAndLittleEndian) {
    bus->write32(0x02000000, 0x11223344);
    // EWRAM repeats every 256 KB, so this address is offset 0 again. 0x11223344 is stored as 44 33
    // 22 11, which gives 0x1122 for the halfword at offset 2 and 0x33 for the byte at offset 1.
    EXPECT_EQ(bus->read32(0x02040000), 0x11223344u);
    EXPECT_EQ(bus->read16(0x02000002), 0x1122u);
    EXPECT_EQ(bus->read8(0x02FC0001), 0x33u);
    bus->write16(0x03008000, 0xBEEF);
    EXPECT_EQ(bus->iwram[0], 0xEF);
    EXPECT_EQ(bus->iwram[1], 0xBE);
    bus->write32(0x05000400, 0xCAFEF00D);
    EXPECT_EQ(bus->read32(0x05000000), 0xCAFEF00Du);
    bus->write16(0x07000800, 0x1234);
    EXPECT_EQ(bus->read16(0x07000000), 0x1234u);
}

// Video memory sits on a 16-bit bus, as on the console: the public memory test cartridge checks
// exactly these rules.
TEST_F(BusTest, ByteWritesToVideoMemory) {
    struct Case {
        uint8_t mode;       // DISPCNT bits 0-2
        uint32_t address;   // byte written with 0xAB
        uint32_t halfword;  // where the result shows
        uint16_t expect;
    };
    // Where the byte is accepted it fills both halves of its aligned halfword, even when written
    // at the odd address. The limit between background and sprite VRAM moves from 0x10000 in the
    // tile modes to 0x14000 in the bitmap modes.
    const Case cases[] = {
        {0, 0x05000001, 0x05000000, 0xABAB},  // palette: both bytes
        {0, 0x07000001, 0x07000000, 0x0000},  // OAM: ignored
        {0, 0x0600FFFF, 0x0600FFFE, 0xABAB},  // background VRAM in a tile mode
        {0, 0x06010000, 0x06010000, 0x0000},  // sprite VRAM: ignored
        {3, 0x06013FFF, 0x06013FFE, 0xABAB},  // bitmap modes: background VRAM reaches 0x13FFF
        {3, 0x06014000, 0x06014000, 0x0000},
        {0, 0x0601800A, 0x0601000A, 0x0000},  // the mirror of sprite VRAM is sprite VRAM
        {3, 0x0601C00A, 0x0601400A, 0x0000},  // in a bitmap mode too
        {4, 0x0601800A, 0x0601000A, 0x0000},  // and the bitmap modes' empty 16 KB hold nothing
    };
    for (const auto& c : cases) {
        // A new bus starts with cleared memory, so 0x0000 means that the byte was dropped and not
        // that an earlier case left it.
        bus = std::make_unique<GbaBus>();
        bus->io.regs[0] = c.mode;
        bus->write8(c.address, 0xAB);
        EXPECT_EQ(bus->read16(c.halfword), c.expect) << std::hex << c.address;
    }
}

TEST_F(BusTest, VramUpperWindowMirrorsSpriteVram) {
    bus->write16(0x06010000, 0x5555);
    // 0x18000 to 0x1FFFF show 0x10000 to 0x17FFF: subtract 0x8000. The whole 128 KB then repeat,
    // which makes 0x06020000 offset 0 again.
    EXPECT_EQ(bus->read16(0x06018000), 0x5555u);
    bus->write16(0x0601FFFE, 0x7777);
    EXPECT_EQ(bus->read16(0x06017FFE), 0x7777u);
    bus->write16(0x06000000, 0x4242);
    EXPECT_EQ(bus->read16(0x06020000), 0x4242u);
    // A word straddling the end of VRAM continues in the mirror.
    bus->write32(0x06017FFE, 0x11223344);
    EXPECT_EQ(bus->vram[0x17FFE], 0x44);
    EXPECT_EQ(bus->vram[0x17FFF], 0x33);
    EXPECT_EQ(bus->vram[0x10000], 0x22);
    EXPECT_EQ(bus->read32(0x06017FFE), 0x11223344u);
}

// What the 32 KB above VRAM's 96 KB show follows DISPCNT's mode at each access: the sprite area
// 0x10000-0x17FFF again in the tile modes; in the bitmap modes nothing at 0x18000-0x1BFFF (reads
// 0, writes dropped) and 0x14000-0x17FFF again at 0x1C000-0x1FFFF.
TEST_F(BusTest, VramUpperWindowFollowsTheDisplayMode) {
    struct Case {
        uint8_t mode;
        uint32_t address;  // written with 0xBEEF, then read
        int32_t lands;     // VRAM offset the write reaches, -1 for none
    };
    // Offset 0x1A002 in a tile mode lands at 0x12002. The addresses 0x06038000 and 0x0603C000 lie
    // one 128 KB repeat higher and must follow the same rule. The last two cases are below the
    // window and are not changed by the mode.
    const Case cases[] = {
        {0, 0x06018000, 0x10000}, {1, 0x0601A002, 0x12002}, {2, 0x0601FFFE, 0x17FFE}, {0, 0x0603C000, 0x14000},
        {3, 0x06018000, -1},      {4, 0x0601BFFE, -1},      {5, 0x0601A000, -1},      {3, 0x06038000, -1},
        {3, 0x0601C000, 0x14000}, {4, 0x0601FFFE, 0x17FFE}, {5, 0x0601D000, 0x15000}, {3, 0x06010000, 0x10000},
        {5, 0x06017FFE, 0x17FFE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << int{c.mode} << " at " << std::hex << c.address);
        for (bool observed : {false, true}) {  // the inline path, and the general one an observer takes
            bus = std::make_unique<GbaBus>();
            // A background of 0x11 lets the test count the bytes changed anywhere in VRAM, so a
            // write that lands in a wrong place is found too.
            std::fill(std::begin(bus->vram), std::end(bus->vram), uint8_t{0x11});
            // This observer lets all writes pass. It is there to take the bus off the inline path,
            // so both paths must agree.
            struct Passing final : gba::BusWriteObserver {
                bool on_bus_write(uint8_t, uint32_t, uint32_t, uint8_t, uint32_t, uint32_t) override { return false; }
            } passing;
            if (observed) bus->write_observer = &passing;
            bus->io.regs[0] = c.mode;
            bus->write16(c.address, 0xBEEF);
            // The word puts 0xBEEF in the half that was already written and 0x1111, the
            // background, in the other. A correct write therefore still leaves two changed bytes.
            bus->write32(c.address & ~3u, c.address & 2 ? 0xBEEF1111u : 0x1111BEEFu);
            EXPECT_EQ(bus->read16(c.address), c.lands < 0 ? 0u : 0xBEEFu);
            EXPECT_EQ(bus->read32(c.address & ~3u), c.lands < 0 ? 0u : (c.address & 2 ? 0xBEEF1111u : 0x1111BEEFu));
            // The upper byte of 0xBEEF is at the odd address, and dropped areas read 0 for bytes
            // as well.
            EXPECT_EQ(bus->read8(c.address + 1), c.lands < 0 ? 0u : 0xBEu);
            size_t changed = 0;
            for (uint8_t b : bus->vram) changed += b != 0x11;
            EXPECT_EQ(changed, c.lands < 0 ? 0u : 2u);
            if (c.lands >= 0) {
                EXPECT_EQ(bus->vram[c.lands], 0xEF);
            }
            bus->write_observer = nullptr;
        }
    }
    // The mode of the moment decides, not the mode of the write.
    bus = std::make_unique<GbaBus>();
    // The fresh bus is in mode 0, so this lands at 0x10000. Mode 3 hides the mirror without
    // erasing the data, and mode 0 shows it again.
    bus->write16(0x06018000, 0x1234);
    bus->io.regs[0] = 3;
    EXPECT_EQ(bus->read16(0x06018000), 0u);
    EXPECT_EQ(bus->read16(0x06010000), 0x1234u);
    bus->io.regs[0] = 0;
    EXPECT_EQ(bus->read16(0x06018000), 0x1234u);
    // A word straddling the end of VRAM in a bitmap mode keeps only the bytes below it (0x10000
    // keeps the 0x34 written above).
    bus->io.regs[0] = 4;
    bus->write32(0x06017FFE, 0x11223344);
    EXPECT_EQ(bus->vram[0x17FFE], 0x44);
    EXPECT_EQ(bus->vram[0x17FFF], 0x33);
    EXPECT_EQ(bus->vram[0x10000], 0x34);
    // The two bytes above VRAM read 0 in this mode, so the upper half of the word is empty.
    EXPECT_EQ(bus->read32(0x06017FFE), 0x00003344u);
}

// Halfword and word accesses at the last bytes of each store wrap within the store; run under
// the address sanitizer, an access outside an array fails the test.
TEST_F(BusTest, AccessesAtTheEndOfEveryStoreStayInside) {
    // A store named by the guest address of its last byte, with the array behind it.
    struct Store {
        uint32_t last;  // guest address of the store's last byte
        uint8_t* bytes;
        uint32_t size;
    };
    const Store stores[] = {
        {0x0203FFFF, bus->ewram, GbaBus::kEwramSize},
        {0x03007FFF, bus->iwram, GbaBus::kIwramSize},
        {0x050003FF, bus->palette, GbaBus::kPaletteSize},
        {0x070003FF, bus->oam, GbaBus::kOamSize},
    };
    for (const auto& s : stores) {
        SCOPED_TRACE(testing::Message() << std::hex << s.last);
        // A word at any of these three positions crosses the end of the store, and a halfword does
        // so at the first. The addresses are unaligned, and the bus uses them as given.
        for (uint32_t back = 0; back < 3; ++back) {
            bus->write32(s.last - back, 0xA1B2C3D4);
            bus->write16(s.last - back, 0xE5F6);
            (void)bus->read32(s.last - back);
            (void)bus->read16(s.last - back);
        }
        // The word written at the last byte puts its upper bytes at the start of the store.
        std::fill(s.bytes, s.bytes + s.size, 0);
        // The bytes D4 C3 B2 A1 go to the last offset and then to 0, 1 and 2, and the read puts
        // them together along the same path.
        bus->write32(s.last, 0xA1B2C3D4);
        EXPECT_EQ(s.bytes[s.size - 1], 0xD4);
        EXPECT_EQ(s.bytes[0], 0xC3);
        EXPECT_EQ(s.bytes[2], 0xA1);
        EXPECT_EQ(bus->read32(s.last), 0xA1B2C3D4u);
    }
    // VRAM, BIOS, I/O, cartridge and save region ends.
    attach_bios();
    attach_rom(0x1000);
    // No values are compared for these ends; the point is that none of the accesses leaves an
    // array. The last entry also covers words that run past the top of the 32-bit address space.
    const uint32_t ends[] = {0x06017FFF, 0x0601FFFF, 0x00003FFF, 0x040003FF, 0x04FFFFFF,
                             0x08000FFF, 0x09FFFFFF, 0x0DFFFFFF, 0x0FFFFFFF, 0xFFFFFFFF};
    for (uint32_t a : ends) {
        for (uint32_t back = 0; back < 4; ++back) {
            (void)bus->read32(a - back);
            (void)bus->read16(a - back);
            (void)bus->read8(a - back);
            bus->write32(a - back, 0);
            bus->write16(a - back, 0);
        }
    }
}

TEST_F(BusTest, CartridgeAddressPatternPastTheImage) {
    attach_rom(4u << 20);
    struct Case {
        uint32_t address;
        int width;
        uint32_t value;
    };
    // Past the image a halfword reads as its address divided by two, cut to 16 bits: 0x08400100
    // gives 0x0080 and the next one 0x0081. The word at 0x0841FFFE crosses the point where the
    // pattern restarts. The last case is the final halfword of the image itself.
    const Case cases[] = {
        {0x08400000, 2, 0x0000},
        {0x08400002, 2, 0x0001},
        {0x08400002, 1, 0x01},
        {0x08400003, 1, 0x00},
        {0x08400100, 4, 0x00810080},
        {0x0841FFFE, 4, 0x0000FFFF},
        {0x083FFFFE, 2, 0x1000 + 0x1FFFFF},
    };
    const uint64_t unmapped = bus->unmapped_count;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.address << " w" << c.width);
        const uint32_t v = c.width == 1   ? bus->read8(c.address)
                           : c.width == 2 ? bus->read16(c.address)
                                          : bus->read32(c.address);
        EXPECT_EQ(v, c.value & (c.width == 1 ? 0xFF : c.width == 2 ? 0xFFFF : 0xFFFFFFFF));
    }
    // Reading the pattern is ordinary cartridge behaviour and must not count as an unmapped
    // access.
    EXPECT_EQ(bus->unmapped_count, unmapped);
}

TEST_F(BusTest, CartridgeWindowsShowTheSameImage) {
    attach_rom(0x10000);
    // Offset 0x10 holds 0x10 / 2 + 0x1000, which is 0x1008, in all three windows.
    EXPECT_EQ(bus->read16(0x08000010), 0x1008u);
    EXPECT_EQ(bus->read16(0x0A000010), 0x1008u);
    EXPECT_EQ(bus->read16(0x0C000010), 0x1008u);
    EXPECT_EQ(bus->read32(0x08000010), 0x10091008u);
}

// A hook that returns 0 declines, and the bus uses the cartridge's own value. Returning 1 makes
// the bus take what the hook stored in out.
int rewrite16(uint32_t address, uint16_t value, uint16_t* out) {
    if (address != 0x08000010) return 0;
    *out = static_cast<uint16_t>(value ^ 0xFFFF);
    return 1;
}
// Accepts every word, so a word read that still gives another value shows that the hook was not
// asked.
int rewrite32(uint32_t, uint32_t, uint32_t* out) {
    *out = 0xDEADBEEF;
    return 1;
}

TEST_F(BusTest, RomReadOverrides) {
    attach_rom(0x10000);
    g_rom_read16_override = rewrite16;
    g_rom_read32_override = rewrite32;
    EXPECT_EQ(bus->read16(0x08000010), 0x1008u ^ 0xFFFF);
    EXPECT_EQ(bus->read16(0x08000012), 0x1009u);  // hook declines
    EXPECT_EQ(bus->read8(0x08000010), 0x08u);     // not consulted for bytes
    EXPECT_EQ(bus->read32(0x08000010), 0xDEADBEEFu);
    EXPECT_EQ(bus->read32(0x08100000), 0x00010000u);  // past the image: not consulted
    // The hooks are global and not part of a bus, so leaving them set would change cartridge reads
    // in later tests.
    g_rom_read16_override = nullptr;
    g_rom_read32_override = nullptr;
}

TEST_F(BusTest, BiosReadProtection) {
    attach_bios();
    bus->bios_latch = 0xE3A02004;
    bus->bios_readable = 0;
    // While the BIOS is not readable, a read returns the matching part of the latch and ignores
    // the image. Of 0xE3A02004, the halfword at offset 2 is 0xE3A0 and the byte at offset 1 is
    // 0x20.
    EXPECT_EQ(bus->read32(0x00000100), 0xE3A02004u);
    EXPECT_EQ(bus->read16(0x00000102), 0xE3A0u);
    EXPECT_EQ(bus->read16(0x00000100), 0x2004u);
    EXPECT_EQ(bus->read8(0x00000103), 0xE3u);
    EXPECT_EQ(bus->read8(0x00000101), 0x20u);
    // Protected reads must not touch last_bios_word; a permitted read of the image fills it.
    EXPECT_EQ(bus->last_bios_word, 0u);
    bus->bios_readable = 1;
    EXPECT_EQ(bus->read32(0x00000100), bios_word(0x100));
    EXPECT_EQ(bus->last_bios_word, bios_word(0x100));
    EXPECT_EQ(bus->read8(0x00000101), bios->image[0x101]);
    // The BIOS cannot be written. The write is dropped without being counted as unmapped.
    bus->write32(0x00000100, 0);
    EXPECT_EQ(bus->read32(0x00000100), bios_word(0x100));
    EXPECT_EQ(bus->unmapped_count, 0u);
}

TEST_F(BusTest, OpenBusReadsThePrefetchedOpcode) {
    attach_rom(0x10000);
    attach_bios();
    struct Case {
        uint32_t pc;
        bool thumb;
        uint32_t address;
        int width;
        uint32_t expect;
    };
    // In ARM state the prefetched opcode is the word at pc + 8, here cartridge offset 0x108. In
    // Thumb state it is the halfword at pc + 4, which fills both halves of the word.
    const uint32_t arm_word = rom[0x108] | (rom[0x109] << 8) | (rom[0x10A] << 16) | (uint32_t{rom[0x10B]} << 24);
    const uint32_t thumb_half = rom[0x104] | (rom[0x105] << 8);
    // Narrower reads take the part of the opcode that the low address bits select. The RAM cases
    // give 0 because that memory is still clear. The last case starts below the cartridge, and its
    // pc + 8 is 0x08000000, so the first image word is expected.
    const Case cases[] = {
        {0x08000100, false, 0x10000000, 4, arm_word},
        {0x08000100, false, 0x00004002, 2, arm_word >> 16},
        {0x08000100, true, 0x10000000, 4, thumb_half * 0x10001u},
        {0x08000100, true, 0x01000001, 1, thumb_half >> 8},
        {0x03000100, false, 0x10000000, 4, 0},
        {0x02000100, true, 0x10000000, 4, 0},
        {0x00000100, false, 0x10000000, 4, bios_word(0x108)},
        {0x07FFFFF8, false, 0x10000000, 4, rom[0] | (rom[1] << 8) | (rom[2] << 16) | (uint32_t{rom[3]} << 24)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.pc << (c.thumb ? " thumb" : " arm"));
        bus->access_pc = c.pc;
        bus->access_thumb = c.thumb;
        const uint64_t before = bus->unmapped_count;
        const uint32_t v = c.width == 1   ? bus->read8(c.address)
                           : c.width == 2 ? bus->read16(c.address)
                                          : bus->read32(c.address);
        EXPECT_EQ(v, c.expect);
        // An open-bus read counts once, whatever its width.
        EXPECT_EQ(bus->unmapped_count, before + 1);
    }
}

TEST(BusWaitStates, AccessCycles) {
    auto bus = std::make_unique<GbaBus>();
    struct Case {
        uint32_t address;
        uint8_t width;
        bool seq;
        uint32_t cycles;
    };
    // The cartridge sits on a 16-bit bus at 5 cycles for a first halfword and 3 for a following
    // one: a word takes 5 + 3 = 8, or 3 + 3 = 6 in sequence. EWRAM takes 3 per halfword.
    // 0x12000000 is timed like EWRAM although it maps to open bus, and an odd width of 3 counts as
    // a single access.
    const Case cases[] = {
        {0x08000000, 4, false, 8}, {0x08000000, 4, true, 6},  {0x08000000, 2, true, 3},  {0x0D000000, 2, false, 5},
        {0x08000000, 1, false, 5}, {0x02000000, 4, false, 6}, {0x02000000, 4, true, 6},  {0x02000000, 2, true, 3},
        {0x12000000, 2, false, 3}, {0x0E000000, 1, false, 5}, {0x0E000000, 4, true, 5},  {0x0F000000, 1, false, 1},
        {0x03000000, 4, false, 1}, {0x04000000, 4, false, 1}, {0x05000000, 4, false, 2}, {0x06000000, 2, false, 1},
        {0x07000000, 4, false, 1}, {0x00000000, 4, false, 1}, {0x02000000, 3, false, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.address << " w" << int(c.width) << " s" << c.seq);
        EXPECT_EQ(bus->access_cycles(c.address, c.width, c.seq), c.cycles);
    }
    // WAITCNT has no effect.
    bus->write16(0x04000204, 0x4317);
    EXPECT_EQ(bus->access_cycles(0x08000000, 4, false), 8u);
}

TEST_F(BusTest, SaveRegion) {
    EXPECT_EQ(bus->read8(0x0E000000), 0xFFu);  // no chip: the data lines read all ones
    EXPECT_EQ(bus->unmapped_count, 1u);
    bus->write8(0x0E000000, 1);
    EXPECT_EQ(bus->unmapped_count, 2u);
    bus->save.configure_sram(32768);
    bus->write8(0x0E000000, 0x5A);
    // The save chip delivers one byte, which a wider read repeats in all lanes.
    EXPECT_EQ(bus->read32(0x0E000000), 0x5A5A5A5Au);
    EXPECT_EQ(bus->read16(0x0E000000), 0x5A5Au);
    // A wide write stores one byte. Address bits 0 and 1 choose it: lane 1 of 0x123456C3 is 0x56
    // and lane 0 is 0xC3.
    bus->write32(0x0E000001, 0x123456C3);  // the byte lane the address selects
    EXPECT_EQ(bus->read8(0x0E000001), 0x56u);
    bus->write32(0x0E000004, 0x123456C3);
    EXPECT_EQ(bus->read8(0x0E000004), 0xC3u);
    EXPECT_EQ(bus->unmapped_count, 2u);
}

TEST_F(BusTest, EepromThroughTheTopCartridgeWindow) {
    attach_rom(0x10000);
    bus->save.configure_eeprom(512);
    // A read request for block 0: 1 1, six address bits, a stop bit.
    const int bits[] = {1, 1, 0, 0, 0, 0, 0, 0, 0};
    // The request is sent one bit per halfword write, in bit 0.
    for (int b : bits) bus->write16(0x0D000000, static_cast<uint16_t>(b));
    uint32_t v = 0;
    // The answer has 68 bits, 4 to be ignored and 64 of data. The loop reads them all and keeps
    // the last, which is a data bit.
    for (int i = 0; i < 68; ++i) v = bus->read16(0x0D000000);
    EXPECT_EQ(v, 1u);                             // an erased chip reads ones
    EXPECT_EQ(bus->read16(0x0C000010), 0x1008u);  // the window below still shows the image
    EXPECT_EQ(bus->unmapped_count, 0u);
}

TEST_F(BusTest, UnclaimedCartridgeWritesAreUnmapped) {
    attach_rom(0x10000);
    bus->write16(0x08000000, 1);
    // No EEPROM is configured here, so the top window is plain cartridge space and this write
    // counts like the one before it.
    bus->write8(0x0D000000, 1);
    EXPECT_EQ(bus->unmapped_count, 2u);
    EXPECT_EQ(bus->read16(0x08000000), 0x1000u);
}

// An active device that keeps the pin values it is sent. Its gpio_drive answers -1 for each pin,
// and the reads below return the values the bus wrote.
struct RecordingDevice : gba::GpioDevice {
    std::vector<uint8_t> writes;
    bool gpio_active() const override { return true; }
    void gpio_write(uint8_t pins) override { writes.push_back(pins); }
    int gpio_drive(int) const override { return -1; }
};

TEST_F(BusTest, GpioRegistersInTheCartridge) {
    attach_rom(0x10000);
    RecordingDevice dev;
    bus->gpio.attach(&dev);
    // The word covers the data register and the one after it, yet the device is told once. Only
    // four pins exist, so 0xF5 arrives as 5.
    bus->write32(0x080000C4, 0x000000F5);
    ASSERT_EQ(dev.writes.size(), 1u);
    EXPECT_EQ(dev.writes[0], 0x05);
    // Read enable clear: the image shows through.
    EXPECT_EQ(bus->read16(0x080000C4), 0x1062u);
    bus->write16(0x080000C6, 0x000F);  // all pins output
    bus->write16(0x080000C8, 1);       // read enable
    EXPECT_EQ(bus->read16(0x080000C8), 1u);
    // The data register, 5, forms the low half and the direction register, 0xF, the high half.
    EXPECT_EQ(bus->read32(0x080000C4), 0x000F0005u);
    EXPECT_EQ(bus->read16(0x080000CA), 0x1065u);  // past the registers
    EXPECT_EQ(bus->unmapped_count, 0u);
}

// Records what the bus reports and, when veto is set, answers true so that the write is not
// carried out.
struct VetoObserver : gba::BusWriteObserver {
    struct Seen {
        uint8_t kind;
        uint32_t offset, address;
        uint8_t width;
        uint32_t old_value, new_value;
    };
    std::vector<Seen> seen;
    std::vector<uint32_t> reads;
    bool veto = false;
    bool on_bus_write(uint8_t kind, uint32_t offset, uint32_t address, uint8_t width, uint32_t old_value,
                      uint32_t new_value) override {
        seen.push_back({kind, offset, address, width, old_value, new_value});
        return veto;
    }
    void on_bus_read(uint32_t address) override { reads.push_back(address); }
};

TEST_F(BusTest, WriteObserverSeesAndVetoes) {
    VetoObserver obs;
    bus->write_observer = &obs;
    bus->write32(0x02000010, 0x11111111);
    // The old value has the width of the new write, so 0x1111 is reported and not the whole word
    // stored before.
    bus->write16(0x02000010, 0x2222);
    ASSERT_EQ(obs.seen.size(), 2u);
    EXPECT_EQ(obs.seen[1].kind, 0);
    EXPECT_EQ(obs.seen[1].offset, 0x10u);
    EXPECT_EQ(obs.seen[1].old_value, 0x1111u);
    EXPECT_EQ(obs.seen[1].new_value, 0x2222u);
    obs.veto = true;
    // The observer is told of this write even though OAM ignores bytes anyway, so the check of the
    // kind is what shows that it was asked.
    bus->write8(0x07000000, 0x99);
    EXPECT_EQ(bus->oam[0], 0);
    EXPECT_EQ(obs.seen.back().kind, 4);
    bus->write32(0x0203FFFE, 1);  // runs past the store: old value 0
    EXPECT_EQ(obs.seen.back().old_value, 0u);
    // Writes to I/O are offered to the observer before the register file sees them, so after the
    // veto the register is still 0.
    bus->write16(0x04000000, 0x0403);
    EXPECT_EQ(obs.seen.back().kind, 5);
    EXPECT_EQ(bus->io.reg16(0), 0u);
    (void)bus->read16(0x04000006);
    // The read is reported with the full guest address, not the offset in the region.
    EXPECT_EQ(obs.reads, std::vector<uint32_t>{0x04000006});
    bus->write_observer = nullptr;
}

TEST_F(BusTest, IoRegionReachesTheRegisterFile) {
    bus->write16(0x04000200, 0x1234);
    EXPECT_EQ(bus->io.ie(), 0x1234u);
    // The upper half is IF, which has no requests yet.
    EXPECT_EQ(bus->read32(0x04000200), 0x00001234u);
    // This address belongs to the I/O region, so the access is counted by the register file and
    // not as unmapped by the bus.
    EXPECT_EQ(bus->read8(0x04000800), 0u);
    EXPECT_EQ(bus->io.io_unhandled, 1u);
    EXPECT_EQ(bus->unmapped_count, 0u);
    EXPECT_EQ(bus->io.audio, &bus->audio);
}

TEST_F(BusTest, LogUnmappedCountsAndPrintsWhenAsked) {
    // The first write is made before the variable is set: it is counted but not printed. The
    // setting takes effect on the same bus from the next access on, which gives three counts and
    // two lines.
    testing::internal::CaptureStderr();
    bus->write32(0x10000000, 0xAB);
    setenv("PELMARINE_LOG_UNMAPPED", "", 1);
    bus->write32(0x10000004, 0xCD);
    (void)bus->read8(0x00004000);
    unsetenv("PELMARINE_LOG_UNMAPPED");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(bus->unmapped_count, 3u);
    EXPECT_EQ(err, "[gba:bus] UNMAPPED W4 @ 0x10000004 = 0xcd\n[gba:bus] UNMAPPED R1 @ 0x00004000 = 0x0\n");
}

// ---------------------------------------------------------------------------------------------
// BUS0 payload

constexpr size_t kBusOwnBytes = 395277;

// Gives each store a pattern of its own, so blocks that change places in the payload are noticed.
// The eight bytes of the counter all differ, which would reveal a wrong width or byte order.
void fill_bus(GbaBus& bus) {
    for (uint32_t i = 0; i < GbaBus::kEwramSize; ++i) bus.ewram[i] = static_cast<uint8_t>(i * 3);
    for (uint32_t i = 0; i < GbaBus::kIwramSize; ++i) bus.iwram[i] = static_cast<uint8_t>(i * 5);
    for (uint32_t i = 0; i < GbaBus::kPaletteSize; ++i) bus.palette[i] = static_cast<uint8_t>(i ^ 0x5A);
    for (uint32_t i = 0; i < GbaBus::kVramSize; ++i) bus.vram[i] = static_cast<uint8_t>(i >> 3);
    for (uint32_t i = 0; i < GbaBus::kOamSize; ++i) bus.oam[i] = static_cast<uint8_t>(~i);
    bus.last_bios_word = 0xE59FF018;
    bus.bios_readable = 0;
    bus.unmapped_count = 0x0102030405060708ull;
}

// The clock block stores the clock's time at saving; a fixed epoch keeps it from moving between
// two saves of the same state.
void pin_clock(GbaBus& bus) {
    bus.rtc.fixed_epoch = 1;
    bus.rtc.epoch = 951868800;
}

TEST(BusSnapshot, RoundTrip) {
    auto a = std::make_unique<GbaBus>();
    fill_bus(*a);
    pin_clock(*a);
    pelmarine::debug::SnapshotWriter w1;
    a->serialize(w1);
    EXPECT_GT(w1.buf.size(), kBusOwnBytes);
    // The bus's own part ends with 13 bytes: the 4 of last_bios_word, 1 for bios_readable and 8
    // for the unmapped counter. Counting 13 back gives the lowest byte of 0xE59FF018. The clock
    // and mapper blocks follow after that.
    EXPECT_EQ(w1.buf[kBusOwnBytes - 13], 0x18);  // last_bios_word, little-endian

    auto b = std::make_unique<GbaBus>();
    // The second save is made by this bus, so its clock has to be pinned as well for the two
    // buffers to match.
    pin_clock(*b);
    pelmarine::debug::SnapshotReader r(w1.buf);
    b->deserialize(r);
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.at_end());
    pelmarine::debug::SnapshotWriter w2;
    b->serialize(w2);
    EXPECT_EQ(w1.buf, w2.buf);
    EXPECT_EQ(b->bios_readable, 0);
    EXPECT_EQ(b->unmapped_count, 0x0102030405060708ull);
}

TEST(BusSnapshot, PayloadEndingAfterTheCountersLeavesClockAndMapper) {
    auto a = std::make_unique<GbaBus>();
    fill_bus(*a);
    pelmarine::debug::SnapshotWriter w;
    a->serialize(w);
    // The payload stops exactly where the bus's own fields end. That is accepted as complete, and
    // the clock and mapper keep the values they had before loading.
    w.buf.resize(kBusOwnBytes);

    auto b = std::make_unique<GbaBus>();
    // These values differ from those in the saving bus, so a reset or a load of the missing blocks
    // would show.
    b->rtc.enabled = 1;
    b->rtc.emulated_cycles = 777;
    b->matrix.commands = 9;
    pelmarine::debug::SnapshotReader r(w.buf);
    b->deserialize(r);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(b->rtc.enabled, 1);
    EXPECT_EQ(b->rtc.emulated_cycles, 777u);
    EXPECT_EQ(b->matrix.commands, 9);
    EXPECT_EQ(b->iwram[5], a->iwram[5]);
    EXPECT_EQ(b->unmapped_count, a->unmapped_count);
}

TEST(BusSnapshot, TruncatedOrDamagedPayloadsLoadWithoutCrashing) {
    auto a = std::make_unique<GbaBus>();
    fill_bus(*a);
    pelmarine::debug::SnapshotWriter w;
    a->serialize(w);
    // The first three cuts fall in EWRAM and the fourth in IWRAM. The next two split
    // last_bios_word and the unmapped counter, and the last two fall in the blocks behind the
    // bus's own fields.
    const size_t cuts[] = {
        0, 1, 1000, GbaBus::kEwramSize + 7, kBusOwnBytes - 10, kBusOwnBytes - 3, kBusOwnBytes + 1, w.buf.size() - 1};
    for (size_t cut : cuts) {
        SCOPED_TRACE(cut);
        std::vector<uint8_t> payload(w.buf.begin(), w.buf.begin() + static_cast<std::ptrdiff_t>(cut));
        auto b = std::make_unique<GbaBus>();
        // The marker shows that a short array replaces the old contents with zeros instead of
        // leaving them.
        b->ewram[0] = 0x77;
        pelmarine::debug::SnapshotReader r(payload);
        b->deserialize(r);
        if (cut < GbaBus::kEwramSize) {
            EXPECT_FALSE(r.ok);
            EXPECT_EQ(b->ewram[0], 0);  // a short array reads as zeros
        }
        // A cut behind the bus's own fields is not checked for failure; loading just has to
        // finish.
        if (cut < kBusOwnBytes) {
            EXPECT_FALSE(r.ok);
        }
    }
    // Garbage after the bus's own fields: the nested blocks refuse or read it, never crash.
    std::vector<uint8_t> junk(w.buf.begin(), w.buf.begin() + kBusOwnBytes);
    // The bytes run from 0xFF down to 0 and then start over, so the nested blocks meet large
    // counts and flags as well as small ones.
    for (int i = 0; i < 300; ++i) junk.push_back(static_cast<uint8_t>(0xFF - i));
    auto b = std::make_unique<GbaBus>();
    pelmarine::debug::SnapshotReader r(junk);
    // The mapper may have taken values from the junk, so the cartridge is read afterwards to show
    // that the bus still works with them.
    b->deserialize(r);
    (void)b->read32(0x08000000);
}

}  // namespace
