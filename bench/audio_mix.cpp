// Sound unit throughput: output samples mixed per second of host time, with all four channels and
// both FIFOs playing, with the music-driver shadow armed, and the mod audio mix of a frame block.
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "gba/apu/apu.h"
#include "gba/apu/mod_audio.h"

namespace {

using Clock = std::chrono::steady_clock;

std::unique_ptr<gba::GbaAudio> busy_unit() {
    auto a = std::make_unique<gba::GbaAudio>();
    a->write_io16(0x088, 0x4200);  // 65,536 Hz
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

// Runs `seconds` of guest time (16,777,216 cycles each) with FIFO traffic as a game makes it.
double run(gba::GbaAudio& a, int seconds) {
    const auto t0 = Clock::now();
    uint32_t word = 0x01020304;
    for (int s = 0; s < seconds; ++s) {
        for (int step = 0; step < 16384; ++step) {  // one 1,024-cycle event per step
            a.tick(1024);
            a.timer_overflow(0);
            a.timer_overflow(1);
            if (a.fifo_needs_dma(0)) a.write_io32(0x0A0, word += 0x01010101);
            if (a.fifo_needs_dma(1)) a.write_io32(0x0A4, word += 0x03030303);
            int16_t sink[64];
            while (a.drain_samples(sink, 64) != 0) {
            }
        }
    }
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

}  // namespace

int main() {
    const int seconds = 4;
    auto plain = busy_unit();
    const double t_plain = run(*plain, seconds);
    std::printf("audio_mix plain: %.0f samples/s host (%.1fx real time)\n",
                plain->samples_generated / t_plain, seconds / t_plain);

    std::vector<uint8_t> rom(0x1000), ew(0x40000), iw(0x8000);
    auto shadowed = busy_unit();
    shadowed->configure_shadow({gba::Mp2kSig{0, 0x03001000, 0}}, rom.data(), rom.size(), ew.data(),
                               ew.size(), iw.data(), iw.size(), true);
    const double t_shadow = run(*shadowed, seconds);
    std::printf("audio_mix shadow armed: %.0f samples/s host (%.1fx real time)\n",
                shadowed->samples_generated / t_shadow, seconds / t_shadow);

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
