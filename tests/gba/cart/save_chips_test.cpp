// Save chips driven as games drive them: SRAM bytes and mirrors, EEPROM serial requests, Flash
// command sequences; raw ".sav" images; the SAV0 snapshot payload and its refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "test_env.h"
#include "gba/cart/save.h"

namespace {

using pelmarine::debug::SnapshotReader;
using pelmarine::debug::SnapshotWriter;

// ---- SRAM ----------------------------------------------------------------------------------

TEST(SaveSram, ConfigureSizes) {
    // The chip has two sizes, 32 KB and 64 KB. Any other request, even a larger one, falls back to
    // 32 KB.
    struct Case {
        uint64_t asked, got;
    } cases[] = {{0, 32768}, {0x8000, 32768}, {0x10000, 65536}, {0x20000, 32768}, {12345, 32768}};
    for (const auto& c : cases) {
        gba::GbaSave s;
        s.configure_sram(c.asked);
        EXPECT_EQ(s.sram_size, c.got);
        EXPECT_EQ(s.sram_bytes().size(), c.got);
        // A blank chip reads 0xFF.
        EXPECT_EQ(s.sram_read(0), 0xFF);
    }
}

TEST(SaveSram, ByteAccessMirrorsAndDirty) {
    gba::GbaSave s;
    s.configure_sram(0x8000);
    EXPECT_EQ(s.dirty, 0);
    // With 32 KB the offset keeps its low 15 bits: 0x8001 & 0x7FFF is 1.
    s.sram_write(0x8001, 0x5A);  // mirror of offset 1
    EXPECT_EQ(s.sram_read(1), 0x5A);
    EXPECT_EQ(s.sram_read(0x1FF8001), 0x5A);  // repeats over the whole 32 MB window
    EXPECT_EQ(s.dirty, 1);
    s.dirty = 0;
    s.sram_write(1, 0x5A);  // same byte: not dirty
    EXPECT_EQ(s.dirty, 0);
    s.sram_write(0x7FFF, 0x00);
    EXPECT_EQ(s.sram_bytes()[0x7FFF], 0x00);
    EXPECT_EQ(s.dirty, 1);

    gba::GbaSave big;
    big.configure_sram(0x10000);
    // At 64 KB 0x8001 is a cell of its own, and the first mirror sits 0x10000 higher, at 0x18001.
    big.sram_write(0x8001, 0x11);
    EXPECT_EQ(big.sram_read(1), 0xFF);
    EXPECT_EQ(big.sram_read(0x18001), 0x11);
}

// ---- EEPROM ---------------------------------------------------------------------------------

// Drives the EEPROM's serial interface one bit per access, as the game's DMA does.
struct EepromDriver {
    gba::GbaSave& s;
    // Address bits per request, 6 or 14. It must match the chip's width, or the stop bit and data
    // land in the wrong place.
    unsigned width;

    // Sends the low n bits of value, highest first. The test i-- > 0 lets the unsigned counter end
    // cleanly at zero.
    void bits(uint64_t value, unsigned n) {
        for (unsigned i = n; i-- > 0;) s.eeprom_write_bit(static_cast<uint32_t>((value >> i) & 1));
    }
    // A write request is 2 + width + 64 + 1 bits long: 73 with 6 address bits, 81 with 14.
    void write_block(uint32_t block, uint64_t data) {
        bits(0b10, 2);
        bits(block, width);
        bits(data, 64);
        bits(0, 1);  // stop bit
    }
    // The request is 2 + width + 1 bits, so 9 or 17. The answer takes 68 reads: four zero bits,
    // then 64 data bits with the highest first.
    uint64_t read_block(uint32_t block) {
        bits(0b11, 2);
        bits(block, width);
        bits(0, 1);
        uint64_t v = 0;
        for (int i = 0; i < 4; ++i) EXPECT_EQ(s.eeprom_read_bit(), 0) << "dummy bit " << i;
        for (int i = 0; i < 64; ++i) v = (v << 1) | s.eeprom_read_bit();
        return v;
    }
};

TEST(SaveEeprom, ConfigureSizes) {
    // The mask is the number of 8-byte blocks minus one: 512 / 8 - 1 is 63 and 1024 / 8 - 1 is
    // 127. A 4-byte chip has 4 / 8 = 0 blocks, so the subtraction wraps to 0xFFFFFFFF. Asking for
    // 0 or for more than 8192 gives 8192.
    struct Case {
        uint64_t asked, size;
        uint32_t width, mask;
    } cases[] = {
        {512, 512, 6, 63},      {8192, 8192, 14, 1023}, {0, 8192, 14, 1023},
        {9000, 8192, 14, 1023}, {4, 4, 6, 0xFFFFFFFFu}, {1024, 1024, 14, 127},
    };
    for (const auto& c : cases) {
        gba::GbaSave s;
        s.configure_eeprom(c.asked);
        EXPECT_EQ(s.eeprom_size, c.size) << c.asked;
        EXPECT_EQ(s.eeprom_addr_bits, c.width) << c.asked;
        EXPECT_EQ(s.eeprom_block_mask, c.mask) << c.asked;
        EXPECT_EQ(s.eeprom_bytes().size(), c.size);
    }
}

// With no configured size the first request stream of a known length decides the address width;
// the bytes already loaded stay. A configured size is never changed.
TEST(SaveEeprom, SizeTakenFromTheFirstRequestStream) {
    // Stream lengths are request lengths in bits: 9 and 73 fit 6 address bits, 17 and 81 fit 14.
    // Until one of them arrives the chip behaves as 8192 bytes with width 14, and still_waiting
    // stays true.
    struct Case {
        bool configured;
        std::vector<uint32_t> streams;
        uint64_t size;
        uint32_t width, mask;
        bool still_waiting;
    } cases[] = {
        {false, {}, 8192, 14, 1023, true},
        {false, {9}, 512, 6, 63, false},
        {false, {73}, 512, 6, 63, false},
        {false, {17}, 8192, 14, 1023, false},
        {false, {81}, 8192, 14, 1023, false},
        {false, {68, 1}, 8192, 14, 1023, true},  // answer reads and stray lengths decide nothing
        {false, {68, 9}, 512, 6, 63, false},
        {false, {17, 9}, 8192, 14, 1023, false},  // only the first request counts
        {false, {9, 81}, 512, 6, 63, false},
        {true, {9}, 8192, 14, 1023, false},
    };
    for (const auto& c : cases) {
        gba::GbaSave s;
        if (c.configured) s.configure_eeprom(8192);
        else s.configure_eeprom_sized_by_game();
        // Loaded before the size is decided, to show that shrinking from 8192 to 512 bytes keeps
        // the contents.
        const uint8_t kept[3] = {0x12, 0x34, 0x56};
        ASSERT_TRUE(s.load_eeprom_bytes(kept, sizeof kept));
        for (uint32_t n : c.streams) s.eeprom_request_stream(n);
        const std::string what = testing::PrintToString(c.streams) + (c.configured ? " configured" : "");
        EXPECT_EQ(s.eeprom_size, c.size) << what;
        EXPECT_EQ(s.eeprom_addr_bits, c.width) << what;
        EXPECT_EQ(s.eeprom_block_mask, c.mask) << what;
        // A nonzero eeprom_size_from_game means the size is still open; the first deciding stream
        // clears it.
        EXPECT_EQ(s.eeprom_size_from_game != 0, c.still_waiting) << what;
        const auto img = s.eeprom_bytes();
        ASSERT_EQ(img.size(), c.size) << what;
        EXPECT_EQ(img[1], 0x34) << what;
    }
    gba::GbaSave none;  // no EEPROM: nothing to decide
    none.eeprom_request_stream(9);
    EXPECT_EQ(none.eeprom_present, 0);
    EXPECT_EQ(none.eeprom_size, 0u);
}

TEST(SaveEeprom, WriteThenReadBothSizes) {
    for (unsigned size : {512u, 8192u}) {
        gba::GbaSave s;
        s.configure_eeprom(size);
        EepromDriver d{s, size == 512 ? 6u : 14u};
        // Highest valid block, 63 or 1023, to exercise the end of the array.
        const uint32_t last = size / 8 - 1;
        d.write_block(3, 0x0123456789ABCDEFull);
        d.write_block(last, 0xFEDCBA9876543210ull);
        EXPECT_EQ(s.dirty, 1);
        EXPECT_EQ(s.eeprom_read_bit(), 1);  // ready at once after a write

        const auto img = s.eeprom_bytes();
        ASSERT_EQ(img.size(), size);
        // Block 3 covers bytes 24 to 31, stored with the highest byte first, so 0x01 is at 24 and
        // 0xEF at 31. Bytes 23 and 32 belong to its neighbours and must stay blank.
        EXPECT_EQ(img[23], 0xFF);
        EXPECT_EQ(img[24], 0x01);
        EXPECT_EQ(img[31], 0xEF);
        EXPECT_EQ(img[32], 0xFF);
        EXPECT_EQ(img[size - 8], 0xFE);

        EXPECT_EQ(d.read_block(3), 0x0123456789ABCDEFull);
        EXPECT_EQ(s.eeprom_read_bit(), 1);  // the 69th read: idle again
        EXPECT_EQ(d.read_block(last), 0xFEDCBA9876543210ull);
        // Block 0 was never written, so all its bits are ones.
        EXPECT_EQ(d.read_block(0), ~0ull);
    }
}

TEST(SaveEeprom, EightKibMaskKeepsTenBlockBits) {
    gba::GbaSave s;
    s.configure_eeprom(8192);
    EepromDriver d{s, 14};
    // 14 bits are sent but 1024 blocks need ten: 0x3C05 & 0x3FF is 5.
    d.write_block(0x3C05, 0xAAAA5555AAAA5555ull);  // high bits dropped: block 5
    EXPECT_EQ(d.read_block(5), 0xAAAA5555AAAA5555ull);
}

TEST(SaveEeprom, DirtyOnlyWhenBytesChange) {
    gba::GbaSave s;
    s.configure_eeprom(512);
    EepromDriver d{s, 6};
    // Writing all ones to a blank block alters no byte, so dirty stays clear. The next write
    // changes just the last byte, which is enough to set it.
    d.write_block(1, ~0ull);
    EXPECT_EQ(s.dirty, 0);
    d.write_block(1, 0xFFFFFFFFFFFFFF00ull);
    EXPECT_EQ(s.dirty, 1);
}

TEST(SaveEeprom, FirstBitZeroDropsRequestAndCancelsRead) {
    gba::GbaSave s;
    s.configure_eeprom(512);
    EepromDriver d{s, 6};
    d.bits(0b11, 2);
    d.bits(2, 6);
    d.bits(0, 1);
    // The ninth bit completes the request, and the answer is then waiting to be clocked out.
    EXPECT_EQ(s.read_pending, 1);
    EXPECT_EQ(s.eeprom_read_bit(), 0);
    // A request has to start with a 1. This one also ends the read after one of its 68 bits, so
    // the next read gives the idle value 1.
    d.bits(0b01, 2);  // dropped as soon as its second bit arrives
    EXPECT_EQ(s.eeprom_bit_count, 0u);
    EXPECT_EQ(s.read_pending, 0);
    EXPECT_EQ(s.eeprom_read_bit(), 1);
}

TEST(SaveEeprom, TinyChipStoresOnlyItsBytes) {
    gba::GbaSave s;
    s.configure_eeprom(4);
    EepromDriver d{s, 6};
    d.write_block(0, 0x1122334455667788ull);
    // With the all-ones mask, block 3 stays block 3 and starts at byte 24, past the four-byte
    // chip, so the write is discarded. A mask that folded it onto block 0 would wipe the bytes
    // checked below.
    d.write_block(3, 0);
    const auto img = s.eeprom_bytes();
    ASSERT_EQ(img.size(), 4u);
    EXPECT_EQ(img, (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44}));
    EXPECT_EQ(d.read_block(0), 0x11223344'00000000ull);  // bytes past the chip read 0
}

TEST(SaveEeprom, AbsentChipIgnoresBitsAndAnswersOne) {
    gba::GbaSave s;
    s.eeprom_write_bit(1);
    EXPECT_EQ(s.eeprom_bit_count, 0u);
    EXPECT_EQ(s.eeprom_read_bit(), 1);
}

// ---- Flash ----------------------------------------------------------------------------------

struct FlashDriver {
    gba::GbaSave& s;
    void unlock() {
        s.flash_write(0x5555, 0xAA);
        s.flash_write(0x2AAA, 0x55);
    }
    void cmd(uint8_t c) {
        unlock();
        s.flash_write(0x5555, c);
    }
    // One 0xA0 command covers a single data byte, so the whole sequence is repeated for each byte.
    void program(uint32_t off, uint8_t v) {
        cmd(0xA0);
        s.flash_write(off, v);
    }
    // An erase needs two unlocked steps: 0x80 to arm it, then 0x30 written to any offset inside
    // the sector. A chip erase differs in ending with 0x10 at 0x5555.
    void erase_sector(uint32_t off) {
        cmd(0x80);
        unlock();
        s.flash_write(off, 0x30);
    }
    void erase_chip() {
        cmd(0x80);
        cmd(0x10);
    }
    void bank(uint8_t b) {
        cmd(0xB0);
        s.flash_write(0, b);
    }
};

TEST(SaveFlash, IdsBySize) {
    // 64 KB and 128 KB chips report different device codes. Any size other than 64 KB is
    // configured as 128 KB.
    struct Case {
        uint64_t asked, size;
        uint8_t device;
    } cases[] = {{0x10000, 0x10000, 0x1C}, {0, 0x20000, 0x09}, {0x18000, 0x20000, 0x09}, {0x20000, 0x20000, 0x09}};
    for (const auto& c : cases) {
        gba::GbaSave s;
        s.configure_flash(c.asked);
        EXPECT_EQ(s.flash_size, c.size);
        FlashDriver d{s};
        d.cmd(0x90);
        EXPECT_EQ(s.flash_read(0), 0xC2);
        EXPECT_EQ(s.flash_read(1), c.device);
        // In ID mode just the first two offsets of the window carry codes; offset 2 still reads
        // memory.
        EXPECT_EQ(s.flash_read(2), 0xFF);
        EXPECT_EQ(s.flash_read(0x10001), c.device);  // 64 KB window repeats
        // 0xF0 leaves ID mode at any offset and needs no unlock.
        s.flash_write(0x1234, 0xF0);
        EXPECT_EQ(s.flash_id_mode, 0);
        EXPECT_EQ(s.flash_read(0), 0xFF);
    }
}

TEST(SaveFlash, IdOverride) {
    // The text is two hex numbers split by a slash, each cut to its low byte, so 1BF becomes 0xBF.
    // Text without both parts leaves the 64 KB defaults in place.
    struct Case {
        const char* text;
        uint8_t manufacturer, device;
    } cases[] = {{"62/13", 0x62, 0x13}, {"1BF/D4", 0xBF, 0xD4}, {"zz", 0xC2, 0x1C}, {"62", 0xC2, 0x1C}};
    for (const auto& c : cases) {
        ScopedEnv env("PELMARINE_FLASH_ID", c.text);
        gba::GbaSave s;
        s.configure_flash(0x10000);
        EXPECT_EQ(s.flash_manufacturer_id, c.manufacturer) << c.text;
        EXPECT_EQ(s.flash_device_id, c.device) << c.text;
    }
}

TEST(SaveFlash, ProgramAndEraseSequences) {
    gba::GbaSave s;
    s.configure_flash(0x10000);
    FlashDriver d{s};
    d.program(0x0010, 0xF0);  // 0xF0 is data in the program state
    EXPECT_EQ(s.flash_read(0x0010), 0xF0);
    EXPECT_EQ(s.dirty, 1);
    // These four bytes sit on both sides of the edges of the sector 0x3000 to 0x3FFF, so an erase
    // that is too wide or too narrow shows up.
    d.program(0x2FFF, 0x12);
    d.program(0x3000, 0x34);
    d.program(0x3FFF, 0x56);
    d.program(0x4000, 0x78);
    EXPECT_EQ(s.flash_read(0x0E003000), 0x34);  // offsets keep their low 16 bits

    // A program replaces the byte: it does not AND with the old contents.
    d.program(0x3000, 0xFF);
    EXPECT_EQ(s.flash_read(0x3000), 0xFF);
    // Put back so that the coming erase has something to clear.
    d.program(0x3000, 0x34);

    s.dirty = 0;
    // Any offset within the 4 KB sector selects all of it: 0x3ABC erases 0x3000 to 0x3FFF.
    d.erase_sector(0x3ABC);
    EXPECT_EQ(s.dirty, 1);
    EXPECT_EQ(s.flash_read(0x2FFF), 0x12);
    EXPECT_EQ(s.flash_read(0x3000), 0xFF);
    EXPECT_EQ(s.flash_read(0x3FFF), 0xFF);
    EXPECT_EQ(s.flash_read(0x4000), 0x78);

    s.dirty = 0;
    d.erase_chip();
    EXPECT_EQ(s.dirty, 1);
    const auto img = s.flash_bytes();
    EXPECT_TRUE(std::all_of(img.begin(), img.end(), [](uint8_t b) { return b == 0xFF; }));
    s.dirty = 0;
    d.erase_sector(0);  // erase always sets dirty, even on blank memory
    EXPECT_EQ(s.dirty, 1);
}

TEST(SaveFlash, BrokenSequencesDoNothing) {
    gba::GbaSave s;
    s.configure_flash(0x10000);
    FlashDriver d{s};
    // Wrong second unlock offset, then the data byte is just a stray write.
    s.flash_write(0x5555, 0xAA);
    // The sequence is dropped here, so the 0xA0 after it is no command and the write to 0x0100
    // stores nothing.
    s.flash_write(0x2AAB, 0x55);
    s.flash_write(0x5555, 0xA0);
    s.flash_write(0x0100, 0x00);
    EXPECT_EQ(s.flash_read(0x0100), 0xFF);
    EXPECT_EQ(s.flash_state, 0);
    // 0xF0 abandons a half-entered sequence.
    d.unlock();
    // The chip was one write away from accepting a command. Once 0xF0 has reset it, 0xA0 counts as
    // the first write of a new sequence and is ignored.
    s.flash_write(0x1000, 0xF0);
    s.flash_write(0x5555, 0xA0);
    s.flash_write(0x0100, 0x00);
    EXPECT_EQ(s.flash_read(0x0100), 0xFF);
    // Erase command at the wrong offset: no chip erase.
    d.program(0x0200, 0x00);
    d.cmd(0x80);
    d.unlock();
    // Chip erase has to end at 0x5555; here 0x10 goes to 0x1234.
    s.flash_write(0x1234, 0x10);
    EXPECT_EQ(s.flash_read(0x0200), 0x00);
    // Set by the program at 0x0200, not by the failed erase.
    EXPECT_EQ(s.dirty, 1);
}

TEST(SaveFlash, BankSwitch) {
    gba::GbaSave s;
    s.configure_flash(0x20000);
    FlashDriver d{s};
    d.program(0x0000, 0x0A);
    // The 64 KB window now shows the second half of the 128 KB array, so offset 0 is image byte
    // 0x10000.
    d.bank(1);
    EXPECT_EQ(s.flash_read(0x0000), 0xFF);
    d.program(0x0000, 0x1B);
    // Clears the 0x1B just stored at image byte 0x10000, while 0x0A at the same offset of bank 0
    // must survive.
    d.erase_sector(0x0000);  // sector of bank 1 only
    d.program(0x0001, 0x1C);
    EXPECT_EQ(s.flash_read(0x0001), 0x1C);
    auto img = s.flash_bytes();
    EXPECT_EQ(img[0x00000], 0x0A);
    EXPECT_EQ(img[0x10000], 0xFF);
    EXPECT_EQ(img[0x10001], 0x1C);
    // Two banks give the mask 1, and 2 & 1 is 0. The 64 KB chip below has a mask of 0, so each
    // request selects bank 0.
    d.bank(2);  // masked with bank count - 1
    EXPECT_EQ(s.flash_bank, 0);
    EXPECT_EQ(s.flash_read(0), 0x0A);

    gba::GbaSave small;
    small.configure_flash(0x10000);
    FlashDriver ds{small};
    ds.bank(1);
    EXPECT_EQ(small.flash_bank, 0);
}

TEST(SaveFlash, AbsentChip) {
    gba::GbaSave s;
    s.flash_write(0x5555, 0xAA);
    EXPECT_EQ(s.flash_state, 0);
    EXPECT_EQ(s.flash_read(0), 0xFF);
    EXPECT_TRUE(s.flash_bytes().empty());
}

// ---- Save images ----------------------------------------------------------------------------

TEST(SaveImage, RoundTripShortAndRefused) {
    // Member pointers let one test body run the same load and image rules over each chip type.
    // configure must come before load, which refuses when the chip is absent.
    struct Kind {
        const char* name;
        void (gba::GbaSave::*configure)(uint64_t);
        bool (gba::GbaSave::*load)(const uint8_t*, size_t);
        std::vector<uint8_t> (gba::GbaSave::*image)() const;
        uint64_t size;
    } kinds[] = {
        {"sram", &gba::GbaSave::configure_sram, &gba::GbaSave::load_sram_bytes, &gba::GbaSave::sram_bytes, 0x8000},
        {"eeprom", &gba::GbaSave::configure_eeprom, &gba::GbaSave::load_eeprom_bytes, &gba::GbaSave::eeprom_bytes, 512},
        {"flash", &gba::GbaSave::configure_flash, &gba::GbaSave::load_flash_bytes, &gba::GbaSave::flash_bytes, 0x10000},
        {"flash128", &gba::GbaSave::configure_flash, &gba::GbaSave::load_flash_bytes, &gba::GbaSave::flash_bytes,
         0x20000},
    };
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.name);
        std::vector<uint8_t> full(k.size);
        // Counts up from 7 and wraps at 256, so shifted or misplaced bytes do not compare equal.
        std::iota(full.begin(), full.end(), 7);

        gba::GbaSave absent;
        EXPECT_FALSE((absent.*k.load)(full.data(), full.size()));
        EXPECT_TRUE((absent.*k.image)().empty());

        gba::GbaSave s;
        (s.*k.configure)(k.size);
        // Set by hand to show that a load clears it: the contents then match the file they came
        // from.
        s.dirty = 1;
        ASSERT_TRUE((s.*k.load)(full.data(), full.size()));
        EXPECT_EQ(s.dirty, 0);
        EXPECT_EQ((s.*k.image)(), full);

        // Refusals leave the chip unchanged.
        std::vector<uint8_t> too_big(k.size + 1, 0);
        EXPECT_FALSE((s.*k.load)(too_big.data(), too_big.size()));
        // A null pointer is refused when a length comes with it, but null with length 0 is
        // accepted further down.
        EXPECT_FALSE((s.*k.load)(nullptr, 10));
        EXPECT_EQ((s.*k.image)(), full);

        // A short image pads with 0xFF and grows back to the chip size.
        ASSERT_TRUE((s.*k.load)(full.data(), 100));
        auto img = (s.*k.image)();
        ASSERT_EQ(img.size(), k.size);
        EXPECT_TRUE(std::equal(full.begin(), full.begin() + 100, img.begin()));
        EXPECT_TRUE(std::all_of(img.begin() + 100, img.end(), [](uint8_t b) { return b == 0xFF; }));

        ASSERT_TRUE((s.*k.load)(nullptr, 0));  // an empty file is a blank chip
        img = (s.*k.image)();
        EXPECT_TRUE(std::all_of(img.begin(), img.end(), [](uint8_t b) { return b == 0xFF; }));
    }
}

TEST(SaveImage, LoadResetsProtocolState) {
    gba::GbaSave s;
    s.configure_flash(0x20000);
    FlashDriver d{s};
    d.bank(1);
    d.cmd(0x90);
    // By now the chip is in bank 1, in ID mode and one write into an unlock. The load has to clear
    // all three.
    s.flash_write(0x5555, 0xAA);
    std::vector<uint8_t> img(16, 0x42);
    ASSERT_TRUE(s.load_flash_bytes(img.data(), img.size()));
    EXPECT_EQ(s.flash_bank, 0);
    EXPECT_EQ(s.flash_state, 0);
    // Reading 0x42 proves more than the load: ID mode would answer 0xC2 here, and bank 1 would
    // answer 0xFF.
    EXPECT_EQ(s.flash_read(0), 0x42);

    gba::GbaSave e;
    e.configure_eeprom(512);
    EepromDriver de{e, 6};
    de.bits(0b11, 2);
    de.bits(0, 6);
    de.bits(0, 1);
    // Starts a second request while the answer to the first is still waiting, so both pieces of
    // state are nonzero before the load.
    de.bits(1, 1);
    ASSERT_TRUE(e.load_eeprom_bytes(img.data(), img.size()));
    EXPECT_EQ(e.read_pending, 0);
    EXPECT_EQ(e.eeprom_bit_count, 0u);
}

// ---- SAV0 -----------------------------------------------------------------------------------

std::vector<uint8_t> sav0(const gba::GbaSave& s) {
    SnapshotWriter w;
    s.serialize(w);
    return w.buf;
}

// Puts all three chips in one object and stops each protocol halfway, so that a state field lost
// in saving or restoring shows up.
gba::GbaSave busy_chip() {
    gba::GbaSave s;
    s.configure_eeprom(512);
    s.configure_flash(0x20000);
    s.configure_sram(0x8000);
    EepromDriver de{s, 6};
    de.write_block(2, 0x1122334455667788ull);
    de.bits(0b11, 2);
    de.bits(2, 6);
    de.bits(0, 1);
    // Two of the four leading zero bits are taken, which leaves read_bit_index at 2.
    s.eeprom_read_bit();
    s.eeprom_read_bit();
    s.eeprom_write_bit(1);  // half a request in the bit buffer
    FlashDriver df{s};
    df.bank(1);
    df.program(0x0042, 0x99);
    df.unlock();  // command state 2
    s.sram_write(5, 0x77);
    return s;
}

TEST(SaveSnapshot, RoundTrip) {
    const gba::GbaSave a = busy_chip();
    const auto payload = sav0(a);
    // 1+1+8+4+4+8192 + 4+1 + 1+4+4 + 1+8+4+1+1+1+1+1 + 4+0x20000 + 1+8 + 4+0x8000
    EXPECT_EQ(payload.size(), 8224u + 18 + 4 + 0x20000 + 9 + 4 + 0x8000);

    gba::GbaSave b;
    SnapshotReader r(payload);
    ASSERT_TRUE(b.deserialize(r));
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.at_end());
    EXPECT_EQ(sav0(b), payload);
    // The restored chip goes on where the saved one was.
    EXPECT_EQ(b.flash_state, 2);
    // One command write is enough because the saved state already holds both unlock writes.
    b.flash_write(0x5555, 0x90);
    EXPECT_EQ(b.flash_read(0), 0xC2);
    EXPECT_EQ(b.read_bit_index, 2u);
    // These are the remaining two of the four zero bits that come before the data.
    EXPECT_EQ(b.eeprom_read_bit(), 0);
    EXPECT_EQ(b.eeprom_read_bit(), 0);
}

TEST(SaveSnapshot, ShortPayloadKeepsLaterParts) {
    const gba::GbaSave a = busy_chip();
    const auto payload = sav0(a);
    const size_t after_eeprom = 8224;
    const size_t after_flash = after_eeprom + 18 + 4 + 0x20000;

    gba::GbaSave b;
    // Sizes differ from those in the payload, so a part wrongly overwritten would be noticed.
    b.configure_flash(0x10000);
    b.configure_sram(0x10000);
    // The payload ends exactly between two parts, which is accepted: parts that are absent keep
    // their present contents. A cut inside a part is refused, as the next test shows.
    SnapshotReader r(payload.data(), after_eeprom);
    ASSERT_TRUE(b.deserialize(r));
    EXPECT_EQ(b.eeprom_present, 1);
    EXPECT_EQ(b.eeprom_bytes(), a.eeprom_bytes());
    EXPECT_EQ(b.flash_size, 0x10000u);  // untouched
    EXPECT_EQ(b.sram_size, 0x10000u);

    gba::GbaSave c;
    c.configure_sram(0x10000);
    SnapshotReader r2(payload.data(), after_flash);
    ASSERT_TRUE(c.deserialize(r2));
    EXPECT_EQ(c.flash_bytes(), a.flash_bytes());
    EXPECT_EQ(c.sram_size, 0x10000u);
}

TEST(SaveSnapshot, RefusedPayloadsChangeNothing) {
    const auto good = sav0(busy_chip());
    // Numbers in the payload are stored lowest byte first, so v goes in the same way.
    auto put32 = [](std::vector<uint8_t>& p, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) p[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    auto put64 = [](std::vector<uint8_t>& p, size_t at, uint64_t v) {
        for (int i = 0; i < 8; ++i) p[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    // 8210 is 1+1+8+4+4+8192, where the bit count stands. After its four bytes comes one buffered
    // bit, then nine bytes of read state, then the flash part.
    const size_t bits_at = 8210, after_bits = bits_at + 4 + 1;
    const size_t flash_at = after_bits + 9;
    const size_t flash_block = flash_at + 18;
    const size_t sram_at = flash_block + 4 + 0x20000;
    // Each edit spoils one thing in a valid payload. Several sit just past a limit: read address
    // 512 on a 512-byte chip, bit index 68 when 0 to 67 exist, bank 2 of two banks. Others make
    // fields disagree, such as an SRAM size of 0x10000 over a 0x8000 block.
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> edit;
    } cases[] = {
        {"cut inside a field", [](auto& p) { p.resize(100); }},
        {"cut inside the flash block", [&](auto& p) { p.resize(flash_block + 50); }},
        {"cut inside the sram size", [&](auto& p) { p.resize(sram_at + 3); }},
        {"eeprom size 0", [&](auto& p) { put64(p, 2, 0); }},
        {"eeprom size 9000", [&](auto& p) { put64(p, 2, 9000); }},
        {"address width 8", [&](auto& p) { put32(p, 10, 8); }},
        {"read address outside", [&](auto& p) { put32(p, after_bits + 1, 512); }},
        {"bit index 68", [&](auto& p) { put32(p, after_bits + 5, 68); }},
        {"bit buffer count huge", [&](auto& p) { put32(p, bits_at, 0xFFFFFFF0u); }},
        {"flash size 96K", [&](auto& p) { put64(p, flash_at + 1, 0x18000); }},
        {"flash bank 2", [&](auto& p) { p[flash_at + 17] = 2; }},
        {"flash bank count 3", [&](auto& p) { put32(p, flash_at + 9, 3); }},
        {"flash block longer than left", [&](auto& p) { put32(p, flash_block, 0x7FFFFFFF); }},
        {"sram size differs", [&](auto& p) { put64(p, sram_at + 1, 0x10000); }},
    };
    for (const auto& c : cases) {
        auto p = good;
        c.edit(p);
        std::string why;
        EXPECT_FALSE(gba::GbaSave::check_payload(SnapshotReader(p), &why)) << c.name;
        EXPECT_FALSE(why.empty()) << c.name;

        gba::GbaSave target;
        // Holds a nonblank byte, so a load that applied some parts before failing would be caught
        // by the comparison with before.
        target.configure_sram(0x8000);
        target.sram_write(0, 0x33);
        const auto before = sav0(target);
        SnapshotReader r(p);
        EXPECT_FALSE(target.deserialize(r)) << c.name;
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_EQ(sav0(target), before) << c.name;
    }
    // The unedited payload passes, so the refusals above come from the edits.
    EXPECT_TRUE(gba::GbaSave::check_payload(SnapshotReader(good)));
}

TEST(SaveSnapshot, FreshObjectRoundTrips) {
    // No chip present: zero sizes and widths must not be refused.
    const gba::GbaSave a;
    const auto p = sav0(a);
    EXPECT_TRUE(gba::GbaSave::check_payload(SnapshotReader(p)));
    gba::GbaSave b;
    // b starts with SRAM so that the load has something to remove: a saved absent chip replaces a
    // present one, unlike a part that is missing from the payload.
    b.configure_sram(0x8000);
    SnapshotReader r(p);
    ASSERT_TRUE(b.deserialize(r));
    EXPECT_EQ(b.sram_present, 0);
    EXPECT_EQ(sav0(b), p);
}

}  // namespace
