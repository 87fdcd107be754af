#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "host/audio_bridge.h"

using namespace pelmarine;

namespace {

constexpr double kInRate = 65536.0;

// A bridge with the host's configuration, freed at the end of the test.
struct Bridge {
    explicit Bridge(double out_rate = 48000.0) : Bridge(rab_host_config(out_rate)) {}
    explicit Bridge(const rab_config& c) { EXPECT_EQ(rab_init(&b, &c), 0); }
    ~Bridge() { rab_free(&b); }
    rab_stats stats() const {
        rab_stats s;
        rab_get_stats(&b, &s);
        return s;
    }
    rab_bridge b;
};

// A mono tone at the console's sample rate, continuing its phase across calls.
struct Tone {
    double hz;
    double amplitude = 12000.0;
    uint64_t n = 0;
    std::vector<int16_t> next(int count) {
        std::vector<int16_t> v(count);
        for (int i = 0; i < count; ++i, ++n) {
            v[i] = int16_t(std::lround(amplitude * std::sin(2.0 * M_PI * hz * double(n) / kInRate)));
        }
        return v;
    }
};

// Frequency from the rising zero crossings of a block (in Hz at the given rate).
double zero_crossing_hz(const std::vector<int16_t>& s, double rate) {
    int first = -1, last = -1, count = 0;
    for (size_t i = 1; i < s.size(); ++i) {
        if (s[i - 1] < 0 && s[i] >= 0) {
            if (first < 0) first = int(i);
            last = int(i);
            ++count;
        }
    }
    if (count < 2) return 0.0;
    return (count - 1) * rate / double(last - first);
}

std::vector<int16_t> pull(Bridge& br, int count) {
    std::vector<int16_t> out(count);
    EXPECT_EQ(rab_pull(&br.b, out.data(), count), count);
    return out;
}

}  // namespace

TEST(AudioBridgeTest, InitRejectsBadConfigurations) {
    rab_config base;
    rab_config_defaults(&base);
    struct Case {
        const char* what;
        void (*edit)(rab_config&);
        int code;
    };
    const Case cases[] = {
        {"defaults", [](rab_config&) {}, 0},
        {"three channels", [](rab_config& c) { c.channels = 3; }, 2},
        {"zero channels", [](rab_config& c) { c.channels = 0; }, 2},
        {"odd taps", [](rab_config& c) { c.taps = 31; }, 3},
        {"two taps", [](rab_config& c) { c.taps = 2; }, 3},
        {"eight phases", [](rab_config& c) { c.phases = 8; }, 4},
        {"zero in rate", [](rab_config& c) { c.in_rate = 0; }, 5},
        {"negative out rate", [](rab_config& c) { c.out_rate = -1; }, 5},
    };
    for (const Case& c : cases) {
        rab_config cfg = base;
        c.edit(cfg);
        rab_bridge b;
        EXPECT_EQ(rab_init(&b, &cfg), c.code) << c.what;
        rab_free(&b);
    }
    rab_bridge b;
    EXPECT_EQ(rab_init(nullptr, &base), 1);
    EXPECT_EQ(rab_init(&b, nullptr), 1);
    rab_free(nullptr);
}

TEST(AudioBridgeTest, HostRingSizeAndStart) {
    Bridge br;
    EXPECT_EQ(br.b.ring_frames, 19039);
    EXPECT_EQ(br.b.read_pos, 15.0);
    EXPECT_DOUBLE_EQ(br.b.start_ms, 250.0);
}

// Silence until 250 ms are buffered (16,384 frames past the start position), then a 3 ms fade-in.
TEST(AudioBridgeTest, SilentUntilPrimedThenFadesIn) {
    Bridge br;
    std::vector<int16_t> loud(16384 + 14, 20000);
    rab_push(&br.b, loud.data(), int(loud.size()));
    std::vector<int16_t> out = pull(br, 256);
    EXPECT_FALSE(br.b.primed);
    for (int16_t s : out) ASSERT_EQ(s, 0);
    const int16_t one = 20000;
    rab_push(&br.b, &one, 1);
    out = pull(br, 400);
    EXPECT_TRUE(br.b.primed);
    // 3 ms at 48 kHz is 144 frames: rising over them, full level after.
    EXPECT_GT(out[10], 0);
    EXPECT_LT(out[10], out[100]);
    EXPECT_LT(out[100], 19000);
    EXPECT_NEAR(out[200], 20000, 30);
    EXPECT_EQ(br.stats().underruns, 0u);
}

TEST(AudioBridgeTest, ResamplesAToneToTheDeviceRateAtItsPitch) {
    for (double out_rate : {48000.0, 44100.0, 65536.0}) {
        Bridge br(out_rate);
        Tone tone{440.0};
        // Prime, then run like a device: one frame of input, one pull of the matching output size.
        std::vector<int16_t> in = tone.next(17000);
        rab_push(&br.b, in.data(), int(in.size()));
        std::vector<int16_t> all;
        for (int frame = 0; frame < 120; ++frame) {
            in = tone.next(1097);  // 65,536 / 59.73
            rab_push(&br.b, in.data(), int(in.size()));
            std::vector<int16_t> out = pull(br, int(std::lround(1097 * out_rate / kInRate)));
            if (frame >= 10) all.insert(all.end(), out.begin(), out.end());
        }
        EXPECT_NEAR(zero_crossing_hz(all, out_rate), 440.0, 440.0 * 0.006) << out_rate;
        EXPECT_EQ(br.stats().underruns, 0u) << out_rate;
        EXPECT_EQ(br.stats().overruns, 0u) << out_rate;
    }
}

// A ring above its target is read slightly faster, one below it slightly slower, never by more than
// half a percent, and within the dead band not corrected at all.
TEST(AudioBridgeTest, RateControllerSteersTowardsTheTarget) {
    struct Case {
        int prefill;  // input frames buffered before the pulls
        int sign;
    };
    for (const Case& c : {Case{1000, -1}, Case{3947, 0}, Case{19000, 1}}) {
        Bridge br;
        std::vector<int16_t> in(c.prefill, 100);
        rab_push(&br.b, in.data(), int(in.size()));
        // Pulls of no frames run the controller without moving the fill.
        for (int i = 0; i < 2000; ++i) pull(br, 0);
        const double corr = br.stats().correction;
        EXPECT_LE(std::fabs(corr), 0.005 + 1e-12);
        if (c.sign > 0) {
            EXPECT_GT(corr, 0.0) << c.prefill;
        } else if (c.sign < 0) {
            EXPECT_LT(corr, 0.0) << c.prefill;
        } else {
            EXPECT_EQ(corr, 0.0) << c.prefill;
        }
        EXPECT_DOUBLE_EQ(br.b.step, kInRate / 48000.0 * (1.0 + corr));
    }
}

TEST(AudioBridgeTest, AFullRingDropsTheOldestFrames) {
    Bridge br;
    std::vector<int16_t> in(19039 + 500, 1);
    rab_push(&br.b, in.data(), int(in.size()));
    const rab_stats s = br.stats();
    // Frames past ring_frames - 1 beyond the read position each push the read position on by one.
    const uint64_t expected = in.size() - uint64_t(19039 - 1 + 15);
    EXPECT_EQ(s.overruns, expected);
    EXPECT_DOUBLE_EQ(br.b.read_pos, 15.0 + double(expected));
    EXPECT_EQ(s.pushed, in.size());
    EXPECT_LT(rab_fill_ms(&br.b), 291.0);
}

// A tone that stops keeps its pitch for at most 80 ms of concealment, then fades out; only the held
// frames count as underruns.
TEST(AudioBridgeTest, UnderrunConcealsThenHoldsAndFades) {
    Bridge br;
    Tone tone{440.0};
    std::vector<int16_t> in = tone.next(17000);
    rab_push(&br.b, in.data(), int(in.size()));
    // Drain everything that was pushed (about 300 ms at 48 kHz) and continue past it.
    std::vector<int16_t> out = pull(br, 24000);
    const rab_stats s = br.stats();
    const uint64_t limit = uint64_t(0.080 * 48000.0);
    EXPECT_EQ(s.conceal_events, 1u);
    EXPECT_EQ(s.concealed, limit);
    EXPECT_GT(s.underruns, 0u);
    // Find where normal output ended: the concealed stretch follows and keeps the pitch.
    const size_t normal_end = out.size() - size_t(s.underruns) - size_t(s.concealed);
    std::vector<int16_t> concealed(out.begin() + long(normal_end), out.begin() + long(normal_end + limit));
    EXPECT_NEAR(zero_crossing_hz(concealed, 48000.0), 440.0, 10.0);
    // After the fade the held output is silence.
    EXPECT_EQ(out.back(), 0);
    // Input that arrives again is played from where it stopped.
    in = tone.next(8000);
    rab_push(&br.b, in.data(), int(in.size()));
    const uint64_t underruns = br.stats().underruns;
    out = pull(br, 2000);
    EXPECT_EQ(br.stats().underruns, underruns);
    EXPECT_GT(*std::max_element(out.begin() + 500, out.end()), 10000);
}

TEST(AudioBridgeTest, TooLittleHistoryHoldsInsteadOfConcealing) {
    rab_config c = rab_host_config(48000.0);
    c.prime_ms = 0.0;
    c.target_ms = 0.1;
    Bridge br(c);
    std::vector<int16_t> in(30, 8000);  // fewer than 2 x 16 + 5 frames ever written
    rab_push(&br.b, in.data(), int(in.size()));
    std::vector<int16_t> out = pull(br, 2000);
    EXPECT_EQ(br.stats().conceal_events, 0u);
    EXPECT_GT(br.stats().underruns, 0u);
    EXPECT_EQ(out.back(), 0);
}
