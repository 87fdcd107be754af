// The fast paths of the line renderers against the plain path: a table of scenes (every background
// mode, each colour effect, windows, mosaic, sprites of each kind, priorities, lines with one
// layer, lines of several layers without an effect and lines without sprites) drawn both ways,
// natively and with widescreen side margins, must give the same picture in every pixel.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "gba/ppu/render.h"
#include "scene.h"

namespace {

using ppu_test::Scene;

enum class Sprites { none, regular, affine, double_size, semi, obj_window, big_256, mosaic, mixed, sparse };

struct Look {
    const char* name;
    uint16_t dispcnt;  // mode and enabled layers; the frame select and mapping bits are added at random
    uint16_t bldcnt;   // BLDCNT as given
    Sprites sprites;
    bool windows = false;
    bool mosaic = false;           // MOSAIC sizes, the mosaic bit on about half the layers and on every sprite
    bool rotate = false;           // BG2 and BG3 turned and scaled; else PA = PD = 1, PB = PC = 0
    int32_t ref_x = 0, ref_y = 0;  // BG2 and BG3 reference points (1/256 pixel) when not rotated
    bool opaque = false;           // no transparent pixel in any tile: nearer layers cover the farther ones
};

uint16_t sprite_kind_bits(Sprites kind, std::mt19937& rng) {
    switch (kind) {
        case Sprites::regular: return 0;
        case Sprites::affine: return 0x100;
        case Sprites::double_size: return 0x300;
        case Sprites::semi: return 0x400 | (rng() & 1 ? 0x100 : 0);
        case Sprites::obj_window: return 0x800 | (rng() & 1 ? 0x100 : 0);
        case Sprites::big_256: return 0x2000 | (rng() & 1 ? 0x100 : 0);
        case Sprites::mosaic: return 0x1000 | (rng() & 1 ? 0x100 : 0);
        default: {
            static const uint16_t kinds[] = {0, 0x100, 0x300, 0x200, 0x400, 0x800, 0x2000, 0x2400, 0x0500};
            return kinds[rng() % 9];
        }
    }
}

Scene scene_of(const Look& look, uint32_t seed) {
    std::mt19937 rng(seed);
    Scene s;
    s.random_backgrounds(rng, look.mosaic);
    if (look.opaque)
        for (auto& b : s.vram) b |= 0x11;
    for (uint32_t p : {0x20u, 0x30u}) {
        if (look.rotate) {
            s.reg16(p, static_cast<uint16_t>(0x80 + rng() % 0x100));
            s.reg16(p + 2, static_cast<uint16_t>(static_cast<int>(rng() % 0x80) - 0x40));
            s.reg16(p + 4, static_cast<uint16_t>(static_cast<int>(rng() % 0x80) - 0x40));
            s.reg16(p + 6, static_cast<uint16_t>(0x80 + rng() % 0x100));
            s.reg32(p + 8, (rng() % 0x8000) - 0x2000);
            s.reg32(p + 12, (rng() % 0x8000) - 0x2000);
        } else {
            s.reg32(p + 8, static_cast<uint32_t>(look.ref_x) & 0x0FFFFFFFu);
            s.reg32(p + 12, static_cast<uint32_t>(look.ref_y) & 0x0FFFFFFFu);
        }
    }
    s.reg16(0x4C, look.mosaic ? static_cast<uint16_t>(rng() | 0x1111) : 0);
    s.reg16(0x50, look.bldcnt);
    s.reg16(0x52, static_cast<uint16_t>(rng() & 0x1F1F));
    s.reg16(0x54, static_cast<uint16_t>(1 + rng() % 16));
    if (look.windows) s.random_windows(rng);
    s.hide_all_sprites();
    if (look.sprites != Sprites::none) {
        // A sparse set leaves most lines without any sprite.
        const int count = look.sprites == Sprites::sparse ? 6 : 128;
        for (int k = 0; k < count; ++k) {
            const int n = look.sprites == Sprites::sparse ? static_cast<int>(rng() % 128) : k;
            uint16_t a0 = static_cast<uint16_t>(look.sprites == Sprites::sparse ? rng() % 100 : rng() % 228);
            a0 |= static_cast<uint16_t>((rng() % 3) << 14);
            a0 |= sprite_kind_bits(look.sprites, rng);
            if (look.mosaic) a0 |= 0x1000;
            uint16_t a1 = static_cast<uint16_t>(rng() % 512);
            a1 |= static_cast<uint16_t>((rng() & 3) << 14);
            if (a0 & 0x100) a1 |= static_cast<uint16_t>((rng() % 32) << 9);
            else a1 |= static_cast<uint16_t>(rng() & 0x3000);   // flips
            s.sprite(n, a0, a1, static_cast<uint16_t>(rng()));  // tile, priority, bank
        }
        for (int g = 0; g < 32; ++g)
            s.obj_affine(g, static_cast<int16_t>(0x80 + rng() % 0x100),
                         static_cast<int16_t>(static_cast<int>(rng() % 0x80) - 0x40),
                         static_cast<int16_t>(static_cast<int>(rng() % 0x80) - 0x40),
                         static_cast<int16_t>(0x80 + rng() % 0x100));
    }
    s.dispcnt = static_cast<uint16_t>(look.dispcnt | (rng() & 0x50));
    if (look.windows) s.dispcnt |= static_cast<uint16_t>((rng() % 7 + 1) << 13);
    return s;
}

uint16_t rd16_of(const std::vector<uint8_t>& bytes, uint32_t off) {
    return static_cast<uint16_t>(bytes[off] | bytes[off + 1] << 8);
}

// Index of the first pixel where two pictures differ, or -1.
long first_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return static_cast<long>(i / 3);
    return -1;
}

TEST(PpuFastPaths, EveryPixelAsThePlainPathDrawsIt) {
    constexpr uint16_t kSprites = 0x1000;
    const Look looks[] = {
        // One layer, no effect: drawn in one pass.
        {"one text layer", 0x0100, 0x0000, Sprites::none},
        {"one text layer, effect on another layer", 0x0200, 0x00C1, Sprites::none},
        {"one text layer under a fade", 0x0400, 0x00C4, Sprites::none},
        {"one text layer blended over the backdrop", 0x0800, 0x2048, Sprites::none},
        {"one text layer, few sprites", 0x0100 | kSprites, 0x0000, Sprites::sparse},
        {"mode 1 one affine layer", 0x0401, 0x0000, Sprites::none},
        {"mode 3 picture", 0x0403, 0x0000, Sprites::none},
        {"mode 3 picture moved off the left", 0x0403, 0x0000, Sprites::none, false, false, false, -40 * 256, 3 * 256},
        {"mode 3 picture moved off the right", 0x0403, 0x0000, Sprites::none, false, false, false, 100 * 256 + 77,
         -5 * 256},
        {"mode 3 picture below its rows", 0x0403, 0x0000, Sprites::none, false, false, false, 0, -150 * 256},
        {"mode 4 picture", 0x0404, 0x0000, Sprites::none, false, false, false, -9 * 256, 0},
        {"mode 5 picture", 0x0405, 0x0000, Sprites::none, false, false, false, 30 * 256, 10 * 256},
        {"mode 3 picture brightened", 0x0403, 0x00C4, Sprites::none},
        // Several layers and sprites without an effect that applies: painted farthest first.
        {"two text layers", 0x0300, 0x0000, Sprites::none},
        {"four text layers", 0x0F00, 0x0000, Sprites::none},
        {"four opaque text layers", 0x0F00, 0x0000, Sprites::none, false, false, false, 0, 0, true},
        {"three text layers, effect on a hidden one", 0x0700, 0x00C8, Sprites::none},
        {"two text layers, backdrop faded", 0x0300, 0x00E0, Sprites::none},
        {"two text layers, one blended", 0x0300, 0x0241, Sprites::none},
        {"four text layers, few sprites", 0x0F00 | 0x1000, 0x0000, Sprites::sparse},
        {"mode 1 three layers", 0x0701, 0x0000, Sprites::none, false, false, true},
        {"mode 2 two affine layers", 0x0C02, 0x0000, Sprites::none, false, false, true},
        {"regular sprites over four layers", 0x0F00 | 0x1000, 0x0000, Sprites::regular},
        {"regular sprites over opaque layers", 0x0F00 | 0x1000, 0x0000, Sprites::regular, false, false, false, 0, 0,
         true},
        {"sprites over two layers, effect on a hidden one", 0x0300 | 0x1000, 0x00C4, Sprites::regular},
        {"sprites over two layers, sprites faded", 0x0300 | 0x1000, 0x00D0, Sprites::regular},
        {"mode 1 under sprites", 0x0701 | 0x1000, 0x0000, Sprites::affine, false, false, true},
        // Backgrounds, effects and sprites of each kind.
        {"four text layers, alpha", 0x0F00 | kSprites, 0x3F41, Sprites::mixed},
        {"four text layers, brighten", 0x0F00 | kSprites, 0x3FBF, Sprites::mixed},
        {"four text layers, darken", 0x0F00 | kSprites, 0x00FF, Sprites::mixed},
        {"layers and sprites darkened", 0x0F00 | kSprites, 0x00DF, Sprites::regular},
        {"layers brightened through windows", 0x0700 | kSprites, 0x00A5, Sprites::affine, true},
        {"regular sprites over two layers", 0x0300 | kSprites, 0x3F41, Sprites::regular},
        {"affine sprites", 0x0F00 | kSprites, 0x0000, Sprites::affine},
        {"double-size sprites", 0x0F00 | kSprites, 0x1F50, Sprites::double_size},
        {"semi-transparent sprites", 0x0F00 | kSprites, 0x2F80, Sprites::semi},
        {"256-colour sprites", 0x0300 | kSprites, 0x0000, Sprites::big_256},
        {"sprites alone", kSprites, 0x3F41, Sprites::mixed},
        {"mode 1 with sprites", 0x0700 | kSprites, 0x3F41, Sprites::mixed, false, false, true},
        {"mode 2 with sprites", 0x0C02 | kSprites, 0x3F41, Sprites::mixed, false, false, true},
        {"mode 2 unrotated", 0x0C02 | kSprites, 0x0000, Sprites::mixed},
        {"mode 3 under sprites", 0x0403 | kSprites, 0x3F41, Sprites::mixed},
        {"mode 3 rotated", 0x0403 | kSprites, 0x3F41, Sprites::mixed, false, false, true},
        {"mode 4 under sprites", 0x0404 | kSprites, 0x3FC4, Sprites::mixed},
        {"mode 5 rotated", 0x0405 | kSprites, 0x3F41, Sprites::mixed, false, false, true},
        // Layers that cannot be seen: behind two opaque nearer ones, or outside every window.
        {"opaque layers", 0x0F00 | kSprites, 0x3F41, Sprites::mixed, false, false, false, 0, 0, true},
        {"opaque layers with windows", 0x0F00 | kSprites, 0x3FC4, Sprites::mixed, true, false, false, 0, 0, true},
        // Windows, the OBJ window and mosaic.
        {"windows", 0x0F00 | kSprites, 0x3F41, Sprites::mixed, true},
        {"OBJ window", 0x0F00 | kSprites | 0x8000, 0x3FC4, Sprites::obj_window},
        {"windows over one layer", 0x0100, 0x0000, Sprites::none, true},
        {"windows over sprites, no effect", 0x0F00 | kSprites, 0x0000, Sprites::regular, true},
        {"windows over sprites, effect on a hidden layer", 0x0700 | kSprites, 0x3FC8, Sprites::affine, true},
        {"mosaic", 0x0F00 | kSprites, 0x3F41, Sprites::mosaic, false, true},
        {"mosaic on one text layer", 0x0100, 0x0000, Sprites::none, false, true},
        {"mosaic on text layers", 0x0F00, 0x0000, Sprites::none, false, true},
        {"mosaic on text layers under sprites", 0x0F00 | kSprites, 0x0000, Sprites::regular, false, true},
        {"mosaic in mode 3", 0x0403 | kSprites, 0x0000, Sprites::mixed, false, true},
        {"mosaic with windows", 0x0701 | kSprites, 0x3FBF, Sprites::mixed, true, true, true},
    };
    uint32_t seed = 100;
    for (const Look& look : looks) {
        for (int variant = 0; variant < 2; ++variant) {
            const Scene s = scene_of(look, seed++);
            const std::string what = std::string(look.name) + " (variant " + std::to_string(variant) + ")";
            std::vector<uint8_t> fast(240 * 160 * 3, 0x11), plain(240 * 160 * 3, 0x22);
            for (uint32_t y = 0; y < 160; ++y) {
                gba::render_scanline_internal(fast.data(), y, s.dispcnt, s.io.data(), s.vram.data(), s.oam.data(),
                                              s.pal.data());
                gba::render_scanline_plain(plain.data(), y, s.dispcnt, s.io.data(), s.vram.data(), s.oam.data(),
                                           s.pal.data());
            }
            const long native = first_difference(fast, plain);
            EXPECT_EQ(native, -1) << what << ": native pixel (" << native % 240 << ", " << native / 240 << ")";
            const uint32_t width = 368, left = 64;
            std::vector<uint8_t> wide_fast(width * 160 * 3, 0x11), wide_plain(width * 160 * 3, 0x22);
            for (int32_t y = 0; y < 160; ++y) {
                gba::render_scanline_wide(wide_fast.data(), y, s.dispcnt, s.io.data(), s.vram.data(), s.oam.data(),
                                          s.pal.data(), width, left, 0);
                gba::render_scanline_wide_plain(wide_plain.data(), y, s.dispcnt, s.io.data(), s.vram.data(),
                                                s.oam.data(), s.pal.data(), width, left, 0);
            }
            const long wide = first_difference(wide_fast, wide_plain);
            EXPECT_EQ(wide, -1) << what << ": widescreen pixel (" << wide % width << ", " << wide / width << ")";
        }
    }
}

// Games rewrite colours while the picture is drawn: a raster gradient writes the backdrop (entry
// 0, the colour of every transparent pixel) on each line, a colour cycle one bank's colours every
// few lines, a fade the whole palette once. The lines drawn straight to output colours must show
// each line's own colours in every pixel, whatever the renderer kept from earlier lines.
TEST(PpuFastPaths, ColoursRewrittenBetweenLinesShowOnTheirLine) {
    struct Rewrite {
        const char* name;
        bool colors256;
        uint32_t entry;      // palette entry rewritten (its bank's colours, or entry 0)
        uint32_t every;      // before every n-th line
        uint32_t first = 0;  // from this line on
        bool whole = false;  // the whole background palette instead of one entry
    };
    const Rewrite rewrites[] = {
        {"backdrop every line", false, 0, 1},
        {"backdrop every line, 256 colours", true, 0, 1},
        {"one bank's colour every third line", false, 3 * 16 + 5, 3},
        {"one bank's colour once, mid-frame", false, 7 * 16 + 1, 1000, 80},
        {"whole palette every eighth line", false, 0, 8, 0, true},
        {"whole palette once, mid-frame", true, 0, 1000, 60, true},
    };
    uint32_t seed = 900;
    for (const Rewrite& rw : rewrites) {
        const Look look{"one text layer", 0x0100, 0x0000, Sprites::none};
        Scene s = scene_of(look, seed);
        std::mt19937 rng(seed++);
        uint16_t cnt = static_cast<uint16_t>(rd16_of(s.io, 0x08) & ~0x80);
        if (rw.colors256) cnt |= 0x80;
        s.reg16(0x08, cnt);
        s.reg16(0x10, 3);  // tiles split at the screen's edges
        std::vector<uint8_t> fast(240 * 160 * 3, 0x11), plain(240 * 160 * 3, 0x22);
        for (uint32_t y = 0; y < 160; ++y) {
            if (y >= rw.first && (y - rw.first) % rw.every == 0) {
                if (rw.whole) {
                    for (uint32_t i = 0; i < 256; ++i) s.bg_color(i, static_cast<uint16_t>(rng()));
                } else {
                    s.bg_color(rw.entry, static_cast<uint16_t>(rng()));
                }
            }
            gba::render_scanline_internal(fast.data(), y, s.dispcnt, s.io.data(), s.vram.data(), s.oam.data(),
                                          s.pal.data());
            gba::render_scanline_plain(plain.data(), y, s.dispcnt, s.io.data(), s.vram.data(), s.oam.data(),
                                       s.pal.data());
        }
        const long at = first_difference(fast, plain);
        EXPECT_EQ(at, -1) << rw.name << ": pixel (" << at % 240 << ", " << at / 240 << ")";
    }
}

}  // namespace
