// Windows and colour effects: which layers and effects each column allows, and the output stage
// that turns a column's top and second records into its final colour.
#include <algorithm>
#include <cstring>

#include "gba/ppu/line.h"

namespace gba::ppu_line {

namespace {

// A window edge pair (first edge inclusive, second exclusive) over 0..limit-1. The console sets a
// window's flag where the beam meets the first edge and clears it where it meets the second, so a
// first edge beyond the second wraps: the window covers from the first edge to the end and from
// the start up to the second edge.
bool window_span_covers(int first, int second, int v, int limit) {
    if (v < 0 || v >= limit) return false;
    return first <= second ? (v >= first && v < second) : (v >= first || v < second);
}

bool window_covers_x(int x1, int x2, int x) { return window_span_covers(x1, x2, x, 240); }

// Colour effect channel arithmetic on raw BGR555 colours; green is handled as 6 bits with bit 15
// as its low half step.
uint16_t blend_alpha(uint16_t t, uint16_t s, uint32_t eva, uint32_t evb) {
    const uint32_t r = std::min<uint32_t>(((t & 31) * eva + (s & 31) * evb + 8) >> 4, 31);
    const uint32_t b = std::min<uint32_t>((((t >> 10) & 31) * eva + ((s >> 10) & 31) * evb + 8) >> 4, 31);
    const uint32_t gt = ((t >> 5) & 31) * 2 + (t >> 15);
    const uint32_t gs = ((s >> 5) & 31) * 2 + (s >> 15);
    const uint32_t g = std::min<uint32_t>((gt * eva + gs * evb + 8) >> 4, 63) >> 1;
    return static_cast<uint16_t>(r | g << 5 | b << 10);
}

uint16_t blend_brighten(uint16_t t, uint32_t evy) {
    const uint32_t r = t & 31, b = (t >> 10) & 31;
    const uint32_t g6 = ((t >> 5) & 31) * 2 + (t >> 15);
    const uint32_t r2 = r + (((31 - r) * evy + 8) >> 4);
    const uint32_t b2 = b + (((31 - b) * evy + 8) >> 4);
    const uint32_t g2 = (g6 + (((63 - g6) * evy + 8) >> 4)) >> 1;
    return static_cast<uint16_t>(r2 | g2 << 5 | b2 << 10);
}

uint16_t blend_darken(uint16_t t, uint32_t evy) {
    const uint32_t r = t & 31, b = (t >> 10) & 31;
    const uint32_t g6 = ((t >> 5) & 31) * 2 + (t >> 15);
    const uint32_t r2 = r - ((r * evy + 7) >> 4);
    const uint32_t b2 = b - ((b * evy + 7) >> 4);
    const uint32_t g2 = (g6 - ((g6 * evy + 7) >> 4)) >> 1;
    return static_cast<uint16_t>(r2 | g2 << 5 | b2 << 10);
}

}  // namespace


// Writes n colours as RGB888: eight pixels per step converted in vector lanes, each pair packed
// into one 64-bit lane; then two pixels per step side by side in one 64-bit word. Every pair is
// stored as 8 bytes whose last two the next store overwrites; the last pixels are stored exactly.
void write_rgb888(uint8_t* out, const uint16_t* colors, int n) {
    using U16x4 = uint16_t __attribute__((vector_size(8)));
    using U32x4 = uint32_t __attribute__((vector_size(16)));
    using U64x2 = uint64_t __attribute__((vector_size(16)));
    int c = 0;
    for (; c + 8 < n; c += 8, out += 24) {
        for (int half = 0; half < 2; ++half) {
            U16x4 four;
            std::memcpy(&four, colors + c + 4 * half, sizeof four);
            const U32x4 w = __builtin_convertvector(four, U32x4);
            const U32x4 x = (w & 0x1Fu) | (w & 0x3E0u) << 3 | (w & 0x7C00u) << 6;
            const U32x4 y = (x << 3) | ((x >> 2) & 0x070707u);
            U64x2 pairs;
            std::memcpy(&pairs, &y, sizeof pairs);
            pairs = (pairs & 0xFFFFFFu) | (pairs >> 32) << 24;
            const uint64_t first = pairs[0], second = pairs[1];
            std::memcpy(out + 12 * half, &first, 8);
            std::memcpy(out + 12 * half + 6, &second, 8);
        }
    }
    for (; c + 2 < n; c += 2, out += 6) {
        const uint64_t two = colors[c] | uint64_t{colors[c + 1]} << 32;
        const uint64_t x =
            (two & 0x0000001F0000001Fu) | (two & 0x000003E0000003E0u) << 3 | (two & 0x00007C0000007C00u) << 6;
        const uint64_t y = (x << 3) | ((x >> 2) & 0x0007070700070707u);
        const uint64_t packed = (y & 0xFFFFFFu) | (y >> 32) << 24;
        std::memcpy(out, &packed, 8);
    }
    for (; c < n; ++c, out += 3) {
        const uint32_t v = rgb888(colors[c]);
        std::memcpy(out, &v, 3);
    }
}

// Writes n pixels of one colour as RGB888: sixteen pixels (48 bytes, whole vectors) per step,
// then four (three words), then one at a time.
void fill_rgb888(uint8_t* out, uint16_t color, int n) {
    const uint32_t p = rgb888(color);
    const uint32_t pattern[3] = {p | p << 24, p >> 8 | p << 16, p >> 16 | p << 8};
    uint32_t wide[12];
    for (int k = 0; k < 12; ++k) wide[k] = pattern[k % 3];
    int c = 0;
    for (; c + 16 <= n; c += 16, out += 48) std::memcpy(out, wide, 48);
    for (; c + 4 <= n; c += 4, out += 12) std::memcpy(out, pattern, 12);
    for (; c < n; ++c, out += 3) std::memcpy(out, &p, 3);
}

namespace {

// 256 palette entries as rgb888 words, eight a step.
void convert_palette(const uint8_t* raw, uint32_t* rgb) {
    using U16x8 = uint16_t __attribute__((vector_size(16)));
    using U32x8 = uint32_t __attribute__((vector_size(32)));
    for (int i = 0; i < 256; i += 8) {
        U16x8 eight;
        std::memcpy(&eight, raw + 2 * i, sizeof eight);
        const U32x8 w = __builtin_convertvector(eight, U32x8);
        const U32x8 x = (w & 0x1Fu) | (w & 0x3E0u) << 3 | (w & 0x7C00u) << 6;
        const U32x8 y = (x << 3) | ((x >> 2) & 0x070707u);
        std::memcpy(rgb + i, &y, sizeof y);
    }
}

}  // namespace

BgPaletteRgb& bg_palette(const uint8_t* palette) {
    // Per thread: each thread that draws keeps its own conversion.
    thread_local BgPaletteRgb cache;
    if (cache.valid && std::memcmp(cache.raw, palette, sizeof cache.raw) == 0) {
        cache.changed = 0;
        return cache;
    }
    // A new entry 0 is the transparent pixel of every bank.
    uint16_t changed = 0xFFFF;
    if (cache.valid && std::memcmp(cache.raw, palette, 2) == 0) {
        changed = 0;
        for (uint32_t bank = 0; bank < 16; ++bank)
            if (std::memcmp(cache.raw + 32 * bank, palette + 32 * bank, 32) != 0) changed |= uint16_t(1u << bank);
    }
    cache.changed = changed;
    cache.built &= static_cast<uint16_t>(~changed);
    std::memcpy(cache.raw, palette, sizeof cache.raw);
    convert_palette(cache.raw, cache.rgb);
    cache.valid = true;
    return cache;
}

const uint32_t* BgPaletteRgb::with_sprite_colours(const uint8_t* palette) {
    if (!obj_valid || std::memcmp(obj_raw, palette + 0x200, sizeof obj_raw) != 0) {
        std::memcpy(obj_raw, palette + 0x200, sizeof obj_raw);
        convert_palette(obj_raw, rgb + 256);
        obj_valid = true;
    }
    return rgb;
}

const uint64_t* BgPaletteRgb::build_pair_table(uint32_t bank) {
    if ((changed >> bank) & 1) return nullptr;
    // The sixteen colours a nibble shows, 0 the backdrop.
    uint64_t colour[16];
    colour[0] = rgb[0];
    for (uint32_t v = 1; v < 16; ++v) colour[v] = rgb[bank * 16 + v];
    uint64_t* table = pairs[bank];
    for (uint32_t b = 0; b < 256; ++b) table[b] = colour[b & 15] | colour[b >> 4] << 24;
    built = static_cast<uint16_t>(built | (1u << bank));
    return table;
}

void write_indexed_rgb888(uint8_t* out, const uint8_t* index, const uint32_t* rgb, int n) {
    int c = 0;
    // Every step but the last may write the byte after its pixels: the next step writes it again.
    for (; c + 8 < n; c += 8, out += 24) put8_indexed_rgb888_over(out, index + c, rgb);
    for (; c + 1 < n; ++c, out += 3) std::memcpy(out, &rgb[index[c]], 4);
    if (c < n) std::memcpy(out, &rgb[index[c]], 3);
}

void write_slots_rgb888(uint8_t* out, const uint16_t* slot, const uint32_t* rgb, int n) {
    int c = 0;
    // Every pixel but the last writes the byte after it: the next pixel writes it again.
#pragma GCC unroll 8
    for (; c + 1 < n; ++c, out += 3) std::memcpy(out, &rgb[slot[c]], 4);
    if (c < n) std::memcpy(out, &rgb[slot[c]], 3);
}

void compute_windows(Windows& w, const uint8_t* io, uint16_t dispcnt, int32_t y) {
    w = Windows{};
    w.any = (dispcnt & 0xE000) != 0;
    // Without a window nothing below is read.
    if (!w.any) return;
    const uint16_t win0v = rd16(io, 0x44), win1v = rd16(io, 0x46);
    w.w0 = (dispcnt & 0x2000) && window_span_covers(win0v >> 8, win0v & 0xFF, y, 160);
    w.w1 = (dispcnt & 0x4000) && window_span_covers(win1v >> 8, win1v & 0xFF, y, 160);
    w.objwin = (dispcnt & 0x8000) != 0;
    const uint16_t win0h = rd16(io, 0x40), win1h = rd16(io, 0x42);
    w.w0_x1 = win0h >> 8;
    w.w0_x2 = win0h & 0xFF;
    w.w1_x1 = win1h >> 8;
    w.w1_x2 = win1h & 0xFF;
    const uint16_t winin = rd16(io, 0x48), winout = rd16(io, 0x4A);
    w.in0 = winin & 0x3F;
    w.in1 = (winin >> 8) & 0x3F;
    w.out = winout & 0x3F;
    w.objin = (winout >> 8) & 0x3F;
}

uint8_t rect_window_control(const Windows& w, int x, uint8_t otherwise) {
    if (w.w0 && window_covers_x(w.w0_x1, w.w0_x2, x)) return w.in0;
    if (w.w1 && window_covers_x(w.w1_x1, w.w1_x2, x)) return w.in1;
    return otherwise;
}

uint8_t native_window_control(const Windows& w, const uint8_t* objmask, int x) {
    if (!w.any) return 0x3F;
    const bool in_objwin = w.objwin && objmask && x >= 0 && x < 240 && objmask[x];
    return rect_window_control(w, x, in_objwin ? w.objin : w.out);
}

namespace {

// Sets the control of the columns a window covers (first edge inclusive, second exclusive,
// wrapping when the first lies beyond the second).
void fill_window_span(uint8_t* ctl, int x1, int x2, uint8_t control) {
    auto fill = [&](int from, int to) {
        from = std::min(from, 240);
        to = std::min(to, 240);
        if (from < to) std::memset(ctl + from, control, static_cast<size_t>(to - from));
    };
    if (x1 <= x2) {
        fill(x1, x2);
    } else {
        fill(x1, 240);
        fill(0, x2);
    }
}

}  // namespace

void native_window_controls(const Windows& w, const uint8_t* objmask, uint8_t* ctl) {
    if (!w.any) {
        std::memset(ctl, 0x3F, 240);
        return;
    }
    // Lowest precedence first: outside, the OBJ window, window 1, window 0.
    if (w.objwin) {
        for (int c = 0; c < 240; ++c) ctl[c] = objmask[c] ? w.objin : w.out;
    } else {
        std::memset(ctl, w.out, 240);
    }
    if (w.w1) fill_window_span(ctl, w.w1_x1, w.w1_x2, w.in1);
    if (w.w0) fill_window_span(ctl, w.w0_x1, w.w0_x2, w.in0);
}

void fill_backdrop(Line& l) {
    const uint16_t raw = bg_color(l, 0);
    const uint8_t flags_no_fx = target_flags(false, (l.bldcnt >> 13) & 1);
    const LayerPixel plain = layer_pixel(raw, kBackdropKey, kLayerBackdrop, flags_no_fx);
    const LayerPixel first = layer_pixel(raw, kBackdropKey, kLayerBackdrop, flags_no_fx | kFirstTarget);
    if (!((l.bldcnt >> 5) & 1)) {
        std::fill(l.top, l.top + l.width, plain);
    } else {
        for (int c = 0; c < l.width; ++c) l.top[c] = (l.ctl[c] & 0x20) ? first : plain;
    }
    std::fill(l.second, l.second + l.width, kEmpty);
}

bool backdrop_only_line(Line& l) {
    static constexpr uint16_t kLayersOfMode[8] = {0x1F00, 0x1700, 0x1C00, 0x1400, 0x1400, 0x1400, 0x1000, 0x1000};
    if ((l.dispcnt & kLayersOfMode[l.dispcnt & 7]) || g_foreign_background ||
        valid_foreign_overlay(g_foreign_screen_overlay))
        return false;
    // Nothing lies under the backdrop, so it never blends; it fades where it is a first target.
    const uint16_t raw = bg_color(l, 0);
    const uint32_t evy = std::min<uint32_t>(rd16(l.io, 0x54) & 31, 16);
    const uint32_t effect = (l.bldcnt >> 6) & 3;
    uint16_t faded = raw;
    if ((l.bldcnt & 0x20) && evy != 0 && effect >= 2)
        faded = effect == 2 ? blend_brighten(raw, evy) : blend_darken(raw, evy);
    if (!l.win.any) {
        fill_rgb888(l.out_row, faded, l.width);
        return true;
    }
    uint16_t colors[kMaxWidth];
    for (int c = 0; c < l.width; ++c) colors[c] = (l.ctl[c] & 0x20) ? faded : raw;
    write_rgb888(l.out_row, colors, l.width);
    return true;
}

void output_stage(Line& l) {
    const uint16_t bldalpha = rd16(l.io, 0x52);
    const uint32_t eva = std::min<uint32_t>(bldalpha & 31, 16);
    const uint32_t evb = std::min<uint32_t>((bldalpha >> 8) & 31, 16);
    const uint32_t evy = std::min<uint32_t>(rd16(l.io, 0x54) & 31, 16);
    const uint32_t effect = (l.bldcnt >> 6) & 3;
    const bool fading = (effect == 2 || effect == 3) && evy != 0;
    // A semi-transparent sprite blends over a second target whatever the selected effect.
    const uint8_t alpha_mask = effect == 1 ? (kFirstTarget | kAlwaysBlends) : kAlwaysBlends;
    const SpriteLine* obj = l.obj;
    uint16_t colors[kMaxWidth];
    for (int c = 0; c < l.width; ++c) {
        LayerPixel t = l.top[c], s = l.second[c];
        if (obj && obj->key[c] != SpriteLine::kNone) {
            const uint16_t code = obj->code[c];
            const uint16_t raw = (code & SpriteLine::kDirect) ? code & 0x7FFF : obj_color(l, code);
            const LayerPixel p = layer_pixel(raw, obj->key[c], kLayerSprite, obj->flags[c]);
            if (p.key < t.key) {
                s = t;
                t = p;
            } else if (p.key < s.key) {
                s = p;
            }
        }
        uint16_t out = t.raw;
        if (t.flags & kFirstTarget) {
            if ((t.flags & alpha_mask) && (s.flags & kSecondTarget)) out = blend_alpha(t.raw, s.raw, eva, evb);
            else if (fading) out = effect == 2 ? blend_brighten(t.raw, evy) : blend_darken(t.raw, evy);
        }
        colors[c] = out;
    }
    write_rgb888(l.out_row, colors, l.width);
}

namespace {

using V16 = int16_t __attribute__((vector_size(16)));
using V8 = int8_t __attribute__((vector_size(8)));

inline V16 load16(const void* p) {
    V16 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
// Eight bytes, each widened to a lane as 0-255.
inline V16 load8u(const void* p) {
    using U8x8v = uint8_t __attribute__((vector_size(8)));
    U8x8v v;
    std::memcpy(&v, p, sizeof v);
    return __builtin_convertvector(v, V16);
}
inline V16 vmin(V16 a, V16 b) { return a < b ? a : b; }
inline V16 splat(int v) { return static_cast<int16_t>(v) + V16{}; }

// The colour effects on eight columns at once, lane for lane as blend_alpha, blend_brighten and
// blend_darken work on one colour.
inline V16 alpha_lanes(V16 t, V16 s, V16 eva, V16 evb) {
    const V16 r = vmin(((t & 31) * eva + (s & 31) * evb + 8) >> 4, splat(31));
    const V16 b = vmin((((t >> 10) & 31) * eva + ((s >> 10) & 31) * evb + 8) >> 4, splat(31));
    const V16 gt = ((t >> 5) & 31) * 2 + ((t >> 15) & 1);
    const V16 gs = ((s >> 5) & 31) * 2 + ((s >> 15) & 1);
    const V16 g = vmin((gt * eva + gs * evb + 8) >> 4, splat(63)) >> 1;
    return r | g << 5 | b << 10;
}
inline V16 brighten_lanes(V16 t, V16 evy) {
    const V16 r = t & 31, b = (t >> 10) & 31, g6 = ((t >> 5) & 31) * 2 + ((t >> 15) & 1);
    const V16 r2 = r + (((31 - r) * evy + 8) >> 4);
    const V16 b2 = b + (((31 - b) * evy + 8) >> 4);
    const V16 g2 = (g6 + (((63 - g6) * evy + 8) >> 4)) >> 1;
    return r2 | g2 << 5 | b2 << 10;
}
inline V16 darken_lanes(V16 t, V16 evy) {
    const V16 r = t & 31, b = (t >> 10) & 31, g6 = ((t >> 5) & 31) * 2 + ((t >> 15) & 1);
    const V16 r2 = r - ((r * evy + 7) >> 4);
    const V16 b2 = b - ((b * evy + 7) >> 4);
    const V16 g2 = (g6 - ((g6 * evy + 7) >> 4)) >> 1;
    return r2 | g2 << 5 | b2 << 10;
}

}  // namespace

namespace {

// The output colours of the 512 palette entries (background, then sprite) as they are and, from
// entry 512 on, brightened (effect 2) or darkened (effect 3) by EVY: one table for a line that
// fades its first targets. Kept per thread, converted again only when the palette, the effect or
// EVY differ from the thread's last call (a fade changes EVY once a frame).
struct FadedPalette {
    alignas(16) uint8_t raw[1024];
    alignas(16) uint32_t rgb[1024];
    uint32_t effect, evy;
    bool valid;
};

const uint32_t* faded_palette(const uint8_t* palette, uint32_t effect, uint32_t evy) {
    thread_local FadedPalette cache;
    if (cache.valid && cache.effect == effect && cache.evy == evy && std::memcmp(cache.raw, palette, 1024) == 0)
        return cache.rgb;
    std::memcpy(cache.raw, palette, sizeof cache.raw);
    cache.effect = effect;
    cache.evy = evy;
    alignas(16) uint8_t faded[1024];
    const V16 y = splat(static_cast<int>(evy));
    for (int i = 0; i < 1024; i += 16) {
        const V16 c = load16(palette + i);
        const V16 f = effect == 2 ? brighten_lanes(c, y) : darken_lanes(c, y);
        std::memcpy(faded + i, &f, sizeof f);
    }
    for (int half = 0; half < 2; ++half) {
        convert_palette(cache.raw + 512 * half, cache.rgb + 256 * half);
        convert_palette(faded + 512 * half, cache.rgb + 512 + 256 * half);
    }
    cache.valid = true;
    return cache.rgb;
}

}  // namespace

bool painted_line_fades(const Line& l) {
    const uint32_t effect = (l.bldcnt >> 6) & 3;
    return (effect == 2 || effect == 3) && (rd16(l.io, 0x54) & 31) != 0;
}

void compose_painted_line(Line& l, const uint8_t* index, const uint8_t* info) {
    const bool fading = painted_line_fades(l);
    const uint32_t* const rgb = fading
                                    ? faded_palette(l.palette, (l.bldcnt >> 6) & 3, std::min(rd16(l.io, 0x54) & 31, 16))
                                    : bg_palette(l.palette).with_sprite_colours(l.palette);
    const SpriteLine* const obj = l.obj;
    // A sprite on top is a first target where BLDCNT bit 4 says so (a line with semi-transparent
    // ones is not painted).
    const V16 sprite_first = splat(fading && (l.bldcnt & 0x10) ? -1 : 0);
    alignas(16) uint16_t slot[BgMerge::kColumns];
    for (int c = 0; c < l.width; c += 8) {
        const V16 column = load8u(info + c);
        V16 s = load8u(index + c);
        V16 first = (column & kPaintedFirst) != 0;
        if (obj) {
            const V16 key = load16(obj->key + c);
            const V16 front = (key != SpriteLine::kNone) & ((key >> 8) <= (column & 15));
            s = front ? (load16(obj->code + c) & 0xFF) + 256 : s;
            first = front ? sprite_first : first;
        }
        if (fading) s += first & 512;
        std::memcpy(slot + c, &s, sizeof s);
    }
    write_slots_rgb888(l.out_row, slot, rgb, l.width);
}

void compose_layered_line(Line& l, const BgMerge& m) {
    // The colour of each column's top and second record as a slot of one table: background palette
    // entries 0-255 (the backdrop is entry 0), sprite palette entries 256-511, then the direct
    // colours of the line's columns. (Sprite codes of a native line are palette indices.)
    constexpr int kColumns = BgMerge::kColumns;
    const int width = l.width;
    alignas(16) uint16_t top_slot[kColumns], second_slot[kColumns];
    alignas(16) uint8_t top_flags[kColumns], second_flags[kColumns];
    const SpriteLine* obj = l.obj;
    const V16 direct_slot = V16{512, 513, 514, 515, 516, 517, 518, 519};
    V16 any_flags{};  // the target flags of the top records, or-ed over the line
    for (int c = 0; c < width; c += 8) {
        V16 top = load8u(m.top_index + c), top_info = load8u(m.top_info + c);
        V16 second = load8u(m.second_index + c), second_info = load8u(m.second_info + c);
        if (m.has_direct) {
            top = (top_info & BgMerge::kDirectColor) != 0 ? direct_slot + splat(c) : top;
            second = (second_info & BgMerge::kDirectColor) != 0 ? direct_slot + splat(c) : second;
        }
        if (obj) {
            // The sprite record goes in front of a background of its own or a farther priority.
            const V16 key = load16(obj->key + c);
            const V16 present = key != SpriteLine::kNone;
            const V16 priority = (key >> 8) << 4;
            const V16 slot = (load16(obj->code + c) & 0xFF) + 256, info = priority | load8u(obj->flags + c);
            const V16 front = present & (priority <= top_info);
            const V16 middle = present & ~front & (priority <= second_info);
            second = front ? top : (middle ? slot : second);
            second_info = front ? top_info : (middle ? info : second_info);
            top = front ? slot : top;
            top_info = front ? info : top_info;
        }
        std::memcpy(top_slot + c, &top, sizeof top);
        std::memcpy(second_slot + c, &second, sizeof second);
        // Columns past the line (in the last group) hold no record that counts.
        any_flags |=
            (c + 8 <= width ? top_info : (V16{0, 1, 2, 3, 4, 5, 6, 7} < static_cast<int16_t>(width - c)) & top_info) &
            7;
        const V8 top_f = __builtin_convertvector(top_info & 7, V8),
                 second_f = __builtin_convertvector(second_info & 7, V8);
        std::memcpy(top_flags + c, &top_f, 8);
        std::memcpy(second_flags + c, &second_f, 8);
    }

    const uint32_t effect = (l.bldcnt >> 6) & 3;
    const uint16_t bldy = rd16(l.io, 0x54);
    uint8_t line_flags = 0;
    for (int k = 0; k < 8; ++k) line_flags |= static_cast<uint8_t>(any_flags[k]);
    // Without a first target on the line, or with no effect to apply, the top colours are the picture.
    const bool alpha_possible = effect == 1 || (line_flags & kAlwaysBlends);
    const bool fade_possible = (effect == 2 || effect == 3) && (bldy & 31) != 0;
    const bool no_effect = !(line_flags & kFirstTarget) || !(alpha_possible || fade_possible);
    if (no_effect && !m.has_direct) {
        // Palette slots only: straight through the output colour table.
        write_slots_rgb888(l.out_row, top_slot, bg_palette(l.palette).with_sprite_colours(l.palette), width);
        return;
    }
    if (!alpha_possible && !m.has_direct) {
        // Fading only: each first target's slot moves to the faded half of the table.
        const uint32_t* rgb = faded_palette(l.palette, effect, std::min<uint32_t>(bldy & 31, 16));
        alignas(16) uint16_t slot[kColumns];
        for (int c = 0; c < width; c += 8) {
            const V16 first = (load8u(top_flags + c) & kFirstTarget) != 0;
            const V16 s = load16(top_slot + c) + (first & 512);
            std::memcpy(slot + c, &s, sizeof s);
        }
        write_slots_rgb888(l.out_row, slot, rgb, width);
        return;
    }
    alignas(16) uint16_t table_store[512 + kColumns];
    const uint8_t* table = l.palette;
    if (m.has_direct) {
        std::memcpy(table_store, l.palette, 1024);
        std::memcpy(table_store + 512, m.direct, sizeof(uint16_t) * static_cast<size_t>(width));
        table = reinterpret_cast<const uint8_t*>(table_store);
    }
    alignas(16) uint16_t top_color[kColumns], second_color[kColumns];
    // Only the columns of the line: past them the sprite line buffer holds no codes.
#pragma GCC unroll 8
    for (int c = 0; c < width; ++c) top_color[c] = rd16(table, top_slot[c] * 2u);
    if (no_effect) {
        write_rgb888(l.out_row, top_color, width);
        return;
    }
    // The second colours only where a blend can show them.
    if (alpha_possible) {
#pragma GCC unroll 8
        for (int c = 0; c < width; ++c) second_color[c] = rd16(table, second_slot[c] * 2u);
    } else {
        std::memset(second_color, 0, sizeof(uint16_t) * static_cast<size_t>(width));
    }
    for (int c = width; c % 8 != 0; ++c) top_color[c] = second_color[c] = 0;

    const uint16_t bldalpha = rd16(l.io, 0x52);
    const V16 eva = splat(static_cast<int>(std::min<uint32_t>(bldalpha & 31, 16)));
    const V16 evb = splat(static_cast<int>(std::min<uint32_t>((bldalpha >> 8) & 31, 16)));
    const V16 evy = splat(static_cast<int>(std::min<uint32_t>(bldy & 31, 16)));
    const bool fading = fade_possible;
    const V16 alpha_mask = splat(effect == 1 ? (kFirstTarget | kAlwaysBlends) : kAlwaysBlends);
    alignas(16) uint16_t colors[kColumns];
    for (int c = 0; c < width; c += 8) {
        const V16 top = load16(top_color + c), second = load16(second_color + c);
        const V16 tf = load8u(top_flags + c), sf = load8u(second_flags + c);
        const V16 first = (tf & kFirstTarget) != 0;
        const V16 blend = first & ((tf & alpha_mask) != 0) & ((sf & kSecondTarget) != 0);
        V16 out = blend ? alpha_lanes(top, second, eva, evb) : top;
        if (fading) {
            const V16 fade = first & ~blend;
            out = fade ? (effect == 2 ? brighten_lanes(top, evy) : darken_lanes(top, evy)) : out;
        }
        std::memcpy(colors + c, &out, sizeof out);
    }
    write_rgb888(l.out_row, colors, width);
}

}  // namespace gba::ppu_line
