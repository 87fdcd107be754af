// Mosaic of backgrounds and sprites in the native line renderer. On the console a mosaic pixel
// shows the colour of the first pixel of its horizontal block, on the first line of its vertical
// block; blocks are counted from the screen origin, and for sprites the sample stays inside the
// sprite. Each expected picture is the same scene drawn without mosaic, sampled by that rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "scene.h"

namespace {

using ppu_test::Scene;

constexpr uint16_t kBgMosaic = 0x0023;  // MOSAIC: 4-pixel wide, 3-line tall background blocks
constexpr int kBlockW = 4, kBlockH = 3;

// A scene with random VRAM and palette in the given display mode, its one background (BG0 in
// mode 0, BG2 in modes 1, 3-5, BG3 in mode 2) turned to a non-trivial transform, and a window
// whose right edge (150) lies inside a mosaic block.
Scene mosaic_scene(uint16_t mode, bool bg_mosaic, uint16_t mosaic_reg, bool window) {
    Scene s;
    std::mt19937 rng(mode * 31 + 5);
    for (auto& b : s.vram) b = static_cast<uint8_t>(rng());
    for (auto& b : s.pal) b = static_cast<uint8_t>(rng());
    s.hide_all_sprites();
    const uint16_t mos = bg_mosaic ? 0x40 : 0;
    const uint32_t layer = mode == 0 ? 0 : mode == 2 ? 3 : 2;
    s.dispcnt = static_cast<uint16_t>(mode | 0x100u << layer);
    s.reg16(0x08 + 2 * layer, static_cast<uint16_t>(mos | 1 << 2 | 20 << 8 | 0x2000));
    s.reg16(0x10, 3);  // BG0 HOFS
    s.reg16(0x12, 5);  // BG0 VOFS
    for (uint32_t param : {0x20u, 0x30u}) {
        s.reg16(param + 0, 0x00C0);                        // PA
        s.reg16(param + 2, 0x0040);                        // PB
        s.reg16(param + 4, static_cast<uint16_t>(-0x30));  // PC
        s.reg16(param + 6, 0x00F0);                        // PD
        s.reg32(param + 8, 0x0500);
        s.reg32(param + 12, 0x0A00);
    }
    s.reg16(0x4C, mosaic_reg);
    if (window) {
        s.dispcnt |= 0x2000;
        s.reg16(0x40, 0 << 8 | 150);
        s.reg16(0x44, 0 << 8 | 160);
        s.reg16(0x48, 0x0F);  // window 0: every background
        s.reg16(0x4A, 0x00);  // outside: backdrop only
    }
    s.frame();
    return s;
}

TEST(PpuMosaic, BackgroundsInEveryMode) {
    for (uint16_t mode : {0, 1, 2, 3, 4, 5}) {
        SCOPED_TRACE(testing::Message() << "mode " << mode);
        const Scene plain = mosaic_scene(mode, false, kBgMosaic, false);
        // The mosaic bit alone, or MOSAIC alone, changes nothing.
        EXPECT_EQ(mosaic_scene(mode, true, 0, false).out, plain.out);
        const Scene windowed = mosaic_scene(mode, false, kBgMosaic, true);
        const Scene mosaic = mosaic_scene(mode, true, kBgMosaic, true);
        const uint32_t backdrop = ppu_test::rgb(static_cast<uint16_t>(plain.pal[0] | plain.pal[1] << 8));
        for (int y = 0; y < 160; ++y)
            for (int x = 0; x < 240; ++x) {
                // The window is not mosaiced: column 149 samples column 148, column 150 is outside.
                const uint32_t want = x < 150 ? plain.px(x - x % kBlockW, y - y % kBlockH) : windowed.px(x, y);
                ASSERT_EQ(mosaic.px(x, y), want) << x << "," << y;
                if (x >= 150) {
                    ASSERT_EQ(want, backdrop);
                }
            }
    }
}

constexpr uint16_t kObjMosaic = 0x2300;  // MOSAIC: 4-pixel wide, 3-line tall sprite blocks

// One 16 x 16 sprite at (13, 10) with random 16-colour tiles, or an affine one with its double-size
// 32 x 32 box there; a plain text background behind it.
Scene sprite_scene(uint16_t a0, uint16_t a1, bool mosaic_bit) {
    Scene s;
    std::mt19937 rng(a0 * 7 + a1);
    for (uint32_t i = 0x10000; i < 0x10000 + 64 * 32; ++i) s.vram[i] = static_cast<uint8_t>(rng());
    for (uint32_t i = 0x200; i < 0x400; ++i) s.pal[i] = static_cast<uint8_t>(rng());
    s.hide_all_sprites();
    s.dispcnt = 0x1040;
    s.bg_color(0, 0x1234);
    s.reg16(0x4C, kObjMosaic | 0x00FF);  // background blocks too: no background has the bit
    s.obj_affine(0, 0x0070, 0x0020, -0x0030, 0x0090);
    s.sprite(0, static_cast<uint16_t>(a0 | 10 | (mosaic_bit ? 0x1000 : 0)), static_cast<uint16_t>(a1 | 13 | 1 << 14),
             0);
    s.frame();
    return s;
}

TEST(PpuMosaic, SpritesSampleInsideThemselves) {
    struct Case {
        const char* name;
        uint16_t a0, a1;
        int box;  // box size in pixels
    } cases[] = {
        {"regular", 0, 0, 16},
        {"regular, both flips", 0, 0x3000, 16},
        {"affine, double size", 0x0300, 0, 32},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Scene plain = sprite_scene(c.a0, c.a1, false);
        const Scene mosaic = sprite_scene(c.a0, c.a1, true);
        for (int y = 0; y < 160; ++y)
            for (int x = 0; x < 240; ++x) {
                const bool in_box = x >= 13 && x < 13 + c.box && y >= 10 && y < 10 + c.box;
                // Blocks count from the screen origin; a block starting left of or above the
                // sprite shows the sprite's first column or row.
                const uint32_t want =
                    in_box ? plain.px(std::max(x - x % kBlockW, 13), std::max(y - y % kBlockH, 10)) : plain.px(x, y);
                ASSERT_EQ(mosaic.px(x, y), want) << x << "," << y;
            }
    }
}

}  // namespace
