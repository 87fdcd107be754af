// Windows and colour effects: which layers and effects each column allows, and the output stage
// that turns a column's top and second records into its final colour.
#include <algorithm>

#include "gba/ppu/line.h"

namespace gba::ppu_line {

namespace {

bool window_on_line(uint16_t winv, int32_t y) {
    const int32_t y1 = winv >> 8;
    const int32_t y2 = winv & 0xFF;
    const int32_t bottom = (y2 > 160 || y2 < y1) ? 160 : y2;
    return y >= y1 && y < bottom;
}

void window_columns(uint16_t winh, int& x1, int& right) {
    x1 = winh >> 8;
    const int x2 = winh & 0xFF;
    right = (x2 > 240 || x2 < x1) ? 240 : x2;
}

// Colour effect channel arithmetic on raw BGR555 colours; green is handled as 6 bits with bit 15
// as its low half step.
uint16_t blend_alpha(uint16_t t, uint16_t s, uint32_t eva, uint32_t evb) {
    const uint32_t r = std::min<uint32_t>(((t & 31) * eva + (s & 31) * evb + 8) >> 4, 31);
    const uint32_t b =
        std::min<uint32_t>((((t >> 10) & 31) * eva + ((s >> 10) & 31) * evb + 8) >> 4, 31);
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

void put(uint8_t* px, uint16_t c) {
    px[0] = expand5(c & 31);
    px[1] = expand5((c >> 5) & 31);
    px[2] = expand5((c >> 10) & 31);
}

}  // namespace

void compute_windows(Windows& w, const uint8_t* io, uint16_t dispcnt, int32_t y) {
    w = Windows{};
    w.any = (dispcnt & 0xE000) != 0;
    w.w0 = (dispcnt & 0x2000) && window_on_line(rd16(io, 0x44), y);
    w.w1 = (dispcnt & 0x4000) && window_on_line(rd16(io, 0x46), y);
    w.objwin = (dispcnt & 0x8000) != 0;
    window_columns(rd16(io, 0x40), w.w0_x1, w.w0_right);
    window_columns(rd16(io, 0x42), w.w1_x1, w.w1_right);
    const uint16_t winin = rd16(io, 0x48), winout = rd16(io, 0x4A);
    w.in0 = winin & 0x3F;
    w.in1 = (winin >> 8) & 0x3F;
    w.out = winout & 0x3F;
    w.objin = (winout >> 8) & 0x3F;
}

uint8_t native_window_control(const Windows& w, const uint8_t* objmask, int x) {
    if (!w.any) return 0x3F;
    if (w.w0 && x >= w.w0_x1 && x < w.w0_right) return w.in0;
    if (w.w1 && x >= w.w1_x1 && x < w.w1_right) return w.in1;
    if (objmask && x >= 0 && x < 240 && objmask[x]) return w.objin;
    return w.out;
}

void fill_backdrop(Line& l) {
    const uint16_t raw = bg_color(l, 0);
    const bool first = (l.bldcnt >> 5) & 1;
    const bool second = (l.bldcnt >> 13) & 1;
    LayerPixel p{expand5(raw & 31), expand5((raw >> 5) & 31), expand5((raw >> 10) & 31), raw,
                 kBackdropKey, kLayerBackdrop, 0, static_cast<uint8_t>(second), 1};
    for (int c = 0; c < l.width; ++c) {
        p.first_target = first && (l.ctl[c] & 0x20);
        l.top[c] = p;
        l.second[c] = kEmpty;
    }
}

void output_stage(Line& l) {
    const uint16_t bldalpha = rd16(l.io, 0x52);
    const uint32_t eva = std::min<uint32_t>(bldalpha & 31, 16);
    const uint32_t evb = std::min<uint32_t>((bldalpha >> 8) & 31, 16);
    const uint32_t evy = std::min<uint32_t>(rd16(l.io, 0x54) & 31, 16);
    const uint32_t effect = (l.bldcnt >> 6) & 3;
    const bool fading = (effect == 2 || effect == 3) && evy != 0;
    for (int c = 0; c < l.width; ++c) {
        const LayerPixel& t = l.top[c];
        const LayerPixel& s = l.second[c];
        uint8_t* px = l.out_row + c * 3;
        const bool blendable = s.occupied && s.second_target &&
                               !(t.layer == kLayerSprite && s.layer == kLayerSprite);
        const bool sprite = t.layer == kLayerSprite;
        bool done = false;
        if (effect == 1 || sprite) {
            if (t.first_target && blendable) {
                put(px, blend_alpha(t.raw, s.raw, eva, evb));
                done = true;
            }
        }
        if (!done && effect != 1 && fading && t.first_target) {
            put(px, effect == 2 ? blend_brighten(t.raw, evy) : blend_darken(t.raw, evy));
            done = true;
        }
        if (!done) {
            px[0] = t.red;
            px[1] = t.green;
            px[2] = t.blue;
        }
    }
}

}  // namespace gba::ppu_line
