// Widescreen rendering: margins continued from the game's own layers, pillarbox, providers, and the
// render driver's margin rows.
#include <gtest/gtest.h>

#include <random>

#include "gba/ppu/ppu.h"
#include "gba/ppu/foreign.h"
#include "gba/ppu/wide.h"
#include "scene.h"

namespace {

using ppu_test::rgb;
using ppu_test::Scene;

// A frame with margins, rendered row by row through the wide line renderer.
struct WideScene : Scene {
    uint32_t left, right, top, bottom, width;
    std::vector<uint8_t> frame_buf;
    WideScene(uint32_t l, uint32_t r, uint32_t t, uint32_t b)
        : left(l),
          right(r),
          top(t),
          bottom(b),
          width(l + 240 + r),
          frame_buf(size_t{l + 240 + r} * (t + 160 + b) * 3, 0x55) {
        hide_all_sprites();
    }
    void wide_line(int32_t y) {
        gba::render_scanline_wide(frame_buf.data(), y, dispcnt, io.data(), vram.data(), oam.data(), pal.data(), width,
                                  left, top);
    }
    // Pixel at screen coordinates (x may be negative: left margin).
    uint32_t at(int32_t x, int32_t y) const {
        const uint8_t* p = &frame_buf[((y + top) * width + (x + left)) * 3];
        return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
    }
};

struct HookReset {
    ~HookReset() { gba::ws_reset_hooks(); }
};

// BG0 text map at 0x4000 where tile column col (all rows) is a solid colour (col + 1) x 97.
template <typename S>
void column_map(S& s) {
    s.reg16(0x08, 0x80 | 8 << 8);  // 256 colours, map 0x4000
    for (uint32_t t = 1; t <= 32; ++t) {
        s.tile8(0, t, [t](uint32_t, uint32_t) { return t; });
        s.bg_color(t, static_cast<uint16_t>(t * 97));
    }
    for (uint32_t row = 0; row < 32; ++row)
        for (uint32_t col = 0; col < 32; ++col) s.vram16(0x4000 + (row * 32 + col) * 2, static_cast<uint16_t>(col + 1));
}
uint32_t column_color(uint32_t col) { return rgb(static_cast<uint16_t>((col + 1) * 97)); }

TEST(PpuWide, WithoutMarginsWideEqualsNative) {
    std::mt19937 rng(77);
    for (int round = 0; round < 20; ++round) {
        WideScene s(0, 0, 0, 0);
        for (auto* v : {&s.io, &s.vram, &s.oam, &s.pal})
            for (auto& b : *v) b = static_cast<uint8_t>(rng());
        s.dispcnt = static_cast<uint16_t>(rng());
        for (int y = 0; y < 160; ++y) {
            s.line(y);
            s.wide_line(y);
        }
        ASSERT_EQ(s.out, s.frame_buf) << "round " << round;
    }
}

TEST(PpuWide, MarginsContinueTheTextMapAndMarginRowsAreBlack) {
    HookReset reset;
    WideScene s(16, 24, 4, 4);
    s.dispcnt = 0x0100;
    column_map(s);
    s.bg_color(0, 0x001F);
    s.wide_line(0);
    EXPECT_EQ(s.at(-1, 0), column_color(31));   // map x 255
    EXPECT_EQ(s.at(-16, 0), column_color(30));  // map x 240
    EXPECT_EQ(s.at(240, 0), column_color(30));
    EXPECT_EQ(s.at(263, 0), column_color(0));  // 263 & 255 = 7
    s.wide_line(-1);
    s.wide_line(160);
    EXPECT_EQ(s.at(0, -1), 0u);
    EXPECT_EQ(s.at(100, 160), 0u);
    EXPECT_EQ(s.at(-16, 163), 0x555555u);  // rows not asked for are untouched
}

TEST(PpuWide, PillarboxAndForcedBlank) {
    HookReset reset;
    WideScene s(8, 8, 2, 0);
    s.dispcnt = 0x1100;
    column_map(s);
    s.tile4(0x10000, 1, [](uint32_t, uint32_t) { return 1; });
    s.obj_color(1, 0x7C00);
    s.sprite(0, 0, 500, 1);  // x -12: columns -12..-5
    g_ws_pillarbox = 1;
    s.wide_line(0);
    EXPECT_EQ(s.at(-8, 0), 0u);
    EXPECT_EQ(s.at(-5, 0), 0u);
    EXPECT_EQ(s.at(247, 0), 0u);
    EXPECT_EQ(s.at(0, 0), column_color(0));
    // With no background enabled the margins keep backdrop and sprites.
    s.dispcnt = 0x1000;
    s.bg_color(0, 0x001F);
    s.wide_line(0);
    EXPECT_EQ(s.at(-4, 0), rgb(0x001F));
    EXPECT_EQ(s.at(-5, 0), rgb(0x7C00));
    // One side only.
    g_ws_pillarbox = 0;
    g_ws_pillarbox_right = 1;
    s.dispcnt = 0x0100;
    s.wide_line(0);
    EXPECT_EQ(s.at(-1, 0), column_color(31));
    EXPECT_EQ(s.at(240, 0), 0u);
    // Forced blank: white over the whole width; margin rows not rendered stay black.
    s.dispcnt = 0x0180;
    s.wide_line(3);
    s.wide_line(-2);
    EXPECT_EQ(s.at(-8, 3), 0xFFFFFFu);
    EXPECT_EQ(s.at(247, 3), 0xFFFFFFu);
    EXPECT_EQ(s.at(0, -2), 0u);
}

int g_tilemap_answer = 0;
int g_tilemap_calls = 0;
int tilemap_provider(uint32_t layer, int32_t x, int32_t y, uint16_t* entry) {
    ++g_tilemap_calls;
    EXPECT_EQ(layer, 0u);
    EXPECT_TRUE(x < 0 || x > 239 || y < 0 || y > 159);
    *entry = 5;  // tile column 4's tile
    return g_tilemap_answer;
}

TEST(PpuWide, TilemapProviderOnAuthoredMargins) {
    HookReset reset;
    WideScene s(8, 0, 8, 0);
    s.dispcnt = 0x0100;
    column_map(s);
    s.bg_color(0, 0x001F);
    g_ws_tilemap_provider = tilemap_provider;
    g_ws_authored_margin_layers = 1;
    struct Case {
        int answer;
        uint32_t left_margin, top_row;
    } cases[] = {
        {2, column_color(31), column_color(0)},  // the map's own wrapped entries
        {1, column_color(4), column_color(4)},   // the supplied entry
        {0, rgb(0x001F), rgb(0x001F)},           // transparent: backdrop
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        g_tilemap_answer = c.answer;
        g_tilemap_calls = 0;
        s.wide_line(0);
        s.wide_line(-3);
        EXPECT_EQ(s.at(-1, 0), c.left_margin);
        EXPECT_EQ(s.at(0, 0), column_color(0));  // native pixels never asked
        EXPECT_EQ(s.at(5, -3), c.top_row);
        EXPECT_EQ(g_tilemap_calls, 8 + 248);
    }
    // Pillarbox turns margin rows black again.
    g_ws_pillarbox = 1;
    s.wide_line(-3);
    EXPECT_EQ(s.at(5, -3), 0u);
}

TEST(PpuWide, WindowsWithTilemapProviderAndNoAuthoredMargins) {
    HookReset reset;
    WideScene s(8, 8, 0, 0);
    s.dispcnt = 0x2100;  // BG0, window 0
    column_map(s);
    s.reg16(0x44, 10 << 8 | 20);  // lines 10-19
    s.reg16(0x40, 0 << 8 | 240);  // whole width
    s.reg16(0x48, 0x01);
    s.reg16(0x4A, 0x00);
    g_tilemap_answer = 2;
    g_ws_tilemap_provider = tilemap_provider;
    s.wide_line(15);  // every native column inside window 0: the margins get WININ
    EXPECT_EQ(s.at(-1, 15), column_color(31));
    s.reg16(0x40, 100 << 8 | 240);  // a window edge inside the view: margins black
    s.wide_line(15);
    EXPECT_EQ(s.at(-1, 15), 0u);
    EXPECT_EQ(s.at(240, 15), 0u);
    EXPECT_EQ(s.at(150, 15), column_color(18));
    // Without the provider the margins take WINOUT (nothing: backdrop).
    g_ws_tilemap_provider = nullptr;
    s.bg_color(0, 0x001F);
    s.wide_line(15);
    EXPECT_EQ(s.at(-1, 15), rgb(0x001F));
    // An inverted window wraps inside the native view only; the margins stay outside it.
    s.reg16(0x40, 200 << 8 | 40);
    s.wide_line(15);
    EXPECT_EQ(s.at(-1, 15), rgb(0x001F));
    EXPECT_EQ(s.at(0, 15), column_color(0));
    EXPECT_EQ(s.at(100, 15), rgb(0x001F));
    EXPECT_EQ(s.at(239, 15), column_color(29));
    EXPECT_EQ(s.at(240, 15), rgb(0x001F));
}

// Background mosaic blocks count from the screen origin into the margins too.
TEST(PpuWide, MosaicBlocksContinueIntoTheMargins) {
    HookReset reset;
    WideScene s(8, 8, 0, 0);
    s.dispcnt = 0x0100;
    column_map(s);
    s.reg16(0x08, 0xC0 | 8 << 8);  // mosaic, 256 colours, map 0x4000
    s.reg16(0x10, 2);              // HOFS 2
    s.reg16(0x4C, 0x0003);         // 4-pixel blocks
    s.wide_line(0);
    EXPECT_EQ(s.at(-1, 0), column_color(31));  // block -4..-1 samples map x 254
    EXPECT_EQ(s.at(-5, 0), column_color(31));  // block -8..-5 samples map x 250
    EXPECT_EQ(s.at(7, 0), column_color(0));    // block 4..7 samples map x 6
    EXPECT_EQ(s.at(8, 0), column_color(1));
    EXPECT_EQ(s.at(243, 0), column_color(30));  // block 240..243 samples map x 242
}

int obj_x_provider(uint32_t x9, int32_t* x) {
    EXPECT_EQ(*x, static_cast<int32_t>(x9));
    *x = -20;
    return 1;
}

TEST(PpuWide, SpriteXProvidersAndNativeClip) {
    HookReset reset;
    WideScene s(32, 0, 0, 0);
    s.dispcnt = 0x1040;
    s.bg_color(0, 0x001F);
    for (uint32_t t = 1; t <= 4; ++t) s.tile4(0x10000, t, [](uint32_t, uint32_t) { return 1; });
    s.obj_color(1, 0x7C00);
    s.sprite(0, 0, 1 << 14 | 7, 1);  // 16 x 16 at x 7
    g_ws_obj_x_provider = obj_x_provider;
    s.wide_line(0);
    EXPECT_EQ(s.at(-21, 0), rgb(0x001F));
    EXPECT_EQ(s.at(-20, 0), rgb(0x7C00));
    EXPECT_EQ(s.at(-5, 0), rgb(0x7C00));
    EXPECT_EQ(s.at(-4, 0), rgb(0x001F));
    EXPECT_EQ(s.at(7, 0), rgb(0x001F));
    g_ws_obj_native_clip = 1;
    g_ws_obj_x_provider = nullptr;
    s.sprite(0, 0, 1 << 14 | 500, 1);  // -12 without a provider
    s.wide_line(0);
    EXPECT_EQ(s.at(-12, 0), rgb(0x001F));  // clipped
    EXPECT_EQ(s.at(0, 0), rgb(0x7C00));
    g_ws_obj_native_clip = 0;
    s.wide_line(0);
    EXPECT_EQ(s.at(-12, 0), rgb(0x7C00));
}

GbaWsObjMarginPixel g_margin_px[4] = {{0x03E0, 0, 0}, {0x8000 | 0x03E0, 0, 0}, {0x03E0, 4, 0}, {0x03E0, 3, 0}};
const GbaWsObjMarginPixel* margin_provider(int32_t, int32_t* start, int32_t* count) {
    *start = -4;
    *count = 4;
    return g_margin_px;
}

TEST(PpuWide, SpriteMarginProvider) {
    HookReset reset;
    WideScene s(8, 0, 0, 0);
    s.dispcnt = 0x1000;
    s.bg_color(0, 0x001F);
    g_ws_obj_margin_provider = margin_provider;
    s.wide_line(0);
    EXPECT_EQ(s.at(-4, 0), rgb(0x03E0));
    EXPECT_EQ(s.at(-3, 0), rgb(0x001F));  // transparent colour
    EXPECT_EQ(s.at(-2, 0), rgb(0x001F));  // priority 4
    EXPECT_EQ(s.at(-1, 0), rgb(0x03E0));
    g_ws_pillarbox = 1;
    s.wide_line(0);
    EXPECT_EQ(s.at(-4, 0), rgb(0x001F));
}

// Text background `layer` at priority 1 as one solid colour (palette entry 1, tile 1), its map
// at 0x4000 + layer x 0x800.
void solid_bg_priority1(Scene& s, int layer, uint16_t color) {
    const uint32_t map_block = 8 + static_cast<uint32_t>(layer);
    s.reg16(0x08 + 2 * static_cast<uint32_t>(layer), static_cast<uint16_t>(1 | map_block << 8));
    s.tile4(0, 1, [](uint32_t, uint32_t) { return 1; });
    for (uint32_t i = 0; i < 1024; ++i) s.vram16(map_block * 0x800 + i * 2, 1);
    s.bg_color(1, color);
}

GbaWsObjMarginPixel g_under_px[1] = {{0x0123, 1, 0}};
const GbaWsObjMarginPixel* under_provider(int32_t, int32_t* start, int32_t* count) {
    *start = -4;
    *count = 1;
    return g_under_px;
}

// The widescreen renderer composes the sprites of a line into one layer as the native one does,
// margin columns and the margin provider's pixels included. Sprites at x = -4 reach 4 margin
// columns of an 8-column margin.
TEST(PpuWide, SpritesFormOneLayerInTheMargins) {
    HookReset reset;
    {
        SCOPED_TRACE("a transparent nearer sprite brings a far one before BG0");
        WideScene s(8, 0, 0, 0);
        s.dispcnt = 0x1140;
        solid_bg_priority1(s, 0, 0x001F);
        s.tile4(0x10000, 1, [](uint32_t, uint32_t) { return 1; });
        s.obj_color(1, 0x03E0);
        s.sprite(0, 0, 508, 1 | 3 << 10);  // tile 1, priority 3
        s.sprite(1, 0, 508, 2 | 0 << 10);  // tile 2 (transparent), priority 0
        s.wide_line(2);
        EXPECT_EQ(s.at(-5, 2), rgb(0x001F));
        EXPECT_EQ(s.at(-4, 2), rgb(0x03E0));
        EXPECT_EQ(s.at(3, 2), rgb(0x03E0));
        EXPECT_EQ(s.at(4, 2), rgb(0x001F));
    }
    {
        SCOPED_TRACE("a semi-transparent sprite over a margin pixel blends with BG1");
        WideScene s(8, 0, 0, 0);
        s.dispcnt = 0x1240;
        solid_bg_priority1(s, 1, 0x4289);
        s.reg16(0x50, 0x0282);
        s.reg16(0x52, 0x0907);
        s.reg16(0x54, 9);
        s.tile4(0x10000, 1, [](uint32_t, uint32_t) { return 1; });
        s.obj_color(1, 0x18D1);
        s.sprite(0, 0x0400, 508, 1);  // semi-transparent, priority 0
        g_ws_obj_margin_provider = under_provider;
        s.wide_line(0);
        EXPECT_EQ(s.at(-4, 0), rgb(0x31CD));
        EXPECT_EQ(s.at(-3, 0), rgb(0x31CD));
        EXPECT_EQ(s.at(-5, 0), rgb(0x6355));  // BG1 alone, a first target: brightened
    }
}

int xy_provider(uint32_t, int32_t x, int32_t y, int32_t* ox, int32_t* oy) {
    if (x < 0) return -1;  // left margin: nothing
    if (x >= 240) {        // right margin: mirror of the native row 3 lines down
        *ox = 479 - x;
        *oy = y + 3;
        return 1;
    }
    (void)ox;
    (void)oy;
    return 0;
}

TEST(PpuWide, BackgroundXyProvider) {
    HookReset reset;
    WideScene s(4, 4, 0, 0);
    s.dispcnt = 0x0100;
    column_map(s);
    s.bg_color(0, 0x001F);
    g_ws_bg_xy_provider = xy_provider;
    s.wide_line(0);
    EXPECT_EQ(s.at(-1, 0), rgb(0x001F));
    EXPECT_EQ(s.at(240, 0), column_color(29));  // sample x 239
    EXPECT_EQ(s.at(5, 0), column_color(0));
    g_ws_bg_xy_provider_layers = 0x2;  // not BG0: the provider is not asked
    s.wide_line(0);
    EXPECT_EQ(s.at(-1, 0), column_color(31));
}

int xy_to_next_row(uint32_t, int32_t x, int32_t y, int32_t* ox, int32_t* oy) {
    if (x >= 0) return 0;
    *ox = 5;
    *oy = y + 1;
    return 1;
}

// A pixel relocated to another row meets that row's windows; the OBJ-window mask of another row is
// not built, so such a pixel is skipped while the OBJ window may hold sprites. With sprites off the
// OBJ window is empty on every row, so the outside control applies.
TEST(PpuWide, RelocatedPixelOnAnotherRowAndTheObjWindow) {
    HookReset reset;
    struct Case {
        const char* name;
        uint16_t dispcnt;
        uint32_t expected;
    } cases[] = {
        {"sprites on: unknown mask, skipped", 0x0100 | 0x8000 | 0x1000, rgb(0x001F)},
        {"sprites off: outside control", 0x0100 | 0x8000, column_color(0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WideScene s(4, 4, 0, 0);
        s.dispcnt = c.dispcnt;
        column_map(s);
        s.bg_color(0, 0x001F);
        s.reg16(0x4A, 0x01);  // outside: BG0; inside the OBJ window: nothing
        g_ws_bg_xy_provider = xy_to_next_row;
        s.wide_line(10);
        EXPECT_EQ(s.at(-1, 10), c.expected);
    }
}

int g_last_frame_col = -1;
int x_provider(uint32_t, int32_t frame_col, int32_t, int32_t* x) {
    g_last_frame_col = frame_col;
    if (*x < -2) return -1;  // far left margin: nothing
    if (*x < 0) {            // two columns left of the view: repeat the view's column 8
        *x = 8;
        return 1;
    }
    return 0;
}

TEST(PpuWide, BackgroundXProviderAndWindowAtTheMovedSample) {
    HookReset reset;
    WideScene s(4, 0, 0, 0);
    s.dispcnt = 0x0100;
    column_map(s);
    s.bg_color(0, 0x001F);
    g_ws_bg_x_provider = x_provider;
    s.wide_line(0);
    EXPECT_EQ(s.at(-4, 0), rgb(0x001F));
    EXPECT_EQ(s.at(-1, 0), column_color(1));  // sample x 8: tile column 1
    EXPECT_EQ(s.at(5, 0), column_color(0));
    EXPECT_EQ(g_last_frame_col, 243);  // called with frame columns
    // A margin pixel moved into the view takes the window control at its sample: window 0 over
    // columns 0-15 without BG0 hides it; the margin itself (WINOUT) allows BG0.
    s.dispcnt = 0x2100;
    s.reg16(0x40, 0 << 8 | 16);
    s.reg16(0x44, 0 << 8 | 160);
    s.reg16(0x48, 0x00);
    s.reg16(0x4A, 0x01);
    s.wide_line(0);
    EXPECT_EQ(s.at(-1, 0), rgb(0x001F));
    g_ws_bg_x_provider_layers = 0xE;  // BG0 excluded: plain continuation of the map
    s.wide_line(0);
    EXPECT_EQ(s.at(-1, 0), column_color(31));
}

int attr_x_provider(uint32_t index, uint32_t, uint32_t attr1, uint32_t, int32_t* x) {
    EXPECT_EQ(*x, static_cast<int32_t>(attr1 & 0x1FF));
    if (index != 0) return 0;
    *x = 250;
    return 1;
}
int obj_x_elsewhere(uint32_t, int32_t* x) {
    *x = -30;
    return 1;
}

TEST(PpuWide, SpriteAttributeXProviderComesFirst) {
    HookReset reset;
    WideScene s(32, 32, 0, 0);
    s.dispcnt = 0x1040;
    s.bg_color(0, 0x001F);
    s.tile4(0x10000, 1, [](uint32_t, uint32_t) { return 1; });
    s.obj_color(1, 0x7C00);
    s.sprite(0, 0, 100, 1);
    s.sprite(1, 0, 100, 1);
    g_ws_obj_attr_x_provider = attr_x_provider;
    g_ws_obj_x_provider = obj_x_elsewhere;
    s.wide_line(0);
    EXPECT_EQ(s.at(250, 0), rgb(0x7C00));  // sprite 0 from the attribute provider
    EXPECT_EQ(s.at(-30, 0), rgb(0x7C00));  // sprite 1 falls through to the 9-bit x provider
    EXPECT_EQ(s.at(100, 0), rgb(0x001F));
}

int filter_on(uint32_t, int32_t, uint32_t, int32_t) { return 1; }

TEST(PpuWide, AffineWalkIntoMarginsAndSmoothing) {
    HookReset reset;
    WideScene s(8, 0, 0, 0);
    s.dispcnt = 0x0402;
    s.reg16(0x0C, 1 << 2 | 16 << 8 | 0x2000);  // wrap, 128 px
    for (uint32_t t = 1; t < 256; ++t) s.tile8(0x4000, t, [t](uint32_t, uint32_t) { return t; });
    for (uint32_t i = 0; i < 256; ++i) s.vram[0x8000 + i] = static_cast<uint8_t>(1 + (i & 15));
    s.bg_color(1, 0);
    s.bg_color(2, 31);
    for (uint32_t t = 3; t < 256; ++t) s.bg_color(t, 0x7FFF);
    s.wide_line(0);
    EXPECT_EQ(s.at(-8, 0), rgb(0x7FFF));  // texel 120: tile column 15
    EXPECT_EQ(s.at(0, 0), rgb(0));        // tile 1
    // Half-pixel step: column 15 samples x = 7.5 between tile 1 (0) and tile 2 (31): 16 after
    // smoothing, 0 without.
    s.reg16(0x20, 0x80);
    s.wide_line(0);
    EXPECT_EQ(s.at(15, 0), rgb(0));
    g_ws_affine_filter_enabled = 1;
    g_ws_affine_filter_provider = filter_on;
    s.wide_line(0);
    EXPECT_EQ(s.at(15, 0), rgb(16));
}

TEST(PpuWide, RenderDriverDrawsMarginRowsAtLineZero) {
    HookReset reset;
    gba::GbaPpu ppu;
    Scene s;
    s.bg_color(0, 0x001F);
    ppu.set_view_margins(2, 2, 3, 3);
    std::fill(ppu.back_buffer.begin(), ppu.back_buffer.end(), uint8_t{0x77});
    g_ws_authored_margin_layers = 1;
    g_ws_tilemap_provider = tilemap_provider;  // margin rows rendered: backdrop
    g_tilemap_answer = 0;
    ppu.render_scanline(5, 0, s.io.data(), s.vram.data(), s.oam.data(), s.pal.data());
    EXPECT_EQ(ppu.back_buffer[0], 0x77);  // margin rows untouched away from line 0
    ppu.render_scanline(0, 0, s.io.data(), s.vram.data(), s.oam.data(), s.pal.data());
    const size_t stride = 244 * 3;
    EXPECT_EQ(ppu.back_buffer[0], 0xFF);                         // row -3
    EXPECT_EQ(ppu.back_buffer[(3 + 162) * stride], 0xFF);        // row 162
    EXPECT_EQ(ppu.back_buffer[(3 + 5) * stride + 2 * 3], 0xFF);  // line 5 drawn earlier
    EXPECT_EQ(ppu.back_buffer[(3 + 6) * stride + 2 * 3], 0x77);  // line 6 not yet
}

struct FilterCall {
    uint32_t layer;
    int32_t y;
    uint32_t cnt_high;
    int32_t ref_x;
};
std::vector<FilterCall> g_filter_calls;
int filter_record(uint32_t layer, int32_t y, uint32_t cnt_high, int32_t ref_x) {
    g_filter_calls.push_back({layer, y, cnt_high, ref_x});
    return 1;
}

// The smoothing switch and the provider's arguments, and the texels a smoothed pixel may mix.
TEST(PpuWide, AffineFilterSwitchArgumentsAndNeighbours) {
    HookReset reset;
    WideScene s(8, 0, 0, 0);
    s.dispcnt = 0x0C02;                   // mode 2, BG2 and BG3
    s.reg16(0x0E, 3 | 1 << 2 | 24 << 8);  // BG3 behind, map 0xC000 (all tile 0: clear)
    for (uint32_t t = 1; t < 256; ++t) s.tile8(0x4000, t, [t](uint32_t, uint32_t) { return t; });
    for (uint32_t i = 0; i < 256; ++i) s.vram[0x8000 + i] = static_cast<uint8_t>(1 + (i & 15));
    s.vram[0x8002] = 0;  // map (2, 0): tile 0, transparent
    s.bg_color(1, 0);
    s.bg_color(2, 31);
    for (uint32_t t = 3; t < 256; ++t) s.bg_color(t, 0x7FFF);
    g_ws_affine_filter_provider = filter_record;

    struct Case {
        const char* name;
        bool wrap;
        int16_t pa;
        uint32_t ref_x;
        int32_t x;
        uint16_t expected;
    } cases[] = {
        {"both texels opaque: mixed", true, 0x80, 0, 15, 16},                // x 7.5: 0 and 31
        {"right neighbour transparent: own colour", true, 0x80, 0, 31, 31},  // x 15.5: tile (2, 0) clear
        {"right edge with wrap: mixed with column 0", true, 0x100, 0x7F80, 0, 0x4210},
        {"right edge without wrap: own colour", false, 0x100, 0x7F80, 0, 0x7FFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s.reg16(0x0C, static_cast<uint16_t>(1 << 2 | 16 << 8 | (c.wrap ? 0x2000 : 0)));
        s.reg16(0x20, static_cast<uint16_t>(c.pa));
        s.reg32(0x28, c.ref_x);
        g_ws_affine_filter_enabled = 0;
        g_filter_calls.clear();
        s.wide_line(3);
        EXPECT_TRUE(g_filter_calls.empty());  // switch off: never asked
        g_ws_affine_filter_enabled = 1;
        s.wide_line(3);
        EXPECT_EQ(s.at(c.x, 3), rgb(c.expected));
        // Asked once per layer and row, in drawing order, with BGxCNT bits 8-15 and BGxX.
        ASSERT_EQ(g_filter_calls.size(), 2u);
        EXPECT_EQ(g_filter_calls[0].layer, 3u);
        EXPECT_EQ(g_filter_calls[1].layer, 2u);
        EXPECT_EQ(g_filter_calls[1].y, 3);
        EXPECT_EQ(g_filter_calls[1].cnt_high, (16u | (c.wrap ? 0x20u : 0u)));
        EXPECT_EQ(g_filter_calls[1].ref_x, static_cast<int32_t>(c.ref_x));
    }
    // The native renderer never smooths.
    g_filter_calls.clear();
    s.reg16(0x0C, 1 << 2 | 16 << 8 | 0x2000);
    s.reg16(0x20, 0x80);
    s.reg32(0x28, 0);
    s.line(3);
    EXPECT_TRUE(g_filter_calls.empty());
    EXPECT_EQ(s.px(15, 3), rgb(0));
}

int own_entries(uint32_t, int32_t, int32_t, uint16_t*) { return 2; }

// Which layers each mode draws on native rows, in the side margins and on (authored) margin rows.
// Character block 0 holds the byte 0x11 and every map zeros, so text layers show entry 1, affine
// layers entry 17, bitmap modes 3 and 5 the colour 0x1111 and mode 4 entry 17.
TEST(PpuWide, LayersOfEachModeInTheMargins) {
    HookReset reset;
    g_ws_authored_margin_layers = 1;
    g_ws_tilemap_provider = own_entries;
    constexpr uint16_t kBackdrop = 0x7C00, kText = 0x001F, kAffine = 0x03E0;
    const uint32_t text = rgb(kText), affine = rgb(kAffine), back = rgb(kBackdrop), direct = rgb(0x1111);
    struct Case {
        uint16_t mode;
        int bg;
        uint32_t native, side, margin_row;  // at (5, 3), (-3, 3) and (5, -2)
    } cases[] = {
        {0, 3, text, text, text},   {1, 1, text, text, text},   {1, 2, affine, back, back}, {2, 3, affine, back, back},
        {3, 2, direct, back, back}, {4, 2, affine, back, back}, {5, 2, direct, back, back},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " BG" << c.bg);
        WideScene s(8, 8, 4, 4);
        std::fill(s.vram.begin(), s.vram.begin() + 0x4000, uint8_t{0x11});
        for (int n = 0; n < 4; ++n) s.reg16(0x08 + 2 * n, static_cast<uint16_t>((8 + n) << 8));
        s.bg_color(0, kBackdrop);
        s.bg_color(1, kText);
        s.bg_color(17, kAffine);
        s.dispcnt = static_cast<uint16_t>(c.mode | 0x100 << c.bg);
        s.wide_line(3);
        s.wide_line(-2);
        EXPECT_EQ(s.at(5, 3), c.native);
        EXPECT_EQ(s.at(-3, 3), c.side);
        EXPECT_EQ(s.at(5, -2), c.margin_row);
    }
    // The bitmap walk continues into the margins: a reference 4 pixels in shows bitmap column 1
    // at screen x -3.
    WideScene s(8, 8, 0, 0);
    s.dispcnt = 0x0403;
    s.bg_color(0, kBackdrop);
    s.vram16((3 * 240 + 1) * 2, 0x1234);
    s.reg32(0x28, 4 << 8);
    s.wide_line(3);
    EXPECT_EQ(s.at(-3, 3), rgb(0x1234));
    EXPECT_EQ(s.at(-5, 3), rgb(kBackdrop));
}

// Providers that answer anything at all (coordinates and sprite positions at the ends of the
// 32-bit range, random results) together with a focus record and an overlay: the renderers must
// stay inside the arrays they are handed and free of overflow (run under the sanitizers).
std::mt19937 g_wild(99);
int32_t wild_coord() {
    static const int32_t kEnds[] = {INT32_MIN, INT32_MIN + 1, -100000, -577, -1, 0, 239, 240, 575, 100000, INT32_MAX};
    return (g_wild() & 1) ? kEnds[g_wild() % 11] : static_cast<int32_t>(g_wild() % 1200) - 600;
}
int wild_result() { return static_cast<int>(g_wild() % 5) - 2; }
int wild_tilemap(uint32_t, int32_t, int32_t, uint16_t* e) {
    *e = static_cast<uint16_t>(g_wild());
    return wild_result();
}
int wild_x(uint32_t, int32_t, int32_t, int32_t* x) {
    *x = wild_coord();
    return wild_result();
}
int wild_xy(uint32_t, int32_t, int32_t, int32_t* x, int32_t* y) {
    *x = wild_coord();
    *y = wild_coord();
    return wild_result();
}
int wild_filter(uint32_t, int32_t, uint32_t, int32_t) { return static_cast<int>(g_wild() & 1); }
int wild_attr_x(uint32_t, uint32_t, uint32_t, uint32_t, int32_t* x) {
    *x = wild_coord();
    return wild_result();
}
int wild_obj_x(uint32_t, int32_t* x) {
    *x = wild_coord();
    return wild_result();
}
GbaWsObjMarginPixel g_wild_px[576];
const GbaWsObjMarginPixel* wild_margin(int32_t, int32_t* start, int32_t* count) {
    for (auto& p : g_wild_px)
        p = {static_cast<uint16_t>(g_wild()), static_cast<uint8_t>(g_wild() % 6), static_cast<uint8_t>(g_wild())};
    *start = static_cast<int32_t>(g_wild() % 1300) - 650;
    *count = static_cast<int32_t>(g_wild() % 600);
    return g_wild_px;
}

TEST(PpuWide, WildProvidersStayInsideTheirArrays) {
    HookReset reset;
    g_ws_tilemap_provider = wild_tilemap;
    g_ws_bg_x_provider = wild_x;
    g_ws_bg_xy_provider = wild_xy;
    g_ws_affine_filter_enabled = 1;
    g_ws_affine_filter_provider = wild_filter;
    g_ws_obj_attr_x_provider = wild_attr_x;
    g_ws_obj_x_provider = wild_obj_x;
    g_ws_obj_margin_provider = wild_margin;
    g_ws_authored_margin_layers = 1;

    gba::GbaForeignObjFocusTransform focus{};
    focus.version = 9;
    focus.center_x = 120;
    focus.center_y = 80;
    focus.target_x = -32000;
    focus.target_y = 32000;
    focus.half_width = 240;
    focus.half_height = 160;
    focus.flags = 0x04 | 0x08;
    focus.tile_first_a = 0;
    focus.tile_count_a = 512;
    focus.scale = 128;
    uint16_t colors[64 * 64];
    uint8_t alpha[64 * 64];
    for (int i = 0; i < 64 * 64; ++i) {
        colors[i] = static_cast<uint16_t>(g_wild());
        alpha[i] = static_cast<uint8_t>(g_wild() % 20);
    }
    gba::GbaForeignScreenOverlay overlay{1, colors, alpha, -40, -30, 64, 64, 64, 0, 0};
    gba::foreign_presentation_internal::set_obj_focus(&focus);
    gba::foreign_presentation_internal::set_screen_overlay(&overlay);

    std::mt19937 rng(4321);
    for (int round = 0; round < 24; ++round) {
        Scene s;
        for (auto* v : {&s.io, &s.vram, &s.oam, &s.pal})
            for (auto& b : *v) b = static_cast<uint8_t>(rng());
        s.dispcnt = static_cast<uint16_t>(rng() & ~0x80u);
        g_ws_pillarbox = round % 3 == 2;
        gba::GbaPpu ppu;
        ppu.set_view_margins(rng() % 169, rng() % 169, rng() % 24, rng() % 24);
        std::vector<uint8_t> big(ppu.frame_bytes());
        ppu.render(big.data(), s.dispcnt, s.io.data(), s.vram.data(), s.oam.data(), s.pal.data());
    }
    gba::foreign_presentation_internal::clear();
}

const GbaWsObjMarginPixel* no_margin_pixels(int32_t, int32_t*, int32_t*) { return nullptr; }

// A margin sprite provider that has nothing to add leaves every picture as it was, whatever the
// margins (odd widths included) and the mode: frames drawn with and without it are equal.
TEST(PpuWide, MarginProviderWithNothingToAddChangesNothing) {
    HookReset reset;
    std::mt19937 rng(2024);
    for (int round = 0; round < 40; ++round) {
        Scene s;
        for (auto* v : {&s.io, &s.vram, &s.oam, &s.pal})
            for (auto& b : *v) b = static_cast<uint8_t>(rng() & rng());
        s.dispcnt = static_cast<uint16_t>((rng() & 0x1F7F) | 0x1000);  // sprites on, no window, no forced blank
        if (round % 2 == 0) s.reg16(0x4C, 0);                          // no mosaic
        const uint32_t left = rng() % 169, right = rng() % 169;
        std::vector<uint8_t> plain, provided;
        for (auto* frame : {&plain, &provided}) {
            g_ws_obj_margin_provider = frame == &provided ? no_margin_pixels : nullptr;
            gba::GbaPpu ppu;
            ppu.set_view_margins(left, right, 0, 0);
            frame->resize(ppu.frame_bytes());
            ppu.render(frame->data(), s.dispcnt, s.io.data(), s.vram.data(), s.oam.data(), s.pal.data());
        }
        ASSERT_EQ(plain, provided) << "round " << round << " mode " << (s.dispcnt & 7) << " margins " << left << " "
                                   << right;
    }
}

}  // namespace
