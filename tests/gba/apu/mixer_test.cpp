// Sound unit clock, direct-sound FIFOs, mixing, output and capture rings.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "gba/apu/apu.h"

namespace {

using gba::GbaAudio;

std::unique_ptr<GbaAudio> make_unit(uint16_t bias = 0x4200) {
    auto a = std::make_unique<GbaAudio>();
    a->write_io16(0x088, bias);
    a->write_io8(0x084, 0x80);
    return a;
}

// Runs the event that reset left pending and empties the ring, so that the next event starts at
// cycle 0 with nothing mixed.
void settle(GbaAudio& a) {
    a.tick(1);
    a.cycle_accumulator = 0;
    int16_t sink[64];
    while (a.drain_samples(sink, 64) != 0) {
    }
}

TEST(AudioClock, EventTiming) {
    GbaAudio a;
    EXPECT_EQ(a.cycles_until_next_sample(), 1u);
    a.tick(1);
    EXPECT_EQ(a.samples_generated, 2u);  // period 512: two slots per event
    EXPECT_EQ(a.cycle_accumulator, 1u);
    EXPECT_EQ(a.cycles_until_next_sample(), 1023u);

    a.cycle_accumulator = 0;
    a.tick(3000);
    EXPECT_EQ(a.samples_generated, 6u);
    EXPECT_EQ(a.cycle_accumulator, 952u);
    EXPECT_EQ(a.cycles_until_next_sample_event(), 72u);
}

// A channel held at +15: tone channel 2 at volume 15 on a high duty step that will not move.
void hold_ch2_high(GbaAudio& a) {
    a.ch2.active = 1;
    a.ch2.current_volume = 15;
    a.ch2.duty = 3;
    a.ch2.duty_step = 1;
    a.ch2.frequency = 0;
}

TEST(AudioMixer, PsgAndDirectSoundLevels) {
    struct Case {
        const char* name;
        uint8_t ratio;
        bool all_channels;
        int8_t fifo_a, fifo_b;
        uint8_t cnt_h_low, cnt_h_high;
        int expect;
    };
    const Case cases[] = {
        {"one channel ratio 2", 2, false, 0, 0, 0x02, 0x00, 9000},
        {"one channel ratio 1", 1, false, 0, 0, 0x01, 0x00, 4200},
        {"one channel ratio 0", 0, false, 0, 0, 0x00, 0x00, 1800},
        {"ratio 3 silences the channels", 3, false, 0, 0, 0x03, 0x00, 0},
        {"four channels clamp", 2, true, 0, 0, 0x02, 0x00, 32767},
        {"FIFO A full volume both sides", 3, false, 127, 0, 0x07, 0x03, 24384},
        {"FIFO A half volume right only", 3, false, 127, 0, 0x03, 0x01, 6096},
        {"FIFO B half volume left only", 3, false, 0, -100, 0x03, 0x20, -4800},
        {"both FIFOs clamp at -32767", 3, false, -128, -128, 0x0F, 0x33, -32767},
    };
    for (const Case& c : cases) {
        auto a = make_unit();
        a->write_io8(0x080, 0x77);
        a->write_io8(0x081, c.all_channels ? 0xF0 : 0x20);  // left enables
        a->write_io8(0x082, c.cnt_h_low);
        a->write_io8(0x083, c.cnt_h_high);
        ASSERT_EQ(a->psg_ratio, c.ratio) << c.name;
        hold_ch2_high(*a);
        if (c.all_channels) {
            a->ch1.tone = a->ch2;
            a->ch3.active = a->ch3.playback_enable = 1;
            a->ch3.volume_code = 1;
            a->ch3.wave_ram[0] = 0xFF;
            a->ch4.active = 1;
            a->ch4.current_volume = 15;
            a->ch4.lfsr = 0x7FFE;
            a->ch4.dividing_ratio = 7;
            a->ch4.shift_clock = 15;
        }
        for (int8_t& s : a->fifo_a.slot_samples) s = c.fifo_a;
        for (int8_t& s : a->fifo_b.slot_samples) s = c.fifo_b;
        GbaAudio::ChannelTap tap;
        EXPECT_EQ(a->mix_one_sample(0, true, &tap), c.expect) << c.name;
        EXPECT_EQ(tap.fifo_a, c.fifo_a) << c.name;
        EXPECT_EQ(tap.fifo_b, c.fifo_b) << c.name;
        EXPECT_EQ(tap.ch2, 15) << c.name;
    }
}

TEST(AudioMixer, ChannelsOnBothSidesCountOnceAndMasterVolumesScale) {
    auto a = make_unit();
    a->write_io8(0x082, 0x02);
    a->write_io8(0x081, 0x22);  // channel 2 left and right
    a->write_io8(0x080, 0x30);  // left 3, right 0
    hold_ch2_high(*a);
    EXPECT_EQ(a->mix_one_sample(0, true, nullptr), 15 * 3 / 14 * 600);
    auto nowhere = make_unit();
    nowhere->write_io8(0x082, 0x02);
    nowhere->write_io8(0x080, 0x77);
    hold_ch2_high(*nowhere);  // enabled nowhere: not mixed, still tapped
    GbaAudio::ChannelTap tap;
    EXPECT_EQ(nowhere->mix_one_sample(0, true, &tap), 0);
    EXPECT_EQ(tap.ch2, 15);
}

TEST(AudioMixer, MasterDisabledOutputsZeroButFifosStillConsume) {
    GbaAudio a;
    a.write_io8(0x082, 0x04);
    a.write_io8(0x083, 0x03);
    for (uint32_t w = 1; w <= 4; ++w) a.write_io32(0x0A0, 0x01010101u * w);
    for (int i = 0; i < 5; ++i) a.timer_overflow(0);
    EXPECT_EQ(a.fifo_a.count, 2);
    GbaAudio::ChannelTap tap;
    tap.ch1 = 99;
    EXPECT_EQ(a.mix_one_sample(0, true, &tap), 0);
    EXPECT_EQ(tap.ch1, 99);  // left untouched
}

TEST(AudioFifo, QueueAndDmaRequest) {
    GbaAudio a;
    for (uint32_t w = 1; w <= 3; ++w) a.fifo_push_word(0, w);
    EXPECT_TRUE(a.fifo_needs_dma(0));
    a.fifo_push_word(0, 4);
    EXPECT_FALSE(a.fifo_needs_dma(0));
    for (uint32_t w = 5; w <= 9; ++w) a.fifo_push_word(0, w);
    EXPECT_EQ(a.fifo_a.count, 8);  // the ninth word dropped the oldest
    EXPECT_EQ(a.fifo_a.words[a.fifo_a.read_index], 2u);
    EXPECT_TRUE(a.fifo_needs_dma(1));

    // Only word writes to 0x0A0/0x0A4 feed the FIFOs.
    GbaAudio b;
    b.write_io8(0x0A0, 0x11);
    b.write_io16(0x0A0, 0x1111);
    b.write_io16(0x0A4, 0x1111);
    b.write_io32(0x0A2, 0x11111111);
    EXPECT_EQ(b.fifo_a.count + b.fifo_b.count, 0);
    b.write_io32(0x0A4, 0x11111111);
    EXPECT_EQ(b.fifo_b.count, 1);

    // The reset bits of SOUNDCNT_H clear the queue only.
    a.fifo_a.shift_word = 0x55;
    a.write_io8(0x083, 0x08);
    EXPECT_EQ(a.fifo_a.count, 0);
    EXPECT_EQ(a.fifo_a.write_index, 0);
    EXPECT_EQ(a.fifo_a.shift_word, 0x55u);
}

TEST(AudioFifo, TimerOverflowPlaysBytesAndAsksForRefill) {
    GbaAudio a;
    a.write_io8(0x083, 0x40);  // FIFO B on timer 1, FIFO A on timer 0
    for (int i = 0; i < 4; ++i) a.write_io32(0x0A4, 0x84838281u + 0x04040404u * i);
    EXPECT_FALSE(a.fifo_needs_dma(1));
    a.timer_overflow(0);  // not FIFO B's timer
    EXPECT_EQ(a.fifo_b.count, 4);
    a.timer_overflow(1);
    EXPECT_EQ(a.fifo_b.count, 3);
    EXPECT_TRUE(a.fifo_needs_dma(1));
    std::vector<int> played;
    for (int i = 0; i < 17; ++i) {
        a.timer_overflow(1);
        played.push_back(a.fifo_b.slot_samples[1]);
    }
    // Bytes in order, lowest first: 0x82, 0x83, ... then silence once the queue ran dry.
    EXPECT_EQ(played[0], static_cast<int8_t>(0x82));
    EXPECT_EQ(played[14], static_cast<int8_t>(0x90));
    EXPECT_EQ(played[15], 0);
    EXPECT_EQ(played[16], 0);
}

TEST(AudioFifo, OverflowFillsTheRemainingSlotsOfTheEvent) {
    auto a = make_unit(0x4200);  // period 256, four slots
    a->write_io8(0x082, 0x04);
    a->write_io8(0x083, 0x03);
    settle(*a);
    a->tick(300);
    a->write_io32(0x0A0, 0x00000050);
    a->timer_overflow(0);
    const int8_t want[4] = {0, 0x50, 0x50, 0x50};
    for (int s = 0; s < 4; ++s) EXPECT_EQ(a->fifo_a.slot_samples[s], want[s]) << s;
    a->tick(1024 - 300);
    for (int8_t s : a->fifo_a.slot_samples) EXPECT_EQ(s, 0x50);
    int16_t out[4];
    ASSERT_EQ(a->drain_samples(out, 4), 4u);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 0x50 * 4 * 2 * 24);
}

TEST(AudioMixer, RegisterWriteMixesDueSlotsWithOldValues) {
    auto a = make_unit(0x4200);
    a->write_io8(0x082, 0x02);
    a->write_io8(0x081, 0x20);
    hold_ch2_high(*a);
    settle(*a);
    const uint64_t base = a->samples_generated;
    a->tick(600);               // two slots (0-511) are due
    a->write_io8(0x081, 0x00);  // channel 2 off from now on
    a->tick(1024 - 600);
    int16_t out[4];
    ASSERT_EQ(a->drain_samples(out, 4), 4u);
    // The output coupling lets a held level sink by 1/1,024 a sample at this rate: the first two
    // slots hold the channel's 9,000, the last two are 9,000 below them.
    EXPECT_NEAR(out[0], 9000, 90);
    EXPECT_NEAR(out[1], 9000, 90);
    EXPECT_NEAR(out[2], 0, 90);
    EXPECT_NEAR(out[3], 0, 90);
    EXPECT_NEAR(out[1] - out[2], 9000, 10);
    // Early-mixed slots carry zeroed capture records; the rest carry their taps.
    GbaAudio::CapSample cap[4];
    uint64_t first = 99;
    ASSERT_EQ(a->query_capture(base, 4, cap, first), 4u);
    EXPECT_EQ(first, base);
    EXPECT_EQ(cap[0].sample, 0);
    EXPECT_EQ(cap[0].tap.ch2, 0);
    EXPECT_EQ(cap[2].tap.ch2, 15);
}

TEST(AudioOutput, RingKeepsTheNewestSamples) {
    GbaAudio a;
    for (int i = 0; i < 20000; ++i) a.ring_push(static_cast<int16_t>(i));
    std::vector<int16_t> out(20000);
    ASSERT_EQ(a.drain_samples(out.data(), out.size()), 16383u);
    EXPECT_EQ(out[0], 20000 - 16383);
    EXPECT_EQ(out[16382], 19999);
    EXPECT_EQ(a.drain_samples(out.data(), 10), 0u);
    a.ring_push(7);
    a.ring_push(8);
    ASSERT_EQ(a.drain_samples(out.data(), 1), 1u);
    EXPECT_EQ(out[0], 7);
    EXPECT_EQ(a.drain_samples(out.data(), 10), 1u);
    EXPECT_EQ(out[0], 8);
}

// The output rate is 16,777,216 / sample period, 32,768 after reset, and every sample carries the
// rate it was made at: a game that changes SOUNDBIAS between two drains (even within a sample
// event) gives one run per rate, in order, whose lengths at their rates add up to the time played.
TEST(AudioOutput, RunsCarryTheRateTheirSamplesWereMadeAt) {
    struct Case {
        uint16_t soundbias;
        uint32_t rate;
    };
    for (const Case& c :
         {Case{0x0200, 32768}, Case{0x4200, 65536}, Case{0x8200, 131072}, Case{0xC200, 262144}, Case{0xC000, 262144}}) {
        auto a = make_unit(c.soundbias);
        EXPECT_EQ(a->output_rate(), c.rate) << std::hex << c.soundbias;
        settle(*a);
        a->tick(1024 * 16);
        int16_t out[4096];
        uint32_t rate = 0;
        EXPECT_EQ(a->drain_run(out, 4096, rate), c.rate / 1024) << std::hex << c.soundbias;
        EXPECT_EQ(rate, c.rate) << std::hex << c.soundbias;
    }
    EXPECT_EQ(GbaAudio().output_rate(), 32768u);

    auto a = std::make_unique<GbaAudio>();
    a->write_io8(0x084, 0x80);
    settle(*a);
    a->tick(1024 * 10);            // 20 samples at 32,768 Hz
    a->tick(600);                  // into the next event, one slot of it due
    a->write_io16(0x088, 0xC200);  // that event ends with 16 slots
    a->tick(424 + 1024 * 9);       // 160 samples at 262,144 Hz
    a->write_io16(0x088, 0x4200);
    a->tick(1024 * 5);  // 20 samples at 65,536 Hz
    int16_t out[256];
    uint32_t rate = 0;
    std::vector<std::pair<uint64_t, uint32_t>> runs;
    for (uint64_t n; (n = a->drain_run(out, 100, rate)) != 0;) runs.emplace_back(n, rate);
    const std::vector<std::pair<uint64_t, uint32_t>> expected = {{20, 32768}, {100, 262144}, {60, 262144}, {20, 65536}};
    EXPECT_EQ(runs, expected);
    double seconds = 0.0;
    for (auto [n, r] : runs) seconds += double(n) / r;
    EXPECT_DOUBLE_EQ(seconds, 25 * 1024 / 16777216.0);
    EXPECT_EQ(rate, 65536u);  // nothing pending: the current rate

    // The debug server's drain takes every pending sample whatever its rate.
    a->tick(1024);
    a->write_io16(0x088, 0x0200);
    a->tick(1024);
    EXPECT_EQ(a->drain_samples(out, 256), 6u);
}

TEST(AudioOutput, CaptureQuery) {
    auto a = make_unit(0xC000);  // 16 slots per event
    a->tick(1024 * 18750 - 1);   // 300,000 samples
    ASSERT_EQ(a->samples_generated, 300000u);
    std::vector<GbaAudio::CapSample> cap(16);
    uint64_t first = 0;
    EXPECT_EQ(a->query_capture(0, 10, cap.data(), first), 10u);
    EXPECT_EQ(first, 37856u);
    EXPECT_EQ(a->query_capture(299995, 16, cap.data(), first), 5u);
    EXPECT_EQ(first, 299995u);
    EXPECT_EQ(a->query_capture(300000, 16, cap.data(), first), 0u);
    EXPECT_EQ(a->query_capture(400000, 16, cap.data(), first), 0u);
    EXPECT_EQ(a->query_capture(5, 0, cap.data(), first), 0u);
    EXPECT_EQ(first, 5u);
}

TEST(AudioFifoTrace, SwitchIsReadOncePerProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* value;
        int on;
    };
    for (const Case& c : {Case{"0", 0}, Case{"05", 0}, Case{"", 0}, Case{"1", 1}, Case{"yes", 1}}) {
        EXPECT_EXIT(
            {
                setenv("PELMARINE_AUDIO_FIFO_TRACE", c.value, 1);
                GbaAudio a;
                a.write_io8(0x083, 0x40);  // FIFO B on timer 1
                a.write_io32(0x0A0, 0x000000F0);
                a.timer_overflow(0);
                GbaAudio::FifoTraceEntry t = a.debug_trace_entry(0);
                bool recorded =
                    a.trace_count == 1 && t.sample == -16 && t.count == 0 && t.remaining == 4 && t.slots == 2;
                std::exit(GbaAudio::debug_fifo_trace_enabled() == (c.on != 0) && recorded == (c.on != 0) ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "")
            << c.value;
    }
}

}  // namespace
