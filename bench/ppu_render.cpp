// Render cost per frame (thread CPU time, the fastest of five rounds) of a busy scene: four text
// backgrounds with blending and 128 sprites on screen, drawn line by line through the picture
// processor's render driver; then the same scene with 64-pixel widescreen side margins; then the
// sprites over a mode-3 bitmap; then one text background alone, a mode-3 picture alone and an
// empty frame (backdrop only). Each figure is printed beside its goal.
//
//   bench_ppu_render [frames per round] [busy|wide|mode3|text|bitmap|empty]
#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "gba/ppu/ppu.h"

namespace {

struct Scene {
    std::vector<uint8_t> io = std::vector<uint8_t>(0x400, 0);
    std::vector<uint8_t> vram = std::vector<uint8_t>(0x18000, 0);
    std::vector<uint8_t> oam = std::vector<uint8_t>(0x400, 0);
    std::vector<uint8_t> pal = std::vector<uint8_t>(0x400, 0);
    uint16_t dispcnt = 0x1F40;  // mode 0, BG0-BG3, sprites, 1D mapping

    void reg16(uint32_t off, uint16_t v) { std::memcpy(&io[off], &v, 2); }

    Scene() {
        std::mt19937 rng(42);
        // Tiles: random 16-colour pixels with some transparency; maps: random tiles and banks.
        for (uint32_t i = 0; i < 0x8000; ++i) vram[i] = static_cast<uint8_t>(rng());
        for (uint32_t i = 0x8000; i < 0x10000; i += 2) {
            const uint16_t e = static_cast<uint16_t>((rng() % 1024) | (rng() & 0xFC00));
            std::memcpy(&vram[i], &e, 2);
        }
        for (uint32_t i = 0x10000; i < 0x18000; ++i) vram[i] = static_cast<uint8_t>(rng());
        for (uint32_t i = 0; i < 0x400; ++i) pal[i] = static_cast<uint8_t>(rng());
        for (int bg = 0; bg < 4; ++bg) {
            reg16(0x08 + 2 * bg, static_cast<uint16_t>(bg | (bg & 1) << 2 | (16 + bg * 4) << 8 | 1 << 14));
            reg16(0x10 + 4 * bg, static_cast<uint16_t>(bg * 37));
            reg16(0x12 + 4 * bg, static_cast<uint16_t>(bg * 11));
        }
        reg16(0x50, 0x3F41);  // alpha blend, everything first and second target
        reg16(0x52, 0x0808);
        // 128 sprites spread over the screen: 32 x 32, a quarter of them affine, some
        // semi-transparent.
        for (int n = 0; n < 128; ++n) {
            uint16_t a0 = static_cast<uint16_t>((n * 37) % 160);
            uint16_t a1 = static_cast<uint16_t>(((n * 53) % 240) | 2 << 14);
            if (n % 4 == 0) {
                a0 |= 0x100;
                a1 |= static_cast<uint16_t>((n / 4 % 32) << 9);
            }
            if (n % 5 == 0) a0 |= 0x400;
            const uint16_t a2 = static_cast<uint16_t>((n * 8) % 1024 | (n & 3) << 10 | (n & 15) << 12);
            std::memcpy(&oam[n * 8], &a0, 2);
            std::memcpy(&oam[n * 8 + 2], &a1, 2);
            std::memcpy(&oam[n * 8 + 4], &a2, 2);
        }
        for (int g = 0; g < 32; ++g) {
            const int16_t pa = 0xE0, pb = 0x40, pc = -0x40, pd = 0xE0;
            std::memcpy(&oam[32 * g + 6], &pa, 2);
            std::memcpy(&oam[32 * g + 14], &pb, 2);
            std::memcpy(&oam[32 * g + 22], &pc, 2);
            std::memcpy(&oam[32 * g + 30], &pd, 2);
        }
    }
};

// CPU time of this thread in microseconds: on a shared machine, time spent descheduled is not ours.
double cpu_us() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

double us_per_frame_once(gba::GbaPpu& ppu, const Scene& s, int frames) {
    const double start = cpu_us();
    for (int f = 0; f < frames; ++f) {
        for (uint32_t y = 0; y < 160; ++y)
            ppu.render_scanline(y, s.dispcnt, s.io.data(), s.vram.data(), s.oam.data(), s.pal.data());
        ppu.mark_framebuffer_latched();
    }
    return (cpu_us() - start) / frames;
}

// The fastest of five rounds: on a shared machine the slower rounds measure the neighbours.
double us_per_frame(gba::GbaPpu& ppu, const Scene& s, int frames) {
    double best = us_per_frame_once(ppu, s, frames);
    for (int round = 1; round < 5; ++round) best = std::min(best, us_per_frame_once(ppu, s, frames));
    return best;
}

// The dot clock as the device ticker drives it: steps of cycles_until_next_event, split in two
// as a CPU-bound guest's I/O accesses split them.
double us_per_clock_frame(gba::GbaPpu& ppu, int frames) {
    uint32_t sink = 0;
    const double start = cpu_us();
    for (int f = 0; f < frames; ++f) {
        const uint64_t frame = ppu.frame_count;
        while (ppu.frame_count == frame) {
            const uint32_t step = ppu.cycles_until_next_event();
            sink += ppu.tick(step / 2, 0xFFFF);
            sink += ppu.tick(step - step / 2, 0xFFFF);
        }
    }
    if (sink == 1) std::printf(" ");
    return (cpu_us() - start) / frames;
}

// One text background of 16-colour tiles over the backdrop: no sprites, windows or colour effects.
Scene one_text_background() {
    Scene s;
    s.dispcnt = 0x0100;  // mode 0, BG0 only
    s.reg16(0x50, 0);
    return s;
}

// A mode-3 picture without rotation or scaling: the bitmap alone.
Scene mode3_picture() {
    Scene s;
    s.dispcnt = 0x0403;
    s.reg16(0x20, 0x100);
    s.reg16(0x26, 0x100);
    s.reg16(0x50, 0);
    return s;
}

void row(const char* name, double us, double goal) {
    std::printf("  %-34s %8.1f us/frame  (goal: at most %.0f)\n", name, us, goal);
}

}  // namespace

// With a row name ("busy", "wide", "mode3", "text", "bitmap", "empty") only that row runs, for
// profiling.
int main(int argc, char** argv) {
    Scene scene;
    gba::GbaPpu ppu;
    const int frames = argc > 1 ? std::atoi(argv[1]) : 100;  // frames per round
    const char* only = argc > 2 ? argv[2] : nullptr;
    auto wanted = [&](const char* name) { return !only || std::strcmp(only, name) == 0; };
    if (!only) us_per_frame_once(ppu, scene, frames < 20 ? frames : 20);  // warm-up
    std::printf("ppu_render: 4 text backgrounds + 128 sprites, alpha blend\n");
    if (wanted("busy")) row("native 240x160:", us_per_frame(ppu, scene, frames), 300);
    if (wanted("wide")) {
        ppu.set_view_margins(64, 64, 0, 0);
        row("widescreen 368x160:", us_per_frame(ppu, scene, frames), 420);
        ppu.set_view_margins(0, 0, 0, 0);
    }
    if (wanted("mode3")) {
        Scene bitmap;
        bitmap.dispcnt = 0x1443;  // mode 3: the direct-colour bitmap BG2 under the same sprites
        bitmap.reg16(0x20, 0x100);
        bitmap.reg16(0x26, 0x100);
        row("mode 3 bitmap + sprites 240x160:", us_per_frame(ppu, bitmap, frames), 120);
    }
    if (wanted("text")) row("one text background 240x160:", us_per_frame(ppu, one_text_background(), frames), 40);
    if (wanted("bitmap")) row("mode 3 without rotation 240x160:", us_per_frame(ppu, mode3_picture(), frames), 40);
    if (wanted("empty")) {
        Scene empty;
        empty.dispcnt = 0x0000;  // mode 0, no layer: the backdrop only
        row("empty frame 240x160:", us_per_frame(ppu, empty, frames), 100);
    }
    if (only) return 0;
    double clock = us_per_clock_frame(ppu, frames);
    for (int round = 1; round < 5; ++round) clock = std::min(clock, us_per_clock_frame(ppu, frames));
    std::printf("  dot clock, one frame:  %8.1f us/frame\n", clock);
    return 0;
}
