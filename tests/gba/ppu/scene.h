// A console display state built by hand for the picture processor tests: registers, VRAM, OAM and
// palette as exactly-sized arrays (so any read outside them shows under the sanitizers).
#pragma once

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "gba/ppu/render.h"

namespace ppu_test {

// The RGB888 triple the picture shows for a BGR555 colour, packed as 0xRRGGBB.
inline uint32_t rgb(uint16_t c) {
    auto e = [](uint32_t v) { return (v << 3) | (v >> 2); };
    return e(c & 31) << 16 | e((c >> 5) & 31) << 8 | e((c >> 10) & 31);
}

struct Scene {
    std::vector<uint8_t> io = std::vector<uint8_t>(0x400, 0);
    std::vector<uint8_t> vram = std::vector<uint8_t>(0x18000, 0);
    std::vector<uint8_t> oam = std::vector<uint8_t>(0x400, 0);
    std::vector<uint8_t> pal = std::vector<uint8_t>(0x400, 0);
    std::vector<uint8_t> out = std::vector<uint8_t>(240 * 160 * 3, 0);
    uint16_t dispcnt = 0;

    Scene() {
        // Identity affine parameters for BG2 and BG3, as after the BIOS start-up.
        reg16(0x20, 0x100);
        reg16(0x26, 0x100);
        reg16(0x30, 0x100);
        reg16(0x36, 0x100);
    }

    void reg16(uint32_t off, uint16_t v) { std::memcpy(&io[off], &v, 2); }
    void reg32(uint32_t off, uint32_t v) { std::memcpy(&io[off], &v, 4); }
    void vram16(uint32_t off, uint16_t v) { std::memcpy(&vram[off], &v, 2); }
    void bg_color(uint32_t i, uint16_t c) { std::memcpy(&pal[i * 2], &c, 2); }
    void obj_color(uint32_t i, uint16_t c) { std::memcpy(&pal[0x200 + i * 2], &c, 2); }

    // A 16-colour tile whose pixel (row r, column c) is f(r, c).
    template <typename F>
    void tile4(uint32_t base, uint32_t tile, F f) {
        for (uint32_t r = 0; r < 8; ++r)
            for (uint32_t c = 0; c < 8; c += 2)
                vram[base + tile * 32 + r * 4 + c / 2] = static_cast<uint8_t>((f(r, c) & 15) | (f(r, c + 1) & 15) << 4);
    }
    template <typename F>
    void tile8(uint32_t base, uint32_t tile, F f) {
        for (uint32_t r = 0; r < 8; ++r)
            for (uint32_t c = 0; c < 8; ++c) vram[base + tile * 64 + r * 8 + c] = static_cast<uint8_t>(f(r, c));
    }
    void sprite(int n, uint16_t a0, uint16_t a1, uint16_t a2) {
        std::memcpy(&oam[n * 8], &a0, 2);
        std::memcpy(&oam[n * 8 + 2], &a1, 2);
        std::memcpy(&oam[n * 8 + 4], &a2, 2);
    }
    void obj_affine(int g, int16_t pa, int16_t pb, int16_t pc, int16_t pd) {
        std::memcpy(&oam[32 * g + 6], &pa, 2);
        std::memcpy(&oam[32 * g + 14], &pb, 2);
        std::memcpy(&oam[32 * g + 22], &pc, 2);
        std::memcpy(&oam[32 * g + 30], &pd, 2);
    }
    // Backgrounds as a game's scenes hold them, drawn from rng: tiles with about a third
    // transparent nibbles, a random palette, maps in screen blocks 16-31 (0x8000-0xFFFF) with
    // random tiles, flips and banks, and four layers at random priorities, tile and map bases,
    // sizes, colour depths and scrolls (mosaic on about half of them when `mosaic` is set).
    void random_backgrounds(std::mt19937& rng, bool mosaic) {
        for (auto& b : vram) {
            const uint32_t bits = rng();
            b = static_cast<uint8_t>(bits & bits >> 8);
        }
        for (auto& b : pal) b = static_cast<uint8_t>(rng());
        for (uint32_t off = 0x8000; off < 0x10000; off += 2) vram16(off, static_cast<uint16_t>(rng()));
        for (int bg = 0; bg < 4; ++bg) {
            // Each draw in a statement of its own: the order of the draws is fixed.
            uint16_t cnt = static_cast<uint16_t>(rng() & 3);
            cnt |= static_cast<uint16_t>((rng() & 3) << 2);
            cnt |= static_cast<uint16_t>((16 + rng() % 16) << 8);
            cnt |= static_cast<uint16_t>((rng() & 3) << 14);
            if (rng() & 1) cnt |= 0x80;    // 256 colours (text layers)
            if (rng() & 1) cnt |= 0x2000;  // wrap (affine layers)
            if (mosaic && (rng() & 1)) cnt |= 0x40;
            reg16(0x08 + 2 * bg, cnt);
            reg16(0x10 + 4 * bg, static_cast<uint16_t>(rng() & 0x1FF));
            reg16(0x12 + 4 * bg, static_cast<uint16_t>(rng() & 0x1FF));
        }
    }
    // Window edges and controls drawn from rng (the windows themselves are enabled in DISPCNT).
    void random_windows(std::mt19937& rng) {
        reg16(0x40, static_cast<uint16_t>(rng()));
        reg16(0x42, static_cast<uint16_t>(rng()));
        reg16(0x44, static_cast<uint16_t>(rng()));
        reg16(0x46, static_cast<uint16_t>(rng()));
        reg16(0x48, static_cast<uint16_t>(rng() & 0x3F3F));
        reg16(0x4A, static_cast<uint16_t>(rng() & 0x3F3F));
    }
    // Hides every sprite (attribute 0 bit 9 without bit 8).
    void hide_all_sprites() {
        for (int n = 0; n < 128; ++n) sprite(n, 0x0200, 0, 0);
    }

    void line(uint32_t y) {
        gba::render_scanline_internal(out.data(), y, dispcnt, io.data(), vram.data(), oam.data(), pal.data());
    }
    void frame() {
        for (uint32_t y = 0; y < 160; ++y) line(y);
    }
    uint32_t px(int x, int y) const {
        const uint8_t* p = &out[(y * 240 + x) * 3];
        return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
    }
};

}  // namespace ppu_test
