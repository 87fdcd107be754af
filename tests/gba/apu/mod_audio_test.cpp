// Mod audio engine: clips on voices, the pull stream, and the mix into the game's samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "gba/apu/apu.h"
#include "gba/apu/mod_audio.h"

namespace {

namespace priv = pelmarine::mod_audio_engine_private;

class ModAudio : public ::testing::Test {
protected:
    void SetUp() override { gba_mod_audio_reset(); }
    void TearDown() override { gba_mod_audio_reset(); }

    // Registers and enables a clip; the engine's 64 slots are shared by the whole process.
    static uint32_t clip(const std::vector<int16_t>& s) {
        const uint32_t id = gba_mod_audio_register_pcm_s16_mono(s.data(), static_cast<uint32_t>(s.size()), 65536);
        EXPECT_NE(id, 0u);
        EXPECT_EQ(gba_mod_audio_set_enabled(id, 1), 1);
        return id;
    }
    static std::vector<int16_t> mix(std::vector<int16_t> game) {
        gba_mod_audio_mix(game.data(), game.size());
        return game;
    }
    static std::vector<int16_t> mix_zeros(size_t n) { return mix(std::vector<int16_t>(n, 0)); }
    // A stream token from inside an activation.
    static uint64_t stream(gba_mod_audio_stream_fn fn, void* user) {
        priv::begin_stream_activation();
        const uint64_t t = gba_mod_audio_stream_register_s16_mono(fn, user);
        priv::end_stream_activation();
        return t;
    }
};

// Clip ids count from 1 in a fresh process; 0 when refused or when all 64 slots are taken.
int register_in_fresh_process() {
    const int16_t s[2] = {1, 2};
    int bad = gba_mod_audio_register_pcm_s16_mono(s, 1, 44100) != 0;
    bad |= gba_mod_audio_register_pcm_s16_mono(s, 1, 48000) != 0;
    bad |= gba_mod_audio_register_pcm_s16_mono(nullptr, 1, 65536) != 0;
    bad |= gba_mod_audio_register_pcm_s16_mono(s, 0, 65536) != 0;
    bad |= gba_mod_audio_register_pcm_s16_mono(s, 1, 65536) != 1;
    bad |= gba_mod_audio_register_pcm_s16_mono(s, 2, 65536) != 2;
    for (uint32_t id = 3; id <= 64; ++id) bad |= gba_mod_audio_register_pcm_s16_mono(s, 1, 65536) != id;
    bad |= gba_mod_audio_register_pcm_s16_mono(s, 1, 65536) != 0;
    return bad;
}

TEST_F(ModAudio, RegistrationInAFreshProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(register_in_fresh_process()), ::testing::ExitedWithCode(0), "");
}

TEST_F(ModAudio, ClipsMustBeEnabledToPlay) {
    const std::vector<int16_t> s(16, 1000);
    const uint32_t id = gba_mod_audio_register_pcm_s16_mono(s.data(), 16, 65536);
    ASSERT_NE(id, 0u);
    EXPECT_EQ(gba_mod_audio_play(id, 100, 0), 0);
    EXPECT_EQ(gba_mod_audio_set_enabled(0, 1), 0);
    EXPECT_EQ(gba_mod_audio_set_enabled(65, 1), 0);
    EXPECT_EQ(gba_mod_audio_play(65, 100, 0), 0);
    EXPECT_EQ(gba_mod_audio_set_enabled(id, 1), 1);
    EXPECT_EQ(gba_mod_audio_play(id, 100, 1), 1);
    EXPECT_EQ(mix_zeros(4), (std::vector<int16_t>{1000, 1000, 1000, 1000}));
    EXPECT_EQ(gba_mod_audio_set_enabled(id, 0), 1);  // disabling stops its voices
    EXPECT_EQ(gba_mod_audio_set_enabled(id, 1), 1);
    EXPECT_EQ(mix_zeros(4), (std::vector<int16_t>(4, 0)));
    EXPECT_EQ(gba_mod_audio_play(id, 100, 1), 1);
    gba_mod_audio_reset();  // disables the clip, keeps its samples
    EXPECT_EQ(gba_mod_audio_play(id, 100, 1), 0);
    EXPECT_EQ(gba_mod_audio_set_enabled(id, 1), 1);
}

TEST_F(ModAudio, MixArithmetic) {
    const uint32_t big = clip({10000});
    const uint32_t neg = clip({-10000});
    const uint32_t hundred = clip({100});
    struct Case {
        const char* name;
        uint32_t id;
        int gain;
        int16_t game;
        int16_t out;
    };
    const Case cases[] = {
        {"clamps high", big, 100, 30000, 32767},          {"clamps low", neg, 100, -30000, -32768},
        {"gain 300 counts as 200", hundred, 300, 0, 200}, {"gain -5 counts as 0", hundred, -5, 7, 7},
        {"each term truncates", hundred, 33, 0, 33},      {"half gain truncates toward zero", neg, 1, 5, -95},
    };
    for (const Case& c : cases) {
        gba_mod_audio_stop_all();
        ASSERT_EQ(gba_mod_audio_play(c.id, c.gain, 0), 1) << c.name;
        EXPECT_EQ(mix({c.game, c.game}), (std::vector<int16_t>{c.out, c.game})) << c.name;
    }
}

TEST_F(ModAudio, OneShotAndLoopingVoices) {
    std::vector<int16_t> ramp(10);
    for (int i = 0; i < 10; ++i) ramp[i] = static_cast<int16_t>(i + 1);
    const uint32_t id = clip(ramp);
    ASSERT_EQ(gba_mod_audio_play(id, 100, 0), 1);
    std::vector<int16_t> out = mix_zeros(1024);
    for (int i = 0; i < 1024; ++i) EXPECT_EQ(out[i], i < 10 ? i + 1 : 0) << i;
    EXPECT_EQ(mix_zeros(16), std::vector<int16_t>(16, 0));  // the voice went idle

    ASSERT_EQ(gba_mod_audio_play(id, 100, 1), 1);
    out = mix_zeros(1500);  // crosses a chunk boundary
    for (int i = 0; i < 1500; ++i) EXPECT_EQ(out[i], i % 10 + 1) << i;
    gba_mod_audio_stop(id);
    EXPECT_EQ(mix_zeros(8), std::vector<int16_t>(8, 0));
}

TEST_F(ModAudio, NinthPlayTakesOverVoicesInTurn) {
    const uint32_t id = clip({100});
    for (int g = 1; g <= 8; ++g) ASSERT_EQ(gba_mod_audio_play(id, g, 1), 1);
    EXPECT_EQ(mix_zeros(1)[0], 36);
    gba_mod_audio_play(id, 100, 1);  // replaces voice 0 (gain 1)
    EXPECT_EQ(mix_zeros(1)[0], 36 - 1 + 100);
    gba_mod_audio_play(id, 100, 1);  // then voice 1 (gain 2)
    EXPECT_EQ(mix_zeros(1)[0], 36 - 1 - 2 + 200);
    gba_mod_audio_stop_all();  // also resets the turn
    for (int g = 1; g <= 8; ++g) gba_mod_audio_play(id, g, 1);
    gba_mod_audio_play(id, 0, 1);
    EXPECT_EQ(mix_zeros(1)[0], 35);
}

struct StreamLog {
    std::vector<size_t> asked;
    size_t answer = 0;  // 0: answer what was asked
    int16_t value = 0;
};

size_t stream_fn(void* user, int16_t* buf, size_t frames) {
    auto* log = static_cast<StreamLog*>(user);
    log->asked.push_back(frames);
    for (size_t i = 0; i < frames; ++i) {
        EXPECT_EQ(buf[i], 0);
        buf[i] = log->value;
    }
    return log->answer ? log->answer : frames;
}

TEST_F(ModAudio, StreamTokens) {
    StreamLog log;
    EXPECT_EQ(gba_mod_audio_stream_register_s16_mono(stream_fn, &log), 0u);  // no activation
    priv::begin_stream_activation();
    EXPECT_EQ(gba_mod_audio_stream_register_s16_mono(nullptr, &log), 0u);
    const uint64_t t = gba_mod_audio_stream_register_s16_mono(stream_fn, &log);
    EXPECT_GT(t, 0xFFFFu);
    priv::begin_stream_activation();  // nested: same activation
    EXPECT_EQ(gba_mod_audio_stream_register_s16_mono(stream_fn, &log), t);
    priv::end_stream_activation();
    priv::end_stream_activation();
    priv::begin_stream_activation();  // a later activation cannot take the stream over
    EXPECT_EQ(gba_mod_audio_stream_register_s16_mono(stream_fn, &log), 0u);
    priv::end_stream_activation();

    EXPECT_EQ(gba_mod_audio_stream_play(t, 100), 0);  // not enabled yet
    EXPECT_EQ(gba_mod_audio_stream_set_enabled(t + 1, 1), 0);
    EXPECT_EQ(gba_mod_audio_stream_set_enabled(t, 1), 1);
    EXPECT_EQ(gba_mod_audio_stream_play(t, 100), 1);
    EXPECT_EQ(gba_mod_audio_stream_set_native_gain_percent(t, 101), 0);
    EXPECT_EQ(gba_mod_audio_stream_set_native_gain_percent(t, 50), 1);
    EXPECT_EQ(mix({-3, 3}), (std::vector<int16_t>{-1, 1}));

    gba_mod_audio_reset();
    EXPECT_EQ(gba_mod_audio_stream_set_enabled(t, 1), 0);
    const uint64_t t2 = stream(stream_fn, &log);
    EXPECT_NE(t2, 0u);
    EXPECT_NE(t2, t);
}

TEST_F(ModAudio, StreamPull) {
    StreamLog log;
    log.value = 40;
    const uint64_t t = stream(stream_fn, &log);
    ASSERT_EQ(gba_mod_audio_stream_set_enabled(t, 1), 1);
    ASSERT_EQ(gba_mod_audio_stream_play(t, 50), 1);
    std::vector<int16_t> out = mix_zeros(2048);
    EXPECT_EQ(log.asked, (std::vector<size_t>{1024, 1024}));
    EXPECT_EQ(out[0], 20);
    EXPECT_EQ(out[2047], 20);

    // A short answer mixes what came and stops the stream.
    log.asked.clear();
    log.answer = 500;
    out = mix_zeros(1024);
    EXPECT_EQ(out[499], 20);
    EXPECT_EQ(out[500], 0);
    mix_zeros(1024);
    EXPECT_EQ(log.asked.size(), 1u);

    // An answer larger than asked mixes nothing and stops.
    ASSERT_EQ(gba_mod_audio_stream_play(t, 100), 1);
    log.answer = 2000;
    EXPECT_EQ(mix_zeros(1024), std::vector<int16_t>(1024, 0));
    log.answer = 0;
    mix_zeros(16);
    EXPECT_EQ(log.asked.size(), 2u);

    // A snapshot load stops the stream but keeps it enabled, and restores the game's level.
    ASSERT_EQ(gba_mod_audio_stream_play(t, 100), 1);
    ASSERT_EQ(gba_mod_audio_stream_set_native_gain_percent(t, 0), 1);
    gba_mod_audio_on_savestate_load();
    EXPECT_EQ(mix({1000}), (std::vector<int16_t>{1000}));
    EXPECT_EQ(log.asked.size(), 2u);
    EXPECT_EQ(gba_mod_audio_stream_play(t, 100), 1);
    EXPECT_EQ(mix({1000}), (std::vector<int16_t>{1040}));
    EXPECT_EQ(gba_mod_audio_stream_stop(t), 1);
    EXPECT_EQ(mix({0}), (std::vector<int16_t>{0}));
}

// Mixed into game sound made at another rate (the sound unit after reset makes 32,768 samples a
// second), clips and stream keep their own time: a 1,000-sample clip lasts 1,000 / 65,536 s and
// the stream is asked for as many samples as that time holds, never more than 1,024 at once.
TEST_F(ModAudio, ClipsAndStreamKeepTheirTimeAtEveryGameRate) {
    StreamLog log;
    log.value = 0;
    const uint64_t t = stream(stream_fn, &log);
    ASSERT_EQ(gba_mod_audio_stream_set_enabled(t, 1), 1);
    const uint32_t id = clip(std::vector<int16_t>(1000, 1000));
    for (uint32_t rate : {32768u, 65536u, 131072u, 262144u}) {
        log.asked.clear();
        ASSERT_EQ(gba_mod_audio_stream_play(t, 100), 1);
        ASSERT_EQ(gba_mod_audio_play(id, 100, 0), 1);
        // A frame's worth of game sound, in blocks that do not line up with the mod samples.
        const size_t frame = rate / 60;
        std::vector<int16_t> game(frame, 7);
        for (size_t done = 0; done < frame; done += 700) {
            pelmarine::mod_audio::mix_at_rate(game.data() + done, std::min<size_t>(700, frame - done), rate);
        }
        const size_t with_clip = size_t(std::count(game.begin(), game.end(), int16_t{1007}));
        EXPECT_NEAR(double(with_clip), 1000.0 * rate / 65536.0, 1.0) << rate;
        EXPECT_EQ(std::count(game.begin(), game.end(), int16_t{7}), long(frame - with_clip)) << rate;
        size_t asked = 0;
        for (size_t n : log.asked) {
            EXPECT_LE(n, 1024u) << rate;
            asked += n;
        }
        EXPECT_NEAR(double(asked), double(frame) * 65536.0 / rate, 1.0) << rate;
        gba_mod_audio_stop_all();
    }
}

TEST_F(ModAudio, MixesIntoTheSoundUnitOutput) {
    auto a = std::make_unique<gba::GbaAudio>();
    a->write_io8(0x084, 0x80);
    a->write_io16(0x082, 0x0304);
    a->tick(1);
    int16_t buf[2048];
    a->drain_samples(buf, 2048);
    for (int8_t& s : a->fifo_a.slot_samples) s = 127;  // 24,384 from FIFO A
    a->tick(1024 * 4);
    const uint64_t n = a->drain_samples(buf, 2048);
    ASSERT_EQ(n, 8u);
    ASSERT_EQ(buf[0], 24384);
    const uint32_t id = clip({10000});
    gba_mod_audio_play(id, 100, 1);
    gba_mod_audio_mix(buf, n);
    for (uint64_t i = 0; i < n; ++i) EXPECT_EQ(buf[i], 32767);
    gba_mod_audio_mix(nullptr, 5);  // ignored
}

}  // namespace
