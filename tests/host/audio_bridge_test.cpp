#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "fixture/realtime_audio.h"
#include "host/audio_bridge.h"
#include "session/frame_pacer.h"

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

// A mono tone made at a sound unit rate, continuing its phase across calls (and across a change
// of rate).
struct Tone {
    double hz;
    double rate = kInRate;
    double amplitude = 12000.0;
    double phase = 0.0;  // in periods
    std::vector<int16_t> next(int count) {
        std::vector<int16_t> v(count);
        for (int i = 0; i < count; ++i) {
            v[i] = int16_t(std::lround(amplitude * std::sin(2.0 * M_PI * phase)));
            phase += hz / rate;
        }
        return v;
    }
};

// The sound unit's output rates, one per SOUNDBIAS resolution.
constexpr double kUnitRates[] = {32768.0, 65536.0, 131072.0, 262144.0};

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

// A second of ring (65,536 frames at 65,536 Hz, and the filter's), output from 60 ms on.
TEST(AudioBridgeTest, HostRingSizeAndStart) {
    Bridge br;
    EXPECT_EQ(br.b.ring_frames, 65570);
    EXPECT_EQ(br.b.read_pos, 15.0);
    EXPECT_DOUBLE_EQ(br.b.start_ms, 60.0);
    // Whatever the configuration, the ring keeps 250 ms of room above its start threshold.
    rab_config c;
    rab_config_defaults(&c);
    c.in_rate = 1000.0;
    c.prime_ms = 400.0;
    Bridge late(c);
    EXPECT_EQ(late.b.ring_frames, 650 + c.taps + 2);
}

// Silence until 60 ms are buffered (3,933 frames past the start position), then a 3 ms fade-in.
TEST(AudioBridgeTest, SilentUntilPrimedThenFadesIn) {
    Bridge br;
    std::vector<int16_t> loud(3932 + 15, 20000);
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

// At every rate the sound unit can make, set before the first push as the host does.
TEST(AudioBridgeTest, ResamplesAToneToTheDeviceRateAtItsPitch) {
    for (double in_rate : kUnitRates) {
        for (double out_rate : {48000.0, 44100.0, 65536.0}) {
            Bridge br(out_rate);
            ASSERT_EQ(rab_set_in_rate(&br.b, in_rate), 0);
            Tone tone{440.0, in_rate};
            // Prime, then run like a device: one frame of input, one pull of the matching output size.
            std::vector<int16_t> in = tone.next(int(17000 * in_rate / kInRate));
            rab_push(&br.b, in.data(), int(in.size()));
            const int per_frame = int(std::lround(in_rate / 59.7275));
            std::vector<int16_t> all;
            for (int frame = 0; frame < 120; ++frame) {
                in = tone.next(per_frame);
                rab_push(&br.b, in.data(), int(in.size()));
                std::vector<int16_t> out = pull(br, int(std::lround(per_frame * out_rate / in_rate)));
                if (frame >= 10) all.insert(all.end(), out.begin(), out.end());
            }
            EXPECT_NEAR(zero_crossing_hz(all, out_rate), 440.0, 440.0 * 0.006) << in_rate << " -> " << out_rate;
            EXPECT_EQ(br.stats().underruns, 0u) << in_rate << " -> " << out_rate;
            EXPECT_EQ(br.stats().overruns, 0u) << in_rate << " -> " << out_rate;
        }
    }
}

// A game that changes its sample rate mid-play: the frames already buffered keep playing at their
// rate, the new ones at theirs, without a gap, a jump or a change of pitch, either way.
TEST(AudioBridgeTest, ARateChangeTakesEffectAtItsFirstFrame) {
    const double out_rate = 48000.0;
    for (auto [from, to] : {std::pair{32768.0, 262144.0}, std::pair{262144.0, 32768.0}, std::pair{65536.0, 131072.0}}) {
        Bridge br(out_rate);
        ASSERT_EQ(rab_set_in_rate(&br.b, from), 0);
        Tone tone{440.0, from};
        std::vector<int16_t> out;
        double pushed_seconds = 0.0;
        // Frames of 1/59.7275 s, with the device taking what that time is worth after each.
        auto play_frame = [&](double rate) {
            const int n = int(std::lround(rate / 59.7275));
            std::vector<int16_t> in = tone.next(n);
            rab_push(&br.b, in.data(), n);
            pushed_seconds += n / rate;
            const size_t due = size_t(std::lround(pushed_seconds * out_rate));
            std::vector<int16_t> block = pull(br, int(due - out.size()));
            out.insert(out.end(), block.begin(), block.end());
        };
        for (int frame = 0; frame < 90; ++frame) play_frame(from);
        const double fill_before = rab_fill_ms(&br.b);
        const size_t switched_at = out.size();
        ASSERT_EQ(rab_set_in_rate(&br.b, to), 0);
        tone.rate = to;
        play_frame(to);
        // The pull after the change still played frames of the old rate: the fill moved by no
        // more than the rounding of one frame's worth.
        EXPECT_NEAR(rab_fill_ms(&br.b), fill_before, 1.0) << from << " -> " << to;
        for (int frame = 0; frame < 90; ++frame) play_frame(to);
        const rab_stats st = br.stats();
        EXPECT_EQ(st.underruns, 0u) << from << " -> " << to;
        EXPECT_EQ(st.concealed, 0u) << from << " -> " << to;
        EXPECT_EQ(st.overruns, 0u) << from << " -> " << to;
        // Before the change, the buffered old frames after it, and the new frames.
        const size_t fill_frames = size_t(fill_before * out_rate / 1000.0);
        const std::vector<std::pair<size_t, size_t>> spans = {{size_t(out_rate * 0.5), switched_at},
                                                              {switched_at, switched_at + fill_frames - 500},
                                                              {switched_at + fill_frames + 500, out.size()}};
        for (auto [a, b] : spans) {
            const std::vector<int16_t> part(out.begin() + long(a), out.begin() + long(b));
            EXPECT_NEAR(zero_crossing_hz(part, out_rate), 440.0, 440.0 * 0.006) << from << " -> " << to << " at " << a;
        }
        // A 440 Hz tone of amplitude 12,000 moves by at most 691 between two 48 kHz samples. Where
        // the filter's taps straddle the change they take both rates' frames as one stream and
        // bend the wave a little for a fraction of a millisecond; nothing jumps.
        int step = 0;
        for (size_t i = switched_at + 1; i < out.size(); ++i) step = std::max(step, std::abs(out[i] - out[i - 1]));
        EXPECT_LT(step, 2 * 691) << from << " -> " << to;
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

TEST(AudioBridgeTest, InputRateChanges) {
    struct Case {
        const char* what;
        double rate;
        int code;
    };
    const Case cases[] = {
        {"the slowest unit rate", 32768.0, 0},
        {"the fastest unit rate", 262144.0, 0},
        {"zero", 0.0, 5},
        {"negative", -65536.0, 5},
        {"not a number", std::nan(""), 5},
        {"faster than the ring was sized for", 262145.0 * 2, 5},
    };
    for (const Case& c : cases) {
        Bridge br;
        EXPECT_EQ(rab_set_in_rate(&br.b, c.rate), c.code) << c.what;
        EXPECT_EQ(br.b.in_rate, c.code == 0 ? c.rate : kInRate) << c.what;
    }
    EXPECT_EQ(rab_set_in_rate(nullptr, 65536.0), 1);

    // Before anything is pushed the bridge simply starts at the new rate: 60 ms are 1,966.08 frames.
    Bridge br;
    ASSERT_EQ(rab_set_in_rate(&br.b, 32768.0), 0);
    std::vector<int16_t> loud(1966 + 15, 20000);
    rab_push(&br.b, loud.data(), int(loud.size()));
    pull(br, 16);
    EXPECT_FALSE(br.b.primed);
    rab_push(&br.b, loud.data(), 1);
    pull(br, 16);
    EXPECT_TRUE(br.b.primed);

    // Changes pending beyond the bridge's record are refused; the frames keep the last rate, and a
    // change back before any frame came undoes the pending one.
    Bridge busy;
    std::vector<int16_t> one(1, 0);
    for (int i = 0; i < kRabMaxRateMarks; ++i) {
        rab_push(&busy.b, one.data(), 1);
        ASSERT_EQ(rab_set_in_rate(&busy.b, i % 2 ? 65536.0 : 131072.0), 0) << i;
    }
    rab_push(&busy.b, one.data(), 1);
    EXPECT_EQ(rab_set_in_rate(&busy.b, 32768.0), 8);
    EXPECT_EQ(busy.b.push_rate, 65536.0);
    EXPECT_EQ(rab_set_in_rate(&busy.b, 65536.0), 0);
    Bridge undo;
    rab_push(&undo.b, one.data(), 1);
    ASSERT_EQ(rab_set_in_rate(&undo.b, 131072.0), 0);
    ASSERT_EQ(rab_set_in_rate(&undo.b, 65536.0), 0);
    EXPECT_EQ(undo.b.mark_count, 0);
}

// Buffered time counts each stretch of frames at its own rate, for the fill, the start threshold
// and the rate controller alike.
TEST(AudioBridgeTest, FillCountsEachStretchAtItsRate) {
    Bridge br;
    ASSERT_EQ(rab_set_in_rate(&br.b, 32768.0), 0);
    std::vector<int16_t> in(3277 + 15, 100);  // 100 ms past the start position
    rab_push(&br.b, in.data(), int(in.size()));
    ASSERT_EQ(rab_set_in_rate(&br.b, 262144.0), 0);
    in.assign(26214, 100);  // 100 ms
    rab_push(&br.b, in.data(), int(in.size()));
    EXPECT_NEAR(rab_fill_ms(&br.b), 3277.0 / 32.768 + 26214.0 / 262.144, 1e-6);
}

// A full ring holds the same time however its frames are split between two rates: the oldest
// frames go, as many as the new ones' time needs.
TEST(AudioBridgeTest, AFullRingKeepsItsTimeAcrossARateChange) {
    for (auto [from, to] : {std::pair{262144.0, 32768.0}, std::pair{32768.0, 262144.0}}) {
        Bridge br;
        ASSERT_EQ(rab_set_in_rate(&br.b, from), 0);
        std::vector<int16_t> in(size_t(0.95 * from), 1);
        rab_push(&br.b, in.data(), int(in.size()));
        ASSERT_EQ(br.stats().overruns, 0u);
        ASSERT_EQ(rab_set_in_rate(&br.b, to), 0);
        in.assign(size_t(0.1 * to), 1);
        rab_push(&br.b, in.data(), int(in.size()));
        // The ring holds a second (and the filter's frames) at the new rate.
        const double full_ms = double(br.b.ring_frames - 1) * 1000.0 / to;
        EXPECT_NEAR(rab_fill_ms(&br.b), full_ms, 1000.0 / std::min(from, to)) << from << " -> " << to;
        EXPECT_GT(br.stats().overruns, 0u) << from << " -> " << to;
    }
}

// A ring that overflows before any pull started the output drops its oldest frames, and the
// overflow starts the output.
TEST(AudioBridgeTest, AFullRingDropsTheOldestFrames) {
    Bridge br;
    std::vector<int16_t> in(size_t(br.b.ring_frames) + 500, 1);
    rab_push(&br.b, in.data(), int(in.size()));
    const rab_stats s = br.stats();
    // Frames past ring_frames - 1 beyond the read position each push the read position on by one.
    const uint64_t expected = in.size() - uint64_t(br.b.ring_frames - 1 + 15);
    EXPECT_EQ(s.overruns, expected);
    EXPECT_DOUBLE_EQ(br.b.read_pos, 15.0 + double(expected));
    EXPECT_EQ(s.pushed, in.size());
    EXPECT_LT(rab_fill_ms(&br.b), 1001.0);
    EXPECT_TRUE(br.b.primed);
}

// A tone that stops keeps its pitch for at most 80 ms of concealment, then fades out; only the held
// frames count as underruns. The same at every rate the sound unit can make.
TEST(AudioBridgeTest, UnderrunConcealsThenHoldsAndFades) {
    for (double rate : kUnitRates) {
        Bridge br;
        ASSERT_EQ(rab_set_in_rate(&br.b, rate), 0);
        Tone tone{440.0, rate};
        std::vector<int16_t> in = tone.next(int(17000 * rate / kInRate));
        rab_push(&br.b, in.data(), int(in.size()));
        // Drain everything that was pushed (about 300 ms at 48 kHz) and continue past it.
        std::vector<int16_t> out = pull(br, 24000);
        const rab_stats s = br.stats();
        const uint64_t limit = uint64_t(0.080 * 48000.0);
        EXPECT_EQ(s.conceal_events, 1u) << rate;
        EXPECT_EQ(s.concealed, limit) << rate;
        EXPECT_GT(s.underruns, 0u) << rate;
        // Find where normal output ended: the concealed stretch follows and keeps the pitch.
        const size_t normal_end = out.size() - size_t(s.underruns) - size_t(s.concealed);
        std::vector<int16_t> concealed(out.begin() + long(normal_end), out.begin() + long(normal_end + limit));
        EXPECT_NEAR(zero_crossing_hz(concealed, 48000.0), 440.0, 10.0) << rate;
        // After the fade the held output is silence.
        EXPECT_EQ(out.back(), 0) << rate;
        // Input that arrives again is played from where it stopped.
        in = tone.next(int(8000 * rate / kInRate));
        rab_push(&br.b, in.data(), int(in.size()));
        const uint64_t underruns = br.stats().underruns;
        out = pull(br, 2000);
        EXPECT_EQ(br.stats().underruns, underruns) << rate;
        EXPECT_GT(*std::max_element(out.begin() + 500, out.end()), 10000) << rate;
    }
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

namespace {

// A device whose callback stalls once, right after the output started (or, `before_start`, right
// after its first callback, before any sound came), as on a machine busy with the game's
// start-up: fed continuously at the sound unit's 65,536 Hz, pulled in blocks of 1,024 frames at
// 48,000 Hz (21.3 ms), in emulated device time.
struct StalledDevice {
    StalledDevice(double stall, bool before) : stall_s(stall), before_start(before) {}
    double stall_s;
    bool before_start;
    double start_fill_ms = -1.0;  // the fill when the output started
    double stall_end_s = 0.0;
    std::vector<std::pair<double, double>> fills;  // (time, fill at the pull) after the stall
    std::vector<int16_t> after_stall;              // the output of the first two seconds after it
    rab_device_meter meter{-1.0, 0, 0, 0.0};
    rab_stats stats{};
    std::string probe_line;

    void run(double seconds_after_stall) {
        Bridge br;
        Tone tone{440.0, kInRate};
        const int block = 1024;
        const double out_rate = 48000.0;
        uint64_t pushed = 0;
        double t = 0.0;
        bool started = false;
        std::vector<int16_t> out(block);
        for (;;) {
            const uint64_t due = uint64_t(t * kInRate);
            if (due > pushed) {
                std::vector<int16_t> in = tone.next(int(due - pushed));
                rab_push(&br.b, in.data(), int(in.size()));
                pushed = due;
            }
            rab_meter_callback(&meter, t, block, out_rate);
            rab_pull(&br.b, out.data(), block);
            const double fill = br.stats().fill_ms;
            const bool sound = std::any_of(out.begin(), out.end(), [](int16_t v) { return v != 0; });
            if (started) {
                fills.push_back({t - stall_end_s, fill});
                if (t - stall_end_s < 2.0) after_stall.insert(after_stall.end(), out.begin(), out.end());
                if (t - stall_end_s > seconds_after_stall) break;
            }
            t += block / out_rate;
            if (before_start && meter.callbacks == 1) {
                t += stall_s;
                stall_end_s = t;
            }
            if (!started && sound) {
                started = true;
                start_fill_ms = fill;
                if (!before_start) {
                    t += stall_s;
                    stall_end_s = t;
                }
            }
        }
        stats = br.stats();
        rab_probe_info info{};
        info.pushes = 1;
        info.audio_seconds = double(pushed) / kInRate;
        info.out_rate = out_rate;
        info.stats = stats;
        info.device = meter;
        char line[512];
        rab_format_probe(line, sizeof line, &info);
        probe_line = line;
    }
};

}  // namespace

// The device stalls for 100, 200 or 300 ms at start: nothing is dropped, the output started with
// 60-70 ms of sound queued, the fill is back at its target within 5 s without leaving the tone's
// pitch, and the probe's line shows the stall.
TEST(AudioBridgeTest, ADeviceThatStallsAtStartLosesNothingAndCatchesUp) {
    for (double stall_ms : {0.0, 100.0, 200.0, 300.0}) {
        StalledDevice d(stall_ms / 1000.0, false);
        d.run(6.0);
        EXPECT_EQ(d.stats.overruns, 0u) << stall_ms;
        EXPECT_EQ(d.stats.underruns, 0u) << stall_ms;
        EXPECT_GE(d.start_fill_ms, 60.0) << stall_ms;
        EXPECT_LE(d.start_fill_ms, 70.0) << stall_ms;
        double worst = 0.0;
        for (auto [t, fill] : d.fills) {
            if (t >= 5.0) worst = std::max(worst, std::fabs(fill - 60.0));
        }
        EXPECT_LT(worst, 12.0) << stall_ms;
        EXPECT_NEAR(zero_crossing_hz(d.after_stall, 48000.0), 440.0, 440.0 * 0.006) << stall_ms;
        const bool stalled = stall_ms > 0;
        EXPECT_EQ(d.meter.stalls, stalled ? 1u : 0u) << stall_ms;
        EXPECT_EQ(d.stats.skip_events > 0, stalled) << stall_ms;
        EXPECT_NE(d.probe_line.find(stalled ? "device_stall=1(" : "device_stall=0("), std::string::npos)
            << d.probe_line;
        EXPECT_NE(d.probe_line.find("bridge_underrun=0(0.00/s)"), std::string::npos) << d.probe_line;
        EXPECT_NE(d.probe_line.find("overflow_drops=0 "), std::string::npos) << d.probe_line;
        EXPECT_EQ(d.probe_line.back(), '\n');
    }
}

// A device that stalls before any sound came, for up to most of a second (a loaded machine's sound
// server at start): the output starts when it comes back, with all that was queued, and the
// fill is back at its target within 5 s without a frame dropped.
TEST(AudioBridgeTest, ADeviceThatStallsBeforeTheStartLosesNothing) {
    for (double stall_ms : {300.0, 900.0}) {
        StalledDevice d(stall_ms / 1000.0, true);
        d.run(6.0);
        EXPECT_EQ(d.stats.overruns, 0u) << stall_ms;
        EXPECT_EQ(d.stats.underruns, 0u) << stall_ms;
        EXPECT_GE(d.start_fill_ms, stall_ms) << stall_ms;
        double worst = 0.0;
        for (auto [t, fill] : d.fills) {
            if (t >= 5.0) worst = std::max(worst, std::fabs(fill - 60.0));
        }
        EXPECT_LT(worst, 12.0) << stall_ms;
        EXPECT_NEAR(zero_crossing_hz(d.after_stall, 48000.0), 440.0, 440.0 * 0.006) << stall_ms;
        EXPECT_EQ(d.meter.stalls, 1u) << stall_ms;
    }
}

// Device callbacks one buffer apart are no stalls, one more than one and a half buffers late is;
// a meter set to rest (the device was paused) counts the next callback as the first.
TEST(AudioBridgeTest, DeviceMeterCountsLateCallbacks) {
    rab_device_meter m{-1.0, 0, 0, 0.0};
    const double buffer = 1024 / 48000.0;
    double t = 0.0;
    for (int i = 0; i < 10; ++i, t += buffer) rab_meter_callback(&m, t, 1024, 48000.0);
    EXPECT_EQ(m.stalls, 0u);
    t += 0.4 * buffer;  // 1.4 buffers after the one before
    rab_meter_callback(&m, t, 1024, 48000.0);
    EXPECT_EQ(m.stalls, 0u);
    t += 1.6 * buffer;
    rab_meter_callback(&m, t, 1024, 48000.0);
    EXPECT_EQ(m.stalls, 1u);
    EXPECT_NEAR(m.longest_gap_ms, 1.6 * buffer * 1000.0, 1e-9);
    rab_meter_rest(&m);
    rab_meter_callback(&m, t + 10.0, 1024, 48000.0);
    EXPECT_EQ(m.stalls, 1u);
    EXPECT_EQ(m.callbacks, 13u);
}

// A sound server takes the first buffer of a new stream when it opens and asks again only at its
// own next period, up to 2 s later when it was idle. A game paced at the console's rate that
// waits for the device when the bridge asks it to (as the host does, its schedule starting over
// from there) loses nothing, starts with 60-70 ms queued and keeps its fill near the target from
// the device's start on, without a frame concealed.
TEST(AudioBridgeTest, ADeviceThatStartsLateHoldsTheGameNotItsSound) {
    for (double start_s : {0.0, 0.5, 2.0}) {
        test::RealtimeAudioRun run;
        run.device_start_s = start_s;
        run.seconds = 12.0;
        const double frame_s = 1.0 / kConsoleFps;
        // The first frame's sound comes 60 ms after the opening; a wait restarts the schedule.
        run.next_push = [&](double last, bool) { return last == 0.0 ? 0.06 : last + frame_s; };
        run.run();
        EXPECT_EQ(run.stats.overruns, 0u) << start_s;
        EXPECT_EQ(run.stats.underruns, 0u) << start_s;
        EXPECT_EQ(run.stats.concealed, 0u) << start_s;
        ASSERT_FALSE(run.pulls.empty()) << start_s;
        EXPECT_GE(run.pulls.front().fill_ms, 60.0) << start_s;
        EXPECT_LE(run.pulls.front().fill_ms, 70.0) << start_s;
        double low = 1e9, high = 0.0;
        for (const auto& p : run.pulls) {
            low = std::min(low, p.fill_ms);
            high = std::max(high, p.fill_ms);
        }
        EXPECT_GT(low, 40.0) << start_s;
        EXPECT_LT(high, 80.0) << start_s;
        EXPECT_NEAR(run.output_start_s, std::max(start_s, 0.06), 0.07) << start_s;
    }
}
