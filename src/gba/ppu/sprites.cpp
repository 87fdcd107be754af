// Sprites: the sprite layer of a line and the OBJ-window mask built from OBJ-window sprites.
#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "gba/ppu/line.h"
#include "gba/ppu/wide.h"

namespace gba::ppu_line {

namespace {

constexpr uint8_t kSpriteWH[3][4][2] = {
    {{8, 8}, {16, 16}, {32, 32}, {64, 64}},
    {{16, 8}, {32, 8}, {32, 16}, {64, 32}},
    {{8, 16}, {8, 32}, {16, 32}, {32, 64}},
};

struct Sprite {
    uint32_t index;
    uint16_t a0, a1, a2;
    int32_t w, h;
    int32_t x, y;
    bool affine;
    bool colors256;
};

// Reads entry n; answers false for entries never drawn (hidden, shape 3) or wrong `want_mode`
// (-1: modes 0 and 1; 2: the OBJ window), and in bitmap modes for first tiles below 512.
inline __attribute__((always_inline)) bool read_sprite(const uint8_t* oam, uint32_t n, uint16_t dispcnt, int want_mode,
                                                       Sprite& s) {
    s.index = n;
    s.a0 = rd16(oam, n * 8);
    s.a1 = rd16(oam, n * 8 + 2);
    s.a2 = rd16(oam, n * 8 + 4);
    s.affine = (s.a0 & 0x100) != 0;
    if (!s.affine && (s.a0 & 0x200)) return false;
    const int mode = (s.a0 >> 10) & 3;
    if (want_mode == 2 ? mode != 2 : mode >= 2) return false;
    const int shape = s.a0 >> 14;
    if (shape == 3) return false;
    const uint32_t disp_mode = dispcnt & 7;
    if (disp_mode >= 3 && disp_mode <= 5 && (s.a2 & 0x3FF) < 512) return false;
    s.w = kSpriteWH[shape][s.a1 >> 14][0];
    s.h = kSpriteWH[shape][s.a1 >> 14][1];
    s.y = s.a0 & 0xFF;
    if (s.y >= 160) s.y -= 256;
    s.x = s.a1 & 0x1FF;
    if (s.x & 0x100) s.x -= 512;
    s.colors256 = (s.a0 & 0x2000) != 0;
    return true;
}

// Whether entry n's box (before any focus move) covers screen line `line`: a cheap early test.
inline __attribute__((always_inline)) bool covers_line(const uint8_t* oam, uint32_t n, int32_t line) {
    const uint16_t a0 = rd16(oam, n * 8);
    // No box is taller than 128 lines: most entries are turned away before their size is read.
    const int32_t top = (a0 & 0xFF) >= 160 ? (a0 & 0xFF) - 256 : (a0 & 0xFF);
    if (line < top || line >= top + 128) return false;
    const uint16_t a1 = rd16(oam, n * 8 + 2);
    const int shape = a0 >> 14;
    if (shape == 3) return false;
    int32_t h = kSpriteWH[shape][a1 >> 14][1];
    if ((a0 & 0x300) == 0x300) h *= 2;
    int32_t y = a0 & 0xFF;
    if (y >= 160) y -= 256;
    return line >= y && line < y + h;
}

// Colour index of texel (u, v) (0 = transparent), already offset for 16-colour banks.
inline uint32_t sprite_texel(const uint8_t* vram, const Sprite& s, bool one_dim, int32_t u, int32_t v) {
    const uint32_t t = s.a2 & 0x3FF;
    const uint32_t r = static_cast<uint32_t>(v) >> 3, c = static_cast<uint32_t>(u) >> 3;
    const uint32_t k = s.colors256 ? 2 : 1;
    const uint32_t tile = one_dim ? t + (r * (static_cast<uint32_t>(s.w) / 8) + c) * k : t + r * 32 + c * k;
    if (s.colors256) {
        const uint32_t addr = kObjTileBase + tile * 32 + (v & 7) * 8 + (u & 7);
        if (addr >= kVramSize) return 0;
        return vram[addr];
    }
    const uint32_t addr = kObjTileBase + tile * 32 + (v & 7) * 4 + ((u & 7) >> 1);
    if (addr >= kVramSize) return 0;
    const uint32_t val = (u & 1) ? (vram[addr] >> 4) : (vram[addr] & 15);
    return val == 0 ? 0 : (s.a2 >> 12) * 16 + val;
}

void affine_params(const uint8_t* oam, const Sprite& s, int32_t& pa, int32_t& pb, int32_t& pc, int32_t& pd) {
    const uint32_t g = (s.a1 >> 9) & 31;
    pa = static_cast<int16_t>(rd16(oam, 32 * g + 6));
    pb = static_cast<int16_t>(rd16(oam, 32 * g + 14));
    pc = static_cast<int16_t>(rd16(oam, 32 * g + 22));
    pd = static_cast<int16_t>(rd16(oam, 32 * g + 30));
}

// Sprite mosaic block sizes (MOSAIC bits 8-11 and 12-15, plus 1); 1 x 1 for sprites without the
// mosaic bit.
struct ObjMosaic {
    int32_t h = 1, v = 1;
};

ObjMosaic obj_mosaic(const Sprite& s, uint16_t mosaic) {
    if (!(s.a0 & 0x1000)) return {};
    return {((mosaic >> 8) & 15) + 1, ((mosaic >> 12) & 15) + 1};
}

// Offset inside a sprite box (starting at `origin`, box offset `offset`) of the pixel whose colour
// a mosaic block shows: the block's first pixel, counted from the screen origin, or the box's
// first pixel when the block starts before the box.
inline int32_t mosaic_offset(int32_t origin, int32_t offset, int32_t size) {
    if (size == 1) return offset;
    const int32_t block = mosaic_start(wadd(origin, offset), size);
    const int32_t start = static_cast<int32_t>(static_cast<uint32_t>(block) - static_cast<uint32_t>(origin));
    return start < 0 ? 0 : start;
}

// Walks the texels of sprite `s` on screen line `line` and calls emit(screen_x, u, v) for each
// texel of the line. Box position (x, y), drawn size (rw, rh) for regular sprites.
template <typename Emit>
void walk_sprite(const uint8_t* oam, const Sprite& s, ObjMosaic m, int32_t line, int32_t x, int32_t y, int32_t rw,
                 int32_t rh, Emit&& emit) {
    const bool mosaic = m.h > 1 || m.v > 1;
    if (s.affine) {
        const bool dbl = (s.a0 & 0x200) != 0;
        const int32_t bw = dbl ? s.w * 2 : s.w, bh = dbl ? s.h * 2 : s.h;
        if (line - y < 0 || line - y >= bh) return;
        const int32_t dy = mosaic_offset(y, line - y, m.v);
        int32_t pa, pb, pc, pd;
        affine_params(oam, s, pa, pb, pc, pd);
        const int32_t iy = dy - (bh >> 1);
        int32_t tx = iy * pb - (bw >> 1) * pa;
        int32_t ty = iy * pd - (bw >> 1) * pc;
        for (int32_t i = 0; i < bw; ++i, tx += pa, ty += pc) {
            int32_t sx = tx, sy = ty;
            if (mosaic) {
                const int32_t ix = mosaic_offset(x, i, m.h) - (bw >> 1);
                sx = iy * pb + ix * pa;
                sy = iy * pd + ix * pc;
            }
            const int32_t u = (s.w >> 1) + (sx >> 8);
            const int32_t v = (s.h >> 1) + (sy >> 8);
            if (u < 0 || u >= s.w || v < 0 || v >= s.h) continue;
            emit(int64_t{x} + i, u, v);
        }
        return;
    }
    if (line - y < 0 || line - y >= rh) return;
    const int32_t dy = mosaic_offset(y, line - y, m.v);
    // At natural size the sampling formulas reduce to v = dy and u = i.
    int32_t v = rh == s.h ? dy : ((2 * dy + 1) * s.h) / (2 * rh);
    if (s.a1 & 0x2000) v = s.h - 1 - v;
    const bool natural_w = rw == s.w;
    for (int32_t i = 0; i < rw; ++i) {
        const int32_t di = mosaic_offset(x, i, m.h);
        int32_t u = natural_w ? di : ((2 * di + 1) * s.w) / (2 * rw);
        if (s.a1 & 0x1000) u = s.w - 1 - u;
        emit(int64_t{x} + i, u, v);
    }
}

int32_t scaled_size(int32_t size, uint32_t scale) {
    const uint32_t prod = static_cast<uint32_t>(size) * scale;
    return prod < 384 ? 1 : static_cast<int32_t>((prod + 128) >> 8);
}

}  // namespace

void mark_obj_window_scanline(uint8_t* mask, int32_t line, uint16_t dispcnt, uint16_t mosaic, const uint8_t* vram,
                              const uint8_t* oam) {
    const bool one_dim = (dispcnt & 0x40) != 0;
    for (int n = 127; n >= 0; --n) {
        Sprite s;
        if (!covers_line(oam, static_cast<uint32_t>(n), line)) continue;
        if (!read_sprite(oam, static_cast<uint32_t>(n), dispcnt, 2, s)) continue;
        walk_sprite(oam, s, obj_mosaic(s, mosaic), line, s.x, s.y, s.w, s.h, [&](int64_t sx, int32_t u, int32_t v) {
            if (sx >= 0 && sx < 240 && sprite_texel(vram, s, one_dim, u, v)) mask[sx] = 1;
        });
    }
}

namespace {

// How the sprites of a line are drawn: the target flags and the columns a sprite may reach.
struct SpriteStage {
    bool one_dim;
    uint8_t flags_second;  // kSecondTarget when sprites are second targets
    uint8_t flags_first;   // kFirstTarget when BLDCNT bit 4 is set
    int32_t lo, hi;        // screen columns that may be drawn: lo <= x < hi
};

// Whether a sprite pixel with this key would be dropped at the column: two nearer background
// pixels fill it (a background with a smaller priority number is nearer than any sprite).
inline bool sprite_hidden(const Line& l, int col, int32_t key) {
    if (l.cover) return (key >> 8) > l.cover[col];
    return hidden_at(l, col, key);
}

// The colourless records of one sprite: where the window allows effects, and elsewhere; and
// whether its texels may be passed over where two nearer pixels already fill the column.
struct SpriteRecords {
    LayerPixel with_fx, without_fx;
    // True when no later entry of the line has a nearer priority: then nothing can bring this
    // sprite's colour (or what its transparent texels do to the buffer) in front of a column that
    // two nearer backgrounds already fill.
    bool may_pass_hidden;
    // False when no earlier entry of the line has a farther priority: then no record in the buffer
    // lies behind this sprite for its transparent texels to move.
    bool may_lower;
    bool hidden(const Line& l, int col) const { return may_pass_hidden && sprite_hidden(l, col, with_fx.key); }
};

// Offers sprite pixel `index` at screen column sx (inside lo..hi) to the sprite line buffer.
// Without windows every column allows sprites and the effects, so the controls are not read.
// The sprites come in OAM order, so a smaller key than the buffer's means a nearer priority.
template <bool kWindows = true>
inline void sprite_pixel(Line& l, const SpriteRecords& rec, int32_t sx, uint32_t index) {
    const int col = static_cast<int>(sx + l.left);
    const uint8_t ctl = kWindows ? l.ctl[col] : 0x3F;
    if (!(ctl & 0x10)) return;
    l.obj->offer(col, static_cast<int16_t>(rec.with_fx.key), static_cast<uint16_t>(index & 0xFF),
                 (ctl & 0x20) ? rec.with_fx.flags : rec.without_fx.flags);
}

// A transparent texel at screen column sx.
inline void sprite_transparent(Line& l, const SpriteRecords& rec, int32_t sx) {
    l.obj->lower(static_cast<int>(sx + l.left), static_cast<int16_t>(rec.with_fx.key & ~0xFF));
}

// Whether the 8 columns from col already hold two pixels nearer than the sprite, so that a tile
// row can be passed over.
inline bool span_hidden(const Line& l, int col, const SpriteRecords& rec) {
    if (!rec.may_pass_hidden) return false;
    if (l.cover) {
        // Hidden in all eight columns: no cover byte (0-4) reaches the sprite's priority (0-3).
        // The high bit of each byte survives the subtraction exactly where cover >= priority.
        const uint64_t priority = static_cast<uint64_t>(rec.with_fx.key >> 8) * 0x0101010101010101u;
        return (((rd64(l.cover, static_cast<uint32_t>(col)) | 0x8080808080808080u) - priority) & 0x8080808080808080u) ==
               0;
    }
    bool hidden = true;
    for (int k = 0; k < 8; ++k) hidden &= sprite_hidden(l, col + k, rec.with_fx.key);
    return hidden;
}

using I16x8 = int16_t __attribute__((vector_size(16)));
using I8x8 = int8_t __attribute__((vector_size(8)));
using U8x8 = uint8_t __attribute__((vector_size(8)));

// Eight columns col .. col + 7 of a sprite row (a palette index per lane, 0 for transparent) into
// the sprite line buffer: the opaque texels take the columns whose records lie behind the sprite,
// the transparent ones lower such records. Lanes outside `in_row` (0 there, all ones elsewhere)
// leave their columns as they are.
template <bool kWindows>
inline void compose_lanes(Line& l, const SpriteRecords& rec, int col, I16x8 index, I16x8 in_row) {
    SpriteLine& b = *l.obj;
    I16x8 keys, codes;
    U8x8 flags;
    std::memcpy(&keys, b.key + col, 16);
    std::memcpy(&codes, b.code + col, 16);
    std::memcpy(&flags, b.flags + col, 8);
    const int16_t key = static_cast<int16_t>(rec.with_fx.key);
    const I16x8 opaque = index != 0;
    I16x8 take = opaque & (keys > key) & in_row;
    U8x8 new_flags = rec.with_fx.flags + U8x8{};
    if constexpr (kWindows) {
        U8x8 ctl8;
        std::memcpy(&ctl8, l.ctl + col, 8);
        take &= __builtin_convertvector((ctl8 & 0x10) != 0, I16x8);
        new_flags = (ctl8 & 0x20) != 0 ? new_flags : rec.without_fx.flags + U8x8{};
    }
    const int16_t priority = static_cast<int16_t>(key & ~0xFF);
    const int16_t behind_from = static_cast<int16_t>(priority + 256);
    const I16x8 behind =
        rec.may_lower ? ~opaque & (keys >= behind_from) & (keys != SpriteLine::kNone) & in_row : I16x8{};
    const I16x8 lowered = (keys & 0xFF) | priority;
    keys = take ? key + I16x8{} : (behind ? lowered : keys);
    codes = take ? index : codes;
    flags = __builtin_convertvector(take, I8x8) ? new_flags : flags;
    std::memcpy(b.key + col, &keys, 16);
    std::memcpy(b.code + col, &codes, 16);
    std::memcpy(b.flags + col, &flags, 8);
}

// The same from a word of eight index bytes, leaving the columns whose byte in `columns` is zero.
template <bool kWindows>
inline void compose_tile_row(Line& l, const SpriteRecords& rec, int col, uint64_t indices,
                             uint64_t columns = ~uint64_t{0}) {
    U8x8 index8, column8;
    std::memcpy(&index8, &indices, 8);
    std::memcpy(&column8, &columns, 8);
    compose_lanes<kWindows>(l, rec, col, __builtin_convertvector(index8, I16x8),
                            __builtin_convertvector(column8, I16x8) != 0);
}

// A regular sprite at its natural size without mosaic: the palette indices of its whole row, a tile
// row at a time (the tiles of the row lie 32 or 64 bytes apart in either mapping), then composed
// eight columns at a time over the columns it may draw.
template <bool kWindows>
void regular_sprite_row(Line& l, const SpriteStage& st, const SpriteRecords& rec, const Sprite& s, int32_t x,
                        int32_t y) {
    const int32_t dy = l.y - y;
    if (dy < 0 || dy >= s.h) return;
    const int32_t lo = std::max(st.lo, x), hi = static_cast<int32_t>(std::min<int64_t>(st.hi, int64_t{x} + s.w));
    if (lo >= hi) return;
    const uint32_t v = static_cast<uint32_t>((s.a1 & 0x2000) ? s.h - 1 - dy : dy);
    const bool hflip = (s.a1 & 0x1000) != 0;
    const int tiles = s.w / 8;
    const uint32_t t = s.a2 & 0x3FF, r = v >> 3;
    const uint32_t k = s.colors256 ? 2 : 1;
    const uint32_t first_tile = st.one_dim ? t + r * static_cast<uint32_t>(tiles) * k : t + r * 32;
    const uint32_t row_addr = kObjTileBase + first_tile * 32 + (v & 7) * (s.colors256 ? 8 : 4);
    const uint64_t bank = bank_bytes(s.a2 >> 12);
    const uint8_t* const vram = l.vram;
    // Rows are aligned, so a row is wholly inside sprite VRAM or past its end (transparent).
    alignas(8) uint8_t indices[64 + 8];
    for (int c = 0; c < tiles; ++c) {
        const uint32_t addr = row_addr + static_cast<uint32_t>(c) * 32 * k;
        uint64_t row = 0;
        if (addr < kVramSize) {
            if (s.colors256) {
                row = rd64(vram, addr);
                if (hflip) row = mirror_row8(row);
            } else {
                row = rd32(vram, addr);
                if (hflip) row = mirror_row4(row);
                row = tile_row_indices4(row, bank);
            }
        }
        const int at = hflip ? tiles - 1 - c : c;
        std::memcpy(indices + 8 * at, &row, 8);
    }
    // A sprite that lowers no record can pass its transparent columns over.
    const bool lowers = rec.may_lower;
    for (int32_t sx = lo; sx < hi; sx += 8) {
        const uint64_t group = rd64(indices, static_cast<uint32_t>(sx - x));
        const int n = hi - sx;
        const uint64_t columns = n >= 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * n)) - 1;
        if ((group & columns) == 0 && !lowers) continue;
        if (n >= 8 && span_hidden(l, sx + l.left, rec)) continue;
        compose_tile_row<kWindows>(l, rec, sx + l.left, group, columns);
    }
}

// An affine sprite without mosaic: the box columns that reach the drawable range, with the texel
// address worked out from the sprite's own tile layout.
template <bool kColors256, bool kWindows>
void affine_sprite_row(Line& l, const SpriteStage& st, const SpriteRecords& rec, const Sprite& s, int32_t x,
                       int32_t y) {
    const int32_t bw = (s.a0 & 0x200) ? s.w * 2 : s.w, bh = (s.a0 & 0x200) ? s.h * 2 : s.h;
    const int32_t dy = l.y - y;
    if (dy < 0 || dy >= bh) return;
    const int64_t first = std::max<int64_t>(0, int64_t{st.lo} - x);
    const int64_t last = std::min<int64_t>(bw, int64_t{st.hi} - x);
    if (first >= last) return;
    int32_t pa, pb, pc, pd;
    affine_params(l.oam, s, pa, pb, pc, pd);
    const int32_t iy = dy - (bh >> 1);
    int32_t tx = iy * pb + (static_cast<int32_t>(first) - (bw >> 1)) * pa;
    int32_t ty = iy * pd + (static_cast<int32_t>(first) - (bw >> 1)) * pc;
    const uint32_t units = kColors256 ? 2 : 1;
    const uint32_t row_units = st.one_dim ? static_cast<uint32_t>(s.w) / 8 * units : 32;
    const uint32_t base = kObjTileBase + (s.a2 & 0x3FF) * 32;
    const uint32_t bank = (s.a2 >> 12) * 16u;
    // The texel position counted from the sprite's corner (the centre offset folded in: adding
    // whole texels commutes with the shift), eight columns at a time in two groups of four lanes,
    // without a branch: a rotated sprite's edge makes the inside test unpredictable. Only the
    // texel reads are one by one. A texel outside the sprite leaves its column alone. (Where a
    // window hides sprites the column holds no sprite record, so it has nothing to lower.)
    using I32x4 = int32_t __attribute__((vector_size(16)));
    const int count = static_cast<int>(last - first);
    const uint8_t* const vram = l.vram;
    const int32_t w = s.w, h = s.h;
    const int row_shift = __builtin_ctz(row_units * 32);  // bytes per tile row of the layout
    const I32x4 lane{0, 1, 2, 3};
    I32x4 ux = (tx + ((w >> 1) << 8)) + lane * pa, vy = (ty + ((h >> 1) << 8)) + lane * pc;
    const int32_t step_u = 4 * pa, step_v = 4 * pc;
    // Palette indices (0: transparent) and inside masks of four columns.
    auto sample = [&](I32x4& inside) {
        const I32x4 u = ux >> 8, v = vy >> 8;
        ux += step_u;
        vy += step_v;
        inside = (u >= 0) & (u < w) & (v >= 0) & (v < h);
        const I32x4 uu = u & (w - 1), vv = v & (h - 1);
        I32x4 addr = static_cast<int32_t>(base) + ((vv >> 3) << row_shift);
        if constexpr (kColors256) addr += ((uu >> 3) << 6) + ((vv & 7) << 3) + (uu & 7);
        else addr += ((uu >> 3) << 5) + ((vv & 7) << 2) + ((uu & 7) >> 1);
        const I32x4 readable = addr < static_cast<int32_t>(kVramSize);
        addr &= readable;
        I32x4 index = I32x4{vram[addr[0]], vram[addr[1]], vram[addr[2]], vram[addr[3]]} & readable;
        if constexpr (!kColors256) {
            const I32x4 value = ((uu & 1) != 0 ? index >> 4 : index) & 15;
            index = value + ((value != 0) & static_cast<int32_t>(bank));
        }
        return index & inside;
    };
    const int col = static_cast<int>(x + first + l.left);
    const I16x8 lane8{0, 1, 2, 3, 4, 5, 6, 7};
    for (int k = 0; k < count; k += 8) {
        I32x4 in_lo, in_hi;
        const I32x4 lo = sample(in_lo);
        const I32x4 hi = sample(in_hi);
        const I16x8 index = __builtin_convertvector(__builtin_shufflevector(lo, hi, 0, 1, 2, 3, 4, 5, 6, 7), I16x8);
        // The last group may reach past the row: those columns are left alone.
        const I16x8 in_row =
            __builtin_convertvector(__builtin_shufflevector(in_lo, in_hi, 0, 1, 2, 3, 4, 5, 6, 7), I16x8) &
            (lane8 < static_cast<int16_t>(count - k));
        compose_lanes<kWindows>(l, rec, col + k, index, in_row);
    }
}

// One sprite of the line into the sprite line buffer: its position after the widescreen and focus
// hooks, then the fast path that fits it, else the general texel walk.
void draw_sprite(Line& l, const SpriteStage& st, const Sprite& s, bool may_pass_hidden, bool may_lower) {
    const bool semi = ((s.a0 >> 10) & 3) == 1;
    // Target flags where the window allows effects; elsewhere only the second-target flag.
    const uint8_t fx = st.flags_second | (semi ? (kFirstTarget | kAlwaysBlends) : st.flags_first);
    const int32_t key = static_cast<int32_t>(((s.a2 >> 10) & 3) * 256 + s.index);
    const SpriteRecords rec{layer_pixel(0, key, kLayerSprite, fx), layer_pixel(0, key, kLayerSprite, st.flags_second),
                            may_pass_hidden, may_lower};
    int32_t x = s.x, y = s.y;
    if (l.wide) {
        int32_t px = s.a1 & 0x1FF;
        if (g_ws_obj_attr_x_provider && g_ws_obj_attr_x_provider(s.index, s.a0, s.a1, s.a2, &px) != 0) {
            x = px;
        } else {
            px = s.a1 & 0x1FF;
            if (g_ws_obj_x_provider && g_ws_obj_x_provider(s.a1 & 0x1FF, &px) != 0) x = px;
        }
    }
    int32_t rw = s.w, rh = s.h;
    const bool dbl = s.affine && (s.a0 & 0x200);
    const int32_t bw = dbl ? s.w * 2 : s.w, bh = dbl ? s.h * 2 : s.h;
    constexpr uint64_t kUnchanged = uint64_t{256} << 32;
    const uint64_t r = l.focus_rec
                           ? apply_foreign_obj_focus(l.focus_rec, &x, &y, bw, bh, s.a2 & 0x3FF, !s.affine, s.index)
                           : kUnchanged;
    if ((r & 0xFFFFFFFFu) == 2) return;
    if (!s.affine) {
        const uint32_t scale = static_cast<uint32_t>(r >> 32);
        if (scale != 256) {
            rw = scaled_size(s.w, scale);
            rh = scaled_size(s.h, scale);
        }
    }
    const ObjMosaic mosaic = obj_mosaic(s, l.mosaic);
    if (mosaic.h == 1 && mosaic.v == 1 && !l.plain) {
        if (s.affine) {
            using Row = void (*)(Line&, const SpriteStage&, const SpriteRecords&, const Sprite&, int32_t, int32_t);
            static constexpr Row kRows[2][2] = {{affine_sprite_row<false, false>, affine_sprite_row<false, true>},
                                                {affine_sprite_row<true, false>, affine_sprite_row<true, true>}};
            kRows[s.colors256][l.win.any](l, st, rec, s, x, y);
            return;
        }
        if (rw == s.w && rh == s.h) {
            if (l.win.any) regular_sprite_row<true>(l, st, rec, s, x, y);
            else regular_sprite_row<false>(l, st, rec, s, x, y);
            return;
        }
    }
    walk_sprite(
        l.oam, s, mosaic, l.y, x, y, rw, rh, [&](int64_t sx, int32_t u, int32_t v) __attribute__((always_inline)) {
            if (sx < st.lo || sx >= st.hi) return;
            const uint32_t index = sprite_texel(l.vram, s, st.one_dim, u, v);
            if (index) sprite_pixel(l, rec, static_cast<int32_t>(sx), index);
            else sprite_transparent(l, rec, static_cast<int32_t>(sx));
        });
}

}  // namespace

namespace {

// The rows each entry draws on, worked out again only when OAM or the kind of display mode (the
// bitmap modes leave out first tiles below 512) differ from the thread's last line: entry n draws
// on rows top[n] <= y < bottom[n] (none for entries never drawn and OBJ-window entries).
struct EntryRows {
    alignas(16) uint8_t oam[0x400];
    bool bitmap_mode = false;
    bool valid = false;
    alignas(16) int16_t top[128];
    alignas(16) int16_t bottom[128];
};

const EntryRows& entry_rows(const uint8_t* oam, uint16_t dispcnt) {
    thread_local EntryRows rows;
    const uint32_t mode = dispcnt & 7;
    const bool bitmap_mode = mode >= 3 && mode <= 5;
    if (rows.valid && rows.bitmap_mode == bitmap_mode && std::memcmp(rows.oam, oam, sizeof rows.oam) == 0) return rows;
    std::memcpy(rows.oam, oam, sizeof rows.oam);
    rows.bitmap_mode = bitmap_mode;
    rows.valid = true;
    for (uint32_t n = 0; n < 128; ++n) {
        Sprite s;
        rows.top[n] = rows.bottom[n] = 0;
        if (!read_sprite(oam, n, dispcnt, -1, s)) continue;
        const int32_t h = (s.affine && (s.a0 & 0x200)) ? 2 * s.h : s.h;
        rows.top[n] = static_cast<int16_t>(s.y);
        rows.bottom[n] = static_cast<int16_t>(s.y + h);
    }
    return rows;
}

}  // namespace

SpriteEntries line_sprite_entries(const Line& l) {
    SpriteEntries e{};
    if (!l.native_row) return e;
    if (l.focus_rec || l.plain) {
        // A focus record may move any entry onto the line (and the plain path reads them all): each is read.
        e.bits[0] = e.bits[1] = ~uint64_t{0};
        return e;
    }
    const EntryRows& rows = entry_rows(l.oam, l.dispcnt);
    using V = int16_t __attribute__((vector_size(16)));
    const V y = static_cast<int16_t>(l.y) + V{};
    for (uint32_t n = 0; n < 128; n += 8) {
        V top, bottom;
        std::memcpy(&top, rows.top + n, sizeof top);
        std::memcpy(&bottom, rows.bottom + n, sizeof bottom);
        const V covered = (top <= y) & (y < bottom);
#if defined(__SSE2__)
        __m128i lanes;
        std::memcpy(&lanes, &covered, sizeof lanes);
        const uint64_t bits =
            static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(lanes, _mm_setzero_si128()))) & 0xFF;
#else
        uint64_t bits = 0;
        for (int k = 0; k < 8; ++k) bits |= uint64_t{covered[k] != 0} << k;
#endif
        e.bits[n / 64] |= bits << (n % 64);
    }
    return e;
}

void render_sprites_line(Line& l, const SpriteEntries& entries) {
    static_assert(SpriteLine::kNone == 0x7F7F);
    std::memset(l.obj->key, 0x7F, sizeof(int16_t) * static_cast<size_t>(l.width));
    std::memset(l.obj->code, 0, sizeof(uint16_t) * static_cast<size_t>(l.width));
    if (!l.native_row) return;
    const bool clip_native = l.wide && g_ws_obj_native_clip;
    const SpriteStage st{(l.dispcnt & 0x40) != 0, target_flags(false, (l.bldcnt >> 12) & 1),
                         target_flags((l.bldcnt >> 4) & 1, false), clip_native ? 0 : -l.left,
                         clip_native ? 240 : l.width - l.left};
    // The entries that may draw on this line, in OAM order.
    Sprite sprites[128];
    int count = 0;
    for (uint32_t half = 0; half < 2; ++half)
        for (uint64_t bits = entries.bits[half]; bits != 0; bits &= bits - 1) {
            const uint32_t n = half * 64 + static_cast<uint32_t>(__builtin_ctzll(bits));
            if (read_sprite(l.oam, n, l.dispcnt, -1, sprites[count])) ++count;
        }
    // Walked from the last entry: the nearest priority among the entries after each one.
    bool may_pass_hidden[128];
    uint32_t nearest_later = 4;
    for (int i = count - 1; i >= 0; --i) {
        const uint32_t priority = (sprites[i].a2 >> 10) & 3;
        may_pass_hidden[i] = nearest_later >= priority && !l.plain;
        nearest_later = std::min(nearest_later, priority);
    }
    // The farthest priority among the entries before each one (-1 before the first).
    int32_t farthest_earlier = -1;
    for (int i = 0; i < count; ++i) {
        const int32_t priority = (sprites[i].a2 >> 10) & 3;
        draw_sprite(l, st, sprites[i], may_pass_hidden[i], farthest_earlier > priority);
        farthest_earlier = std::max(farthest_earlier, priority);
    }
}

void render_sprites_line(Line& l) { render_sprites_line(l, line_sprite_entries(l)); }

}  // namespace gba::ppu_line
