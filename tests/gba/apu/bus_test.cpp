// The sound unit behind the bus: register writes through the I/O area, a timer draining FIFO A
// and the sound DMA refilling it from work RAM, stepped the way the runtime's device ticker does.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "gba/bus/bus.h"

namespace {

TEST(AudioOnTheBus, TimerAndDmaStreamSamplesIntoTheOutputRing) {
    auto bus = std::make_unique<gba::GbaBus>();
    bus->io.bus = bus.get();  // the session links the I/O register file to the bus
    for (int i = 0; i < 4096; ++i) bus->ewram[i] = static_cast<uint8_t>(i % 100);

    bus->write16(0x04000084, 0x0080);  // master enable
    bus->write16(0x04000088, 0x4200);  // 65,536 Hz: 256 cycles per sample
    bus->write16(0x04000082, 0x0B04);  // FIFO A full volume, both sides, timer 0, queue cleared
    bus->write32(0x040000BC, 0x02000000);
    bus->write32(0x040000C0, 0x040000A0);
    bus->write16(0x040000C6, 0xB640);  // enabled, sound FIFO timing, 32-bit, repeat, fixed dest
    bus->write16(0x04000100, 0xFF00);  // timer 0 overflows every 256 cycles
    bus->write16(0x04000102, 0x0080);
    EXPECT_EQ(bus->audio.master_enable, 1);
    EXPECT_EQ(bus->audio.sample_period, 256u);

    std::vector<int16_t> out;
    int16_t buf[512];
    for (int step = 0; step < 4000; ++step) {
        uint32_t c = std::min(bus->audio.cycles_until_next_sample(), bus->io.cycles_until_next_timer_event());
        if (c == 0 || c == 0xFFFFFFFFu) c = 1;
        bus->audio.tick(c);
        bus->io.tick_timers(c);
        uint64_t n = bus->audio.drain_samples(buf, 512);
        out.insert(out.end(), buf, buf + n);
    }
    ASSERT_GT(out.size(), 400u);
    // Every byte of the source plays for one sample, in order: find 300 of them in a row.
    auto start = std::find(out.begin() + 10, out.end(), static_cast<int16_t>(1 * 192));
    ASSERT_NE(start, out.end());
    const size_t at = static_cast<size_t>(start - out.begin());
    ASSERT_GT(out.size(), at + 300);
    for (size_t k = 0; k < 300; ++k) ASSERT_EQ(out[at + k], static_cast<int16_t>(((k + 1) % 100) * 192)) << k;
    EXPECT_LE(bus->audio.fifo_a.count, 8);
}

}  // namespace
