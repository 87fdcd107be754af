// The save chips reached the way a game reaches them: EEPROM requests and answers as 16-bit DMA
// bit streams through the console bus, SRAM and Flash through the save window.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "gba/bus/bus.h"
#include "gba/dma/dma.h"

namespace {

// Every test gets a fresh bus, and each access goes through its address map, so decoding, mirrors
// and DMA are tested together with the chip.
class SaveBusTest : public testing::Test {
protected:
    void SetUp() override {
        bus = std::make_unique<gba::GbaBus>();
        // DMA moves data through this back link; without it, enabling a channel transfers nothing.
        bus->io.bus = bus.get();
    }
    void dma3(uint32_t src, uint32_t dst, uint16_t count) {
        bus->write32(0x04000000 + gba::dma_sad_offset(3), src);
        bus->write32(0x04000000 + gba::dma_dad_offset(3), dst);
        bus->write16(0x04000000 + gba::dma_cnt_l_offset(3), count);
        // Written last, because setting bit 15 starts the transfer with the addresses and count
        // already in place. The channel clears the bit when done, so the next call starts a new
        // transfer.
        bus->write16(0x04000000 + gba::dma_cnt_h_offset(3), 0x8000);  // immediate, 16-bit
    }
    // Lays the bits out as halfwords at 0x02000000 and sends them with one DMA.
    void send(const std::vector<int>& bits) {
        for (size_t i = 0; i < bits.size(); ++i) {
            bus->ewram[2 * i] = static_cast<uint8_t>(bits[i] ? 0x01 : 0xFE);  // only bit 0 counts
            bus->ewram[2 * i + 1] = 0xAA;
        }
        dma3(0x02000000, 0x0D000000, static_cast<uint16_t>(bits.size()));
    }
    static void push(std::vector<int>& bits, uint64_t v, unsigned n) {
        // Most significant bit first: v = 7 with n = 6 appends 0, 0, 0, 1, 1, 1.
        for (unsigned i = n; i-- > 0;) bits.push_back(static_cast<int>((v >> i) & 1));
    }
    // A write request is 1, 0, the block number, 64 data bits and a closing 0: 73 halfwords with a
    // 6-bit number, 81 with a 14-bit one.
    void write_block(unsigned width, uint32_t block, uint64_t data) {
        std::vector<int> bits{1, 0};
        push(bits, block, width);
        push(bits, data, 64);
        bits.push_back(0);
        send(bits);
    }
    uint64_t read_block(unsigned width, uint32_t block) {
        std::vector<int> bits{1, 1};
        push(bits, block, width);
        bits.push_back(0);
        send(bits);
        // The answer lands 64 KB into EWRAM, clear of the request bits at its start. It is 4 zero
        // bits, then 64 data bits, most significant first.
        dma3(0x0DFFFF00, 0x02010000, 68);  // anywhere in the EEPROM window
        uint64_t v = 0;
        for (int i = 0; i < 68; ++i) {
            const uint16_t h = static_cast<uint16_t>(bus->ewram[0x10000 + 2 * i] | (bus->ewram[0x10001 + 2 * i] << 8));
            EXPECT_LE(h, 1u);
            if (i < 4) EXPECT_EQ(h, 0u);
            else v = (v << 1) | h;
        }
        return v;
    }

    std::unique_ptr<gba::GbaBus> bus;
};

TEST_F(SaveBusTest, EepromByDmaBothSizes) {
    for (unsigned size : {512u, 8192u}) {
        SCOPED_TRACE(size);
        bus->save = gba::GbaSave();
        bus->save.configure_eeprom(size);
        // 512 bytes are 64 blocks of 8, which need 6 bits; the 8 KB chip takes 14.
        const unsigned width = size == 512 ? 6 : 14;
        write_block(width, 7, 0xC0FFEE0012345678ull);
        EXPECT_EQ(bus->read16(0x0D000000), 1);  // ready at once
        EXPECT_EQ(bus->save.dirty, 1);
        EXPECT_EQ(read_block(width, 7), 0xC0FFEE0012345678ull);
        // The neighbouring block was never written and must still read as blank, all ones.
        EXPECT_EQ(read_block(width, 6), ~0ull);
        const auto img = bus->save.eeprom_bytes();
        // Block 7 starts at byte 7 * 8 = 56, and the first bits sent fill the first byte.
        EXPECT_EQ(img[56], 0xC0);
        EXPECT_EQ(img[63], 0x78);
    }
}

TEST_F(SaveBusTest, SramThroughTheSaveWindow) {
    bus->save.configure_sram(0x8000);
    bus->write8(0x0E000010, 0x5A);
    // Offset 0x8011 wraps at 32 KB to 0x11, and the odd address picks the high byte, 0x34.
    bus->write16(0x0E008011, 0x3412);  // a mirror; the byte the odd address selects reaches the chip
    EXPECT_EQ(bus->read8(0x0E000010), 0x5A);
    EXPECT_EQ(bus->read8(0x0FFF8011), 0x34);
    // The chip is 8 bits wide, so wider reads repeat its one byte in every lane.
    EXPECT_EQ(bus->read16(0x0E000010), 0x5A5A);
    EXPECT_EQ(bus->read32(0x0E000010), 0x5A5A5A5Au);
    EXPECT_EQ(bus->save.sram_bytes()[0x11], 0x34);
}

TEST_F(SaveBusTest, FlashThroughTheSaveWindow) {
    bus->save.configure_flash(0x20000);
    // Each command needs both unlock writes again before its own byte.
    auto cmd = [&](uint8_t c) {
        bus->write8(0x0E005555, 0xAA);
        bus->write8(0x0E002AAA, 0x55);
        bus->write8(0x0E005555, c);
    };
    cmd(0x90);
    EXPECT_EQ(bus->read8(0x0E000000), 0xC2);
    EXPECT_EQ(bus->read8(0x0E000001), 0x09);
    bus->write8(0x0E000000, 0xF0);
    cmd(0xB0);
    // After 0xB0 this write selects bank 1, so the byte programmed at 0x1234 lands at 0x10000 +
    // 0x1234 = 0x11234 in the image.
    bus->write8(0x0E000000, 1);
    cmd(0xA0);
    bus->write8(0x0E001234, 0x77);
    EXPECT_EQ(bus->read8(0x0E001234), 0x77);
    EXPECT_EQ(bus->save.flash_bytes()[0x11234], 0x77);
}

}  // namespace
