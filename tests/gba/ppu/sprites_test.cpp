// Sprites, windows and colour effects of the native line renderer.
#include <gtest/gtest.h>

#include "scene.h"

namespace {

using ppu_test::rgb;
using ppu_test::Scene;

constexpr uint32_t kObjTiles = 0x10000;

// Sprite tiles where 16-colour tile t is solid value (t % 15) + 1 and sprite palette entry v of
// bank b is b x 16 + v times 37, so a pixel names its tile and bank.
struct ObjScene : Scene {
    ObjScene() {
        hide_all_sprites();
        dispcnt = 0x1000 | 0x40;  // sprites, 1D mapping
        for (uint32_t t = 0; t < 1024; ++t) tile4(kObjTiles, t, [t](uint32_t, uint32_t) { return t % 15 + 1; });
        for (uint32_t i = 1; i < 256; ++i) obj_color(i, static_cast<uint16_t>(i * 37));
        bg_color(0, 0x7FFF);
    }
    // BG0 as a solid red (0x001F) full-screen layer, map at 0x4000.
    void solid_red_bg0() {
        reg16(0x08, 8 << 8);
        tile4(0, 1, [](uint32_t, uint32_t) { return 1; });
        for (int i = 0; i < 1024; ++i) vram16(0x4000 + i * 2, 1);
        bg_color(1, 0x001F);
    }
    uint32_t tile_color(uint32_t t, uint32_t bank = 0) const {
        return rgb(static_cast<uint16_t>((bank * 16 + t % 15 + 1) * 37));
    }
};

TEST(PpuSprites, RegularPositionSizeFlipsAndWrap) {
    ObjScene s;
    // 8x8 tile whose value is its column + 1, to see the flip.
    s.tile4(kObjTiles, 3, [](uint32_t, uint32_t c) { return c + 1; });
    s.sprite(0, 10, 20 | 0x1000, 3 | 2 << 12);  // y 10, x 20, hflip, bank 2
    s.line(12);
    EXPECT_EQ(s.px(19, 12), rgb(0x7FFF));
    for (int i = 0; i < 8; ++i) EXPECT_EQ(s.px(20 + i, 12), rgb(static_cast<uint16_t>((32 + 8 - i) * 37))) << i;
    EXPECT_EQ(s.px(28, 12), rgb(0x7FFF));
    s.line(18);
    EXPECT_EQ(s.px(20, 18), rgb(0x7FFF));  // below the sprite

    // y = 200 and 64 pixels tall: lines 0-7 show rows 56-63 (tile row 7 of a 64 x 64 sprite).
    ObjScene w;
    w.sprite(0, 200 | 0 << 14, 0 | 3 << 14, 0);  // square size 3: 64 x 64, 1D: tile row 7 = tile 56
    w.line(0);
    EXPECT_EQ(w.px(0, 0), w.tile_color(56));
    w.line(8);
    EXPECT_EQ(w.px(0, 8), rgb(0x7FFF));

    // x = 500 (-12), 16 wide: columns 0-3 show source columns 12-15 (the second tile).
    ObjScene l;
    l.sprite(0, 0, 500 | 1 << 14, 10);  // 16 x 16
    l.line(0);
    EXPECT_EQ(l.px(0, 0), l.tile_color(11));
    EXPECT_EQ(l.px(3, 0), l.tile_color(11));
    EXPECT_EQ(l.px(4, 0), rgb(0x7FFF));
}

TEST(PpuSprites, TileMappingAndColourDepth) {
    struct Case {
        const char* name;
        bool one_dim, colors256;
        int u, v;           // texel
        uint32_t expected;  // tile holding it (32-byte units)
    } cases[] = {
        {"1D 16c right tile", true, false, 8, 0, 101},
        {"1D 16c lower row", true, false, 0, 8, 102},  // 16 x 16: 2 tiles per row
        {"2D 16c lower row", false, false, 0, 8, 132},
        {"1D 256c right tile", true, true, 8, 0, 102},
        {"1D 256c lower row", true, true, 0, 8, 104},
        {"2D 256c lower right", false, true, 8, 8, 134},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ObjScene s;
        s.dispcnt = c.one_dim ? 0x1040 : 0x1000;
        // 256-colour tiles: fill each 64-byte tile (two 32-byte units) with a value naming its
        // first unit.
        if (c.colors256)
            for (uint32_t t = 100; t < 140; t += 2)
                for (uint32_t b = 0; b < 64; ++b) s.vram[kObjTiles + t * 32 + b] = static_cast<uint8_t>(t);
        s.sprite(0, static_cast<uint16_t>(c.colors256 ? 0x2000 : 0), 1 << 14, 100);
        s.line(c.v);
        const uint32_t want = c.colors256 ? rgb(static_cast<uint16_t>(c.expected * 37)) : s.tile_color(c.expected);
        EXPECT_EQ(s.px(c.u, c.v), want);
    }
}

TEST(PpuSprites, SkippedEntries) {
    struct Case {
        const char* name;
        uint16_t a0;
        uint16_t dispcnt;
        uint16_t tile;
        bool drawn;
    } cases[] = {
        {"normal", 0, 0x1040, 1, true},
        {"hidden (bit 9 without bit 8)", 0x0200, 0x1040, 1, false},
        {"OBJ-window mode never drawn", 0x0800, 0x1040, 1, false},
        {"mode 3 not drawn", 0x0C00, 0x1040, 1, false},
        {"shape 3 not drawn", 0xC000, 0x1040, 1, false},
        {"bitmap mode, tile below 512", 0, 0x1043, 100, false},
        {"bitmap mode, tile 512", 0, 0x1043, 512, true},
        {"sprites disabled", 0, 0x0040, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ObjScene s;
        s.dispcnt = c.dispcnt;
        s.sprite(0, c.a0, 0, c.tile);
        s.line(0);
        if (c.drawn) EXPECT_EQ(s.px(0, 0), s.tile_color(c.tile));
        else EXPECT_NE(s.px(0, 0), s.tile_color(c.tile));
    }
}

TEST(PpuSprites, AffineDoubleSizeAndRotation) {
    ObjScene s;
    s.tile4(kObjTiles, 0, [](uint32_t r, uint32_t c) { return r < 4 ? (c < 4 ? 1 : 2) : (c < 4 ? 3 : 4); });
    for (uint32_t t = 1; t < 4; ++t) s.tile4(kObjTiles, t, [](uint32_t, uint32_t) { return 5; });
    // 16 x 16, double size, group 1 identity: drawn 1:1 in the centre of its 32 x 32 box.
    s.obj_affine(1, 0x100, 0, 0, 0x100);
    s.sprite(0, 40 | 0x300, 50 | 1 << 9 | 1 << 14, 0);
    s.line(40 + 8);
    EXPECT_EQ(s.px(50 + 7, 48), rgb(0x7FFF));
    EXPECT_EQ(s.px(50 + 8, 48), rgb(1 * 37));
    EXPECT_EQ(s.px(50 + 12, 48), rgb(2 * 37));
    EXPECT_EQ(s.px(50 + 23, 48), rgb(5 * 37));
    EXPECT_EQ(s.px(50 + 24, 48), rgb(0x7FFF));
    s.line(40 + 7);
    EXPECT_EQ(s.px(50 + 10, 47), rgb(0x7FFF));
    // A half turn (PA = PD = -1): box row 9 samples texel row 8 + ((9 - 16) x -256 >> 8) = 15,
    // box column 9 texel column 15; box row and column 24 sample texel (0, 0). Box row 8 would
    // sample row 16, outside the sprite.
    s.obj_affine(1, -0x100, 0, 0, -0x100);
    s.line(40 + 9);
    EXPECT_EQ(s.px(50 + 9, 49), rgb(5 * 37));
    s.line(40 + 8);
    EXPECT_EQ(s.px(50 + 9, 48), rgb(0x7FFF));
    s.line(40 + 24);
    EXPECT_EQ(s.px(50 + 24, 64), rgb(1 * 37));
    EXPECT_EQ(s.px(50 + 20, 64), rgb(2 * 37));
}

TEST(PpuSprites, PriorityAgainstBackgroundsAndOtherSprites) {
    ObjScene s;
    s.dispcnt = 0x1140;
    s.reg16(0x08, 0 | 8 << 8);  // BG0 priority 0, map 0x4000, tiles at 0
    s.tile4(0, 1, [](uint32_t, uint32_t) { return 1; });
    s.vram16(0x4000, 1);
    s.bg_color(1, 0x001F);
    s.sprite(5, 0, 0, 7 | 1 << 10);  // priority 1: behind BG0
    s.line(0);
    EXPECT_EQ(s.px(0, 0), rgb(0x001F));
    s.sprite(5, 0, 0, 7);  // priority 0: same as BG0, sprite in front
    s.line(0);
    EXPECT_EQ(s.px(0, 0), s.tile_color(7));
    s.sprite(2, 0, 4, 9);  // equal priority, lower index in front where they overlap
    s.line(0);
    EXPECT_EQ(s.px(4, 0), s.tile_color(9));
    EXPECT_EQ(s.px(3, 0), s.tile_color(7));
}

// The console draws all sprites of a line into one sprite buffer in OAM order before the buffer
// takes part in the layer order as one layer: an opaque texel takes a column when the buffer is
// empty there or its priority is nearer; a transparent texel of a nearer sprite moves the buffer's
// priority to its own and keeps the colour. BG0 (priority 1) shows colour A everywhere; sprite
// tile 1 is solid colour X, tile 2 solid colour Y, tile 3 transparent. Column 0 is checked (the
// sprites cover columns 0-7, or -4..3 at the left edge).
TEST(PpuSprites, OneSpriteLayerComposedInOamOrder) {
    constexpr uint16_t kA = 0x001F, kX = 0x03E0, kY = 0x7C00, kBackdrop = 0x7FFF;
    constexpr uint16_t kHidden = 0x0200;
    auto attr2 = [](uint16_t tile, uint16_t priority) { return static_cast<uint16_t>(tile | priority << 10); };
    struct Case {
        const char* name;
        bool bg0;
        uint16_t a0_0, a2_0;  // OAM 0 (attribute 1 is the x position, 0 unless `left_edge`)
        uint16_t a0_1, a2_1;  // OAM 1
        bool left_edge;       // both at x = -4
        uint16_t winin;       // non-zero: window 0 over the whole line with this inside control
        uint16_t expected;
    } cases[] = {
        // The situation: a transparent priority-0 sprite above a priority-3 sprite.
        {"transparent nearer sprite after a far one: far colour before BG0", true, 0, attr2(1, 3), 0, attr2(3, 0),
         false, 0, kX},
        {"without the transparent sprite: BG0", true, 0, attr2(1, 3), kHidden, 0, false, 0, kA},
        {"transparent sprite at priority 2: still behind BG0", true, 0, attr2(1, 3), 0, attr2(3, 2), false, 0, kA},
        {"transparent sprite first in OAM: no effect", true, 0, attr2(3, 0), 0, attr2(1, 3), false, 0, kA},
        {"transparent sprite after, no background", false, 0, attr2(1, 3), 0, attr2(3, 0), false, 0, kX},
        {"transparent affine sprite lowers too", true, 0, attr2(1, 3), 0x0100, attr2(3, 0), false, 0, kX},
        {"transparent mosaic sprite lowers too", true, 0, attr2(1, 3), 0x1000, attr2(3, 0), false, 0, kX},
        {"cut by the left edge", true, 0, attr2(1, 3), 0, attr2(3, 0), true, 0, kX},
        {"inside a window that shows sprites", true, 0, attr2(1, 3), 0, attr2(3, 0), false, 0x3F, kX},
        {"inside a window without sprites", true, 0, attr2(1, 3), 0, attr2(3, 0), false, 0x2F, kA},
        // Different priorities, both opaque: the nearer one, with or without BG0 between them.
        {"far first, near after, BG0 between", true, 0, attr2(1, 2), 0, attr2(2, 0), false, 0, kY},
        {"far first, near after, no background", false, 0, attr2(1, 2), 0, attr2(2, 0), false, 0, kY},
        {"near first, far after, BG0 between", true, 0, attr2(2, 0), 0, attr2(1, 2), false, 0, kY},
        {"near first, far after, no background", false, 0, attr2(2, 0), 0, attr2(1, 2), false, 0, kY},
        {"transparent near first, far after, BG0 between", true, 0, attr2(3, 0), 0, attr2(1, 2), false, 0, kA},
        {"transparent near first, far after, no background", false, 0, attr2(3, 0), 0, attr2(1, 2), false, 0, kX},
        {"both behind BG0", true, 0, attr2(1, 2), 0, attr2(2, 3), false, 0, kA},
        // Equal priorities: the lower OAM index, and a transparent texel changes nothing.
        {"equal priorities: OAM 0 in front", false, 0, attr2(1, 1), 0, attr2(2, 1), false, 0, kX},
        {"equal priorities with BG0: sprite before BG0", true, 0, attr2(1, 1), 0, attr2(2, 1), false, 0, kX},
        {"equal priorities, OAM 0 transparent", true, 0, attr2(3, 1), 0, attr2(2, 1), false, 0, kY},
        {"equal priorities, OAM 1 transparent", true, 0, attr2(1, 2), 0, attr2(3, 2), false, 0, kA},
        {"nothing opaque", false, 0, attr2(3, 0), 0, attr2(3, 1), false, 0, kBackdrop},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        s.hide_all_sprites();
        s.dispcnt = 0x1040 | (c.bg0 ? 0x0100 : 0);
        s.bg_color(0, kBackdrop);
        s.reg16(0x08, 1 | 8 << 8);  // BG0 priority 1, map at 0x4000, tiles at 0
        s.tile4(0, 1, [](uint32_t, uint32_t) { return 1; });
        for (int i = 0; i < 32; ++i) s.vram16(0x4000 + i * 2, 1);
        s.bg_color(1, kA);
        s.tile4(kObjTiles, 1, [](uint32_t, uint32_t) { return 1; });
        s.tile4(kObjTiles, 2, [](uint32_t, uint32_t) { return 2; });
        s.obj_color(1, kX);
        s.obj_color(2, kY);
        s.obj_affine(0, 0x100, 0, 0, 0x100);
        s.reg16(0x4C, 0x0100);  // sprite mosaic 2 x 1
        if (c.winin) {
            s.dispcnt |= 0x2000;
            s.reg16(0x40, 0 << 8 | 240);
            s.reg16(0x44, 0 << 8 | 160);
            s.reg16(0x48, c.winin);
        }
        const uint16_t x = c.left_edge ? 508 : 0;
        s.sprite(0, c.a0_0, x, c.a2_0);
        s.sprite(1, c.a0_1, x, c.a2_1);
        s.line(2);
        EXPECT_EQ(s.px(0, 2), rgb(c.expected));
        EXPECT_EQ(s.px(c.left_edge ? 3 : 7, 2), rgb(c.expected));
        EXPECT_EQ(s.px(c.left_edge ? 4 : 8, 2), rgb(c.bg0 ? kA : kBackdrop));
    }
}

// Semi-transparent sprites. A lone one over a second target alpha-blends with it whatever the
// selected effect; over no second target it takes the selected fade. Two overlapping sprites form
// one layer, so the top one blends with the background under both and never with the other
// sprite. Mode 0, BG1 (priority 1) opaque 0x4289, BLDALPHA EVA 7 EVB 9, BLDY 9; OAM 0 a
// semi-transparent priority-0 sprite of colour 0x18D1, OAM 1 a priority-1 sprite of colour 0x0123.
// 0x31CD is 0x18D1 blended over 0x4289; 0x5299 is 0x18D1 brightened by 9.
TEST(PpuEffects, SemiTransparentSpritesBlendWithTheBackgroundUnderTheSpriteLayer) {
    enum Under { kNone, kSemi, kNormal };
    struct Case {
        const char* name;
        uint16_t bldcnt;
        Under oam1;
        uint16_t expected;
    } cases[] = {
        {"two semi-transparent sprites over BG1 (the issue's situation)", 0x0282, kSemi, 0x31CD},
        {"the same without OAM 1", 0x0282, kNone, 0x31CD},
        {"over a normal sprite over BG1", 0x0282, kNormal, 0x31CD},
        {"alone over BG1, no effect selected", 0x0200, kNone, 0x31CD},
        {"alone over BG1, alpha without sprites as first targets", 0x0240, kNone, 0x31CD},
        {"alone over BG1, darken selected", 0x02C0, kNone, 0x31CD},
        {"BG1 no second target: the top one fades", 0x0082, kSemi, 0x5299},
        {"BG1 no second target, no effect: the top one keeps its colour", 0x0000, kSemi, 0x18D1},
        {"sprites as second targets: still no blend between sprites", 0x1082, kSemi, 0x5299},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        s.hide_all_sprites();
        s.dispcnt = 0x1240;
        s.bg_color(0, 0x7FFF);
        s.reg16(0x0A, 1 | 9 << 8);  // BG1 priority 1, map at 0x4800
        s.tile4(0, 1, [](uint32_t, uint32_t) { return 1; });
        for (int i = 0; i < 32; ++i) s.vram16(0x4800 + i * 2, 1);
        s.bg_color(1, 0x4289);
        s.tile4(kObjTiles, 1, [](uint32_t, uint32_t) { return 1; });
        s.tile4(kObjTiles, 2, [](uint32_t, uint32_t) { return 2; });
        s.obj_color(1, 0x18D1);
        s.obj_color(2, 0x0123);
        s.reg16(0x50, c.bldcnt);
        s.reg16(0x52, 0x0907);
        s.reg16(0x54, 9);
        s.sprite(0, 0x0400, 0, 1);
        if (c.oam1 != kNone) s.sprite(1, c.oam1 == kSemi ? 0x0400 : 0, 0, 2 | 1 << 10);
        s.line(0);
        EXPECT_EQ(s.px(0, 0), rgb(c.expected));
    }
}

TEST(PpuSprites, NoPerLineLimit) {
    ObjScene s;
    for (int n = 0; n < 128; ++n)
        s.sprite(n, 0 | 1 << 14, static_cast<uint16_t>(n * 2), static_cast<uint16_t>(n));  // 16 x 8 each
    s.line(0);
    // Sprite n covers columns 2n..2n+15; the lowest index covering a column is in front.
    EXPECT_EQ(s.px(0, 0), s.tile_color(0));
    EXPECT_EQ(s.px(239, 0), s.tile_color(113));  // sprite 112 covers 224-239; column 15 is its second tile
}

// Windows: WIN0 with a rectangle, WIN1, the OBJ window and the outside control.
TEST(PpuWindows, ControlPerColumn) {
    ObjScene s;
    s.dispcnt = 0x0140 | 0x2000;  // BG0, window 0
    s.solid_red_bg0();
    s.reg16(0x40, 40 << 8 | 60);  // columns 40-59
    s.reg16(0x44, 0 << 8 | 160);
    s.reg16(0x48, 0x01);  // inside window 0: BG0
    s.reg16(0x4A, 0x00);  // outside: nothing
    s.line(3);
    EXPECT_EQ(s.px(39, 3), rgb(0x7FFF));
    EXPECT_EQ(s.px(40, 3), rgb(0x001F));
    EXPECT_EQ(s.px(59, 3), rgb(0x001F));
    EXPECT_EQ(s.px(60, 3), rgb(0x7FFF));
    // A right edge past the screen ends the window at the screen edge.
    s.reg16(0x40, 40 << 8 | 250);
    s.line(3);
    EXPECT_EQ(s.px(239, 3), rgb(0x001F));
    EXPECT_EQ(s.px(39, 3), rgb(0x7FFF));
    // y1 = y2: window 0 never active.
    s.reg16(0x44, 5 << 8 | 5);
    s.line(5);
    EXPECT_EQ(s.px(100, 5), rgb(0x7FFF));
    // Window 0 has precedence over window 1.
    s.reg16(0x44, 100 << 8 | 160);
    s.dispcnt |= 0x4000;
    s.reg16(0x42, 0 << 8 | 240);
    s.reg16(0x46, 0 << 8 | 160);
    s.reg16(0x48, 0x01 | 0x00 << 8);
    s.line(120);
    EXPECT_EQ(s.px(10, 120), rgb(0x7FFF));  // window 1: no BG0
    EXPECT_EQ(s.px(50, 120), rgb(0x001F));  // window 0: BG0
}

TEST(PpuWindows, ObjWindowOnly) {
    ObjScene s;
    s.dispcnt = 0x0140 | 0x8000 | 0x1000;
    s.solid_red_bg0();
    s.tile4(kObjTiles, 20, [](uint32_t, uint32_t c) { return c < 4 ? 1 : 0; });  // left half opaque
    s.sprite(3, 0x0800, 100, 20);                                                // OBJ-window sprite at x 100
    s.reg16(0x4A, 0x00 | 0x01 << 8);  // outside: nothing; inside OBJ window: BG0
    s.line(2);
    EXPECT_EQ(s.px(99, 2), rgb(0x7FFF));
    EXPECT_EQ(s.px(100, 2), rgb(0x001F));
    EXPECT_EQ(s.px(103, 2), rgb(0x001F));
    EXPECT_EQ(s.px(104, 2), rgb(0x7FFF));  // transparent texel: not in the OBJ window
    // A hidden OBJ-window sprite does not mark the mask.
    s.sprite(3, 0x0A00, 100, 20);
    s.line(2);
    EXPECT_EQ(s.px(100, 2), rgb(0x7FFF));
}

// The console draws no sprite while DISPCNT bit 12 is clear, OBJ-window sprites included, so the
// OBJ window is then empty and every column takes the outside control.
TEST(PpuWindows, ObjWindowIsEmptyWhileSpritesAreOff) {
    struct Case {
        const char* name;
        uint16_t dispcnt;
        uint32_t at_sprite;  // column 100, under the OBJ-window sprite's opaque texel
    } cases[] = {
        {"sprites on: inside the OBJ window (BG0)", 0x0140 | 0x8000 | 0x1000, rgb(0x001F)},
        {"sprites off: outside control (nothing)", 0x0140 | 0x8000, rgb(0x7FFF)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ObjScene s;
        s.dispcnt = c.dispcnt;
        s.solid_red_bg0();
        s.sprite(3, 0x0800, 100, 20);
        s.reg16(0x4A, 0x00 | 0x01 << 8);  // outside: nothing; inside the OBJ window: BG0
        s.line(2);
        EXPECT_EQ(s.px(100, 2), c.at_sprite);
        EXPECT_EQ(s.px(99, 2), rgb(0x7FFF));
    }
}

// A window whose first edge lies beyond its second wraps, as on the console (which sets the
// window's flag at the first edge and clears it at the second): WIN0H 200..40 covers columns
// 200-239 and 0-39, WIN0V 150..10 lines 150-159 and 0-9. Games draw letterbox bars this way.
TEST(PpuWindows, InvertedEdgesWrap) {
    ObjScene s;
    s.dispcnt = 0x0140 | 0x2000;  // BG0, window 0
    s.solid_red_bg0();
    s.reg16(0x40, 200 << 8 | 40);
    s.reg16(0x44, 150 << 8 | 10);
    s.reg16(0x48, 0x01);  // inside window 0: BG0
    s.reg16(0x4A, 0x00);  // outside: nothing
    const uint32_t in = rgb(0x001F), out = rgb(0x7FFF);
    struct Case {
        int y;
        uint32_t col0, col39, col40, col199, col200, col239;
    } cases[] = {
        {0, in, in, out, out, in, in},       {9, in, in, out, out, in, in},   {10, out, out, out, out, out, out},
        {149, out, out, out, out, out, out}, {150, in, in, out, out, in, in}, {159, in, in, out, out, in, in},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "line " << c.y);
        s.line(c.y);
        EXPECT_EQ(s.px(0, c.y), c.col0);
        EXPECT_EQ(s.px(39, c.y), c.col39);
        EXPECT_EQ(s.px(40, c.y), c.col40);
        EXPECT_EQ(s.px(199, c.y), c.col199);
        EXPECT_EQ(s.px(200, c.y), c.col200);
        EXPECT_EQ(s.px(239, c.y), c.col239);
    }
    // Window 1 wraps the same way (230..100: columns 230-239 and 0-99) and yields to window 0.
    s.dispcnt |= 0x4000;
    s.reg16(0x42, 230 << 8 | 100);
    s.reg16(0x46, 0 << 8 | 160);
    s.reg16(0x48, 0x00 | 0x01 << 8);  // window 0: nothing; window 1: BG0
    s.line(20);                       // window 0 is off on line 20
    EXPECT_EQ(s.px(50, 20), in);
    EXPECT_EQ(s.px(100, 20), out);
    EXPECT_EQ(s.px(229, 20), out);
    EXPECT_EQ(s.px(235, 20), in);
    s.line(5);
    EXPECT_EQ(s.px(20, 5), out);   // window 0 first
    EXPECT_EQ(s.px(50, 5), in);    // window 1
    EXPECT_EQ(s.px(235, 5), out);  // window 0 first
}

// Normal (not semi-transparent) sprite pixels are first targets exactly when BLDCNT bit 4 is set,
// like a background whose bit is set: a full-strength fade whitens or blackens sprites with the
// backgrounds, and alpha blending applies over a second target. A red sprite (0x001F) over black
// BG1; expected colours worked out from the console's blend rules.
TEST(PpuEffects, NormalSpritesFollowBldcntBit4) {
    struct Case {
        const char* name;
        uint16_t bldcnt, bldalpha, bldy;
        uint16_t winout;  // 0: no window; else the outside control with window 0 off-screen
        uint16_t expected;
    } cases[] = {
        {"brighten to full, bit 4 set", 0x0090, 0, 16, 0, 0x7FFF},
        {"darken to full, bit 4 set", 0x00D0, 0, 16, 0, 0x0000},
        {"brighten EVY 8", 0x0090, 0, 8, 0, 31 | 16 << 5 | 16 << 10},  // 0 + (63x8+8)>>4 = 32 -> 16
        {"brighten, bit 4 clear", 0x0080, 0, 16, 0, 0x001F},
        {"brighten even over a second target", 0x0290, 0x0808, 16, 0, 0x7FFF},
        {"alpha over BG1, bit 4 set", 0x0250, 0x0808, 0, 0, 16},  // (31x8+8)>>4
        {"alpha, BG1 not a second target", 0x0050, 0x0808, 0, 0, 0x001F},
        {"alpha, bit 4 clear", 0x0240, 0x0808, 0, 0, 0x001F},
        {"effect 0: no blend", 0x0210, 0x0808, 0, 0, 0x001F},
        {"window without the effects bit", 0x0090, 0, 16, 0x12, 0x001F},
        {"window with the effects bit", 0x0090, 0, 16, 0x32, 0x7FFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ObjScene s;
        s.dispcnt = 0x1240;
        s.reg16(0x0A, 9 << 8);
        s.tile4(0, 1, [](uint32_t, uint32_t) { return 1; });
        for (int i = 0; i < 32; ++i) s.vram16(0x4800 + i * 2, 1);
        s.bg_color(1, 0x0000);
        s.obj_color(1, 0x001F);
        s.tile4(kObjTiles, 1, [](uint32_t, uint32_t) { return 1; });
        s.sprite(0, 0, 0, 1);
        if (c.winout) {
            s.dispcnt |= 0x2000;
            s.reg16(0x44, 200 << 8 | 200);  // window 0 never active
            s.reg16(0x4A, c.winout);
        }
        s.reg16(0x50, c.bldcnt);
        s.reg16(0x52, c.bldalpha);
        s.reg16(0x54, c.bldy);
        s.line(0);
        EXPECT_EQ(s.px(0, 0), rgb(c.expected));
        EXPECT_EQ(s.px(8, 0), rgb(0));  // BG1 beside the sprite is no first target: unchanged
    }
}

}  // namespace
