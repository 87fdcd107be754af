// Timers: prescalers, reload, cascades, interrupts, the next-event horizon and the sound FIFO
// feed of timers 0 and 1.
#include <gtest/gtest.h>

#include <memory>

#include "gba/bus/bus.h"
#include "gba/bus/io.h"
#include "gba/timers/timers.h"

namespace {

using gba::GbaIo;

void start_timer(GbaIo& io, int n, uint16_t reload, uint16_t control) {
    io.write16(gba::timer_cnt_l_offset(n), reload);
    io.write16(gba::timer_cnt_h_offset(n), control);
}

// A console bus with sound on, SOUNDCNT_H as given, and DMA channels 1 and 2 armed to refill
// FIFO A from 0x02000000 and FIFO B from 0x02000020 (EWRAM bytes 0-63 hold 1..64).
std::unique_ptr<gba::GbaBus> sound_bus_with_fifo_channels(uint16_t soundcnt_h) {
    auto bus = std::make_unique<gba::GbaBus>();
    bus->io.bus = bus.get();
    for (uint32_t i = 0; i < 64; ++i) bus->ewram[i] = static_cast<uint8_t>(i + 1);
    bus->write16(0x04000084, 0x0080);  // sound on
    bus->write16(0x04000082, soundcnt_h);
    bus->write32(0x040000BC, 0x02000000);  // channel 1 -> FIFO A
    bus->write32(0x040000C0, 0x040000A0);
    bus->write16(0x040000C6, 0xB600);
    bus->write32(0x040000C8, 0x02000020);  // channel 2 -> FIFO B
    bus->write32(0x040000CC, 0x040000A4);
    bus->write16(0x040000D2, 0xB600);
    return bus;
}

TEST(Timers, EnableLoadsTheReloadValue) {
    GbaIo io;
    start_timer(io, 0, 0x1234, 0x0080);
    EXPECT_EQ(io.timers.cnt[0], 0x1234u);
    EXPECT_EQ(io.read16(0x100), 0x1234u);
    EXPECT_EQ(io.read8(0x100), 0x34u);
    io.write16(0x100, 0x5555);  // a new reload leaves the running counter alone
    EXPECT_EQ(io.read16(0x100), 0x1234u);
    io.tick_timers(3);
    EXPECT_EQ(io.read16(0x100), 0x1237u);
    EXPECT_EQ(io.read8(0x101), 0x12u);
}

struct PrescaleCase {
    uint16_t control;
    uint32_t cycles;
    uint16_t counter;
    uint32_t acc;
};

TEST(Timers, Prescalers) {
    const PrescaleCase cases[] = {
        {0x80, 100, 100, 0},
        {0x81, 100, 1, 36},
        {0x82, 1000, 3, 232},
        {0x83, 5000, 4, 904},
    };
    for (const auto& c : cases) {
        GbaIo io;
        start_timer(io, 2, 0, c.control);
        io.tick_timers(c.cycles);
        EXPECT_EQ(io.timers.cnt[2], c.counter) << c.control;
        EXPECT_EQ(io.timers.acc[2], c.acc) << c.control;
    }
    // The accumulator carries between steps.
    GbaIo io;
    start_timer(io, 0, 0, 0x81);
    for (int i = 0; i < 64; ++i) io.tick_timers(1);
    EXPECT_EQ(io.timers.cnt[0], 1u);
    EXPECT_EQ(io.timers.acc[0], 0u);
}

TEST(Timers, OverflowsReloadAndCascade) {
    GbaIo io;
    start_timer(io, 0, 0xFFFF, 0x00C0);
    start_timer(io, 1, 0x0000, 0x0084);  // count-up
    io.tick_timers(10);
    EXPECT_EQ(io.timers.cnt[0], 0xFFFFu);
    EXPECT_EQ(io.timers.cnt[1], 10u);
    EXPECT_EQ(io.if_reg(), 0x0008u);
    // Timer 1 overflows into a count-up timer 2 with its interrupt.
    start_timer(io, 2, 0xFFFE, 0x00C4);
    io.write16(0x104, 0xFFFF);
    io.timers.cnt[1] = 0xFFFE;
    io.write16(0x202, 0xFFFF);
    io.tick_timers(3);  // three overflows of timer 0 -> two of timer 1 -> one of timer 2
    EXPECT_EQ(io.timers.cnt[1], 0xFFFFu);
    EXPECT_EQ(io.timers.cnt[2], 0xFFFEu);
    EXPECT_EQ(io.if_reg(), 0x0008u | 0x0020u);
    // Timer 0 never counts up, even with the bit set.
    GbaIo io0;
    start_timer(io0, 0, 0, 0x0084);
    io0.tick_timers(5);
    EXPECT_EQ(io0.timers.cnt[0], 5u);
}

TEST(Timers, ReloadsWithinOneLongStep) {
    GbaIo io;
    start_timer(io, 3, 0xFF00, 0x0080);
    io.tick_timers(0x100 * 5 + 7);
    EXPECT_EQ(io.timers.cnt[3], 0xFF07u);
    EXPECT_EQ(io.read16(0x10C), 0xFF07u);
}

TEST(Timers, ControlChangesKeepCounterAndDisableKeepsIt) {
    GbaIo io;
    start_timer(io, 0, 0x100, 0x0081);
    io.tick_timers(64 * 3 + 5);
    io.write16(0x102, 0x0080);  // prescaler change while running
    EXPECT_EQ(io.timers.cnt[0], 0x103u);
    EXPECT_EQ(io.timers.acc[0], 5u);
    io.write16(0x102, 0x0000);  // disable
    io.tick_timers(100);
    EXPECT_EQ(io.timers.cnt[0], 0x103u);
    EXPECT_EQ(io.read16(0x100), 0x103u);
    io.write16(0x102, 0x0080);  // enable again: reload
    EXPECT_EQ(io.timers.cnt[0], 0x100u);
    EXPECT_EQ(io.timers.acc[0], 0u);
}

TEST(Timers, ByteAndOddWritesOnlyStore) {
    GbaIo io;
    io.write8(0x100, 0x34);
    io.write8(0x103, 0x00);
    io.write8(0x102, 0x80);
    EXPECT_EQ(io.timers.ctl[0], 0u);
    EXPECT_EQ(io.timers.rld[0], 0u);
    io.write16(0x101, 0x8080);
    EXPECT_EQ(io.timers.ctl[0], 0u);
    io.tick_timers(10);
    EXPECT_EQ(io.timers.cnt[0], 0u);
}

TEST(Timers, WordWriteSetsReloadThenControl) {
    GbaIo io;
    io.write32(0x104, 0x00C0'ABCD);
    EXPECT_EQ(io.timers.rld[1], 0xABCDu);
    EXPECT_EQ(io.timers.ctl[1], 0x00C0u);
    EXPECT_EQ(io.timers.cnt[1], 0xABCDu);
    EXPECT_EQ(io.read32(0x104), 0x00C0'ABCDu);
}

TEST(Timers, NextEvent) {
    GbaIo io;
    EXPECT_EQ(io.cycles_until_next_timer_event(), 0xFFFFFFFFu);
    start_timer(io, 0, 0xFFF0, 0x0081);
    io.timers.acc[0] = 10;
    EXPECT_EQ(io.cycles_until_next_timer_event(), 1014u);
    start_timer(io, 1, 0, 0x0084);  // count-up: left out
    EXPECT_EQ(io.cycles_until_next_timer_event(), 1014u);
    start_timer(io, 2, 0xFFFF, 0x0080);
    EXPECT_EQ(io.cycles_until_next_timer_event(), 1u);
    io.timers.acc[2] = 5;  // already past: at least 1
    EXPECT_EQ(io.cycles_until_next_timer_event(), 1u);
    GbaIo slow;
    start_timer(slow, 3, 0, 0x0083);
    EXPECT_EQ(slow.cycles_until_next_timer_event(), 0x10000u * 1024u);
}

// Overflows of timers 2 and 3 neither step the direct-sound FIFOs nor start their refills, even
// with both FIFOs running low and their channels armed.
TEST(Timers, OverflowsOfTimers2And3NeverReachTheSoundFifos) {
    struct Case {
        const char* what;
        uint16_t ctl2, ctl3;
    } cases[] = {
        {"timer 2", 0x00C0, 0},
        {"timer 3", 0, 0x00C0},
        {"timer 3 counting timer 2", 0x00C0, 0x00C4},
    };
    for (const auto& c : cases) {
        auto bus = sound_bus_with_fifo_channels(0x4000 | 0x3300 | 0x0C);  // FIFO A on timer 0, B on timer 1
        bus->write32(0x040000A0, 0x11223344);                             // one word each: both ask for a refill
        bus->write32(0x040000A4, 0x55667788);
        const gba::GbaAudio::DirectFifo a = bus->audio.fifo_a, b = bus->audio.fifo_b;
        if (c.ctl2) start_timer(bus->io, 2, 0xFFFF, c.ctl2);
        if (c.ctl3) start_timer(bus->io, 3, 0xFFFF, c.ctl3);
        bus->io.tick_timers(64);
        const uint16_t overflowed = (c.ctl2 ? gba::kIrqTimer0 << 2 : 0) | (c.ctl3 ? gba::kIrqTimer0 << 3 : 0);
        EXPECT_EQ(bus->io.if_reg(), overflowed) << c.what;
        EXPECT_EQ(bus->io.dma.runs[1] + bus->io.dma.runs[2], 0u) << c.what;
        EXPECT_EQ(bus->audio.fifo_a.count, a.count) << c.what;
        EXPECT_EQ(bus->audio.fifo_a.bytes_remaining, a.bytes_remaining) << c.what;
        EXPECT_EQ(bus->audio.fifo_b.count, b.count) << c.what;
        EXPECT_EQ(bus->audio.fifo_b.bytes_remaining, b.bytes_remaining) << c.what;
    }
}

TEST(Timers, SoundFeedRefillsBothFifosInChannelOrder) {
    auto bus = sound_bus_with_fifo_channels(0x4400 | 0x3300 | 0x0C);  // FIFO A and B on timer 1
    start_timer(bus->io, 0, 0xFFFF, 0x0080);                          // overflows of timer 0 feed nothing here
    bus->io.tick_timers(1);
    EXPECT_EQ(bus->io.dma.runs[1] + bus->io.dma.runs[2], 0u);
    start_timer(bus->io, 1, 0xFFFF, 0x0080);
    bus->io.tick_timers(1);
    EXPECT_EQ(bus->io.dma.runs[1], 1u);
    EXPECT_EQ(bus->io.dma.runs[2], 1u);
    EXPECT_EQ(bus->audio.fifo_a.count, 4);
    EXPECT_EQ(bus->audio.fifo_b.count, 4);
    EXPECT_EQ(bus->audio.fifo_a.words[0], 0x04030201u);
    EXPECT_EQ(bus->audio.fifo_b.words[0], 0x24232221u);
    // With four words queued neither FIFO asks again; the overflow still steps them.
    bus->io.tick_timers(1);
    EXPECT_EQ(bus->io.dma.runs[1], 1u);
    EXPECT_EQ(bus->io.dma.runs[2], 1u);
}

}  // namespace

// A read answered from the clock (the timers owe `lead` cycles) must give what the same read
// gives once the timers have been ticked by those cycles, for every prescaler and for a cascade,
// at every width and byte of the counter; and the distance to the counter's next change must be
// where the ticked counter first moves.
struct AheadCase {
    uint16_t control0, control1;  // timer 0, and timer 1 (0x84: counting timer 0's overflows)
    uint32_t settled;             // cycles ticked before the read
    uint32_t lead;                // cycles owed at the read (no overflow falls in them)
};

struct TimerStateCopy {
    uint16_t cnt0, cnt1;
    uint32_t acc0, acc1;
    bool operator==(const TimerStateCopy&) const = default;
};

TEST(Timers, ReadsAheadOfTheClockMatchTicking) {
    const AheadCase cases[] = {
        {0x80, 0x00, 7, 300},     {0x81, 0x00, 100, 500}, {0x82, 0x00, 1000, 3000},
        {0x83, 0x00, 5000, 9000}, {0x81, 0x84, 63, 64},   {0x00, 0x81, 0, 1000},
    };
    for (const AheadCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "control " << c.control0 << "/" << c.control1 << " lead " << c.lead);
        GbaIo ahead, ticked;
        for (GbaIo* io : {&ahead, &ticked}) {
            start_timer(*io, 0, 0x1000, c.control0);
            start_timer(*io, 1, 0xFF00, c.control1);
            io->tick_timers(c.settled);
        }
        const TimerStateCopy before{ahead.timers.cnt[0], ahead.timers.cnt[1], ahead.timers.acc[0], ahead.timers.acc[1]};
        ticked.tick_timers(c.lead);
        ahead.timer_read_lead = c.lead;
        for (uint32_t offset : {0x100u, 0x104u}) {
            EXPECT_EQ(ahead.read16(offset), ticked.read16(offset)) << offset;
            EXPECT_EQ(ahead.read32(offset), ticked.read32(offset)) << offset;
            EXPECT_EQ(ahead.read8(offset), ticked.read8(offset)) << offset;
            EXPECT_EQ(ahead.read8(offset + 1), ticked.read8(offset + 1)) << offset;
        }
        ahead.timer_read_lead = 0;
        // The reads moved nothing: the timers still owe the cycles.
        EXPECT_TRUE((before == TimerStateCopy{ahead.timers.cnt[0], ahead.timers.cnt[1], ahead.timers.acc[0],
                                              ahead.timers.acc[1]}));
        for (int n = 0; n < 2; ++n) {
            const uint32_t to_next = ahead.timer_cycles_to_next_count(n, c.lead);
            if (to_next == 0xFFFFFFFFu) {
                ticked.tick_timers(5000);
                EXPECT_EQ(ticked.timers.cnt[n], ahead.timer_count_after(n, c.lead)) << "timer " << n;
                continue;
            }
            GbaIo probe;
            start_timer(probe, 0, 0x1000, c.control0);
            start_timer(probe, 1, 0xFF00, c.control1);
            probe.tick_timers(c.settled + c.lead + to_next - 1);
            EXPECT_EQ(probe.timers.cnt[n], ahead.timer_count_after(n, c.lead)) << "timer " << n;
            probe.tick_timers(1);
            EXPECT_NE(probe.timers.cnt[n], ahead.timer_count_after(n, c.lead)) << "timer " << n;
        }
    }
}
