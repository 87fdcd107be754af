// The sound a guest program makes reaches the host's audio output at the console's pitch and
// tempo whatever sample rate the game sets with SOUNDBIAS. The whole machine runs the program
// from the free BIOS, the session's per-frame hand-over feeds the host's resampling bridge (as the
// window's audio push does), and the bridge is pulled like an audio device at 48,000 Hz in blocks
// of 1,024 frames, all in emulated time.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "fixture/machine_fixture.h"
#include "fixture/tone_analysis.h"
#include "host/audio_bridge.h"
#include "session/audio_handover.h"

namespace {

constexpr const char* kFreeBiosSha1 = "2e41f9d30ecdf1c4540edf89ac16f49bf327edb7";
constexpr double kFrameSeconds = 280896.0 / 16777216.0;
constexpr double kDeviceRate = 48000.0;
constexpr int kDeviceBlock = 1024;
// The bridge keeps its fill near its target by playing up to half a percent fast or slow: pitch
// and length are right up to that stretch. The pitch estimate is good to far better than
// 0.01 %, the clip's ends are found to within half a millisecond.
constexpr double kStretch = 0.005;
constexpr double kPitchTolerance = kStretch + 0.0001;
constexpr double kEdgeSeconds = 0.0005;

struct Playback {
    std::vector<int16_t> out;  // what the device received
    pelmarine::rab_stats after_first_second{};
    pelmarine::rab_stats at_end{};
    uint32_t last_rate = 0;  // rate of the last run handed over
};

// Plays a guest cartridge for `seconds` of emulated time.
Playback play(const std::string& cartridge, double seconds) {
    Playback p;
    pelmarine::test::MachineFixture m;
    EXPECT_TRUE(m.load_cartridge(std::string(PELMARINE_GUEST_DIR) + "/" + cartridge)) << cartridge;
    EXPECT_TRUE(m.load_bios(pelmarine::test::testdata_path("bios/free_bios.bin"), kFreeBiosSha1));
    m.start_at_reset();
    pelmarine::rab_bridge bridge;
    const pelmarine::rab_config config = pelmarine::rab_host_config(kDeviceRate);
    EXPECT_EQ(pelmarine::rab_init(&bridge, &config), 0);
    std::vector<int16_t> block(kDeviceBlock);
    const auto frames = static_cast<uint64_t>(std::ceil(seconds / kFrameSeconds));
    for (uint64_t frame = 1; frame <= frames; ++frame) {
        m.run_frames(1);
        pelmarine::hand_over_audio(m.bus->audio, false, [&](const int16_t* samples, size_t count, uint32_t rate) {
            EXPECT_EQ(pelmarine::rab_set_in_rate(&bridge, rate), 0);
            pelmarine::rab_push(&bridge, samples, static_cast<int>(count));
            p.last_rate = rate;
        });
        // The device takes a block whenever one block's time has passed.
        const double now = static_cast<double>(frame) * kFrameSeconds;
        while (static_cast<double>(p.out.size() + kDeviceBlock) / kDeviceRate <= now) {
            pelmarine::rab_pull(&bridge, block.data(), kDeviceBlock);
            p.out.insert(p.out.end(), block.begin(), block.end());
            if (p.out.size() <= static_cast<size_t>(kDeviceRate))
                pelmarine::rab_get_stats(&bridge, &p.after_first_second);
        }
    }
    pelmarine::rab_get_stats(&bridge, &p.at_end);
    pelmarine::rab_free(&bridge);
    return p;
}

struct Resolution {
    const char* name;
    const char* tone;  // tone channel 2 at 1,024 Hz (512 Hz at 0x4200)
    double tone_hz;
    const char* pcm;  // half a second of a 1,024 Hz sine through FIFO A
    uint32_t rate;    // the sound unit's output rate
};

void PrintTo(const Resolution& r, std::ostream* os) { *os << r.name; }

class AudioOutputTest : public ::testing::TestWithParam<Resolution> {};

}  // namespace

// Ten seconds of a steady tone at each resolution: the device hears it at its pitch, and once the
// first second is over the bridge neither conceals nor runs dry.
TEST_P(AudioOutputTest, ToneKeepsItsPitchWithoutGaps) {
    PELMARINE_NEEDS_TESTDATA();
    const Resolution& r = GetParam();
    const Playback p = play(r.tone, 10.0);
    EXPECT_EQ(p.last_rate, r.rate);
    // From the third second on (the BIOS start-up and the bridge's priming lie before it).
    const double hz =
        pelmarine::test::dominant_hz(p.out, 2 * static_cast<size_t>(kDeviceRate), p.out.size(), kDeviceRate);
    EXPECT_NEAR(hz, r.tone_hz, r.tone_hz * kPitchTolerance);
    EXPECT_EQ(p.at_end.conceal_events, p.after_first_second.conceal_events);
    EXPECT_EQ(p.at_end.concealed, p.after_first_second.concealed);
    EXPECT_EQ(p.at_end.underruns, 0u);
    EXPECT_EQ(p.at_end.overruns, 0u);
}

// A recorded clip fed to FIFO A by DMA on a timer plays for its length and at its pitch.
TEST_P(AudioOutputTest, DirectSoundClipKeepsItsLengthAndPitch) {
    PELMARINE_NEEDS_TESTDATA();
    const Resolution& r = GetParam();
    const Playback p = play(r.pcm, 3.0);
    EXPECT_EQ(p.last_rate, r.rate);
    // Louder than a tenth of full scale (the clip peaks at 19,200).
    const auto [first, last] = pelmarine::test::span_above(p.out, 3276);
    ASSERT_GT(last, first);
    const double seconds = static_cast<double>(last - first) / kDeviceRate;
    EXPECT_NEAR(seconds, 0.5, 0.5 * kStretch + kEdgeSeconds);
    EXPECT_NEAR(pelmarine::test::dominant_hz(p.out, first, last, kDeviceRate), 1024.0, 1024.0 * kPitchTolerance);
}

INSTANTIATE_TEST_SUITE_P(
    Soundbias, AudioOutputTest,
    ::testing::Values(Resolution{"reset_as_the_bios_left_it", "host_tone_reset.gba", 1024.0, "host_pcm_reset.gba",
                                 32768},
                      Resolution{"soundbias_0x4200", "host_tone.gba", 512.0, "host_pcm_4200.gba", 65536},
                      Resolution{"soundbias_0x8200", "host_tone_8200.gba", 1024.0, "host_pcm_8200.gba", 131072},
                      Resolution{"soundbias_0xC200", "host_tone_c200.gba", 1024.0, "host_pcm_c200.gba", 262144}),
    [](const ::testing::TestParamInfo<Resolution>& info) { return std::string(info.param.name); });
