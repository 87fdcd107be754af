// Native background rendering: backdrop, text, affine and bitmap backgrounds, priorities.
#include <gtest/gtest.h>

#include <random>

#include "gba/ppu/ppu.h"
#include "scene.h"

namespace {

using ppu_test::rgb;
using ppu_test::Scene;

TEST(PpuBackground, ForcedBlankIsWhiteWhateverTheLayers) {
    Scene s;
    s.bg_color(0, 0x001F);
    s.dispcnt = 0x1F80;
    s.line(5);
    for (int x = 0; x < 240; ++x) ASSERT_EQ(s.px(x, 5), 0xFFFFFFu & 0xFFFFFF);
}

TEST(PpuBackground, BackdropOnlyAndLinesPastTheScreenIgnored) {
    Scene s;
    s.bg_color(0, 0x001F);
    s.line(0);
    EXPECT_EQ(s.px(0, 0), 0xFF0000u);
    EXPECT_EQ(s.px(239, 0), 0xFF0000u);
    std::vector<uint8_t> small(240 * 160 * 3, 0xAB);
    gba::render_scanline_internal(small.data(), 160, 0, s.io.data(), s.vram.data(), s.oam.data(), s.pal.data());
    for (uint8_t b : small) ASSERT_EQ(b, 0xAB);
    // Colour conversion of a middle value: 16 -> 132.
    s.bg_color(0, 16 | 16 << 5 | 16 << 10);
    s.line(1);
    EXPECT_EQ(s.px(3, 1), 0x848484u);
}

// A line with no layer enabled shows the backdrop with its fade where it is a first target; it must
// look exactly like the same line with an enabled but wholly transparent background.
TEST(PpuBackground, BackdropOnlyLinesMatchTransparentLayers) {
    struct Case {
        const char* name;
        uint16_t bldcnt, bldy;
        bool window;
        uint32_t expected_left;  // column 0 (inside window 0 when windows are on)
    } cases[] = {
        {"no effect", 0x0000, 0, false, ppu_test::rgb(0x0010)},
        {"brighten to full", 0x00A0, 16, false, ppu_test::rgb(0x7FFF)},
        {"darken half", 0x00E0, 8, false, ppu_test::rgb(0x0008)},  // 16 - ((16x8+7)>>4)
        {"alpha: nothing beneath", 0x2060, 0, false, ppu_test::rgb(0x0010)},
        {"brighten outside the window only", 0x00A0, 16, true, ppu_test::rgb(0x0010)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scene plain, layered;
        for (Scene* s : {&plain, &layered}) {
            s->hide_all_sprites();
            s->bg_color(0, 0x0010);
            s->reg16(0x50, c.bldcnt);
            s->reg16(0x54, c.bldy);
            if (c.window) {
                s->dispcnt |= 0x2000;
                s->reg16(0x40, 0 << 8 | 100);
                s->reg16(0x44, 0 << 8 | 160);
                s->reg16(0x48, 0x01);  // window 0: BG0, no effects
                s->reg16(0x4A, 0x21);  // outside: BG0 and effects
            }
        }
        layered.dispcnt |= 0x1100;  // BG0 (tile 0 is all zero: transparent) and sprites (all hidden)
        plain.line(7);
        layered.line(7);
        EXPECT_EQ(plain.out, layered.out);
        EXPECT_EQ(plain.px(0, 7), c.expected_left);
        if (c.window) {
            EXPECT_EQ(plain.px(150, 7), ppu_test::rgb(0x7FFF));
        }
    }
}

// 16-colour tile whose pixel value encodes its position, drawn with each flip combination.
TEST(PpuBackground, TextTileFlipsAndPaletteBanks) {
    struct Case {
        bool hflip, vflip;
    } cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "hflip " << c.hflip << " vflip " << c.vflip);
        Scene s;
        s.dispcnt = 0x0100;              // mode 0, BG0
        s.reg16(0x08, 1 << 2 | 4 << 8);  // char base 0x4000, screen base 0x2000
        auto value = [](uint32_t r, uint32_t col) { return (r + col) % 15 + 1; };
        s.tile4(0x4000, 5, value);
        for (uint32_t i = 1; i < 16; ++i) s.bg_color(3 * 16 + i, static_cast<uint16_t>(i * 2 + 1));
        s.vram16(0x2000, static_cast<uint16_t>(5 | c.hflip << 10 | c.vflip << 11 | 3 << 12));
        for (uint32_t y = 0; y < 8; ++y) {
            s.line(y);
            for (uint32_t x = 0; x < 8; ++x) {
                const uint32_t r = c.vflip ? 7 - y : y, col = c.hflip ? 7 - x : x;
                ASSERT_EQ(s.px(x, y), rgb(static_cast<uint16_t>(value(r, col) * 2 + 1)));
            }
        }
    }
}

TEST(PpuBackground, Text256ColourTilesAndTheEndOfVram) {
    Scene s;
    s.dispcnt = 0x0200;                     // BG1
    s.reg16(0x0A, 0x80 | 3 << 2 | 2 << 8);  // 256 colours, char base 0xC000, map 0x1000
    s.tile8(0xC000, 7, [](uint32_t r, uint32_t c) { return r * 8 + c + 1; });
    for (uint32_t i = 1; i <= 64; ++i) s.bg_color(i, static_cast<uint16_t>(i * 100));
    s.vram16(0x1000, 7);
    // Tile 400 lies at 0xC000 + 400 x 64 = 0x12400 (inside); tile 1000 at 0x1BA00 (outside: clear).
    s.tile8(0xC000, 400, [](uint32_t, uint32_t) { return 9; });
    s.vram16(0x1002, 400);
    s.vram16(0x1004, 1000);
    s.bg_color(0, 0x7C00);
    s.line(2);
    for (uint32_t x = 0; x < 8; ++x) ASSERT_EQ(s.px(x, 2), rgb(static_cast<uint16_t>((16 + x + 1) * 100)));
    EXPECT_EQ(s.px(8, 2), rgb(900));
    EXPECT_EQ(s.px(16, 2), rgb(0x7C00));  // backdrop
}

// Each map tile is a solid colour naming its map cell, so a column shows which cell it read.
struct MapScene : Scene {
    // Screen block b (2 KB at 0x8000 + b x 0x800): every entry of column col -> tile 1 + b x 64 + col.
    MapScene() {
        for (uint32_t t = 1; t < 256; ++t) {
            tile8(0, t, [t](uint32_t, uint32_t) { return t; });
            bg_color(t, static_cast<uint16_t>(t * 97));
        }
        for (uint32_t b = 0; b < 4; ++b)
            for (uint32_t row = 0; row < 32; ++row)
                for (uint32_t col = 0; col < 32; ++col)
                    vram16(0x8000 + b * 0x800 + (row * 32 + col) * 2, static_cast<uint16_t>(1 + b * 64 + col));
    }
    uint32_t cell_color(uint32_t block, uint32_t col) const {
        return rgb(static_cast<uint16_t>((1 + block * 64 + col) * 97));
    }
};

TEST(PpuBackground, TextScrollingAndMapWrap) {
    struct Case {
        const char* name;
        uint16_t size_bits;  // BGCNT bits 14-15
        uint16_t hofs, vofs;
        int x, y;
        uint32_t block, col;  // expected map block and tile column
    } cases[] = {
        {"256x256 wraps right edge", 0, 250, 0, 10, 0, 0, 0},  // map x 260 -> 4
        {"256x256 wraps bottom", 0, 0, 255, 0, 3, 0, 0},       // map y 258 -> 2
        {"512 wide: second block", 1, 0x100, 0, 0, 0, 1, 0},
        {"512 wide wraps at 512", 1, 0x1F8, 0, 9, 0, 0, 0},  // map x 513 -> 1
        {"512 tall: lower half next block", 2, 0, 256, 0, 9, 1, 0},
        {"512x512: lower half two blocks on", 3, 0, 256, 0, 9, 2, 0},
        {"512x512: lower right", 3, 256, 256, 16, 8, 3, 2},
        {"scroll register high bits ignored", 0, 0xFE08, 0, 0, 0, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MapScene s;
        s.dispcnt = 0x0400;  // BG2
        s.reg16(0x0C, static_cast<uint16_t>(0x80 | 16 << 8 | c.size_bits << 14));
        s.reg16(0x18, c.hofs);
        s.reg16(0x1A, c.vofs);
        s.line(c.y);
        EXPECT_EQ(s.px(c.x, c.y), s.cell_color(c.block, c.col));
    }
}

TEST(PpuBackground, EqualPriorityLowerNumberWins) {
    Scene s;
    s.dispcnt = 0x0300;
    s.reg16(0x08, 1 | 8 << 8);  // BG0 priority 1, map 0x4000
    s.reg16(0x0A, 1 | 9 << 8);  // BG1 priority 1, map 0x4800
    s.tile4(0, 1, [](uint32_t, uint32_t) { return 1; });
    s.tile4(0, 2, [](uint32_t, uint32_t) { return 2; });
    s.vram16(0x4000, 1);
    s.vram16(0x4800, 2);
    s.bg_color(1, 0x001F);
    s.bg_color(2, 0x03E0);
    s.line(0);
    EXPECT_EQ(s.px(0, 0), rgb(0x001F));
    s.reg16(0x0A, 0 | 9 << 8);  // BG1 priority 0 now in front
    s.line(0);
    EXPECT_EQ(s.px(0, 0), rgb(0x03E0));
}

// Affine map of 16 x 16 tiles (128 px) where tile (tx, ty) is a solid colour 1 + ty x 16 + tx.
struct AffineScene : Scene {
    AffineScene() {
        dispcnt = 0x0402;               // mode 2, BG2
        reg16(0x0C, 1 << 2 | 16 << 8);  // char base 0x4000, map 0x8000
        for (uint32_t t = 1; t < 256; ++t) {
            tile8(0x4000, t, [t](uint32_t, uint32_t) { return t; });
            bg_color(t, static_cast<uint16_t>(t * 123));
        }
        for (uint32_t ty = 0; ty < 16; ++ty)
            for (uint32_t tx = 0; tx < 16; ++tx) vram[0x8000 + ty * 16 + tx] = static_cast<uint8_t>(1 + ty * 16 + tx);
        bg_color(0, 0x7FFF);
    }
    uint32_t texel(int px, int py) const { return rgb(static_cast<uint16_t>((1 + (py >> 3) * 16 + (px >> 3)) * 123)); }
};

TEST(PpuBackground, AffineIdentityWithAndWithoutWrap) {
    AffineScene s;
    s.line(20);
    EXPECT_EQ(s.px(0, 20), s.texel(0, 20));
    EXPECT_EQ(s.px(127, 20), s.texel(127, 20));
    EXPECT_EQ(s.px(128, 20), rgb(0x7FFF));
    EXPECT_EQ(s.px(239, 20), rgb(0x7FFF));
    s.reg16(0x0C, 1 << 2 | 16 << 8 | 0x2000);  // wrap
    s.line(20);
    EXPECT_EQ(s.px(128, 20), s.px(0, 20));
    EXPECT_EQ(s.px(200, 20), s.texel(72, 20));
}

TEST(PpuBackground, AffineRotationAndNegativeReference) {
    AffineScene s;
    // x = X + line x PB + i x PA, y = Y + line x PD + i x PC: PA = 0, PB = 1, PC = 1, PD = 0
    // transposes the map: column i of line L shows texel (L, i).
    s.reg16(0x20, 0);
    s.reg16(0x22, 0x100);
    s.reg16(0x24, 0x100);
    s.reg16(0x26, 0);
    s.line(37);
    for (int i = 0; i < 128; i += 9) EXPECT_EQ(s.px(i, 37), s.texel(37, i)) << i;
    EXPECT_EQ(s.px(130, 37), rgb(0x7FFF));
    // Half-speed step (PA = 0x80) with a reference of -8 px (28-bit negative) and wrap.
    AffineScene w;
    w.reg16(0x0C, 1 << 2 | 16 << 8 | 0x2000);
    w.reg16(0x20, 0x80);
    w.reg32(0x28, 0x0FFFF800);  // -8 px
    w.line(0);
    EXPECT_EQ(w.px(0, 0), w.texel(120, 0));  // -8 & 127
    EXPECT_EQ(w.px(16, 0), w.texel(0, 0));   // -8 + 16/2
    EXPECT_EQ(w.px(17, 0), w.texel(0, 0));
    EXPECT_EQ(w.px(34, 0), w.texel(9, 0));
}

TEST(PpuBackground, BitmapModes) {
    // Mode 3: direct colours, colour 0 is opaque black.
    Scene s3;
    s3.dispcnt = 0x0403;
    s3.bg_color(0, 0x001F);
    s3.vram16((10 * 240 + 5) * 2, 0x7C00);
    s3.line(10);
    EXPECT_EQ(s3.px(5, 10), rgb(0x7C00));
    EXPECT_EQ(s3.px(6, 10), 0u);

    // Mode 4: indices, 0 transparent, page flip selects 0xA000.
    Scene s4;
    s4.dispcnt = 0x0404;
    s4.bg_color(0, 0x001F);
    s4.bg_color(3, 0x03E0);
    s4.bg_color(4, 0x7C00);
    s4.vram[20 * 240 + 7] = 3;
    s4.vram[0xA000 + 20 * 240 + 7] = 4;
    s4.line(20);
    EXPECT_EQ(s4.px(7, 20), rgb(0x03E0));
    EXPECT_EQ(s4.px(8, 20), rgb(0x001F));
    s4.dispcnt |= 0x10;
    s4.line(20);
    EXPECT_EQ(s4.px(7, 20), rgb(0x7C00));

    // Mode 5: 160 x 128, outside shows the backdrop; second page.
    Scene s5;
    s5.dispcnt = 0x0405;
    s5.bg_color(0, 0x001F);
    s5.vram16((127 * 160 + 159) * 2, 0x1234);
    s5.vram16(0xA000 + (0 * 160 + 0) * 2, 0x4321);
    s5.line(127);
    EXPECT_EQ(s5.px(159, 127), rgb(0x1234));
    EXPECT_EQ(s5.px(160, 127), rgb(0x001F));
    s5.line(128);
    EXPECT_EQ(s5.px(0, 128), rgb(0x001F));
    s5.dispcnt |= 0x10;
    s5.line(0);
    EXPECT_EQ(s5.px(0, 0), rgb(0x4321));

    // Mode 6: backdrop only, even with BG2 enabled.
    Scene s6;
    s6.dispcnt = 0x0F06;
    s6.bg_color(0, 0x0ABC);
    std::fill(s6.vram.begin(), s6.vram.end(), uint8_t{0x11});
    s6.line(3);
    EXPECT_EQ(s6.px(100, 3), rgb(0x0ABC));
}

// Random register, VRAM, OAM and palette contents: the renderer must stay inside the arrays it is
// handed (run under the sanitizers) and always write the whole line.
TEST(PpuBackground, RandomStateStaysInsideItsArrays) {
    std::mt19937 rng(1234);
    for (int round = 0; round < 60; ++round) {
        Scene s;
        for (auto* v : {&s.io, &s.vram, &s.oam, &s.pal})
            for (auto& b : *v) b = static_cast<uint8_t>(rng());
        s.dispcnt = static_cast<uint16_t>(rng() & ~0x80u);
        std::fill(s.out.begin(), s.out.end(), uint8_t{0});
        s.frame();
        gba::GbaPpu ppu;
        ppu.set_view_margins(rng() % 169, rng() % 169, rng() % 40, rng() % 40);
        std::vector<uint8_t> big(ppu.frame_bytes());
        ppu.render(big.data(), s.dispcnt, s.io.data(), s.vram.data(), s.oam.data(), s.pal.data());
    }
}

}  // namespace

namespace {

// Which backgrounds each display mode draws, and as what kind of layer. Character block 0 is filled
// with the byte 0x11 and every map with zeros, so a text layer shows palette entry 1 (4-bit pixel 1,
// bank 0), an affine layer palette entry 17 (8-bit pixel 0x11), and a bitmap BG2 the direct colour
// 0x1111 (modes 3 and 5) or entry 17 (mode 4).
TEST(PpuBackground, DisplayModesDrawTheirLayers) {
    constexpr uint16_t kBackdrop = 0x7C00, kText = 0x001F, kAffine = 0x03E0;
    const uint32_t text = rgb(kText), affine = rgb(kAffine), back = rgb(kBackdrop), direct = rgb(0x1111);
    struct Case {
        uint16_t mode;
        uint32_t expected[4];  // BG0..BG3 enabled alone
    } cases[] = {
        {0, {text, text, text, text}},   {1, {text, text, affine, back}}, {2, {back, back, affine, affine}},
        {3, {back, back, direct, back}}, {4, {back, back, affine, back}}, {5, {back, back, direct, back}},
        {6, {back, back, back, back}},   {7, {back, back, back, back}},
    };
    for (const Case& c : cases) {
        for (int bg = 0; bg < 4; ++bg) {
            SCOPED_TRACE(testing::Message() << "mode " << c.mode << " BG" << bg);
            Scene s;
            std::fill(s.vram.begin(), s.vram.begin() + 0x4000, uint8_t{0x11});
            for (int n = 0; n < 4; ++n) s.reg16(0x08 + 2 * n, static_cast<uint16_t>((8 + n) << 8));
            s.bg_color(0, kBackdrop);
            s.bg_color(1, kText);
            s.bg_color(17, kAffine);
            s.dispcnt = static_cast<uint16_t>(c.mode | 0x100 << bg);
            s.line(3);
            EXPECT_EQ(s.px(5, 3), c.expected[bg]);
        }
    }
}

}  // namespace
