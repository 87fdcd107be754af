// DMA: immediate, VBlank, HBlank and sound FIFO transfers through the console bus, address
// control, counts, interrupts and the cycle cost charged to the CPU.
#include <gtest/gtest.h>

#include <memory>

#include "gba/bus/bus.h"
#include "gba/dma/dma.h"

namespace {

using gba::GbaBus;

class DmaTest : public testing::Test {
protected:
    void SetUp() override {
        bus = std::make_unique<GbaBus>();
        bus->io.bus = bus.get();
        for (uint32_t i = 0; i < GbaBus::kEwramSize; i += 2) {
            bus->ewram[i] = static_cast<uint8_t>(i >> 1);
            bus->ewram[i + 1] = static_cast<uint8_t>(i >> 9);
        }
    }
    // Programs channel n's address and count registers with 32-bit and 16-bit writes.
    void program(int n, uint32_t sad, uint32_t dad, uint16_t count) {
        bus->write32(0x04000000 + gba::dma_sad_offset(n), sad);
        bus->write32(0x04000000 + gba::dma_dad_offset(n), dad);
        bus->write16(0x04000000 + gba::dma_cnt_l_offset(n), count);
    }
    void control(int n, uint16_t cnt_h) { bus->write16(0x04000000 + gba::dma_cnt_h_offset(n), cnt_h); }
    uint16_t cnt_h(int n) { return bus->read16(0x04000000 + gba::dma_cnt_h_offset(n)); }
    uint16_t ew16(uint32_t offset) { return static_cast<uint16_t>(bus->ewram[offset] | (bus->ewram[offset + 1] << 8)); }

    std::unique_ptr<GbaBus> bus;
};

TEST_F(DmaTest, ZeroCountMeansTheLargestTransfer) {
    program(3, 0x02000000, 0x06000000, 0);
    control(3, 0x8000);
    EXPECT_EQ(bus->io.dma.units[3], 0x10000u);
    EXPECT_EQ(bus->io.dma.runs[3], 1u);
    EXPECT_EQ(cnt_h(3), 0u);
    // 0x10000 halfwords fill VRAM's 96 KB and run on into the mirror of its last 32 KB.
    EXPECT_EQ(bus->read16(0x06017FFE), ew16(0x1FFFE));
    EXPECT_EQ(bus->read16(0x0600FFFE), ew16(0xFFFE));
    program(0, 0x02000000, 0x03000000, 0);
    control(0, 0x8000);
    EXPECT_EQ(bus->io.dma.units[0], 0x4000u);
    EXPECT_EQ(bus->read16(0x03007FFE), ew16(0x7FFE));
    EXPECT_EQ(cnt_h(0), 0u);
}

struct ControlCase {
    const char* name;
    uint16_t cnt_h;  // without the enable bit
    uint32_t sad, dad;
    uint16_t count;
    uint32_t check_dst;  // where the last unit lands
    uint32_t check_src;  // where it came from
};

TEST_F(DmaTest, ImmediateAddressControl) {
    const ControlCase cases[] = {
        {"inc/inc 16", 0x0000, 0x02000100, 0x03000000, 4, 0x03000006, 0x02000106},
        {"dec src", 0x0080, 0x02000100, 0x03000000, 4, 0x03000006, 0x020000FA},
        {"fixed src", 0x0100, 0x02000100, 0x03000000, 4, 0x03000006, 0x02000100},
        {"src control 3 increments", 0x0180, 0x02000100, 0x03000000, 4, 0x03000006, 0x02000106},
        {"dec dst", 0x0020, 0x02000100, 0x03000010, 4, 0x0300000A, 0x02000106},
        {"dst control 3 increments", 0x0060, 0x02000100, 0x03000000, 4, 0x03000006, 0x02000106},
        {"odd addresses align down", 0x0000, 0x02000101, 0x03000001, 1, 0x03000000, 0x02000100},
        {"32-bit", 0x0400, 0x02000102, 0x03000000, 2, 0x03000004, 0x02000104},
        {"high address bits are masked", 0x0000, 0xF2000100, 0x03000000, 1, 0x03000000, 0x02000100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::fill(std::begin(bus->iwram), std::end(bus->iwram), 0);
        program(1, c.sad, c.dad, c.count);
        control(1, static_cast<uint16_t>(0x8000 | c.cnt_h));
        const bool is32 = c.cnt_h & 0x0400;
        if (is32) EXPECT_EQ(bus->read32(c.check_dst), bus->read32(c.check_src));
        else EXPECT_EQ(bus->read16(c.check_dst), bus->read16(c.check_src));
        EXPECT_EQ(cnt_h(1), c.cnt_h);
    }
}

TEST_F(DmaTest, FixedDestinationKeepsTheLastUnit) {
    program(2, 0x02000000, 0x03000000, 8);
    control(2, 0x8040);
    EXPECT_EQ(bus->read16(0x03000000), ew16(14));
    EXPECT_EQ(bus->read16(0x03000002), 0u);
}

TEST_F(DmaTest, InterruptAndRepeatOfImmediateChannels) {
    program(2, 0x02000000, 0x03000000, 1);
    control(2, 0xC000);
    EXPECT_EQ(bus->io.if_reg(), 0x0400u);
    program(3, 0x02000000, 0x03000000, 1);
    control(3, 0x8200);  // repeat: stays enabled, never runs again by itself
    EXPECT_EQ(cnt_h(3), 0x8200u);
    control(3, 0x8200);  // rewriting while enabled starts nothing
    EXPECT_EQ(bus->io.dma.runs[3], 1u);
    control(3, 0x0200);
    control(3, 0x8200);
    EXPECT_EQ(bus->io.dma.runs[3], 2u);
}

TEST_F(DmaTest, ByteWritesDoNotStartChannels) {
    program(0, 0x02000000, 0x03000000, 1);
    bus->write8(0x040000BB, 0x80);
    EXPECT_EQ(bus->io.dma.runs[0], 0u);
    EXPECT_EQ(cnt_h(0), 0x8000u);
}

TEST_F(DmaTest, TransferCost) {
    struct Case {
        uint32_t src, dst;
        bool is32;
        uint32_t count, cycles;
    };
    const Case cases[] = {
        {0x02000000, 0x06000000, true, 100, 802},
        {0x08000000, 0x03000000, false, 1, 8},
        {0x02000000, 0x040000A0, true, 4, 30},
        {0x02000000, 0x03000000, true, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bus->io.dma_transfer_cost(c.src, c.dst, c.is32, c.count), c.cycles);
    }
    program(3, 0x02000000, 0x06000000, 100);
    control(3, 0x8400);
    EXPECT_EQ(bus->io.dma.stall_cycles, 802u);
    gba::GbaIo unlinked;
    EXPECT_EQ(unlinked.dma_transfer_cost(0x02000000, 0x06000000, true, 100), 0u);
}

TEST_F(DmaTest, NoLinkedBusDoesNothing) {
    bus->io.bus = nullptr;
    program(0, 0x02000000, 0x03000000, 4);
    control(0, 0x8000);
    bus->io.run_timed_dma(1);
    EXPECT_EQ(bus->io.dma.runs[0], 0u);
    EXPECT_EQ(bus->io.dma.stall_cycles, 0u);
    EXPECT_EQ(bus->iwram[0], 0);
}

TEST_F(DmaTest, VBlankChannelWaitsForItsTrigger) {
    program(0, 0x02000010, 0x03000000, 2);
    control(0, 0x9000 | 0x4000);
    EXPECT_EQ(bus->io.dma.runs[0], 0u);
    EXPECT_EQ(bus->io.dma.src[0], 0x02000010u);
    EXPECT_EQ(bus->io.dma.dst[0], 0x03000000u);
    bus->io.run_timed_dma(2);
    EXPECT_EQ(bus->io.dma.runs[0], 0u);
    bus->io.run_timed_dma(1);
    EXPECT_EQ(bus->io.dma.runs[0], 1u);
    EXPECT_EQ(bus->read16(0x03000002), ew16(0x12));
    EXPECT_EQ(cnt_h(0), 0x5000u);  // not repeating: disabled
    EXPECT_EQ(bus->io.if_reg(), 0x0100u);
    EXPECT_EQ(bus->io.dma.src[0], 0x02000014u);
    EXPECT_EQ(bus->io.dma.dst[0], 0x03000004u);
    EXPECT_EQ(bus->io.dma.stall_cycles, bus->io.dma_transfer_cost(0x02000010, 0x03000000, false, 2));
    bus->io.run_timed_dma(1);
    EXPECT_EQ(bus->io.dma.runs[0], 1u);
}

// Enabling a channel latches SAD with the address mask 0x0FFFFFFF and DAD with all 32 bits as
// written, the same on every channel; a later DAD write without a new enable changes nothing.
TEST_F(DmaTest, EnableLatchesAddressesWithTheChannelMasks) {
    struct Case {
        uint32_t sad, dad;
    } cases[] = {
        {0x02000010, 0x03000000},
        {0xF2000010, 0xF3000100},
        {0x0A0000FE, 0x8DFFFFFE},
        {0xFFFFFFFF, 0xFFFFFFFF},
    };
    for (int n = 0; n < 4; ++n) {
        for (const auto& c : cases) {
            control(n, 0);
            program(n, c.sad, c.dad, 1);
            control(n, 0x8000 | 0x2000);  // HBlank: latched, not run
            EXPECT_EQ(bus->io.dma.src[n], c.sad & 0x0FFFFFFFu) << "channel " << n;
            EXPECT_EQ(bus->io.dma.dst[n], c.dad) << "channel " << n;
            bus->write32(0x04000000 + gba::dma_dad_offset(n), 0x03000200);
            control(n, 0x8000 | 0x2000);  // still enabled: no new latch
            EXPECT_EQ(bus->io.dma.dst[n], c.dad) << "channel " << n;
        }
    }
}

TEST_F(DmaTest, RepeatingHBlankChannelDestinationReload) {
    // Destination control 3: every line starts again at DAD; control 0 continues.
    program(0, 0x02000000, 0x03000000, 2);
    control(0, 0x8000 | 0x2000 | 0x0200 | 0x0060);
    program(1, 0x02000000, 0x03000100, 2);
    control(1, 0x8000 | 0x2000 | 0x0200);
    for (int line = 0; line < 3; ++line) {
        bus->io.run_timed_dma(2);
        bus->io.advance_dma(1232);  // a scanline passes
    }
    EXPECT_EQ(bus->io.dma.runs[0], 3u);
    EXPECT_EQ(bus->io.dma.dst[0], 0x03000000u);
    EXPECT_EQ(bus->io.dma.src[0], 0x0200000Cu);
    EXPECT_EQ(bus->read16(0x03000000), ew16(8));  // the third line overwrote the first slot
    EXPECT_EQ(bus->io.dma.dst[1], 0x0300010Cu);
    EXPECT_EQ(bus->read16(0x0300010A), ew16(10));
    EXPECT_EQ(cnt_h(0) & 0x8000, 0x8000);
    EXPECT_EQ(cnt_h(1) & 0x8000, 0x8000);
}

// A timed transfer that fires while its previous one still runs is not started again; once the
// previous one's cost has passed, it is.
TEST_F(DmaTest, TimedChannelStillRunningIsNotStartedAgain) {
    program(3, 0x08000000, 0x02000000, 0);  // 0x10000 halfwords: far longer than a scanline
    control(3, 0x8000 | 0x2000 | 0x0200 | 0x0060);
    bus->io.run_timed_dma(2);
    const uint32_t cost = bus->io.dma.stall_cycles;
    ASSERT_GT(cost, 1232u);
    EXPECT_EQ(bus->io.dma.busy_cycles[3], cost);
    for (int line = 0; line < 3; ++line) {
        bus->io.advance_dma(1232);
        bus->io.run_timed_dma(2);
    }
    EXPECT_EQ(bus->io.dma.runs[3], 1u);
    EXPECT_EQ(bus->io.dma.stall_cycles, cost);
    bus->io.advance_dma(cost);
    bus->io.run_timed_dma(2);
    EXPECT_EQ(bus->io.dma.runs[3], 2u);
}

TEST_F(DmaTest, SourceControl3HoldsTheSourceInTimedTransfers) {
    program(0, 0x02000020, 0x03000000, 3);
    control(0, 0x8000 | 0x1000 | 0x0180);
    bus->io.run_timed_dma(1);
    EXPECT_EQ(bus->read16(0x03000004), ew16(0x20));
    EXPECT_EQ(bus->io.dma.src[0], 0x02000020u);
}

TEST_F(DmaTest, TimedChannelsRunInChannelOrder) {
    // Both channels write the same word; channel 3 runs last and wins.
    program(3, 0x02000040, 0x03000000, 1);
    control(3, 0x9000);
    program(0, 0x02000020, 0x03000000, 1);
    control(0, 0x9000);
    bus->io.run_timed_dma(1);
    EXPECT_EQ(bus->read16(0x03000000), ew16(0x40));
}

// Special timing on channel 3 is the video capture: one transfer at the HBlank start of each of
// lines 2-161, then the channel is switched off. On channel 0 it never starts, and neither the
// HBlank nor the VBlank trigger starts a capture channel.
TEST_F(DmaTest, VideoCaptureRunsOnLines2To161) {
    struct Case {
        const char* name;
        int channel;
        uint16_t cnt_h;
        uint32_t armed_on;  // the first line whose HBlank it sees
        uint64_t runs;
        uint32_t last_dst;  // dma.dst after the frame
        bool on_after;
    };
    const Case cases[] = {
        {"repeat, destination increments", 3, 0xB200, 0, 160, 0x03000000 + 2 * 160, false},
        {"repeat, armed on line 100", 3, 0xB200, 100, 62, 0x03000000 + 2 * 62, false},
        {"repeat, destination reloads", 3, 0xB260, 0, 160, 0x03000000, false},
        {"32-bit units", 3, 0xB600, 0, 160, 0x03000000 + 4 * 160, false},
        {"armed after line 161 waits for the next frame", 3, 0xB200, 162, 0, 0x03000000, true},
        {"no repeat: once, on line 2", 3, 0xB000, 0, 1, 0x03000002, false},
        {"channel 0 never starts", 0, 0xB200, 0, 0, 0x03000000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        program(c.channel, 0x02000000, 0x03000000, 1);
        control(c.channel, c.cnt_h);
        for (uint32_t line = c.armed_on; line < 228; ++line) {
            bus->io.run_timed_dma(2);
            bus->io.run_video_capture_dma(line);
            if (line == 160) bus->io.run_timed_dma(1);
            bus->io.advance_dma(1232);
        }
        EXPECT_EQ(bus->io.dma.runs[c.channel], c.runs);
        EXPECT_EQ(bus->io.dma.dst[c.channel], c.last_dst);
        EXPECT_EQ((cnt_h(c.channel) & 0x8000) != 0, c.on_after);
    }
}

TEST_F(DmaTest, SoundFifoTransfer) {
    // Sound master on, FIFO A on timer 0.
    bus->write16(0x04000084, 0x0080);
    bus->write16(0x04000082, 0x0B0C);
    program(1, 0x02000100, 0x040000A0, 0);
    control(1, 0x8000 | 0x3000 | 0x0400 | 0x0200 | 0x4000);
    bus->io.dma.src[1] = 0;  // a channel whose latch is empty starts at SAD
    bus->io.dma.dst[1] = 0;
    bus->io.run_sound_fifo_dma(1);
    EXPECT_EQ(bus->io.dma.src[1], 0x02000110u);
    EXPECT_EQ(bus->io.dma.dst[1], 0x040000A0u);
    EXPECT_EQ(bus->io.dma.units[1], 4u);
    EXPECT_EQ(bus->audio.fifo_a.count, 4);
    EXPECT_EQ(bus->audio.fifo_a.words[0], bus->read32(0x02000100));
    EXPECT_EQ(cnt_h(1), 0x8000 | 0x3000 | 0x0400 | 0x0200 | 0x4000);
    EXPECT_EQ(bus->io.if_reg(), 0x0200u);
    EXPECT_EQ(bus->io.dma.stall_cycles, 30u);
    bus->io.run_sound_fifo_dma(1);
    EXPECT_EQ(bus->io.dma.src[1], 0x02000120u);
    EXPECT_EQ(bus->audio.fifo_a.count, 8);
}

TEST_F(DmaTest, SoundFifoTransferNeedsItsControlBits) {
    program(2, 0x02000100, 0x040000A4, 0);
    const uint16_t refused[] = {0x3400, 0x8000 | 0x3000, 0x8000 | 0x2000 | 0x0400, 0x8000 | 0x1000 | 0x0400};
    for (uint16_t v : refused) {
        bus->io.set_reg16(gba::dma_cnt_h_offset(2), v);
        bus->io.run_sound_fifo_dma(2);
    }
    bus->io.set_reg16(gba::dma_cnt_h_offset(0), 0xB400);
    bus->io.run_sound_fifo_dma(0);
    bus->io.run_sound_fifo_dma(3);
    EXPECT_EQ(bus->io.dma.runs[0] + bus->io.dma.runs[2] + bus->io.dma.runs[3], 0u);
    // Source control: fixed holds, decrement steps down; the destination never moves.
    bus->io.set_reg16(gba::dma_cnt_h_offset(2), 0xB400 | 0x0100);
    bus->io.dma.src[2] = 0x02000100;
    bus->io.dma.dst[2] = 0x040000A4;
    bus->io.run_sound_fifo_dma(2);
    EXPECT_EQ(bus->io.dma.src[2], 0x02000100u);
    bus->io.set_reg16(gba::dma_cnt_h_offset(2), 0xB400 | 0x0080 | 0x0040);
    bus->io.run_sound_fifo_dma(2);
    EXPECT_EQ(bus->io.dma.src[2], 0x020000F0u);
    EXPECT_EQ(bus->io.dma.dst[2], 0x040000A4u);
}

// Transfers with addresses anywhere in the map stay inside the bus's stores.
TEST_F(DmaTest, HostileAddressesAndCounts) {
    const uint32_t addrs[] = {0x0203FFFE, 0x03007FFE, 0x060177FE, 0x040003FE, 0x0FFFFFFE, 0xFFFFFFFE, 0x00003FFE};
    for (uint32_t s : addrs) {
        for (uint32_t d : addrs) {
            program(3, s, d, 0x20);
            control(3, 0x8000 | 0x0400 | 0x0020);  // 32-bit, decrementing destination
            control(3, 0);
        }
    }
    SUCCEED();
}

}  // namespace
