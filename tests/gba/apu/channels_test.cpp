// Sound unit registers and the tone, wave and noise channels.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "gba/apu/apu.h"

namespace {

using gba::GbaAudio;

// A unit at 65,536 Hz (period 256) with the master enable on.
std::unique_ptr<GbaAudio> make_unit() {
    auto a = std::make_unique<GbaAudio>();
    a->write_io16(0x088, 0x4200);
    a->write_io8(0x084, 0x80);
    return a;
}

// One output sample; returns the channel outputs.
GbaAudio::ChannelTap step(GbaAudio& a) {
    GbaAudio::ChannelTap tap;
    a.mix_one_sample(0, true, &tap);
    return tap;
}

TEST(AudioRegisters, ResetState) {
    GbaAudio a;
    EXPECT_EQ(a.ch1.tone.duty, 2);
    EXPECT_EQ(a.ch1.tone.length_counter, 64);
    EXPECT_EQ(a.ch2.duty, 2);
    EXPECT_EQ(a.ch3.length_counter, 256);
    EXPECT_EQ(a.ch4.length_counter, 64);
    EXPECT_EQ(a.ch4.lfsr, 0x7FFF);
    EXPECT_EQ(a.left_volume, 7);
    EXPECT_EQ(a.right_volume, 7);
    EXPECT_EQ(a.psg_ratio, 1);
    EXPECT_EQ(a.master_enable, 0);
    EXPECT_EQ(a.soundbias, 0x0200);
    EXPECT_EQ(a.sample_period, 512u);
}

TEST(AudioRegisters, FieldDecoding) {
    auto a = make_unit();
    a->write_io8(0x060, 0x5B);  // shift 3, decrease, time 5
    EXPECT_EQ(a->ch1.sweep_shift, 3);
    EXPECT_EQ(a->ch1.sweep_decrease, 1);
    EXPECT_EQ(a->ch1.sweep_time, 5);
    a->write_io16(0x062, 0xA9C5);  // length load 5, duty 3; step 1, increase, volume 10
    EXPECT_EQ(a->ch1.tone.length_counter, 59);
    EXPECT_EQ(a->ch1.tone.duty, 3);
    EXPECT_EQ(a->ch1.tone.envelope_step_time, 1);
    EXPECT_EQ(a->ch1.tone.envelope_increase, 1);
    EXPECT_EQ(a->ch1.tone.initial_volume, 10);
    a->write_io16(0x064, 0x4523);  // frequency 0x523, length enable, no trigger
    EXPECT_EQ(a->ch1.tone.frequency, 0x523);
    EXPECT_EQ(a->ch1.tone.length_enable, 1);
    EXPECT_EQ(a->ch1.tone.active, 0);
    a->write_io16(0x080, 0x9A53);  // right vol 3, left vol 5; right enables 1010, left 1001
    EXPECT_EQ(a->right_volume, 3);
    EXPECT_EQ(a->left_volume, 5);
    // Order L1 R1 L2 R2 L3 R3 L4 R4; right bits 0b1010: ch2, ch4; left bits 0b1001: ch1, ch4.
    const uint8_t expect[8] = {1, 0, 0, 1, 0, 0, 1, 1};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(a->enables[i], expect[i]) << i;
    a->write_io16(0x082, 0x7706);  // ratio 2, A full volume; A right+left+timer1+clear, B same
    EXPECT_EQ(a->psg_ratio, 2);
    EXPECT_EQ(a->fifo_a_full, 1);
    EXPECT_EQ(a->fifo_b_full, 0);
    EXPECT_EQ(a->fifo_a_right, 1);
    EXPECT_EQ(a->fifo_a_left, 1);
    EXPECT_EQ(a->fifo_a_timer, 1);
    EXPECT_EQ(a->fifo_b_right, 1);
    EXPECT_EQ(a->fifo_b_left, 1);
    EXPECT_EQ(a->fifo_b_timer, 1);
    a->write_io16(0x07C, 0x00B5);  // ratio 5, 7-bit, shift clock 11
    EXPECT_EQ(a->ch4.dividing_ratio, 5);
    EXPECT_EQ(a->ch4.seven_bit, 0);
    EXPECT_EQ(a->ch4.shift_clock, 11);
    a->write_io8(0x07C, 0x0D);
    EXPECT_EQ(a->ch4.seven_bit, 1);
}

TEST(AudioRegisters, SoundbiasSetsThePeriod) {
    struct Case {
        uint16_t bias;
        uint32_t period, slots;
    };
    for (const Case& c : {Case{0x0200, 512, 2}, Case{0x4200, 256, 4}, Case{0x8000, 128, 8}, Case{0xC000, 64, 16}}) {
        GbaAudio a;
        a.write_io8(0x088, static_cast<uint8_t>(c.bias));
        a.write_io8(0x089, static_cast<uint8_t>(c.bias >> 8));
        EXPECT_EQ(a.soundbias, c.bias);
        EXPECT_EQ(a.sample_period, c.period);
        EXPECT_EQ(a.samples_per_event(), c.slots);
        EXPECT_EQ(16777216u / a.sample_period, 16777216u / c.period);
    }
}

TEST(AudioRegisters, TriggerRules) {
    auto a = make_unit();
    // Volume 0 and a falling envelope: the trigger leaves the channel silent.
    a->write_io8(0x063, 0x00);
    a->write_io8(0x065, 0x80);
    EXPECT_EQ(a->ch1.tone.active, 0);
    // Volume 0 and a rising envelope: active at volume 0.
    a->write_io8(0x069, 0x08);
    a->write_io8(0x06D, 0x80);
    EXPECT_EQ(a->ch2.active, 1);
    EXPECT_EQ(a->ch2.current_volume, 0);
    // Noise likewise.
    a->write_io8(0x079, 0x00);
    a->write_io8(0x07D, 0x80);
    EXPECT_EQ(a->ch4.active, 0);
    a->write_io8(0x079, 0xF0);
    a->ch4.lfsr = 0x1234;
    a->write_io8(0x07D, 0x80);
    EXPECT_EQ(a->ch4.active, 1);
    EXPECT_EQ(a->ch4.lfsr, 0x7FFF);
    EXPECT_EQ(a->ch4.current_volume, 15);
    // The wave channel needs its playback enable.
    a->write_io8(0x075, 0x80);
    EXPECT_EQ(a->ch3.active, 0);
    a->write_io8(0x070, 0x80);
    a->write_io8(0x075, 0x80);
    EXPECT_EQ(a->ch3.active, 1);
    a->write_io8(0x070, 0x00);  // playback enable cleared stops it at once
    EXPECT_EQ(a->ch3.active, 0);
}

TEST(AudioRegisters, MasterDisableSilencesUntilRetriggered) {
    auto a = make_unit();
    a->write_io8(0x063, 0xF0);
    a->write_io8(0x065, 0x80);
    a->write_io8(0x069, 0xF0);
    a->write_io8(0x06D, 0x80);
    a->write_io8(0x070, 0x80);
    a->write_io8(0x075, 0x80);
    a->write_io8(0x079, 0xF0);
    a->write_io8(0x07D, 0x80);
    EXPECT_TRUE(a->ch1.tone.active && a->ch2.active && a->ch3.active && a->ch4.active);
    a->write_io8(0x084, 0x00);
    EXPECT_FALSE(a->ch1.tone.active || a->ch2.active || a->ch3.active || a->ch4.active);
    EXPECT_EQ(a->ch1.tone.initial_volume, 15);  // registers kept
    a->write_io8(0x084, 0x80);
    EXPECT_FALSE(a->ch1.tone.active || a->ch2.active || a->ch3.active || a->ch4.active);
}

TEST(AudioChannels, DutyPatterns) {
    // Frequency 2032: one duty step per 256-cycle sample; the step advances before the output.
    const int patterns[4][8] = {
        {0, 0, 0, 0, 0, 0, 0, 1}, {1, 0, 0, 0, 0, 0, 0, 1}, {1, 0, 0, 0, 0, 1, 1, 1}, {0, 1, 1, 1, 1, 1, 1, 0}};
    for (int duty = 0; duty < 4; ++duty) {
        auto a = make_unit();
        a->write_io8(0x068, static_cast<uint8_t>(duty << 6));
        a->write_io8(0x069, 0xC0);  // volume 12, envelope off
        a->write_io16(0x06C, 0x8000 | 2032);
        for (int s = 1; s <= 16; ++s) {
            int want = patterns[duty][s % 8] ? 12 : 0;  // unipolar: the volume or nothing
            EXPECT_EQ(step(*a).ch2, want) << "duty " << duty << " sample " << s;
        }
    }
}

TEST(AudioChannels, EnvelopeAndLengthTiming) {
    // At 65,536 Hz: length clock every 256 samples, envelope of step time 1 every 1,024.
    auto a = make_unit();
    a->write_io8(0x062, 0x3E);  // length counter 2
    a->write_io8(0x063, 0xF1);  // volume 15, falling, step 1
    a->write_io16(0x064, 0x8000);
    for (int i = 0; i < 511; ++i) step(*a);
    EXPECT_TRUE(a->ch1.tone.active);  // length disabled
    a->write_io8(0x065, 0xC0);        // retrigger with length enabled
    for (int i = 0; i < 511; ++i) step(*a);
    EXPECT_TRUE(a->ch1.tone.active);
    EXPECT_EQ(step(*a).ch1, 0);  // the 512th sample runs the length out
    EXPECT_FALSE(a->ch1.tone.active);
    a->write_io8(0x065, 0x80);  // the trigger turns the spent counter into 64
    EXPECT_EQ(a->ch1.tone.length_counter, 64);

    auto b = make_unit();
    b->write_io8(0x069, 0xF1);
    b->write_io8(0x06D, 0x80);
    for (int i = 0; i < 1023; ++i) step(*b);
    EXPECT_EQ(b->ch2.current_volume, 15);
    step(*b);
    EXPECT_EQ(b->ch2.current_volume, 14);
    // A rising envelope stops at 15.
    b->write_io8(0x069, 0xE9);
    b->write_io8(0x06D, 0x80);
    for (int i = 0; i < 4096; ++i) step(*b);
    EXPECT_EQ(b->ch2.current_volume, 15);
}

TEST(AudioChannels, Sweep) {
    struct Case {
        uint8_t cnt_l;
        uint16_t freq;
        bool active;
        uint16_t after;
    };
    const Case cases[] = {
        {0x18, 0x300, true, 0x000},   // shift 0, decrease: the frequency drops to 0
        {0x10, 0x1FF, true, 0x3FE},   // shift 0, increase: doubles
        {0x10, 0x200, false, 0x400},  // doubles, and the check made again at once finds 0x800: stops
        {0x10, 0x400, false, 0x400},  // doubling 0x400 overflows: the channel stops
        {0x12, 0x400, true, 0x500},   // shift 2: + 0x100
    };
    for (const Case& c : cases) {
        auto a = make_unit();
        a->write_io8(0x060, c.cnt_l);
        a->write_io8(0x063, 0xF0);
        a->write_io16(0x064, static_cast<uint16_t>(0x8000 | c.freq));
        for (int i = 0; i < 511; ++i) step(*a);
        EXPECT_EQ(a->ch1.tone.frequency, c.freq);
        GbaAudio::ChannelTap t = step(*a);  // sweep time 1 acts every 512 samples
        EXPECT_EQ(a->ch1.tone.active != 0, c.active) << std::hex << int(c.cnt_l) << " " << c.freq;
        EXPECT_EQ(a->ch1.tone.frequency, c.after);
        if (!c.active) {
            EXPECT_EQ(t.ch1, 0);
        }
    }
}

TEST(AudioChannels, WaveRamBanksAndVolumes) {
    auto a = make_unit();
    // Bank 0 selected for playback: writes land in bank 1, and the reverse.
    a->write_io8(0x070, 0x00);
    a->write_io8(0x090, 0xAB);
    EXPECT_EQ(a->ch3.wave_ram[16], 0xAB);
    EXPECT_EQ(a->ch3.wave_ram[0], 0);
    a->write_io8(0x070, 0x40);
    a->write_io8(0x09F, 0xCD);
    EXPECT_EQ(a->ch3.wave_ram[15], 0xCD);

    // The samples are unipolar, 0-15, scaled by the volume code.
    struct Case {
        uint8_t cnt_h;
        int nib0, nib15;
    };
    const Case vols[] = {{0x00, 0, 0}, {0x20, 0, 15}, {0x40, 0, 7}, {0x60, 0, 3}, {0xE0, 0, 11}};
    for (const Case& c : vols) {
        auto w = make_unit();
        w->ch3.wave_ram[0] = 0x0F;  // nibbles 0 then 15
        w->write_io8(0x070, 0x80);
        w->write_io8(0x073, c.cnt_h);
        w->write_io16(0x074, 0x8000 | 2016);               // 256 cycles per position
        EXPECT_EQ(step(*w).ch3, c.nib15) << int(c.cnt_h);  // position 1
        w->ch3.position = 31;
        EXPECT_EQ(step(*w).ch3, c.nib0) << int(c.cnt_h);  // wrapped to position 0
    }
}

TEST(AudioChannels, TwoBankPlaybackStartsInTheSelectedBank) {
    auto a = make_unit();
    for (int i = 0; i < 32; ++i) a->ch3.wave_ram[i] = static_cast<uint8_t>((i & 15) * 0x11);
    a->ch3.wave_ram[16] = 0xF0;  // first byte of bank 1
    a->ch3.wave_ram[0] = 0x0F;   // first byte of bank 0
    a->write_io8(0x070, 0xE0);   // two banks, bank 1, playback
    a->write_io8(0x073, 0x20);
    a->write_io16(0x074, 0x8000 | 2016);
    std::vector<int> out;
    for (int i = 0; i < 64; ++i) out.push_back(step(*a).ch3);
    // Position 1 is the low nibble of byte 16; 32 positions later the low nibble of byte 0.
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[63], 15);  // position 0 again after 64: high nibble of byte 16
    EXPECT_EQ(out[31], 0);   // position 32: high nibble of byte 0
    EXPECT_EQ(out[32], 15);  // position 33: low nibble of byte 0
}

TEST(AudioChannels, NoiseRegisterWidths) {
    // Dividing ratio 0 with shift clock 0: 32 cycles per shift, 8 shifts per sample. The output
    // repeats after 127 samples in 7-bit mode and after 32,767 in 15-bit mode.
    for (bool seven : {true, false}) {
        auto a = make_unit();
        a->write_io8(0x079, 0xF0);
        a->write_io8(0x07C, seven ? 0x08 : 0x00);
        a->write_io8(0x07D, 0x80);
        const int period = seven ? 127 : 32767;
        std::vector<int> out;
        for (int i = 0; i < 2 * 32767 + 10; ++i) out.push_back(step(*a).ch4);
        bool repeats = true;
        for (int i = 0; i + period < static_cast<int>(out.size()); ++i) repeats &= out[i] == out[i + period];
        EXPECT_TRUE(repeats) << seven;
        bool repeats127 = true;
        for (int i = 0; i + 127 < static_cast<int>(out.size()); ++i) repeats127 &= out[i] == out[i + 127];
        EXPECT_EQ(repeats127, seven);
        int ups = 0;
        for (int i = 0; i < period; ++i) ups += out[i] > 0;
        EXPECT_EQ(ups, seven ? 63 : 16383);  // a maximal sequence holds one more 1 than 0 in bit 0
    }
}

}  // namespace
