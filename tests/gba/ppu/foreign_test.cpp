// Foreign presentation: sprite focus, the replacement background with capture, the screen overlay.
#include <gtest/gtest.h>

#include <vector>

#include "gba/ppu/foreign.h"
#include "gba/ppu/line.h"
#include "gba/ppu/wide.h"
#include "scene.h"

namespace {

using gba::GbaForeignObjFocusTransform;
using gba::GbaForeignScreenOverlay;
using ppu_test::rgb;
using ppu_test::Scene;
namespace fp = gba::foreign_presentation_internal;

// Undoes the presentation settings and widescreen hooks when a test's scope ends. The fp:: setters
// take no Scene, so what they install affects every line drawn until it is cleared; a test that
// calls one needs this object, or its settings leak into later tests.
struct Clear {
    ~Clear() {
        fp::clear();
        gba::ws_reset_hooks();
    }
};

// Value initialisation leaves every field not set here at zero, so capture is off, the tile ranges
// are empty and scale is 0. FocusValidation shows that such a record is valid, and apply reports
// its scale as 256, which is full size.
GbaForeignObjFocusTransform focus(int16_t cx, int16_t cy, int16_t tx, int16_t ty, uint16_t hw, uint16_t hh,
                                  uint32_t flags) {
    GbaForeignObjFocusTransform f{};
    f.version = 9;
    f.center_x = cx;
    f.center_y = cy;
    f.target_x = tx;
    f.target_y = ty;
    f.half_width = hw;
    f.half_height = hh;
    f.flags = flags;
    return f;
}

// Outcome of one sprite: status 0 means left alone, 1 moved, 2 hidden. The scale is in 1/256, and
// x and y are the position after the call.
struct Status {
    uint32_t status, scale;
    int32_t x, y;
};
Status apply(const GbaForeignObjFocusTransform* f, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t tile = 0,
             bool scale = true, uint32_t index = 0) {
    // The result packs the status in the low 32 bits and the scale in the high 32. x and y are
    // this helper's own copies, changed in place through the pointers, so they must be read after
    // the call.
    const uint64_t r = gba::ppu_line::apply_foreign_obj_focus(f, &x, &y, w, h, tile, scale, index);
    return {static_cast<uint32_t>(r), static_cast<uint32_t>(r >> 32), x, y};
}

TEST(PpuForeign, FocusValidation) {
    struct Case {
        const char* name;
        // Each change breaks one rule and keeps the rest of the record valid, so a rejection can
        // only come from the rule in the case's name.
        void (*change)(GbaForeignObjFocusTransform&);
        bool valid;
    } cases[] = {
        {"plain", [](GbaForeignObjFocusTransform&) {}, true},
        {"version 8", [](GbaForeignObjFocusTransform& f) { f.version = 8; }, false},
        {"flag 0x20 without 0x04", [](GbaForeignObjFocusTransform& f) { f.flags = 0x20; }, false},
        {"capture without layers", [](GbaForeignObjFocusTransform& f) { f.capture_enabled = 1; }, false},
        {"scale without ranges", [](GbaForeignObjFocusTransform& f) { f.scale = 128; }, false},
        {"scale 127",
         [](GbaForeignObjFocusTransform& f) {
             // The flag and a one-tile range make scaling legal, leaving the value itself as the
             // only fault: 128 is accepted in the tests below, 127 is not.
             f.flags = 4;
             f.tile_count_a = 1;
             f.scale = 127;
         },
         false},
        {"range A empty", [](GbaForeignObjFocusTransform& f) { f.flags = 4; }, false},
        {"range A past 1024",
         [](GbaForeignObjFocusTransform& f) {
             // 1000 + 25 = 1025, one past the limit.
             f.flags = 4;
             f.tile_first_a = 1000;
             f.tile_count_a = 25;
         },
         false},
        {"half width 241", [](GbaForeignObjFocusTransform& f) { f.half_width = 241; }, false},
        {"flags 64", [](GbaForeignObjFocusTransform& f) { f.flags = 64; }, false},
        {"capture rect field without capture", [](GbaForeignObjFocusTransform& f) { f.capture_w = 1; }, false},
        {"capture source past 64 tiles",
         [](GbaForeignObjFocusTransform& f) {
             // 60 + 5 = 65 tiles, one past the 64-tile edge.
             f.capture_enabled = 1;
             f.capture_layers = 1;
             f.capture_tile_x = 60;
             f.capture_tiles_w = 5;
             f.capture_tiles_h = 1;
             f.capture_w = 1;
             f.capture_h = 1;
         },
         false},
        {"capture ok",
         [](GbaForeignObjFocusTransform& f) {
             // The limits are inclusive: 0 + 64 tiles in both directions and a destination of the
             // full 240 x 160 screen still pass.
             f.capture_enabled = 1;
             f.capture_layers = 1;
             f.capture_tiles_w = 64;
             f.capture_tiles_h = 64;
             f.capture_w = 240;
             f.capture_h = 160;
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh record for each case, so that changes do not pile up. The box spans x 50-150 and
        // y 30-130, which holds the 8 x 8 sprite at (90, 80) used below.
        auto f = focus(100, 80, 50, 80, 50, 50, 0);
        c.change(f);
        EXPECT_EQ(gba::ppu_line::valid_foreign_obj_focus(&f), c.valid);
        // An invalid record leaves a sprite inside the box alone.
        const Status st = apply(&f, 90, 80, 8, 8);
        EXPECT_EQ(st.status, c.valid ? 1u : 0u);
    }
    EXPECT_FALSE(gba::ppu_line::valid_foreign_obj_focus(nullptr));
}

TEST(PpuForeign, FocusMovesScalesAndHides) {
    // Without scaling a sprite shifts by target minus centre: 50 - 100 = -50 across and 0 down, so
    // x 90 becomes 40.
    auto plain = focus(100, 80, 50, 80, 50, 50, 0);
    Status st = apply(&plain, 90, 80, 8, 8);
    EXPECT_EQ(st.status, 1u);
    EXPECT_EQ(st.scale, 256u);
    EXPECT_EQ(st.x, 40);
    EXPECT_EQ(st.y, 80);
    EXPECT_EQ(apply(&plain, 20, 80, 8, 8).status, 0u);  // outside the box
    // Centre inside but corner outside: moved unless flag 0x02.
    EXPECT_EQ(apply(&plain, 44, 80, 16, 16).status, 1u);
    // The 16-pixel sprite at x 44 has its centre at 52, inside the left edge at 50, while its
    // corner is outside. With 0x02 the corner decides.
    auto corner_only = focus(100, 80, 50, 80, 50, 50, 0x02);
    EXPECT_EQ(apply(&corner_only, 44, 80, 16, 16).status, 0u);

    auto ranged = focus(100, 80, 50, 80, 50, 50, 0x04);
    // Range A covers tiles 10-13, so tile 12 below is inside it and tile 20 is not.
    ranged.tile_first_a = 10;
    ranged.tile_count_a = 4;
    ranged.scale = 128;
    st = apply(&ranged, 90, 80, 16, 16, 12);
    EXPECT_EQ(st.status, 1u);
    EXPECT_EQ(st.scale, 128u);
    EXPECT_EQ(st.x, 45);  // dx = -10 x 128 = -1280 -> -5
    // The offset is 99 - 100 = -1, which halves to -0.5. Truncation towards zero would give 50
    // instead of 49.
    st = apply(&ranged, 99, 80, 16, 16, 12);
    EXPECT_EQ(st.x, 49);                             // dx = -128 -> -1 (halves away from zero)
    st = apply(&ranged, 90, 80, 16, 16, 12, false);  // affine: no scale
    EXPECT_EQ(st.scale, 256u);
    EXPECT_EQ(st.x, 40);
    // Out of range: hidden only with 0x10, or 0x08 for 32-pixel sprites.
    EXPECT_EQ(apply(&ranged, 90, 80, 16, 16, 20).status, 0u);
    ranged.flags = 0x04 | 0x08;
    EXPECT_EQ(apply(&ranged, 90, 80, 16, 16, 20).status, 0u);
    EXPECT_EQ(apply(&ranged, 90, 80, 32, 16, 20).status, 2u);
    ranged.flags = 0x04 | 0x10;
    EXPECT_EQ(apply(&ranged, 90, 80, 16, 16, 20).status, 2u);
    // Hiding by range still needs the sprite to be inside the box; this one, centred on (8, 8), is
    // not.
    EXPECT_EQ(apply(&ranged, 0, 0, 16, 16, 20).status, 0u);
    // Mask mode: every other sprite hidden unless kept.
    ranged.flags = 0x04 | 0x20;
    // Bit 6 of the high word stands for sprite 64 + 6 = 70. Sprite 71 has no bit and is hidden
    // although it lies outside the box, so this mode ignores the box.
    ranged.keep_mask_hi = 1ull << 6;
    EXPECT_EQ(apply(&ranged, 0, 0, 8, 8, 20, true, 70).status, 0u);
    EXPECT_EQ(apply(&ranged, 0, 0, 8, 8, 20, true, 71).status, 2u);
}

TEST(PpuForeign, ScaledSpriteIsDrawnSmaller) {
    Clear clear;
    Scene s;
    s.hide_all_sprites();
    s.dispcnt = 0x1040;
    s.bg_color(0, 0x7FFF);
    // 16 x 16 sprite, tiles 10-13 (1D), texel value = column + 1 within the 16 columns.
    for (uint32_t t = 0; t < 4; ++t)
        s.tile4(0x10000, 10 + t,
                [t](uint32_t, uint32_t c) { return (t & 1) * 8 + c + 1 > 15 ? 15 : (t & 1) * 8 + c + 1; });
    // Each texel value gets its own colour, so a wrong source column shows up as a wrong colour.
    for (uint32_t v = 1; v < 16; ++v) s.obj_color(v, static_cast<uint16_t>(v * 2));
    s.sprite(0, 80, 1 << 14 | 100, 10);
    // Centre and target are equal and the sprite's corner sits on them, so only its size changes,
    // not its position.
    auto f = focus(100, 80, 100, 80, 50, 50, 0x04);
    f.tile_first_a = 10;
    f.tile_count_a = 4;
    f.scale = 128;
    fp::set_obj_focus(&f);
    s.line(80);
    // Drawn 8 wide: output column i samples source column 2i + 1.
    for (int i = 0; i < 8; ++i) {
        // For i = 0 the source column is 1, texel 2, colour 4. For i = 7 it is column 15, whose
        // texel is capped at 15, the largest 4-bit value, giving colour 30.
        const uint32_t src = 2 * i + 1;
        EXPECT_EQ(s.px(100 + i, 80), rgb(static_cast<uint16_t>((src + 1 > 15 ? 15 : src + 1) * 2))) << i;
    }
    EXPECT_EQ(s.px(108, 80), rgb(0x7FFF));
    s.line(88);  // drawn 8 tall
    EXPECT_EQ(s.px(100, 88), rgb(0x7FFF));
}

TEST(PpuForeign, OverlayBlendsAboveBackgroundsBelowSprites) {
    Clear clear;
    Scene s;
    s.hide_all_sprites();
    s.dispcnt = 0x1000;
    s.bg_color(0, 0x001F);
    std::vector<uint16_t> colors(64 * 2, 0x7C00);
    std::vector<uint8_t> alpha(64 * 2, 0);
    // Alpha runs from 0 (backdrop only) to 16 (overlay only). 17 is out of range and that pixel is
    // not drawn, rather than being clamped to 16.
    alpha[0] = 16;
    alpha[1] = 0;
    alpha[2] = 17;
    alpha[3] = 8;
    GbaForeignScreenOverlay o{1, colors.data(), alpha.data(), 10, 5, 4, 2, 64, 0, 0};
    fp::set_screen_overlay(&o);
    s.line(5);
    EXPECT_EQ(s.px(10, 5), rgb(0x7C00));
    EXPECT_EQ(s.px(11, 5), rgb(0x001F));
    EXPECT_EQ(s.px(12, 5), rgb(0x001F));
    EXPECT_EQ(s.px(13, 5), rgb(16 | 16 << 10));  // (31 x 8 + 0 x 8 + 8) >> 4 = 16 each way
    s.line(7);
    EXPECT_EQ(s.px(10, 7), rgb(0x001F));  // below the overlay
    // A sprite lies above the overlay.
    s.tile4(0x10000, 1, [](uint32_t, uint32_t) { return 1; });
    s.obj_color(1, 0x03E0);
    // Priority 3 is the lowest, so a sprite that wins here shows that the overlay lies below
    // sprites of any priority.
    s.sprite(0, 5 | 0 << 14, 10 | 3 << 14, 1 | 3 << 10);  // priority 3 sprite
    s.dispcnt = 0x1040;
    s.line(5);
    EXPECT_EQ(s.px(10, 5), rgb(0x03E0));
    // Window without BG2: not drawn.
    s.hide_all_sprites();
    s.dispcnt = 0x2000;
    // 0x3B is binary 111011: outside the windows everything is enabled except BG2. The overlay
    // therefore obeys the window bit of BG2.
    s.reg16(0x4A, 0x3B);
    s.line(5);
    EXPECT_EQ(s.px(10, 5), rgb(0x001F));
    // Invalid record: nothing.
    s.dispcnt = 0;
    // A stride below the width of 4 makes the record invalid. The change works without installing
    // it again, so the record is read through its pointer while drawing and must outlive the lines
    // that use it. Window 0 is already off, leaving the stride as the only cause.
    o.stride = 3;
    s.line(5);
    EXPECT_EQ(s.px(10, 5), rgb(0x001F));
    // Result bit 15 is cleared (a green with bit 15 keeps its half step only through g6).
    o.stride = 64;
    colors[0] = 0x8000;
    s.line(5);
    EXPECT_EQ(s.px(10, 5), rgb(0));
}

TEST(PpuForeign, BackgroundReplacesLayersAndCaptureKeepsPixels) {
    Clear clear;
    Scene s;
    s.hide_all_sprites();
    s.dispcnt = 0x1140;
    s.bg_color(0, 0x001F);
    // Screen base block 8 is 8 x 0x800 = 0x4000, where the map is filled below. All 32 x 32
    // entries name tile 1, so BG0 would cover the whole line.
    s.reg16(0x08, 8 << 8);
    s.tile4(0, 1, [](uint32_t, uint32_t) { return 1; });
    for (int i = 0; i < 1024; ++i) s.vram16(0x4000 + i * 2, 1);
    s.bg_color(1, 0x03E0);
    std::vector<uint16_t> picture(240 * 160, 0x4210);
    fp::set_background(picture.data());
    std::vector<uint16_t> colors(64, 0x7C00);
    std::vector<uint8_t> alpha(64, 16);
    // Fully opaque over columns 0-3, so the picture's colour at column 0 proves that the overlay
    // was left out.
    GbaForeignScreenOverlay o{1, colors.data(), alpha.data(), 0, 0, 4, 1, 4, 0, 0};
    fp::set_screen_overlay(&o);
    s.tile4(0x10000, 2, [](uint32_t, uint32_t) { return 1; });
    s.obj_color(1, 0x7C00);
    s.sprite(0, 0, 200, 2);
    s.line(0);
    EXPECT_EQ(s.px(0, 0), rgb(0x4210));    // no overlay, no BG0, no backdrop
    EXPECT_EQ(s.px(200, 0), rgb(0x7C00));  // sprites on top
    // Capture BG0 tiles (2..3, 0..0) into screen columns 16..39 of lines 0..7.
    auto f = focus(0, 0, 0, 0, 0, 0, 0);
    f.capture_enabled = 1;
    f.capture_layers = 1;
    f.capture_tile_x = 2;
    f.capture_tile_y = 0;
    f.capture_tiles_w = 2;
    f.capture_tiles_h = 1;
    f.capture_x = 16;
    f.capture_y = 0;
    // The destination is 24 pixels wide but the source only two tiles, 16 pixels, so columns 32-39
    // have no source and keep the picture.
    f.capture_w = 24;
    f.capture_h = 8;
    fp::set_obj_focus(&f);
    s.line(0);
    EXPECT_EQ(s.px(15, 0), rgb(0x4210));
    EXPECT_EQ(s.px(16, 0), rgb(0x03E0));
    EXPECT_EQ(s.px(31, 0), rgb(0x03E0));
    EXPECT_EQ(s.px(32, 0), rgb(0x4210));  // tile column 4 is outside the source
    s.line(8);
    EXPECT_EQ(s.px(16, 8), rgb(0x4210));  // outside the destination
}

TEST(PpuForeign, WideFrameSuppressesOverlayWhenBackgroundInstalled) {
    Clear clear;
    Scene s;
    s.hide_all_sprites();
    s.bg_color(0, 0x001F);
    std::vector<uint8_t> frame(256 * 160 * 3);
    std::vector<uint16_t> colors(64, 0x7C00);
    std::vector<uint8_t> alpha(64, 16);
    // Covers columns -6 to -3, wholly inside the 8-pixel left margin; -2 is the first column past
    // it.
    GbaForeignScreenOverlay o{1, colors.data(), alpha.data(), -6, 0, 4, 1, 4, 0, 0};
    fp::set_screen_overlay(&o);
    auto at = [&](int x) {
        // The frame is 8 + 240 + 8 = 256 pixels wide at three bytes each, so screen column 0 is at
        // pixel 8 and x may run from -8 to 247.
        const uint8_t* p = &frame[(x + 8) * 3];
        return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
    };
    gba::render_scanline_wide(frame.data(), 0, 0, s.io.data(), s.vram.data(), s.oam.data(), s.pal.data(), 256, 8, 0);
    EXPECT_EQ(at(-6), rgb(0x7C00));  // the overlay reaches into the margin
    EXPECT_EQ(at(-2), rgb(0x001F));
    std::vector<uint16_t> picture(240 * 160, 0x4210);
    // The overlay is still installed, so its disappearance below comes from the background alone,
    // and the picture itself is not drawn either.
    fp::set_background(picture.data());
    gba::render_scanline_wide(frame.data(), 0, 0, s.io.data(), s.vram.data(), s.oam.data(), s.pal.data(), 256, 8, 0);
    EXPECT_EQ(at(-6), rgb(0x001F));
    EXPECT_EQ(at(0), rgb(0x001F));  // the wide frame keeps the game's own picture
}

}  // namespace
