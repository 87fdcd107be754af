// The music-driver shadow synthesiser and its place in the sound unit's sample event.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gba/apu/apu.h"
#include "gba/apu/mp2k_shadow.h"

namespace {

using gba::GbaAudio;
using gba::MemView;
using gba::Mp2kShadow;
using gba::Mp2kSig;

constexpr uint32_t kInfo = 0x03001000;

// Guest memory holding a driver SoundInfo in IWRAM and waves in the cartridge.
struct Fixture {
    std::vector<uint8_t> rom = std::vector<uint8_t>(0x1000);
    std::vector<uint8_t> ew = std::vector<uint8_t>(0x40000);
    std::vector<uint8_t> iw = std::vector<uint8_t>(0x8000);
    MemView view{rom.data(), rom.size(), ew.data(), ew.size(), iw.data(), iw.size()};

    static void put32(std::vector<uint8_t>& m, size_t off, uint32_t v) {
        for (int i = 0; i < 4; ++i) m[off + i] = static_cast<uint8_t>(v >> (8 * i));
    }
    Fixture() {
        put32(iw, 0x7FF0, kInfo);
        put32(iw, kInfo & 0x7FFF, 0x68736D54);
        iw[(kInfo & 0x7FFF) + 6] = 12;
        iw[(kInfo & 0x7FFF) + 7] = 15;
        put32(iw, (kInfo & 0x7FFF) + 16, 1097);
        put32(iw, (kInfo & 0x7FFF) + 20, 65536);
    }
    uint8_t* chan(int k) { return &iw[(kInfo & 0x7FFF) + 80 + 64 * k]; }
    // A channel record: status, type, volumes, envelope bytes, count, frequency, wave header.
    void set_chan(int k, uint8_t status, uint8_t type, uint8_t vr, uint8_t vl, uint8_t a, uint8_t d, uint8_t s,
                  uint8_t r, uint32_t freq, uint32_t wave) {
        uint8_t* c = chan(k);
        c[0] = status, c[1] = type, c[2] = vr, c[3] = vl, c[4] = a, c[5] = d, c[6] = s, c[7] = r;
        size_t o = static_cast<size_t>(c - iw.data());
        put32(iw, o + 32, freq);
        put32(iw, o + 36, wave);
    }
    // A wave header at a cartridge offset with its samples after it.
    uint32_t wave(size_t off, const std::vector<int8_t>& data, uint16_t flags = 0, uint32_t loop = 0) {
        rom[off + 2] = static_cast<uint8_t>(flags);
        rom[off + 3] = static_cast<uint8_t>(flags >> 8);
        put32(rom, off + 8, loop);
        put32(rom, off + 12, static_cast<uint32_t>(data.size()));
        for (size_t i = 0; i < data.size(); ++i) rom[off + 16 + i] = static_cast<uint8_t>(data[i]);
        return 0x08000000u + static_cast<uint32_t>(off);
    }
};

std::unique_ptr<Mp2kShadow> shadow_with_driver() {
    auto s = std::make_unique<Mp2kShadow>();
    s->init({Mp2kSig{0x100, kInfo, 0}});
    return s;
}

TEST(Mp2kShadow, RendersAKnownSampleWithItsEnvelope) {
    Fixture f;
    const std::vector<int8_t> data = {0, 64, -64, 127, 32, 0, 0, 0};
    f.set_chan(0, 0x80, 0, 255, 128, 255, 128, 100, 0, 65536, f.wave(0x100, data));
    auto s = shadow_with_driver();
    s->frame_hook(f.view, 1097, kInfo);
    ASSERT_EQ(s->synced, 1);
    const Mp2kShadow::Voice& v = s->voices[0];
    ASSERT_EQ(v.active, 1);
    EXPECT_FLOAT_EQ(v.right_gain, 254 / 256.0f);  // attack 255: envelope 255 now
    EXPECT_FLOAT_EQ(v.left_gain, 127 / 256.0f);
    EXPECT_FLOAT_EQ(v.right_target, 126 / 256.0f);  // 127 at the next frame
    EXPECT_FLOAT_EQ(v.left_target, 63 / 256.0f);
    EXPECT_EQ(v.step, 1.0);
    EXPECT_EQ(s->frame_length, 1097u);
    for (int k = 1; k < 12; ++k) EXPECT_EQ(s->voices[k].active, 0);

    for (int k = 0; k < 5; ++k) {
        float l = 0, r = 0;
        std::string msg;
        s->render(f.view, 0, 0, l, r, msg);
        const float c = data[k] / 128.0f;
        const float u = k / 1097.0f;
        EXPECT_FLOAT_EQ(r, (254 / 256.0f + (126 / 256.0f - 254 / 256.0f) * u) * c * 0.25f) << k;
        EXPECT_FLOAT_EQ(l, (127 / 256.0f + (63 / 256.0f - 127 / 256.0f) * u) * c * 0.25f) << k;
        // Canonical mix: frame-start gains on the held sample (one driver sample per output sample).
        EXPECT_FLOAT_EQ(s->history[k].right, 254 / 256.0f * c) << k;
        EXPECT_FLOAT_EQ(s->history[k].left, 127 / 256.0f * c) << k;
        EXPECT_TRUE(msg.empty());
    }
}

TEST(Mp2kShadow, InterpolationLoopsAndEnd) {
    Fixture f;
    auto s = shadow_with_driver();
    Mp2kShadow::Voice v;
    ASSERT_TRUE(s->note_on(v, f.view, 0, 0, f.wave(0x200, {0, 64, 100, -100}, 0x4000, 2)));
    v.step = 0.5;
    EXPECT_FLOAT_EQ(s->sample_voice(v, f.view), 0.0f);
    EXPECT_FLOAT_EQ(s->sample_voice(v, f.view), 0.25f);  // halfway from 0 to 64
    v.position = 3.5;                                    // between the last sample and the loop start
    EXPECT_FLOAT_EQ(s->sample_voice(v, f.view), (-100 + (100 + 100) * 0.5f) / 128);
    v.position = 5.5;  // past the end: wraps to 2 + (3.5 mod 2)
    s->sample_voice(v, f.view);
    EXPECT_DOUBLE_EQ(v.position, 3.5 + 0.5);

    Mp2kShadow::Voice once;
    ASSERT_TRUE(s->note_on(once, f.view, 0, 0, f.wave(0x300, {50, 60})));
    once.step = 1;
    once.position = 2;
    EXPECT_EQ(s->sample_voice(once, f.view), 0.0f);
    EXPECT_EQ(once.position, 2.0);  // stays put and silent
}

TEST(Mp2kShadow, NoteStartChecksTheWave) {
    Fixture f;
    auto s = shadow_with_driver();
    Mp2kShadow::Voice v;
    v.size = 77;
    EXPECT_FALSE(s->note_on(v, f.view, 0, 0, 0x04000000));  // header unreadable
    const uint32_t big = f.wave(0x400, {1, 2, 3});
    Fixture::put32(f.rom, 0x40C, 0x10000);  // size past the image
    EXPECT_FALSE(s->note_on(v, f.view, 0, 0, big));
    const uint32_t bad_loop = f.wave(0x500, {1, 2, 3}, 0, 4);  // loop start beyond size
    EXPECT_FALSE(s->note_on(v, f.view, 0, 0, bad_loop));
    EXPECT_EQ(v.size, 77u);  // failures change nothing
    const uint32_t ok = f.wave(0x600, {1, 2, 3, 4, 5});
    s->note_start_variant = 1;
    ASSERT_TRUE(s->note_on(v, f.view, 0x20 /* compressed */, 3, ok));
    EXPECT_EQ(v.position, 3.0);
    EXPECT_EQ(v.compressed, 1);
    ASSERT_TRUE(s->note_on(v, f.view, 0, 99, ok));
    EXPECT_EQ(v.position, 5.0);
}

TEST(Mp2kShadow, CompressedBlocksDecode) {
    Fixture f;
    auto s = shadow_with_driver();
    Mp2kShadow::Voice v;
    f.rom[0x710] = 0;          // block 0, first sample 0
    f.rom[0x711] = 0x31;       // high nibble skipped; low nibble 1: +1
    f.rom[0x712] = 0x8F;       // +(-64), then +(-1)
    f.rom[0x710 + 33] = 0x7F;  // block 1 starts at 127
    Fixture::put32(f.rom, 0x70C, 128);
    ASSERT_TRUE(s->note_on(v, f.view, 0x20, 0, 0x08000700));
    EXPECT_EQ(s->fetch(v, f.view, 0), 0.0f);
    EXPECT_EQ(s->fetch(v, f.view, 1), 1.0f);
    EXPECT_EQ(s->fetch(v, f.view, 2), -63.0f);
    EXPECT_EQ(s->fetch(v, f.view, 3), -64.0f);
    EXPECT_EQ(v.decoded_block, 0);
    EXPECT_EQ(s->fetch(v, f.view, 64), 127.0f);
    EXPECT_EQ(s->fetch(v, f.view, 65), 127.0f);  // a zero nibble adds nothing
    EXPECT_EQ(v.decoded_block, 1);
    // 8-bit wrap-around: 127 + 1 = -128.
    f.rom[0x711 + 33] = 0x01;
    v.decoded_block = -1;
    EXPECT_EQ(s->fetch(v, f.view, 65), -128.0f);
}

TEST(Mp2kShadow, EnvelopePrediction) {
    struct Case {
        const char* name;
        uint8_t status, a, d, s, r, env, echo_vol, echo_len;
        bool active;
        uint32_t e, e_next;
    };
    const Case cases[] = {
        {"start, attack 255", 0x80, 255, 128, 100, 0, 0, 0, 0, true, 255, 127},
        {"start, attack 10", 0x80, 10, 128, 100, 0, 0, 0, 0, true, 10, 20},
        {"start with release", 0xC0, 10, 0, 0, 0, 0, 0, 0, false, 0, 0},
        {"echo, short", 0x04, 0, 0, 0, 0, 90, 5, 1, false, 0, 0},
        {"echo", 0x04, 0, 0, 0, 0, 90, 5, 2, true, 90, 90},
        {"release above echo", 0x40, 0, 0, 0, 128, 200, 10, 0, true, 100, 50},
        {"release to echo", 0x40, 0, 0, 0, 10, 200, 10, 0, true, 10, 10},
        {"release to silence", 0x40, 0, 0, 0, 1, 200, 0, 0, false, 0, 0},
        {"attack", 0x03, 100, 0, 0, 0, 100, 0, 0, true, 200, 255},
        {"attack to the top", 0x03, 100, 200, 120, 0, 160, 0, 0, true, 255, 199},
        {"decay", 0x02, 0, 128, 10, 0, 200, 0, 0, true, 100, 50},
        {"decay to sustain", 0x02, 0, 10, 50, 0, 200, 0, 0, true, 50, 50},
        {"decay to echo", 0x02, 0, 1, 0, 0, 200, 30, 0, true, 30, 30},
        {"decay to silence", 0x02, 0, 1, 0, 0, 200, 0, 0, false, 0, 0},
        {"hold", 0x01, 0, 0, 0, 0, 123, 0, 0, true, 123, 123},
    };
    // With master volume 15 and channel volume 255 the gain is ((e * 255) >> 8) / 256.
    auto gain = [](uint32_t e) { return static_cast<float>((e * 255) >> 8) / 256.0f; };
    for (const Case& c : cases) {
        Fixture f;
        f.set_chan(0, c.status, 0, 255, 255, c.a, c.d, c.s, c.r, 10000, f.wave(0x100, {1, 2, 3}));
        f.chan(0)[9] = c.env;
        f.chan(0)[12] = c.echo_vol;
        f.chan(0)[13] = c.echo_len;
        auto s = shadow_with_driver();
        s->voices[0].active = 1;
        s->frame_hook(f.view, 2000, kInfo);
        ASSERT_EQ(s->voices[0].active != 0, c.active) << c.name;
        if (!c.active) continue;
        EXPECT_FLOAT_EQ(s->voices[0].right_gain, gain(c.e)) << c.name;
        EXPECT_FLOAT_EQ(s->voices[0].right_target, gain(c.e_next)) << c.name;
    }
}

TEST(Mp2kShadow, FrameHookReadsOnlyALiveDriver) {
    struct Case {
        const char* name;
        std::function<void(Fixture&)> spoil;
    };
    const Case cases[] = {
        {"outside the frame routine", [](Fixture& f) { Fixture::put32(f.iw, kInfo & 0x7FFF, 0x68736D53); }},
        {"no mixing rate", [](Fixture& f) { Fixture::put32(f.iw, (kInfo & 0x7FFF) + 20, 0); }},
        {"pointer outside RAM", [](Fixture& f) { Fixture::put32(f.iw, 0x7FF0, 0x08000000); }},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.set_chan(0, 0x80, 0, 255, 255, 255, 0, 0, 0, 10000, f.wave(0x100, {1, 2, 3}));
        f.iw[(kInfo & 0x7FFF) + 5] = 0x85;
        c.spoil(f);
        auto s = shadow_with_driver();
        s->voices[0].active = 1;
        s->voices[0].right_gain = 0.5f;
        s->frame_hook(f.view, 2000, kInfo);
        EXPECT_EQ(s->synced, 0) << c.name;
        EXPECT_EQ(s->voices[0].active, 1) << c.name;
        EXPECT_EQ(s->voices[0].right_gain, 0.5f) << c.name;
    }
    // Channels beyond the count and channels of the hardware or unplayable kinds go silent.
    Fixture f;
    f.iw[(kInfo & 0x7FFF) + 6] = 3;
    const uint32_t w = f.wave(0x100, {1, 2, 3});
    f.set_chan(0, 0x80, 1, 255, 255, 255, 0, 0, 0, 10000, w);
    f.set_chan(1, 0x80, 0x10, 255, 255, 255, 0, 0, 0, 10000, w);
    f.set_chan(2, 0x80, 0x08, 255, 255, 255, 0, 0, 0, 10000, w);
    f.set_chan(3, 0x80, 0, 255, 255, 255, 0, 0, 0, 10000, w);
    auto s = shadow_with_driver();
    for (auto& v : s->voices) v.active = 1;
    s->frame_hook(f.view, 2000, kInfo);
    EXPECT_EQ(s->voices[0].active, 0);
    EXPECT_EQ(s->voices[1].active, 0);
    EXPECT_EQ(s->voices[2].active, 1);
    EXPECT_EQ(s->voices[2].step, 1.0);  // fixed rate: played at the mixing rate
    EXPECT_EQ(s->voices[3].active, 0);
    // Without a driver the hook does nothing at all.
    Mp2kShadow none;
    none.frame_hook(f.view, 2000, kInfo);
    EXPECT_EQ(none.synced, 0);
}

// The hook takes the reverb, DMA period and rate from the SoundInfo and times the frames.
TEST(Mp2kShadow, FrameHookTakesSoundInfoFieldsAndFrameTiming) {
    const size_t o = kInfo & 0x7FFF;
    struct Case {
        uint8_t reverb_byte, period_byte;
        uint32_t rate;
        uint8_t reverb, period;
        double out_per_driver_sample;
    } cases[] = {
        {0x85, 0, 13379, 5, 1, 65536.0 / 13379},
        {0x7F, 20, 65536, 127, 16, 1.0},
        {0x40, 9, 0, 0x40, 7, Mp2kShadow::kDefaultOutPerDriverSample},  // reverb read before the rate test
    };
    for (const Case& c : cases) {
        Fixture f;
        f.iw[o + 5] = c.reverb_byte;
        f.iw[o + 11] = c.period_byte;
        Fixture::put32(f.iw, o + 20, c.rate);
        auto s = shadow_with_driver();
        s->frame_hook(f.view, 2000, kInfo);
        EXPECT_EQ(s->reverb, c.reverb) << c.rate;
        EXPECT_EQ(s->dma_period, c.period) << c.rate;
        EXPECT_DOUBLE_EQ(s->out_per_driver_sample, c.out_per_driver_sample) << c.rate;
        EXPECT_EQ(s->synced, c.rate != 0 ? 1 : 0);
    }

    Fixture f;
    auto s = shadow_with_driver();
    float l, r;
    std::string msg;
    s->frame_hook(f.view, 100, kInfo);  // first frame start
    EXPECT_EQ(s->frame_start, 100u);
    EXPECT_EQ(s->frame_length, 256u);  // 100 samples, limited to 256
    for (int i = 0; i < 3; ++i) s->render(f.view, 0, 0, l, r, msg);
    EXPECT_EQ(s->frame_position, 3u);
    s->frame_hook(f.view, 163, kInfo);  // under 64 samples later: the same frame goes on
    EXPECT_EQ(s->frame_start, 100u);
    EXPECT_EQ(s->frame_position, 3u);
    s->frame_hook(f.view, 1197, kInfo);
    EXPECT_EQ(s->frame_length, 1097u);
    EXPECT_EQ(s->frame_position, 0u);
    s->frame_hook(f.view, 1197 + 20000, kInfo);
    EXPECT_EQ(s->frame_length, 8192u);
    s->frame_position = 0xFFFFFFFFu;  // stops counting there
    s->render(f.view, 0, 0, l, r, msg);
    EXPECT_EQ(s->frame_position, 0xFFFFFFFFu);
}

TEST(Mp2kShadow, CanonicalMixSaturatesEnhancedDoesNot) {
    Fixture f;
    auto s = shadow_with_driver();
    const uint32_t w = f.wave(0x100, std::vector<int8_t>(64, 127), 0x4000, 0);
    for (int k = 0; k < 3; ++k) {
        Mp2kShadow::Voice& v = s->voices[k];
        ASSERT_TRUE(s->note_on(v, f.view, 0, 0, w));
        v.active = 1;
        v.step = 1;
        v.right_gain = v.right_target = 1;
        v.left_gain = v.left_target = -1;
    }
    float l = 0, r = 0;
    std::string msg;
    s->render(f.view, 0, 0, l, r, msg);
    EXPECT_EQ(s->history[0].right, 0.9921875f);
    EXPECT_EQ(s->history[0].left, -1.0f);
    EXPECT_FLOAT_EQ(r, 3 * 127 / 128.0f * 0.25f);
    EXPECT_FLOAT_EQ(l, -3 * 127 / 128.0f * 0.25f);
}

// The reverb reads the canonical pair DMA period x 1,097 samples back, and the one after it.
TEST(Mp2kShadow, ReverbTapsTheCanonicalHistory) {
    Fixture f;
    struct Case {
        uint8_t reverb, dma_period;
        uint64_t write_index;
        uint64_t tap;  // index of the first pair read
    } cases[] = {
        {64, 1, 5000, 5000 - 1097},
        {64, 2, 100, 100 + 17552 - 2 * 1097},  // wraps below 0
        {127, 16, 300, 300},                   // 16 frames back is the slot about to be overwritten
        {64, 3, 17551, 17551 - 3 * 1097},      // the pair after it wraps to 0 only at the end
    };
    for (const Case& c : cases) {
        auto s = shadow_with_driver();
        s->reverb = c.reverb;
        s->dma_period = c.dma_period;
        s->history_write_index = c.write_index;
        s->history[c.tap] = {0.5f, 0.25f};
        s->history[(c.tap + 1) % Mp2kShadow::kHistoryLen] = {0.125f, 0.0625f};
        float l = 0, r = 0;
        std::string msg;
        s->render(f.view, 0, 0, l, r, msg);
        const float rev = (0.5f + 0.25f + 0.125f + 0.0625f) * c.reverb / 512.0f;
        EXPECT_FLOAT_EQ(l, rev * 0.25f) << int(c.dma_period);
        EXPECT_FLOAT_EQ(r, rev * 0.25f) << int(c.dma_period);
        // The canonical pair (the reverb alone here) is stored where the write index stood.
        EXPECT_FLOAT_EQ(s->history[c.write_index].right, rev);
        EXPECT_EQ(s->history_write_index, (c.write_index + 1) % Mp2kShadow::kHistoryLen);
    }
    auto dry = shadow_with_driver();
    dry->history[dry->kHistoryLen - 1097] = {0.5f, 0.5f};
    dry->dma_period = 1;
    float l = 1, r = 1;
    std::string msg;
    dry->render(f.view, 0, 0, l, r, msg);
    EXPECT_EQ(l, 0.0f);  // reverb 0: no tap
    EXPECT_EQ(r, 0.0f);
}

// Two variant-suspect disagreements in a row, while the verifier is not engaged, make the
// synthesiser start notes the other way; an agreement in between starts the count again.
TEST(Mp2kShadow, VariantSuspectDisagreementsFlipTheNoteStart) {
    Fixture f;
    auto s = shadow_with_driver();
    gba::ShadowSelfCheck& sc = s->verifier.self_check;
    // Primes the self-check so that the next rendered sample completes a one-second window in
    // which the canonical envelope moves against the hardware's (correlation about -1) or with it,
    // at the hardware's level.
    auto prime = [&](bool against) {
        for (auto& h : sc.history) h.clear();
        for (int k = 0; k < 1023; ++k) {
            const float hw = k < 512 ? 0.3f : 0.4f;  // one step: no lag lines the two up
            const float canon = against ? 0.7f - hw : hw;
            sc.history[0].push_back(hw);
            sc.history[1].push_back(hw);
            sc.history[2].push_back(canon);
            sc.history[3].push_back(canon);
        }
        sc.level[0] = sc.level[1] = 0.4f;
        sc.level[2] = sc.level[3] = against ? 0.3f : 0.4f;
        sc.tick = 63;
    };
    auto render_one = [&] {
        float l = 0, r = 0;
        std::string msg;
        s->render(f.view, 51, 51, l, r, msg);  // 51 / 128: about the primed hardware level
    };
    prime(true);
    render_one();
    EXPECT_EQ(s->verifier.variant_suspect, 1);
    EXPECT_EQ(s->variant_strikes, 1u);
    EXPECT_EQ(s->note_start_variant, 0);

    prime(false);  // agreement: engages and clears the strikes
    render_one();
    EXPECT_EQ(s->verifier.engaged, 1);
    EXPECT_EQ(s->variant_strikes, 0u);

    // While engaged a variant-suspect disagreement is a strike of the verifier, not of the variant.
    prime(true);
    render_one();
    EXPECT_EQ(s->verifier.variant_suspect, 1);
    EXPECT_EQ(s->variant_strikes, 0u);

    s->verifier.engaged = 0;
    prime(true);
    render_one();
    EXPECT_EQ(s->variant_strikes, 1u);
    prime(true);
    render_one();
    EXPECT_EQ(s->note_start_variant, 1);
    EXPECT_EQ(s->variant_strikes, 0u);
    prime(true);
    render_one();
    prime(true);
    render_one();
    EXPECT_EQ(s->note_start_variant, 0);  // and back
}

// ---- In the sound unit ----

std::vector<Mp2kSig> two_drivers() { return {Mp2kSig{0x100, kInfo, 0}, Mp2kSig{0x200, 0x03002000, 0}}; }

TEST(AudioShadow, ConfigurationArmsWithDrivers) {
    if (std::getenv("PELMARINE_AUDIO_SHADOW")) GTEST_SKIP() << "needs PELMARINE_AUDIO_SHADOW unset";
    Fixture f;
    auto a = std::make_unique<GbaAudio>();
    testing::internal::CaptureStderr();
    a->configure_shadow(two_drivers(), f.rom.data(), f.rom.size(), f.ew.data(), f.ew.size(), f.iw.data(), f.iw.size(),
                        true);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[audio] MP2K shadow mixer ARMED (verified-enhancement; reverts to hardware mix on divergence)\n");
    EXPECT_EQ(a->shadow_armed, 1);
    EXPECT_EQ(a->frame_hook_period, 546u);
    EXPECT_EQ(a->shadow.driver_count, 2);

    a->write_io16(0x088, 0x4200);
    testing::internal::CaptureStderr();
    a->configure_shadow({}, f.rom.data(), f.rom.size(), f.ew.data(), f.ew.size(), f.iw.data(), f.iw.size(), true);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(a->shadow_armed, 0);
    EXPECT_EQ(a->frame_hook_period, 1092u);
    a->configure_shadow(two_drivers(), nullptr, 0, nullptr, 0, nullptr, 0, false);
    EXPECT_EQ(a->shadow_armed, 0);
}

TEST(AudioShadow, EnvironmentSwitch) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* value;
        bool drivers;
        bool armed;
    };
    for (const Case& c :
         {Case{"0", true, false}, Case{"00", true, true}, Case{"", true, true}, Case{"1", false, false}}) {
        EXPECT_EXIT(
            {
                setenv("PELMARINE_AUDIO_SHADOW", c.value, 1);
                GbaAudio a;
                a.configure_shadow(c.drivers ? two_drivers() : std::vector<Mp2kSig>{}, nullptr, 0, nullptr, 0, nullptr,
                                   0, false);
                std::exit(a.shadow_armed == (c.armed ? 1 : 0) ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), c.armed ? "ARMED" : "")
            << '"' << c.value << '"';
    }
}

TEST(AudioShadow, EngagedShadowReplacesTheDirectSound) {
    if (std::getenv("PELMARINE_AUDIO_SHADOW")) GTEST_SKIP() << "needs PELMARINE_AUDIO_SHADOW unset";
    Fixture f;
    f.set_chan(0, 0x80, 0, 255, 255, 255, 255, 255, 0, 65536,
               f.wave(0x100, std::vector<int8_t>(64, 64), 0x4000, 0));  // envelope held at 255
    auto a = std::make_unique<GbaAudio>();
    testing::internal::CaptureStderr();
    a->configure_shadow(two_drivers(), f.rom.data(), f.rom.size(), f.ew.data(), f.ew.size(), f.iw.data(), f.iw.size(),
                        true);
    testing::internal::GetCapturedStderr();
    a->write_io8(0x084, 0x80);
    a->write_io16(0x082, 0x0304);  // FIFO A full volume, both sides
    int16_t sink[1024];
    a->tick(1);  // the event pending since reset (its slots were mixed by the write above)
    a->drain_samples(sink, 1024);
    for (int8_t& s : a->fifo_a.slot_samples) s = 100;

    // Before the first frame hook the shadow is silent and the hardware mix plays.
    a->tick(1024);
    int16_t out[2];
    ASSERT_EQ(a->drain_samples(out, 2), 2u);
    EXPECT_EQ(out[0], 100 * 4 * 2 * 24);
    EXPECT_EQ(a->shadow.synced, 0);
    // The hook runs after 546 samples, reads the driver and keeps the first driver only.
    a->tick(1024 * 272);
    EXPECT_EQ(a->shadow.synced, 1);
    EXPECT_EQ(a->shadow.driver_count, 1);
    EXPECT_EQ(a->shadow_samples, 546u);
    EXPECT_EQ(a->samples_since_hook, 0u);
    while (a->drain_samples(sink, 1024) != 0) {
    }

    // Engaged: the FIFO part is replaced by the shadow's enhanced pair.
    a->shadow.verifier.engaged = 1;
    a->tick(1024);
    ASSERT_EQ(a->drain_samples(out, 2), 2u);
    const float c = 64 / 128.0f, g = 254 / 256.0f;  // envelope 255, volume 255, master 15
    const int shadow_part = static_cast<int>((c * g * 0.25f + c * g * 0.25f) * 0.5f * 24000.0f);
    EXPECT_NEAR(out[0], shadow_part, 1);
    EXPECT_NEAR(out[1], shadow_part, 1);

    // A give-up message is printed once, with its prefix.
    a->shadow.verifier.message = "shadow/canon correlation 0.10, level ratio 1.00 (x)";
    testing::internal::CaptureStderr();
    a->tick(1024);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[audio] MP2K shadow DEGRADED: shadow/canon correlation 0.10, level ratio 1.00 (x)\n");
}

}  // namespace
