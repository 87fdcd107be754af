// Background rendering: the native line pipeline and the text, affine and bitmap background layers.
#include <algorithm>
#include <cstring>

#include "gba/ppu/line.h"
#include "gba/ppu/render.h"
#include "gba/ppu/wide.h"

namespace gba {

namespace ppu_line {

namespace {

// Whether columns c .. c + n - 1 (n at most 8) already hold two nearer backgrounds.
inline bool all_covered(const uint8_t* depth, int c, int n) {
    const uint64_t mask = n == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * n)) - 1;
    return (rd64(depth, static_cast<uint32_t>(c)) & mask) == (0x0202020202020202u & mask);
}

// A text background over all frame columns, one tile row at a time. Without windows every column
// allows every layer and the effects, so the window controls are not read.
template <bool kWindows>
void text_bg_by_tiles(Line& l, const TextBgControl& bg, uint8_t layer, uint32_t y) {
    const uint8_t enable = static_cast<uint8_t>(1u << layer);
    const uint32_t block_y = y >= 256 ? (bg.map_w == 512 ? 2 : 1) : 0;
    const uint32_t row_base = bg.screen_base + 2 * ((y >> 3) & 31) * 32;
    uint32_t x = (bg.hofs - static_cast<uint32_t>(l.left)) & (bg.map_w - 1);
    const LayerPixel with_fx = layer_pixel(0, bg.key, layer, bg.flags_fx);
    const LayerPixel without_fx = layer_pixel(0, bg.key, layer, bg.flags_no_fx);
    for (int c = 0; c < l.width;) {
        const uint32_t block = (x >> 8) + block_y;
        const uint16_t entry = rd16(l.vram, row_base + 2 * (block * 1024 + ((x >> 3) & 31)));
        const int skip = static_cast<int>(x & 7);
        const int n = std::min(8 - skip, l.width - c);
        if (!l.depth || !all_covered(l.depth, c, n)) {
            const uint32_t tile = entry & 0x3FF;
            const uint32_t r = (entry & 0x800) ? 7 - (y & 7) : (y & 7);
            const bool hflip = (entry & 0x400) != 0;
            auto pixel = [&](int k, uint32_t index) {
                const uint8_t ctl = kWindows ? l.ctl[c + k] : 0x3F;
                if (ctl & enable)
                    insert_background(l, c + k, with_colour((ctl & 0x20) ? with_fx : without_fx, bg_color(l, index)));
            };
            if (bg.colors256) {
                // Rows are 8-byte aligned, so a row past VRAM's end is wholly transparent.
                const uint32_t addr = bg.char_base + tile * 64 + r * 8;
                if (addr < kVramSize) {
                    uint64_t row = rd64(l.vram, addr);
                    if (hflip) row = mirror_row8(row);
                    for_each_opaque<8>(row >> (8 * skip), n, pixel);
                }
            } else {
                uint64_t row = rd32(l.vram, bg.char_base + tile * 32 + r * 4);
                if (hflip) row = mirror_row4(row);
                const uint32_t bank = (entry >> 12) * 16u;
                for_each_opaque<4>(row >> (4 * skip), n, [&](int k, uint32_t v) { pixel(k, bank + v); });
            }
        }
        c += n;
        x = (x + static_cast<uint32_t>(n)) & (bg.map_w - 1);
    }
}

// The tile rows of a text background line: the eight palette indices (0: transparent) of the tile
// row under map column x, its first pixel in the lowest byte. The flips are random in a busy map:
// both orders are worked out and one is picked.
// Copies of the fields, not references: the output stores of a caller's loop (bytes, which may
// alias anything) would otherwise make the compiler read them again for every tile.
struct TextTileRows {
    const uint8_t* vram;
    uint32_t char_base;
    bool colors256;
    uint32_t fine_y;
    uint32_t tile_mask;    // map columns / 8 - 1
    uint16_t entries[64];  // the map row of the line: 32 entries, or 64 across two screen blocks

    TextTileRows(const Line& l, const TextBgControl& control, uint32_t y)
        : vram(l.vram),
          char_base(control.char_base),
          colors256(control.colors256),
          fine_y(y & 7),
          tile_mask(control.map_w / 8 - 1) {
        // A 512-pixel-wide map has its right half in the next screen block, a 512-pixel-tall one
        // its lower half one block on (256 wide) or two (512 wide).
        const uint32_t block_y = y >= 256 ? (control.map_w == 512 ? 2 : 1) : 0;
        const uint32_t row = control.screen_base + block_y * 0x800 + 2 * ((y >> 3) & 31) * 32;
        std::memcpy(entries, vram + row, 64);
        if (control.map_w == 512) std::memcpy(entries + 32, vram + row + 0x800, 64);
    }

    // The map entry under map column x.
    uint16_t entry(uint32_t x) const { return entries[(x >> 3) & tile_mask]; }
    // The 16-colour tile row of a map entry, flips applied: pixel 0 in the lowest nibble.
    uint32_t row4(uint16_t entry) const {
        const uint32_t tile = entry & 0x3FF;
        const uint32_t r = (entry & 0x800) ? 7 - fine_y : fine_y;
        const uint32_t row = rd32(vram, char_base + tile * 32 + r * 4);
        const uint32_t mirrored = static_cast<uint32_t>(mirror_row4(row));
        return (entry & 0x400) ? mirrored : row;
    }
    uint64_t operator()(uint32_t x) const {
        const uint16_t e = entry(x);
        if (colors256) {
            const uint32_t tile = e & 0x3FF;
            const uint32_t r = (e & 0x800) ? 7 - fine_y : fine_y;
            // Rows are 8-byte aligned, so a row past VRAM's end is wholly transparent.
            const uint32_t addr = char_base + tile * 64 + r * 8;
            if (addr >= kVramSize) return 0;
            const uint64_t row = rd64(vram, addr), mirrored = mirror_row8(row);
            return (e & 0x400) ? mirrored : row;
        }
        return tile_row_indices4(row4(e), bank_bytes(e >> 12));
    }
};

// A text background without mosaic into a line of palette indices (0: transparent), one tile row
// at a time. Tiles whose columns two nearer backgrounds already fill are passed over (their
// columns keep what they held).
void text_bg_to_line(const Line& l, const TextBgControl& bg, uint32_t y, uint8_t* out, const uint8_t* depth) {
    const TextTileRows tile_row(l, bg, y);
    const uint32_t wrap = bg.map_w - 1;
    uint32_t x = (bg.hofs - static_cast<uint32_t>(l.left)) & wrap;
    int c = 0;
    if (const int skip = static_cast<int>(x & 7)) {
        const uint64_t indices = tile_row(x) >> (8 * skip);
        std::memcpy(out, &indices, 8);
        c = 8 - skip;
        x = (x + static_cast<uint32_t>(c)) & wrap;
    }
    // Whole tiles from here; the last one may reach into the padding.
    for (; c < l.width; c += 8, x = (x + 8) & wrap) {
        if (all_covered(depth, c, 8)) continue;
        const uint64_t indices = tile_row(x);
        std::memcpy(out + c, &indices, 8);
    }
}

// The map row a text background shows on the line (under vertical mosaic, the first line of the
// line's block).
inline uint32_t text_bg_row(const Line& l, const TextBgControl& bg) {
    return (bg.vofs + static_cast<uint32_t>(bg.mosaic.y(l.y))) & (bg.map_h - 1);
}

// A text background under horizontal mosaic into a line of palette indices (0: transparent): every
// column shows the pixel at the first column of its block, blocks counted from screen column 0.
// Every column is written.
void text_bg_mosaic_to_line(const Line& l, const TextBgControl& bg, uint32_t y, uint8_t* out) {
    const TextTileRows tile_row(l, bg, y);
    const uint32_t wrap = bg.map_w - 1;
    for (int c = 0; c < l.width;) {
        const int32_t sx = c - l.left;
        const int32_t start = bg.mosaic.x(sx);
        const int n = static_cast<int>(std::min<int64_t>(int64_t{start} + bg.mosaic.h - sx, l.width - c));
        const uint32_t x = (bg.hofs + static_cast<uint32_t>(start)) & wrap;
        std::memset(out + c, static_cast<int>((tile_row(x) >> (8 * (x & 7))) & 0xFF), static_cast<size_t>(n));
        c += n;
    }
}

// A text background without mosaic straight to output colours through the palette tables
// (transparent pixels show palette entry 0, the backdrop), a tile row at a time: whole 16-colour
// tile rows through their bank's pair table where it is built, the others through the colour of
// each palette index.
void text_bg_to_rgb888(const Line& l, const TextBgControl& bg, uint32_t y, BgPaletteRgb& palette) {
    const TextTileRows tile_row(l, bg, y);
    const uint32_t wrap = bg.map_w - 1;
    const uint32_t* const rgb = palette.rgb;
    uint32_t x = (bg.hofs - static_cast<uint32_t>(l.left)) & wrap;
    uint8_t* out = l.out_row;
    alignas(8) uint8_t indices[8];
    int c = 0;
    if (const int skip = static_cast<int>(x & 7)) {
        const int n = std::min(8 - skip, l.width);
        const uint64_t row = tile_row(x) >> (8 * skip);
        std::memcpy(indices, &row, 8);
        write_indexed_rgb888(out, indices, rgb, n);
        c = n;
        x = (x + static_cast<uint32_t>(n)) & wrap;
    }
    const int width = l.width;
    const bool colors256 = bg.colors256;
    uint16_t built = palette.built;  // banks whose pair table is ready
    for (; c < width; c += 8, x = (x + 8) & wrap) {
        uint64_t row;
        if (!colors256) {
            const uint16_t entry = tile_row.entry(x);
            const uint32_t row4 = tile_row.row4(entry);
            const uint32_t bank = entry >> 12u;
            if (c + 8 <= width) {
                const uint64_t* pairs = palette.pairs[bank];
                if (!((built >> bank) & 1)) {
                    pairs = palette.build_pair_table(bank);
                    built = palette.built;
                }
                if (pairs) {
                    if (c + 8 < width) put8_paired_rgb888_over(out + 3 * c, row4, pairs);
                    else put8_paired_rgb888(out + 3 * c, row4, pairs);
                    continue;
                }
            }
            row = tile_row_indices4(row4, bank_bytes(bank));
        } else {
            row = tile_row(x);
        }
        std::memcpy(indices, &row, 8);
        if (c + 8 < width) put8_indexed_rgb888_over(out + 3 * c, indices, rgb);
        else write_indexed_rgb888(out + 3 * c, indices, rgb, width - c);
    }
}

}  // namespace

void render_text_bg_line(Line& l, int layer, uint32_t cnt_off, uint32_t scroll_off) {
    const TextBgControl bg = text_bg_control(l, layer, cnt_off, scroll_off);
    const uint32_t y = (bg.vofs + static_cast<uint32_t>(bg.mosaic.y(l.y))) & (bg.map_h - 1);
    const bool capture =
        l.focus && l.focus_rec && l.focus_rec->capture_enabled && ((l.focus_rec->capture_layers >> layer) & 1);
    if (!capture && !bg.mosaic.on() && !l.plain) {
        if (l.win.any) text_bg_by_tiles<true>(l, bg, static_cast<uint8_t>(layer), y);
        else text_bg_by_tiles<false>(l, bg, static_cast<uint8_t>(layer), y);
        return;
    }
    // Column by column, for mosaic and for the foreign capture.
    const uint8_t enable = static_cast<uint8_t>(1u << layer);
    const uint32_t block_y = y >= 256 ? (bg.map_w == 512 ? 2 : 1) : 0;
    for (int i = 0; i < l.width; ++i) {
        const uint8_t ctl = l.ctl[i];
        if (!(ctl & enable) || (!capture && !l.plain && hidden_at(l, i, bg.key))) continue;
        const uint32_t x = (bg.hofs + static_cast<uint32_t>(bg.mosaic.x(i - l.left))) & (bg.map_w - 1);
        const uint32_t block = (x >> 8) + block_y;
        const uint16_t entry =
            rd16(l.vram, bg.screen_base + 2 * ((block * 32 + ((y >> 3) & 31)) * 32 + ((x >> 3) & 31)));
        const uint32_t r = (entry & 0x800) ? 7 - (y & 7) : (y & 7);
        const uint32_t c = (entry & 0x400) ? 7 - (x & 7) : (x & 7);
        const uint32_t index = text_tile_index(l.vram, bg.char_base, entry, r, c, bg.colors256);
        if (index == 0) continue;
        const uint16_t raw = bg_color(l, index);
        const uint8_t flags = (ctl & 0x20) ? bg.flags_fx : bg.flags_no_fx;
        insert_background(l, i, layer_pixel(raw, bg.key, static_cast<uint8_t>(layer), flags));
        if (capture) foreign_capture(l, layer, i, x, y, raw, bg.key, flags);
    }
}

namespace {

// Bilinear smoothing of one affine texel position; answers false when the layer is transparent.
bool smooth_affine_texel(const Line& l, int32_t x, int32_t y, uint32_t size, bool wrap, uint32_t screen_base,
                         uint32_t char_base, uint16_t& out) {
    auto texel = [&](int32_t px, int32_t py) -> uint32_t {
        if (wrap) {
            px &= static_cast<int32_t>(size - 1);
            py &= static_cast<int32_t>(size - 1);
        } else if (px < 0 || py < 0 || px >= static_cast<int32_t>(size) || py >= static_cast<int32_t>(size)) {
            return 0;
        }
        const uint32_t tile =
            l.vram[screen_base + (static_cast<uint32_t>(py) >> 3) * (size / 8) + (static_cast<uint32_t>(px) >> 3)];
        return l.vram[char_base + tile * 64 + (py & 7) * 8 + (px & 7)];
    };
    const int32_t tx = x >> 8, ty = y >> 8;
    const uint32_t i00 = texel(tx, ty);
    if (i00 == 0) return false;
    const uint16_t c00 = bg_color(l, i00);
    const uint32_t i10 = texel(tx + 1, ty), i01 = texel(tx, ty + 1), i11 = texel(tx + 1, ty + 1);
    if (i10 == 0 || i01 == 0 || i11 == 0) {
        out = c00;
        return true;
    }
    const uint16_t c10 = bg_color(l, i10), c01 = bg_color(l, i01), c11 = bg_color(l, i11);
    const uint32_t fx = static_cast<uint32_t>(x) & 0xFF, fy = static_cast<uint32_t>(y) & 0xFF;
    const uint32_t w00 = (256 - fx) * (256 - fy), w10 = fx * (256 - fy);
    const uint32_t w01 = (256 - fx) * fy, w11 = fx * fy;
    uint16_t result = 0;
    for (int shift = 0; shift <= 10; shift += 5) {
        const uint32_t ch = (w00 * ((c00 >> shift) & 31) + w10 * ((c10 >> shift) & 31) + w01 * ((c01 >> shift) & 31) +
                             w11 * ((c11 >> shift) & 31) + 0x8000) >>
                            16;
        result |= static_cast<uint16_t>(ch << shift);
    }
    out = result;
    return true;
}

}  // namespace

namespace {

// The affine walk of a line: the texture position (1/256 pixel) that frame column i samples. The
// line starts at the reference point plus y x (PB, PD), stepped back by `left` columns, and every
// column adds (PA, PC); under mosaic a column samples the first column and line of its block.
struct AffineWalk {
    int32_t ref_x, ref_y, pa, pb, pc, pd;
    BgMosaic mosaic;
    int32_t y, left;

    struct Pos {
        int32_t x, y;
    };
    Pos at(int col) const {
        const int32_t line = mosaic.y(y);
        const int32_t n = mosaic.x(col - left);
        return {wadd(wadd(ref_x, wmul(line, pb)), wmul(n, pa)), wadd(wadd(ref_y, wmul(line, pd)), wmul(n, pc))};
    }
};

}  // namespace

namespace {

// Where the column-by-column backgrounds put their pixels: into the compositor records, or into a
// background line (where a column is passed over once two nearer backgrounds fill it).
// put() takes a pixel of a direct colour, put_index() one of a palette index and the layer's
// colourless record.
struct RecordSink {
    Line& l;
    bool hidden(int i, int32_t key) const { return hidden_at(l, i, key); }
    void put(int i, LayerPixel p) const { insert_background(l, i, p); }
    void put_index(int i, uint32_t index, LayerPixel base) const {
        insert_background(l, i, with_colour(base, bg_color(l, index)));
    }
};
struct LineSink {
    uint8_t* index;  // 0 where transparent; 1 for a direct colour
    uint16_t* direct;
    bool* wrote_direct;
    const uint8_t* depth;
    bool hidden(int i, int32_t) const { return depth[i] >= 2; }
    void put(int i, LayerPixel p) const {
        index[i] = 1;
        direct[i] = p.raw;
        *wrote_direct = true;
    }
    void put_index(int i, uint32_t value, LayerPixel) const { index[i] = static_cast<uint8_t>(value); }
};

template <typename Sink>
void affine_bg_columns(Line& l, int layer, uint32_t cnt_off, uint32_t param_off, const Sink& sink) {
    const uint16_t cnt = rd16(l.io, cnt_off);
    const uint32_t size = 128u << ((cnt >> 14) & 3);
    const uint32_t char_base = ((cnt >> 2) & 3) * 0x4000u;
    const uint32_t screen_base = ((cnt >> 8) & 31) * 0x800u;
    const bool wrap = (cnt & 0x2000) != 0;
    const int32_t key = (cnt & 3) * 256 + 128 + layer;
    const int32_t pa = static_cast<int16_t>(rd16(l.io, param_off));
    const int32_t pb = static_cast<int16_t>(rd16(l.io, param_off + 2));
    const int32_t pc = static_cast<int16_t>(rd16(l.io, param_off + 4));
    const int32_t pd = static_cast<int16_t>(rd16(l.io, param_off + 6));
    const int32_t ref_x = ref28(rd32(l.io, param_off + 8));
    const int32_t ref_y = ref28(rd32(l.io, param_off + 12));
    const BgMosaic mosaic = bg_mosaic(l, cnt);
    const AffineWalk walk{ref_x, ref_y, pa, pb, pc, pd, mosaic, l.y, l.left};
    const uint8_t flags_no_fx = target_flags(false, (l.bldcnt >> (8 + layer)) & 1);
    const uint8_t flags_fx = flags_no_fx | target_flags((l.bldcnt >> layer) & 1, false);
    const uint8_t enable = static_cast<uint8_t>(1u << layer);
    bool smooth = false;
    if (l.wide && g_ws_affine_filter_enabled && g_ws_affine_filter_provider)
        smooth = g_ws_affine_filter_provider(static_cast<uint32_t>(layer), l.y, cnt >> 8, ref_x) != 0;

    for (int i = 0; i < l.width; ++i) {
        if (!(l.ctl[i] & enable) || sink.hidden(i, key)) continue;
        const auto [x, y] = walk.at(i);
        const uint8_t flags = (l.ctl[i] & 0x20) ? flags_fx : flags_no_fx;
        if (smooth) {
            uint16_t raw;
            if (!smooth_affine_texel(l, x, y, size, wrap, screen_base, char_base, raw)) continue;
            sink.put(i, layer_pixel(raw, key, static_cast<uint8_t>(layer), flags));
        } else {
            int32_t px = x >> 8, py = y >> 8;
            if (wrap) {
                px &= static_cast<int32_t>(size - 1);
                py &= static_cast<int32_t>(size - 1);
            } else if (px < 0 || py < 0 || px >= static_cast<int32_t>(size) || py >= static_cast<int32_t>(size)) {
                continue;
            }
            const uint32_t tile =
                l.vram[screen_base + (static_cast<uint32_t>(py) >> 3) * (size / 8) + (static_cast<uint32_t>(px) >> 3)];
            const uint32_t index = l.vram[char_base + tile * 64 + (py & 7) * 8 + (px & 7)];
            if (index == 0) continue;
            sink.put_index(i, index, layer_pixel(0, key, static_cast<uint8_t>(layer), flags));
        }
    }
}

}  // namespace

// An affine background without mosaic or smoothing into a line of palette indices (0 where
// transparent), eight columns a step: the texture positions of eight columns side by side, their
// map and texel reads one by one. Every column is written, up to a whole step past the line.
void affine_bg_to_line(const Line& l, uint32_t cnt_off, uint32_t param_off, uint8_t* index) {
    const uint16_t cnt = rd16(l.io, cnt_off);
    const uint32_t size = 128u << ((cnt >> 14) & 3);
    const uint32_t char_base = ((cnt >> 2) & 3) * 0x4000u;
    const uint32_t screen_base = ((cnt >> 8) & 31) * 0x800u;
    const bool wrap = (cnt & 0x2000) != 0;
    const int32_t pa = static_cast<int16_t>(rd16(l.io, param_off));
    const int32_t pc = static_cast<int16_t>(rd16(l.io, param_off + 4));
    const AffineWalk walk{ref28(rd32(l.io, param_off + 8)),
                          ref28(rd32(l.io, param_off + 12)),
                          pa,
                          static_cast<int16_t>(rd16(l.io, param_off + 2)),
                          pc,
                          static_cast<int16_t>(rd16(l.io, param_off + 6)),
                          BgMosaic{},
                          l.y,
                          l.left};
    const AffineWalk::Pos first = walk.at(0);
    // Unsigned lanes: the walk wraps like the hardware's 32-bit adders.
    using U32x8 = uint32_t __attribute__((vector_size(32)));
    using I32x8 = int32_t __attribute__((vector_size(32)));
    const U32x8 lane{0, 1, 2, 3, 4, 5, 6, 7};
    U32x8 x = static_cast<uint32_t>(first.x) + lane * static_cast<uint32_t>(pa);
    U32x8 y = static_cast<uint32_t>(first.y) + lane * static_cast<uint32_t>(pc);
    const uint32_t step_x = 8 * static_cast<uint32_t>(pa), step_y = 8 * static_cast<uint32_t>(pc);
    const uint32_t tiles_per_row = size / 8;
    const uint8_t* const vram = l.vram;
    for (int c = 0; c < l.width; c += 8) {
        const U32x8 px = reinterpret_cast<U32x8>(reinterpret_cast<I32x8>(x) >> 8);
        const U32x8 py = reinterpret_cast<U32x8>(reinterpret_cast<I32x8>(y) >> 8);
        x += step_x;
        y += step_y;
        // Outside the layer (unsigned: negative positions too) is transparent unless it wraps.
        const U32x8 inside = wrap ? U32x8{} - 1 : reinterpret_cast<U32x8>((px < size) & (py < size));
        const U32x8 u = px & (size - 1), v = py & (size - 1);
        const U32x8 map = screen_base + (v >> 3) * tiles_per_row + (u >> 3);
        const U32x8 texel = char_base + (v & 7) * 8 + (u & 7);
        for (int k = 0; k < 8; ++k) index[c + k] = inside[k] ? vram[texel[k] + vram[map[k]] * 64u] : 0;
    }
}

void render_affine_bg_line(Line& l, int layer, uint32_t cnt_off, uint32_t param_off) {
    affine_bg_columns(l, layer, cnt_off, param_off, RecordSink{l});
}

namespace {

// The pixels of a bitmap layer (BG2 of modes 3, 4 and 5) along a walk through its picture: 16-bit
// direct colours (modes 3 and 5) or 8-bit palette indices (mode 4) in a picture of kWidth x
// kHeight. `pos(i)` answers the texture position of frame column i.
template <uint32_t kWidth, uint32_t kHeight, bool kIndexed, typename Sink, typename Pos>
void bitmap_columns(Line& l, const Sink& sink, uint32_t base, int32_t key, uint8_t flags_fx, uint8_t flags_no_fx,
                    Pos&& pos) {
    constexpr uint32_t kBytes = kIndexed ? 1 : 2;
    for (int i = 0; i < l.width; ++i) {
        const auto [x, y] = pos(i);
        if (!(l.ctl[i] & 0x04) || sink.hidden(i, key)) continue;
        const int32_t px = x >> 8, py = y >> 8;
        if (px < 0 || py < 0 || px >= static_cast<int32_t>(kWidth) || py >= static_cast<int32_t>(kHeight)) continue;
        const uint32_t addr = base + (static_cast<uint32_t>(py) * kWidth + static_cast<uint32_t>(px)) * kBytes;
        if (addr + kBytes > kVramSize) continue;
        const uint8_t flags = (l.ctl[i] & 0x20) ? flags_fx : flags_no_fx;
        if constexpr (kIndexed) {
            const uint32_t index = l.vram[addr];
            if (index == 0) continue;
            sink.put_index(i, index, layer_pixel(0, key, 2, flags));
        } else {
            sink.put(i, layer_pixel(rd16(l.vram, addr), key, 2, flags));
        }
    }
}

template <uint32_t kWidth, uint32_t kHeight, bool kIndexed, typename Sink>
void bitmap_line(Line& l, const Sink& sink, const AffineWalk& walk, uint32_t base, int32_t key, uint8_t flags_fx,
                 uint8_t flags_no_fx) {
    if (walk.mosaic.on()) {
        bitmap_columns<kWidth, kHeight, kIndexed>(l, sink, base, key, flags_fx, flags_no_fx,
                                                  [&](int i) { return walk.at(i); });
        return;
    }
    // Without mosaic the walk is a straight line: each column adds (PA, PC) to the first one's
    // position (32-bit wrapping, as at() computes it).
    const AffineWalk::Pos first = walk.at(0);
    bitmap_columns<kWidth, kHeight, kIndexed>(l, sink, base, key, flags_fx, flags_no_fx, [&](int i) {
        return AffineWalk::Pos{wadd(first.x, wmul(i, walk.pa)), wadd(first.y, wmul(i, walk.pc))};
    });
}

template <typename Sink>
void bitmap_bg_columns(Line& l, const Sink& sink) {
    const uint32_t mode = l.dispcnt & 7;
    const uint32_t base = (mode != 3 && (l.dispcnt & 0x10)) ? 0xA000 : 0;
    const uint16_t cnt = rd16(l.io, 0x0C);
    const int32_t key = (cnt & 3) * 256 + 130;
    const int32_t pa = static_cast<int16_t>(rd16(l.io, 0x20));
    const int32_t pb = static_cast<int16_t>(rd16(l.io, 0x22));
    const int32_t pc = static_cast<int16_t>(rd16(l.io, 0x24));
    const int32_t pd = static_cast<int16_t>(rd16(l.io, 0x26));
    const AffineWalk walk{
        ref28(rd32(l.io, 0x28)), ref28(rd32(l.io, 0x2C)), pa, pb, pc, pd, bg_mosaic(l, cnt), l.y, l.left};
    const uint8_t flags_no_fx = target_flags(false, (l.bldcnt >> 10) & 1);
    const uint8_t flags_fx = flags_no_fx | target_flags((l.bldcnt >> 2) & 1, false);
    if (mode == 3) bitmap_line<240, 160, false>(l, sink, walk, base, key, flags_fx, flags_no_fx);
    else if (mode == 4) bitmap_line<240, 160, true>(l, sink, walk, base, key, flags_fx, flags_no_fx);
    else bitmap_line<160, 128, false>(l, sink, walk, base, key, flags_fx, flags_no_fx);
}

}  // namespace

// A bitmap line that neither turns nor scales (PA 1, PC 0, no mosaic) reads one picture row
// from one column on: frame column c shows picture column first_x + c of row `row`.
struct BitmapRow {
    uint32_t width, height, base;
    bool indexed;
    int32_t row, first_x;
    // Frame columns from .. to - 1 lie inside the picture (none when the row lies outside it).
    int from, to;
};

bool unrotated_bitmap_row(const Line& l, BitmapRow& r) {
    const uint16_t cnt = rd16(l.io, 0x0C);
    if (rd16(l.io, 0x20) != 0x100 || rd16(l.io, 0x24) != 0 || bg_mosaic(l, cnt).on()) return false;
    const uint32_t mode = l.dispcnt & 7;
    r.width = mode == 5 ? 160 : 240;
    r.height = mode == 5 ? 128 : 160;
    r.base = (mode != 3 && (l.dispcnt & 0x10)) ? 0xA000 : 0;
    r.indexed = mode == 4;
    const AffineWalk walk{ref28(rd32(l.io, 0x28)),
                          ref28(rd32(l.io, 0x2C)),
                          0x100,
                          static_cast<int16_t>(rd16(l.io, 0x22)),
                          0,
                          static_cast<int16_t>(rd16(l.io, 0x26)),
                          BgMosaic{},
                          l.y,
                          l.left};
    const AffineWalk::Pos first = walk.at(0);
    r.row = first.y >> 8;
    r.first_x = first.x >> 8;
    r.from = 0;
    r.to = 0;
    if (r.row < 0 || r.row >= static_cast<int32_t>(r.height)) return true;
    r.from = static_cast<int>(std::clamp<int64_t>(-int64_t{r.first_x}, 0, l.width));
    r.to = static_cast<int>(std::clamp<int64_t>(int64_t{r.width} - r.first_x, 0, l.width));
    if (r.to < r.from) r.to = r.from;
    return true;
}

// The VRAM bytes of frame column c of such a row.
inline uint32_t bitmap_row_address(const BitmapRow& r, int c) {
    const uint32_t bytes = r.indexed ? 1 : 2;
    return r.base + (static_cast<uint32_t>(r.row) * r.width + static_cast<uint32_t>(r.first_x + c)) * bytes;
}

// Such a row into a background line: the picture's palette indices, or its direct colours (index 1).
void unrotated_bitmap_to_line(const Line& l, const BitmapRow& r, uint8_t* index, uint16_t* direct, bool& wrote_direct) {
    const int n = r.to - r.from;
    if (n <= 0) return;
    const uint8_t* src = l.vram + bitmap_row_address(r, r.from);
    if (r.indexed) {
        std::memcpy(index + r.from, src, static_cast<size_t>(n));
        return;
    }
    std::memset(index + r.from, 1, static_cast<size_t>(n));
    std::memcpy(direct + r.from, src, 2 * static_cast<size_t>(n));
    wrote_direct = true;
}

void render_bitmap_bg_line(Line& l) { bitmap_bg_columns(l, RecordSink{l}); }

namespace {

struct Layer {
    int32_t key;
    int layer;
    char kind;  // 't' text, 'a' affine, 'b' bitmap
};

// The backgrounds the display mode and DISPCNT enable (affine and bitmap layers only when
// `transformed` is set), in the mode's order (farthest numbered layer first); answers their count.
int enabled_backgrounds(const Line& l, bool transformed, Layer* layers) {
    // The kind of BG0-BG3 in each display mode (0: not shown); every mode draws the higher
    // numbered layers first.
    static constexpr char kKinds[8][4] = {{'t', 't', 't', 't'},
                                          {'t', 't', 'a', 0},
                                          {0, 0, 'a', 'a'},
                                          {0, 0, 'b', 0},
                                          {0, 0, 'b', 0},
                                          {0, 0, 'b', 0},
                                          {},
                                          {}};
    const char* kinds = kKinds[l.dispcnt & 7];
    const uint32_t enabled = (l.dispcnt >> 8) & 15;
    int count = 0;
    for (int layer = 3; layer >= 0; --layer) {
        const char kind = kinds[layer];
        if (!kind || !((enabled >> layer) & 1) || (kind != 't' && !transformed)) continue;
        const int32_t key = (rd16(l.io, 0x08 + 2 * static_cast<uint32_t>(layer)) & 3) * 256 + 128 + layer;
        layers[count++] = Layer{key, layer, kind};
    }
    return count;
}

void sort_nearest_first(Layer* layers, int count) {
    for (int i = 1; i < count; ++i)
        for (int j = i; j > 0 && layers[j].key < layers[j - 1].key; --j) std::swap(layers[j], layers[j - 1]);
}

// The backgrounds a line draws (affine and bitmap ones included), worked out once for the line.
struct Backgrounds {
    Layer layers[4];
    int count;
};

}  // namespace

void render_backgrounds(Line& l, TextLayerRenderer text, bool transformed, bool nearest_first) {
    Layer layers[4];
    const int count = enabled_backgrounds(l, transformed, layers);
    // No two backgrounds share a key, so the order does not change the picture; nearest first lets
    // the farther layers skip what is already covered. The foreign capture keeps the pixel of the
    // last layer drawn, and callers with providers see the order of their calls, so those keep
    // the farthest-first order.
    uint8_t depth[kMaxWidth + 8];
    if (nearest_first && !l.focus && !l.plain) {
        sort_nearest_first(layers, count);
        std::memset(depth, 0, static_cast<size_t>(l.width) + 8);
        l.depth = depth;
    }
    for (int i = 0; i < count; ++i) {
        const int layer = layers[i].layer;
        if (layers[i].kind == 't')
            text(l, layer, 0x08 + 2 * static_cast<uint32_t>(layer), 0x10 + 4 * static_cast<uint32_t>(layer));
        else if (layers[i].kind == 'a')
            render_affine_bg_line(l, layer, 0x08 + 2 * static_cast<uint32_t>(layer), layer == 2 ? 0x20 : 0x30);
        else render_bitmap_bg_line(l);
    }
    l.depth = nullptr;
}

namespace {

// Whether a line can be drawn through merged backgrounds: no mosaic on an enabled affine or bitmap background, no
// foreign presentation; on a widescreen frame a native row without providers, authored margins or
// margin sprites.
bool layered_line_possible(const Line& l, const Backgrounds& bgs) {
    if (l.focus_rec || g_foreign_background || valid_foreign_overlay(g_foreign_screen_overlay)) return false;
    if (l.wide && (!l.native_row || g_ws_tilemap_provider || g_ws_bg_x_provider || g_ws_bg_xy_provider ||
                   (g_ws_affine_filter_enabled && g_ws_affine_filter_provider) || g_ws_authored_margin_layers ||
                   g_ws_obj_margin_provider))
        return false;
    // Text backgrounds draw their mosaic blocks here; affine and bitmap ones column by column.
    for (int i = 0; i < bgs.count; ++i)
        if (bgs.layers[i].kind != 't' &&
            bg_mosaic(l, rd16(l.io, 0x08 + 2 * static_cast<uint32_t>(bgs.layers[i].layer))).on())
            return false;
    return true;
}

// Whether every column of the line holds two backgrounds already: then no farther one can show.
bool every_column_covered(const uint8_t* depth, int width) {
    int c = 0;
    for (; c + 8 <= width; c += 8)
        if (rd64(depth, static_cast<uint32_t>(c)) != 0x0202020202020202u) return false;
    for (; c < width; ++c)
        if (depth[c] != 2) return false;
    return true;
}

// The enabled backgrounds of the line, nearest first, merged into `m`, but for those no window
// shows (a layer whose bit is clear in `shown`) and those behind two nearer ones in every
// column. Fills `cover` for Line::cover.
void render_background_lines(Line& l, const Backgrounds& bgs, BgMerge& m, uint8_t* cover, uint8_t shown) {
    Backgrounds sorted = bgs;
    Layer* const layers = sorted.layers;
    const int count = sorted.count;
    sort_nearest_first(layers, count);
    const uint8_t backdrop_info =
        static_cast<uint8_t>(4 << 4 | target_flags((l.bldcnt >> 5) & 1, (l.bldcnt >> 13) & 1));
    const size_t columns = static_cast<size_t>(l.width) + 16;
    std::memset(m.depth, 0, columns);
    std::memset(m.top_index, 0, columns);
    std::memset(m.top_info, backdrop_info, columns);
    using U8x16 = uint8_t __attribute__((vector_size(16)));
    if (l.win.any) {
        // The backdrop is a first target only where the window allows effects.
        const uint8_t backdrop_no_fx = static_cast<uint8_t>(backdrop_info & ~kFirstTarget);
        for (int c = 0; c < l.width; c += 16) {
            U8x16 k;
            std::memcpy(&k, l.ctl + c, 16);
            const U8x16 tf = (k & 0x20) != 0 ? backdrop_info + U8x16{} : backdrop_no_fx + U8x16{};
            std::memcpy(m.top_info + c, &tf, 16);
        }
    }
    std::memset(m.second_index, 0, columns);
    std::memset(m.second_info, backdrop_info, columns);
    m.has_direct = false;
    alignas(16) uint8_t index[BgMerge::kColumns];
    std::memset(index, 0, columns);
    for (int i = 0; i < count; ++i) {
        const int layer = layers[i].layer;
        if (!(shown & (1u << layer))) continue;
        if (i >= 2 && every_column_covered(m.depth, l.width)) break;
        const uint32_t cnt_off = 0x08 + 2 * static_cast<uint32_t>(layer);
        bool direct = false;  // the layer's pixels are direct colours
        const LineSink sink{index, m.direct, &direct, m.depth};
        if (layers[i].kind == 't') {
            const TextBgControl bg = text_bg_control(l, layer, cnt_off, 0x10 + 4 * static_cast<uint32_t>(layer));
            if (bg.mosaic.h > 1) text_bg_mosaic_to_line(l, bg, text_bg_row(l, bg), index);
            else text_bg_to_line(l, bg, text_bg_row(l, bg), index, m.depth);
        } else {
            if (layers[i].kind == 'a') {
                affine_bg_to_line(l, cnt_off, layer == 2 ? 0x20 : 0x30, index);
            } else {
                // These write their opaque columns only.
                std::memset(index, 0, columns);
                if (BitmapRow row; unrotated_bitmap_row(l, row))
                    unrotated_bitmap_to_line(l, row, index, m.direct, direct);
                else bitmap_bg_columns(l, sink);
            }
        }
        m.has_direct |= direct;
        const uint8_t info = static_cast<uint8_t>((layers[i].key >> 8) << 4 | (direct ? BgMerge::kDirectColor : 0) |
                                                  target_flags((l.bldcnt >> layer) & 1, (l.bldcnt >> (8 + layer)) & 1));
        const uint8_t info_no_fx = static_cast<uint8_t>(info & ~kFirstTarget);
        const uint8_t enable = static_cast<uint8_t>(1u << layer);
        // Sixteen columns at a time: an opaque pixel where the window shows the layer and no nearer
        // background is becomes the top record, where one is the second; it is a first target only
        // where the window allows effects.
        for (int c = 0; c < l.width; c += 16) {
            U8x16 d, v, k, ti, tf, si, sf;
            std::memcpy(&d, m.depth + c, 16);
            std::memcpy(&v, index + c, 16);
            std::memcpy(&k, l.ctl + c, 16);
            std::memcpy(&ti, m.top_index + c, 16);
            std::memcpy(&tf, m.top_info + c, 16);
            std::memcpy(&si, m.second_index + c, 16);
            std::memcpy(&sf, m.second_info + c, 16);
            const U8x16 opaque = (v != 0) & ((k & enable) != 0);
            const U8x16 pixel_info = (k & 0x20) != 0 ? info + U8x16{} : info_no_fx + U8x16{};
            const U8x16 to_top = (d == 0) & opaque, to_second = (d == 1) & opaque;
            ti = to_top ? v : ti;
            tf = to_top ? pixel_info : tf;
            si = to_second ? v : si;
            sf = to_second ? pixel_info : sf;
            d -= to_top | to_second;
            std::memcpy(m.depth + c, &d, 16);
            std::memcpy(m.top_index + c, &ti, 16);
            std::memcpy(m.top_info + c, &tf, 16);
            std::memcpy(m.second_index + c, &si, 16);
            std::memcpy(m.second_info + c, &sf, 16);
        }
    }
    // No second record where no background is opaque (the backdrop is the top one).
    for (int c = 0; c < l.width; c += 16) {
        U8x16 d, sf;
        std::memcpy(&d, m.depth + c, 16);
        std::memcpy(&sf, m.second_info + c, 16);
        sf = d == 0 ? (4 << 4) + U8x16{} : sf;
        const U8x16 priority = sf >> 4;
        std::memcpy(m.second_info + c, &sf, 16);
        std::memcpy(cover + c, &priority, 16);
    }
}

}  // namespace

namespace {

// A line whose only picture is one background over the backdrop (no sprite on the line: the
// caller checks; no colour effect on the layer or the backdrop) goes from tile or bitmap data to
// output colours in one pass. Answers false, drawing nothing, for any other line.
bool one_layer_line(Line& l, const Backgrounds& bgs) {
    if (l.win.any || bgs.count != 1) return false;
    const Layer* const layers = bgs.layers;
    const int layer = layers[0].layer;
    const uint32_t effect = (l.bldcnt >> 6) & 3;
    if (effect != 0 && (l.bldcnt & ((1u << layer) | 0x20u))) return false;
    alignas(16) uint8_t index[BgMerge::kColumns];
    if (layers[0].kind == 't') {
        const TextBgControl bg =
            text_bg_control(l, layer, 0x08 + 2 * static_cast<uint32_t>(layer), 0x10 + 4 * static_cast<uint32_t>(layer));
        if (bg.mosaic.h > 1) {
            text_bg_mosaic_to_line(l, bg, text_bg_row(l, bg), index);
            write_indexed_rgb888(l.out_row, index, bg_palette_rgb(l.palette), l.width);
        } else {
            text_bg_to_rgb888(l, bg, text_bg_row(l, bg), bg_palette(l.palette));
        }
        return true;
    }
    if (layers[0].kind == 'a') {
        affine_bg_to_line(l, 0x08 + 2 * static_cast<uint32_t>(layer), layer == 2 ? 0x20 : 0x30, index);
        write_indexed_rgb888(l.out_row, index, bg_palette_rgb(l.palette), l.width);
        return true;
    }
    BitmapRow row;
    if (!unrotated_bitmap_row(l, row)) return false;
    if (row.indexed) {
        std::memset(index, 0, static_cast<size_t>(l.width));
        bool unused = false;
        unrotated_bitmap_to_line(l, row, index, nullptr, unused);
        write_indexed_rgb888(l.out_row, index, bg_palette_rgb(l.palette), l.width);
        return true;
    }
    // Direct colours inside the picture, the backdrop beside it.
    const uint16_t backdrop = bg_color(l, 0);
    if (row.from > 0) fill_rgb888(l.out_row, backdrop, row.from);
    if (row.to > row.from) {
        alignas(16) uint16_t colors[kMaxWidth];
        std::memcpy(colors, l.vram + bitmap_row_address(row, row.from), 2 * static_cast<size_t>(row.to - row.from));
        write_rgb888(l.out_row + 3 * row.from, colors, row.to - row.from);
    }
    if (row.to < l.width) fill_rgb888(l.out_row + 3 * row.to, backdrop, l.width - row.to);
    return true;
}

}  // namespace

namespace {

// 0xFF in each byte of v that is not zero, 0 in the others.
inline uint64_t nonzero_bytes(uint64_t v) {
    const uint64_t high = (v | ((v & 0x7F7F7F7F7F7F7F7Fu) + 0x7F7F7F7F7F7F7F7Fu)) & 0x8080808080808080u;
    return (high >> 7) * 0xFF;
}

// Eight palette indices over columns c .. c + 7 of a line: the opaque ones (not 0) replace what the
// line held, and where a `priority` line is kept (the info bytes of compose_painted_line), the
// layer's (in every byte of priority_bytes) replaces the column's.
inline void paint_over(uint8_t* line, uint8_t* priority, uint64_t priority_bytes, int c, uint64_t indices) {
    const uint64_t opaque = nonzero_bytes(indices);
    const uint64_t merged = (rd64(line, static_cast<uint32_t>(c)) & ~opaque) | indices;
    std::memcpy(line + c, &merged, 8);
    if (priority) {
        const uint64_t p = (rd64(priority, static_cast<uint32_t>(c)) & ~opaque) | (priority_bytes & opaque);
        std::memcpy(priority + c, &p, 8);
    }
}

// The opaque pixels of a text background without mosaic over a line of palette indices (and
// priorities), a tile row at a time: each pixel the layer shows replaces what the line held.
void text_bg_over_line(const Line& l, const TextBgControl& bg, uint32_t y, uint8_t* line, uint8_t* priority,
                       uint64_t priority_bytes) {
    const TextTileRows tile_row(l, bg, y);
    const uint32_t wrap = bg.map_w - 1;
    uint32_t x = (bg.hofs - static_cast<uint32_t>(l.left)) & wrap;
    int c = 0;
    if (const int skip = static_cast<int>(x & 7)) {
        // The bytes shifted in past the tile are 0: transparent.
        paint_over(line, priority, priority_bytes, 0, tile_row(x) >> (8 * skip));
        c = 8 - skip;
        x = (x + static_cast<uint32_t>(c)) & wrap;
    }
    // Whole tiles from here; the last one may reach into the padding.
    for (; c < l.width; c += 8, x = (x + 8) & wrap) paint_over(line, priority, priority_bytes, c, tile_row(x));
}

// Whether an entry of the line is semi-transparent: it blends over a second target whatever the
// selected effect.
bool any_semi_transparent(const Line& l, const SpriteEntries& entries) {
    for (uint32_t half = 0; half < 2; ++half)
        for (uint64_t bits = entries.bits[half]; bits != 0; bits &= bits - 1) {
            const uint32_t n = half * 64 + static_cast<uint32_t>(__builtin_ctzll(bits));
            if (((rd16(l.oam, n * 8) >> 10) & 3) == 1) return true;
        }
    return false;
}

// A line of text and affine backgrounds and sprites without windows, semi-transparent sprites or
// an alpha blend that can apply (no shown layer, sprite or the backdrop a first target of it):
// the backgrounds drawn farthest first over a line of palette indices, each opaque pixel replacing
// what lies behind it (and its priority and first-target flag the column's, where sprites are
// drawn or first targets fade), then each column's sprite record in front of a background of its
// own or a farther priority, and the line to output colours through the palette table (its faded
// half for first targets). Answers false, drawing nothing, for any other line.
bool painted_layers_line(Line& l, const Backgrounds& bgs, const SpriteEntries& entries) {
    if (l.win.any) return false;
    Backgrounds sorted = bgs;
    Layer* const layers = sorted.layers;
    const int count = sorted.count;
    uint32_t first_targets = 0x20;  // the backdrop
    for (int i = 0; i < count; ++i) {
        if (layers[i].kind == 'b') return false;
        first_targets |= 1u << layers[i].layer;
    }
    if (l.obj) {
        if (any_semi_transparent(l, entries)) return false;
        first_targets |= 0x10;
    }
    const uint32_t effect = (l.bldcnt >> 6) & 3;
    if (effect == 1 && (l.bldcnt & first_targets)) return false;
    const bool fading = painted_line_fades(l);
    const size_t columns = static_cast<size_t>(l.width) + 16;
    alignas(16) uint8_t cover[BgMerge::kColumns];
    if (l.obj) {
        // No sprite texel is passed over as hidden: the backgrounds come afterwards.
        std::memset(cover, 4, columns);
        l.cover = cover;
        render_sprites_line(l, entries);
    }
    sort_nearest_first(layers, count);
    alignas(16) uint8_t line[BgMerge::kColumns];
    alignas(16) uint8_t info[BgMerge::kColumns];
    alignas(16) uint8_t layer_line[BgMerge::kColumns];  // a layer drawn whole before it is painted
    std::memset(line, 0, columns);
    // Where sprites are drawn or the first targets fade: each column's priority and whether it is
    // a first target (kPaintedFirst), the backdrop's to start with.
    uint8_t* const kept_info = l.obj || fading ? info : nullptr;
    if (kept_info) std::memset(info, 4 | (fading && (l.bldcnt & 0x20) ? kPaintedFirst : 0), columns);
    for (int i = count - 1; i >= 0; --i) {
        const uint32_t layer = static_cast<uint32_t>(layers[i].layer);
        const uint64_t info_bytes =
            static_cast<uint64_t>((layers[i].key >> 8) | (fading && ((l.bldcnt >> layer) & 1) ? kPaintedFirst : 0)) *
            0x0101010101010101u;
        if (layers[i].kind == 't') {
            const TextBgControl bg = text_bg_control(l, static_cast<int>(layer), 0x08 + 2 * layer, 0x10 + 4 * layer);
            if (bg.mosaic.h <= 1) {
                text_bg_over_line(l, bg, text_bg_row(l, bg), line, kept_info, info_bytes);
                continue;
            }
            text_bg_mosaic_to_line(l, bg, text_bg_row(l, bg), layer_line);
        } else {
            affine_bg_to_line(l, 0x08 + 2 * layer, layer == 2 ? 0x20 : 0x30, layer_line);
        }
        for (int c = 0; c < l.width; c += 8)
            paint_over(line, kept_info, info_bytes, c, rd64(layer_line, static_cast<uint32_t>(c)));
    }
    if (kept_info) compose_painted_line(l, line, info);
    else write_indexed_rgb888(l.out_row, line, bg_palette_rgb(l.palette), l.width);
    return true;
}

// The layers (window control bits) that some column of the line shows.
uint8_t shown_layers(const Line& l) {
    if (!l.win.any) return 0x3F;
    uint64_t any = 0;
    int c = 0;
    for (; c + 8 <= l.width; c += 8) any |= rd64(l.ctl, static_cast<uint32_t>(c));
    for (; c < l.width; ++c) any |= l.ctl[c];
    any |= any >> 32;
    any |= any >> 16;
    any |= any >> 8;
    return static_cast<uint8_t>(any & 0x3F);
}

}  // namespace

bool draw_layered_line(Line& l) {
    Backgrounds bgs;
    bgs.count = enabled_backgrounds(l, true, bgs.layers);
    if (!layered_line_possible(l, bgs)) return false;
    const uint8_t shown = shown_layers(l);
    // A line without sprites, or where no window shows them, leaves the sprite line buffer out
    // altogether (a window that hides sprites leaves no record for their transparent texels to
    // move either).
    const SpriteEntries entries = l.obj && (shown & 0x10) ? line_sprite_entries(l) : SpriteEntries{};
    if (!entries.any()) l.obj = nullptr;
    if (!l.obj && one_layer_line(l, bgs)) return true;
    if (painted_layers_line(l, bgs, entries)) return true;
    BgMerge merge;
    alignas(16) uint8_t cover[BgMerge::kColumns];
    render_background_lines(l, bgs, merge, cover, shown);
    l.cover = cover;
    if (l.obj) render_sprites_line(l, entries);
    compose_layered_line(l, merge);
    return true;
}

}  // namespace ppu_line

namespace {

void draw_native_line(uint8_t* out, uint32_t line, uint16_t dispcnt, const uint8_t* io, const uint8_t* vram,
                      const uint8_t* oam, const uint8_t* palette, bool plain) {
    using namespace ppu_line;
    if (line > 159) return;
    uint8_t* row = out + line * 720;
    if (dispcnt & 0x80) {
        std::memset(row, 0xFF, 720);
        return;
    }
    LayerPixel top[240], second[240], focus[240];
    SpriteLine obj;
    uint8_t ctl[240 + 16];  // read sixteen columns at a time
    std::memset(ctl + 240, 0, 16);
    // Every field is set below; the OBJ-window mask is cleared only where it is read.
    Line l;
    l.out_row = row;
    l.io = io;
    l.vram = vram;
    l.oam = oam;
    l.palette = palette;
    l.dispcnt = dispcnt;
    l.bldcnt = rd16(io, 0x50);
    l.mosaic = rd16(io, 0x4C);
    l.y = static_cast<int32_t>(line);
    l.native_row = true;
    l.wide = false;
    l.plain = plain;
    l.width = 240;
    l.left = 0;
    l.top = top;
    l.second = second;
    l.obj = (dispcnt & 0x1000) ? &obj : nullptr;
    l.ctl = ctl;
    l.depth = nullptr;
    l.cover = nullptr;
    l.focus_rec = valid_foreign_obj_focus(g_foreign_obj_focus) ? g_foreign_obj_focus : nullptr;
    // The focus layer only ever holds captured pixels.
    l.focus = nullptr;
    if (l.focus_rec && l.focus_rec->capture_enabled) {
        std::fill(focus, focus + 240, kEmpty);
        l.focus = focus;
    }

    compute_windows(l.win, io, dispcnt, l.y);
    // No sprite is drawn while sprites are off, OBJ-window sprites included.
    if (dispcnt & 0x8000) {
        std::memset(l.objmask, 0, sizeof l.objmask);
        if (dispcnt & 0x1000) mark_obj_window_scanline(l.objmask, l.y, dispcnt, l.mosaic, vram, oam);
    }
    native_window_controls(l.win, l.objmask, ctl);
    if (!plain && backdrop_only_line(l)) return;
    if (!plain && draw_layered_line(l)) return;
    fill_backdrop(l);

    render_backgrounds(l, render_text_bg_line, true, true);

    if (g_foreign_background) foreign_background_stage(l);
    else foreign_overlay_stage(l);
    if (l.obj) render_sprites_line(l);
    output_stage(l);
}

}  // namespace

void render_scanline_internal(uint8_t* out, uint32_t line, uint16_t dispcnt, const uint8_t* io, const uint8_t* vram,
                              const uint8_t* oam, const uint8_t* palette) {
    draw_native_line(out, line, dispcnt, io, vram, oam, palette, false);
}

void render_scanline_plain(uint8_t* out, uint32_t line, uint16_t dispcnt, const uint8_t* io, const uint8_t* vram,
                           const uint8_t* oam, const uint8_t* palette) {
    draw_native_line(out, line, dispcnt, io, vram, oam, palette, true);
}

}  // namespace gba
