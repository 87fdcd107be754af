// Guest programs play the tone channels as games do, on the whole machine with the high-level BIOS
// calls, and the sound unit's own output is measured: its samples as the session hands them over,
// and the per-channel taps of its capture ring beside them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "fixture/machine_fixture.h"
#include "fixture/tone_analysis.h"
#include "gba/apu/apu.h"

namespace {

using gba::GbaAudio;

struct Recording {
    std::vector<int16_t> out;               // the unit's output samples
    std::vector<GbaAudio::ChannelTap> tap;  // the channel outputs beside each
    uint32_t rate = 0;                      // the rate of the last samples
};

// Runs a guest program for `frames` frames and records every sample the unit makes.
Recording record(const std::string& program, uint64_t frames) {
    Recording r;
    pelmarine::test::MachineFixture m;
    EXPECT_TRUE(m.load_cartridge(std::string(PELMARINE_GUEST_DIR) + "/" + program)) << program;
    m.start_with_hle_bios();
    GbaAudio& unit = m.bus->audio;
    std::vector<int16_t> block(GbaAudio::kRingLen);
    std::vector<GbaAudio::CapSample> cap(GbaAudio::kRingLen);
    for (uint64_t f = 0; f < frames; ++f) {
        m.run_frames(1);
        const uint64_t end = unit.samples_generated;
        uint32_t rate = 0;
        uint64_t n = 0;
        for (uint64_t got; (got = unit.drain_run(block.data() + n, block.size() - n, rate)) != 0;) n += got;
        if (n == 0) continue;
        uint64_t first = 0;
        EXPECT_EQ(unit.query_capture(end - n, n, cap.data(), first), n);
        r.out.insert(r.out.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(n));
        for (uint64_t i = 0; i < n; ++i) r.tap.push_back(cap[i].tap);
        r.rate = rate;
    }
    return r;
}

// A stretch of samples in which a channel sounds: from its first nonzero output after a silence
// of at least `gap` samples to its last nonzero output before the next such silence.
struct Note {
    size_t begin, end;  // end: one past the last nonzero output
};

template <class Get>
std::vector<Note> notes_of(const Recording& r, Get channel, size_t gap) {
    std::vector<Note> notes;
    size_t zeros = gap;
    for (size_t i = 0; i < r.tap.size(); ++i) {
        if (channel(r.tap[i]) == 0) {
            ++zeros;
            continue;
        }
        if (zeros >= gap || notes.empty()) {
            notes.push_back({i, i + 1});
        } else {
            notes.back().end = i + 1;
        }
        zeros = 0;
    }
    return notes;
}

double mean(const std::vector<int16_t>& v, size_t from, size_t to) {
    double s = 0;
    for (size_t i = from; i < to; ++i) s += v[i];
    return to > from ? s / static_cast<double>(to - from) : 0.0;
}

}  // namespace

// Short 12.5 %-duty notes with gaps: the output carries no offset while a note sounds, so over a
// second of notes and gaps its mean is far below its RMS, and a note's start or end moves the
// output by no more than the note's own swing; its level (the mean over one wave period) moves by
// about an eighth of the swing, as on the console, where the channels are unipolar and the output
// is AC-coupled.
TEST(TonePrograms, NarrowDutyNotesCarryNoOffsetAndDoNotClick) {
    const Recording r = record("apu_notes.gba", 150);
    ASSERT_EQ(r.rate, 65536u);
    const auto notes = notes_of(
        r, [](const GbaAudio::ChannelTap& t) { return t.ch2; }, 1024);
    ASSERT_GE(notes.size(), 12u);

    // One second from the first note on.
    const size_t from = notes.front().begin;
    ASSERT_GE(r.out.size(), from + 65536);
    const size_t to = from + 65536;
    double sumsq = 0;
    for (size_t i = from; i < to; ++i) sumsq += double(r.out[i]) * r.out[i];
    const double rms = std::sqrt(sumsq / 65536.0);
    EXPECT_GT(rms, 500.0);
    EXPECT_LT(std::fabs(mean(r.out, from, to)), rms / 10.0);

    for (size_t k = 1; k + 1 < notes.size(); ++k) {
        const Note& n = notes[k];
        // One wave period of the note: from its first rising edge to the next.
        size_t rise = n.begin, next = n.begin + 1;
        while (next < n.end && !(r.tap[next].ch2 != 0 && r.tap[next - 1].ch2 == 0)) ++next;
        ASSERT_LT(next, n.end) << "note " << k;
        const auto [lo, hi] =
            std::minmax_element(r.out.begin() + std::ptrdiff_t(n.begin), r.out.begin() + std::ptrdiff_t(n.end));
        const int swing = *hi - *lo;
        ASSERT_GT(swing, 4000) << "note " << k;
        // Sample to sample, around the note's start and around its end.
        int step = 0;
        for (size_t i : {n.begin, n.end}) {
            for (size_t j = i - 8; j < i + 8; ++j) step = std::max(step, std::abs(r.out[j + 1] - r.out[j]));
        }
        EXPECT_LE(step, swing + 2) << "note " << k;
        // The level: the gap before the note against the note's first period.
        const double before = mean(r.out, n.begin - 256, n.begin);
        const double first = mean(r.out, rise, next);
        EXPECT_LT(std::fabs(first - before), swing / 4.0) << "note " << k;
    }
}

// A rising sweep whose step lands on a frequency that the next step would take past the top is
// stopped at that step: the channel is silent from it on. With sweep time 3 at 32,768 Hz a step
// comes every 768 samples; the fourth case overflows at its second step.
TEST(TonePrograms, ARisingSweepThatWillOverflowStopsAtOnce) {
    const Recording r = record("apu_sweep.gba", 75);
    ASSERT_EQ(r.rate, 32768u);
    const auto notes = notes_of(
        r, [](const GbaAudio::ChannelTap& t) { return t.ch1; }, 1024);
    ASSERT_GE(notes.size(), 8u);
    // Steps until the stop, and the wave length (in samples) of the frequency played last.
    struct Case {
        size_t steps, wave;
    };
    const Case cases[4] = {{1, 192}, {1, 128}, {1, 320}, {2, 80}};
    for (size_t k = 0; k < notes.size(); ++k) {
        const Case& c = cases[k % 4];
        const size_t sounding = notes[k].end - notes[k].begin;
        const size_t until = c.steps * 768;
        // It sounds up to the step, its last nonzero output at most one wave before it (the
        // channel is low for half of each wave).
        EXPECT_LE(sounding, until) << "sweep " << k;
        EXPECT_GT(sounding + c.wave, until) << "sweep " << k;
        // Silent after the step until the next sweep starts.
        if (k + 1 < notes.size()) {
            EXPECT_GT(notes[k + 1].begin, notes[k].begin + 4 * 768) << "sweep " << k;
        }
    }
}

// SoundBias after the game chose 131,072 Hz: the call sets the bias level and the resolution
// stays, so the unit goes on making 131,072 samples a second and the tone keeps its pitch.
TEST(TonePrograms, SoundBiasKeepsTheResolutionTheGameChose) {
    pelmarine::test::MachineFixture m;
    ASSERT_TRUE(m.load_cartridge(std::string(PELMARINE_GUEST_DIR) + "/apu_bias.gba"));
    m.start_with_hle_bios();
    m.run_frames(30);
    EXPECT_EQ(m.bus->audio.soundbias, 0x8200);
    EXPECT_EQ(m.bus->audio.output_rate(), 131072u);
    std::vector<int16_t> out(GbaAudio::kRingLen);
    uint32_t rate = 0;
    const uint64_t n = m.bus->audio.drain_run(out.data(), out.size(), rate);
    EXPECT_EQ(rate, 131072u);
    ASSERT_GT(n, 8192u);
    out.resize(n);
    EXPECT_NEAR(pelmarine::test::dominant_hz(out, 0, out.size(), rate), 1024.0, 1.0);
}
