// Sound output cost: at each SOUNDBIAS sample rate, the host CPU time that one emulated second of
// sound takes in the sound unit (all four channels and both FIFOs playing, with FIFO traffic as a
// game makes it) and in the hand-over to the host's resampling bridge pulled at 48,000 Hz; then the
// sound unit with the music-driver shadow armed, and the mod audio mix of a frame block.
#include <time.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "gba/apu/apu.h"
#include "gba/apu/mod_audio.h"
#include "host/audio_bridge.h"
#include "session/audio_handover.h"

namespace {

using Clock = std::chrono::steady_clock;

double cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

std::unique_ptr<gba::GbaAudio> busy_unit(uint16_t soundbias) {
    auto a = std::make_unique<gba::GbaAudio>();
    a->write_io16(0x088, soundbias);
    a->write_io8(0x084, 0x80);
    a->write_io16(0x080, 0xFF77);
    a->write_io16(0x082, 0x770E);
    a->write_io16(0x062, 0xF780);
    a->write_io16(0x064, 0x8600);
    a->write_io16(0x068, 0xF740);
    a->write_io16(0x06C, 0x8500);
    for (uint32_t i = 0x90; i < 0xA0; i += 2) a->write_io16(i, 0x1E2D);
    a->write_io8(0x070, 0x80);
    a->write_io16(0x072, 0x2000);
    a->write_io16(0x074, 0x8700);
    a->write_io16(0x078, 0xF700);
    a->write_io16(0x07C, 0x8011);
    return a;
}

// One 1,024-cycle sample event with the FIFO traffic a game makes: both timers overflow once and
// DMA refills the FIFOs when they ask.
void run_event(gba::GbaAudio& a, uint32_t& word) {
    a.tick(1024);
    a.timer_overflow(0);
    a.timer_overflow(1);
    if (a.fifo_needs_dma(0)) a.write_io32(0x0A0, word += 0x01010101);
    if (a.fifo_needs_dma(1)) a.write_io32(0x0A4, word += 0x03030303);
}

struct Cost {
    double unit = 0.0;      // CPU seconds in the sound unit
    double handover = 0.0;  // CPU seconds in the hand-over, the bridge's push and the device's pulls
};

// Plays `seconds` of emulated time frame by frame, as windowed play does: the frame's sample
// events, then the hand-over into the bridge, then the device's pulls for the frame's time.
Cost play(gba::GbaAudio& a, int seconds) {
    pelmarine::rab_bridge bridge;
    const pelmarine::rab_config config = pelmarine::rab_host_config(48000.0);
    pelmarine::rab_init(&bridge, &config);
    std::vector<int16_t> device(1024);
    Cost cost;
    uint32_t word = 0x01020304;
    uint64_t events = 0, pulled = 0;
    const uint64_t total_events = 16384ull * static_cast<uint64_t>(seconds);
    for (uint64_t frame = 1; events < total_events; ++frame) {
        const double t0 = cpu_seconds();
        for (const uint64_t end = frame * 280896 / 1024; events < end && events < total_events; ++events)
            run_event(a, word);
        const double t1 = cpu_seconds();
        pelmarine::hand_over_audio(a, false, [&](const int16_t* s, size_t n, uint32_t rate) {
            pelmarine::rab_set_in_rate(&bridge, rate);
            pelmarine::rab_push(&bridge, s, static_cast<int>(n));
        });
        for (; (pulled + 1024) * 16384 <= events * 48000; pulled += 1024)
            pelmarine::rab_pull(&bridge, device.data(), 1024);
        const double t2 = cpu_seconds();
        cost.unit += t1 - t0;
        cost.handover += t2 - t1;
    }
    pelmarine::rab_free(&bridge);
    return cost;
}

}  // namespace

int main() {
    const int seconds = 4;
    struct Resolution {
        uint16_t soundbias;
        const char* rate;
    };
    for (const Resolution& r : {Resolution{0x0200, "32,768"}, Resolution{0x4200, "65,536"},
                                Resolution{0x8200, "131,072"}, Resolution{0xC200, "262,144"}}) {
        auto unit = busy_unit(r.soundbias);
        const Cost c = play(*unit, seconds);
        std::printf(
            "audio_mix SOUNDBIAS=0x%04X (%s Hz): %.2f ms sound unit + %.2f ms hand-over and bridge = %.2f ms host CPU "
            "per emulated second\n",
            r.soundbias, r.rate, c.unit * 1e3 / seconds, c.handover * 1e3 / seconds,
            (c.unit + c.handover) * 1e3 / seconds);
    }

    std::vector<uint8_t> rom(0x1000), ew(0x40000), iw(0x8000);
    auto shadowed = busy_unit(0x4200);
    shadowed->configure_shadow({gba::Mp2kSig{0, 0x03001000, 0}}, rom.data(), rom.size(), ew.data(), ew.size(),
                               iw.data(), iw.size(), true);
    const Cost shadow = play(*shadowed, seconds);
    std::printf("audio_mix shadow armed (65,536 Hz): %.2f ms sound unit host CPU per emulated second\n",
                shadow.unit * 1e3 / seconds);

    const int16_t clip[4] = {100, -100, 200, -200};
    const uint32_t id = gba_mod_audio_register_pcm_s16_mono(clip, 4, 65536);
    gba_mod_audio_set_enabled(id, 1);
    for (int v = 0; v < 8; ++v) gba_mod_audio_play(id, 100, 1);
    std::vector<int16_t> block(1097, 1000);
    const auto t0 = Clock::now();
    const int blocks = 60 * 60;
    for (int i = 0; i < blocks; ++i) gba_mod_audio_mix(block.data(), block.size());
    const double t_mod = std::chrono::duration<double>(Clock::now() - t0).count();
    std::printf("mod_audio_mix 8 voices: %.0f samples/s host\n", blocks * 1097.0 / t_mod);
    return 0;
}
