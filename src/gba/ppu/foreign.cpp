/*
 * Keeps pointers to a foreign picture, a sprite focus record and a screen overlay, and applies
 * them while a line is drawn. The setters store bare pointers, which the line code reads back as
 * globals. The focus record moves or flags sprites and selects background pixels for capture;
 * captures must be in the line's focus buffer before the background stage, which places them over
 * the foreign picture. The overlay stage mixes into the top records already there, so it has to
 * run after they are filled and before the output stage reads them.
 */
#include "gba/ppu/foreign.h"

#include <cstdint>

#include "gba/ppu/line.h"

namespace gba {

// Nothing is copied, so whatever these point to must stay alive and unchanged while lines are
// drawn from it.
const uint16_t* g_foreign_background = nullptr;
const GbaForeignObjFocusTransform* g_foreign_obj_focus = nullptr;
const GbaForeignScreenOverlay* g_foreign_screen_overlay = nullptr;

namespace foreign_presentation_internal {

void set_background(const uint16_t* colors) { g_foreign_background = colors; }
const uint16_t* background() { return g_foreign_background; }
void set_obj_focus(const GbaForeignObjFocusTransform* focus) { g_foreign_obj_focus = focus; }
const GbaForeignObjFocusTransform* obj_focus() { return g_foreign_obj_focus; }
void set_screen_overlay(const GbaForeignScreenOverlay* overlay) { g_foreign_screen_overlay = overlay; }
const GbaForeignScreenOverlay* screen_overlay() { return g_foreign_screen_overlay; }
void clear() {
    g_foreign_background = nullptr;
    g_foreign_obj_focus = nullptr;
    g_foreign_screen_overlay = nullptr;
}

}  // namespace foreign_presentation_internal

}  // namespace gba

// ---------------------------------------------------------------------------------------------
// How the line renderers honour the records.

namespace gba::ppu_line {

namespace {

// The sum is formed as int, so it cannot wrap at 16 bits: 1020 with 4 passes, 1020 with 5 gives
// 1025 and fails. A count of 0 passes, so callers test for that themselves.
bool range_ok(uint16_t first, uint16_t count) { return first <= 1023 && first + count <= 1024; }

bool in_range(uint32_t tile, uint16_t first, uint16_t count) { return tile >= first && tile < uint32_t{first} + count; }

int32_t focus_move(int32_t pos, int32_t center, int32_t target, uint32_t scale) {
    const int64_t dx = (int64_t{pos} - center) * scale;
    // Rounds halves away from zero by shifting the magnitude, which keeps both sides of the centre
    // symmetric. At scale 128, an offset of 3 gives (384 + 128) >> 8 = 2 and an offset of -3 gives
    // -2; shifting the negative value directly would give -1.
    const int64_t moved = dx >= 0 ? (dx + 128) >> 8 : -((128 - dx) >> 8);
    const int64_t v = target + moved;
    // Keep the result representable; anything this far away is off screen anyway.
    return static_cast<int32_t>(v < INT32_MIN / 2 ? INT32_MIN / 2 : v > INT32_MAX / 2 ? INT32_MAX / 2 : v);
}

}  // namespace

bool valid_foreign_obj_focus(const GbaForeignObjFocusTransform* f) {
    if (!f) return false;
    if (f->version != 9 || f->half_width > 240 || f->half_height > 160) return false;
    // Scale is in 1/256 steps, from half to full size; 0 means unscaled. Scaling needs tile ranges
    // because only sprites matched by them are scaled.
    if (f->scale != 0 && (f->scale < 128 || f->scale > 256 || !(f->flags & 0x04))) return false;
    if (f->reserved0 != 0 || f->reserved1 != 0) return false;
    if (f->capture_layers > 15 || f->capture_enabled > 1) return false;
    if (f->capture_enabled) {
        if (f->capture_layers == 0) return false;
        if (f->capture_tile_x >= 64 || f->capture_tile_y >= 64 || f->capture_tiles_w < 1 || f->capture_tiles_h < 1 ||
            f->capture_tile_x + f->capture_tiles_w > 64 || f->capture_tile_y + f->capture_tiles_h > 64)
            return false;
        if (f->capture_x >= 240 || f->capture_y >= 160 || f->capture_w < 1 || f->capture_h < 1 ||
            f->capture_x + f->capture_w > 240 || f->capture_y + f->capture_h > 160)
            return false;
    } else if (f->capture_layers != 0 || f->capture_tile_x || f->capture_tile_y || f->capture_tiles_w ||
               f->capture_tiles_h || f->capture_x || f->capture_y || f->capture_w || f->capture_h) {
        return false;
    }
    if (f->flags > 63) return false;
    // The keep mask is consulted only for sprites outside the tile ranges, so it has no meaning
    // without them.
    if ((f->flags & 0x20) && !(f->flags & 0x04)) return false;
    if (f->flags & 0x04) {
        if (f->tile_count_a < 1 || !range_ok(f->tile_first_a, f->tile_count_a)) return false;
        if (f->tile_count_b != 0 && !range_ok(f->tile_first_b, f->tile_count_b)) return false;
    }
    return true;
}

// Returns the scale in the upper 32 bits and a result in the lower: 1 for moved, 2 for singled out
// by the keep mask or the size rules, 0 for neither. Only the moved case writes x and y; a null or
// invalid record gives scale 256 and result 0.
uint64_t apply_foreign_obj_focus(const GbaForeignObjFocusTransform* f, int32_t* x, int32_t* y, int32_t width,
                                 int32_t height, uint32_t tile, bool allow_scale, uint32_t index) {
    constexpr uint64_t kUnchanged = uint64_t{256} << 32;
    if (!valid_foreign_obj_focus(f)) return kUnchanged;
    const int64_t cx = f->center_x, cy = f->center_y, hw = f->half_width, hh = f->half_height;
    auto inside = [&](int64_t px, int64_t py) {
        // Both edges are inclusive: centre 120 with half width 8 covers 112 to 128, and a half
        // width of 0 still covers one column.
        return cx - hw <= px && px <= cx + hw && cy - hh <= py && py <= cy + hh;
    };
    const bool corner = inside(*x, *y);
    const bool centre = inside(int64_t{*x} + (width >> 1), int64_t{*y} + (height >> 1));
    const bool ranges = (f->flags & 0x04) != 0;
    const bool in_tiles = ranges && (in_range(tile, f->tile_first_a, f->tile_count_a) ||
                                     (f->tile_count_b && in_range(tile, f->tile_first_b, f->tile_count_b)));
    uint32_t scale = 256;
    if (!ranges || in_tiles) {
        // Flag 0x02 insists on the sprite's corner being inside; without it the middle is enough.
        const bool hit = corner || (!(f->flags & 0x02) && centre);
        if (!hit) return kUnchanged;
        if (in_tiles && allow_scale && f->scale != 0) scale = f->scale;
        *x = focus_move(*x, f->center_x, f->target_x, scale);
        *y = focus_move(*y, f->center_y, f->target_y, scale);
        return uint64_t{scale} << 32 | 1;
    }
    if (f->flags & 0x20) {
        // Index 70 reads bit 6 of the high word.
        const uint64_t mask = index < 64 ? f->keep_mask_lo : f->keep_mask_hi;
        return ((mask >> (index & 63)) & 1) ? kUnchanged : (kUnchanged | 2);
    }
    if (!corner && !centre) return kUnchanged;
    if ((f->flags & 0x10) || ((f->flags & 0x08) && (width >= 32 || height >= 32))) return kUnchanged | 2;
    return kUnchanged;
}

bool valid_foreign_overlay(const GbaForeignScreenOverlay* o) {
    return o && o->version == 1 && o->colors && o->alpha && o->width >= 1 && o->width <= 64 && o->height >= 1 &&
           o->height <= 64 && o->stride >= o->width && o->stride <= 64 && o->reserved0 == 0 && o->reserved1 == 0;
}

void foreign_background_stage(Line& l) {
    const uint16_t* bg = g_foreign_background;
    // The picture takes part in colour effects as BG2: BLDCNT bit 10 makes it a second target
    // everywhere, bit 2 a first target only where the window control allows effects.
    const uint8_t flags_no_fx = target_flags(false, (l.bldcnt >> 10) & 1);
    const uint8_t flags_fx = flags_no_fx | target_flags((l.bldcnt >> 2) & 1, false);
    const uint16_t* row = bg + l.y * 240;
    for (int c = 0; c < 240; ++c) {
        if (l.focus && (l.focus[c].flags & kOccupied)) {
            l.top[c] = l.focus[c];
        } else {
            l.top[c] = layer_pixel(row[c], kForeignKey, 2, (l.ctl[c] & 0x20) ? flags_fx : flags_no_fx);
        }
        l.second[c] = kEmpty;
    }
}

void foreign_overlay_stage(Line& l) {
    const GbaForeignScreenOverlay* o = g_foreign_screen_overlay;
    if (!valid_foreign_overlay(o)) return;
    const int32_t j = l.y - o->y;
    if (j < 0 || j >= o->height) return;
    const uint8_t flags_no_fx = target_flags(false, (l.bldcnt >> 10) & 1);
    const uint8_t flags_fx = flags_no_fx | target_flags((l.bldcnt >> 2) & 1, false);
    for (int i = 0; i < o->width; ++i) {
        // Overlay positions are shifted by the line's left margin: x 10 with left 40 starts at
        // column 50. Columns off either end are skipped one by one.
        const int col = o->x + l.left + i;
        if (col < 0 || col >= l.width) continue;
        if (!(l.ctl[col] & 0x04)) continue;
        const uint32_t a = o->alpha[j * o->stride + i];
        // Weights run from 1 to 16, where 16 replaces the colour entirely; other values leave the
        // column untouched.
        if (a < 1 || a > 16) continue;
        const uint16_t ov = o->colors[j * o->stride + i];
        const uint16_t u = l.top[col].raw;
        auto mix = [&](uint32_t uc, uint32_t oc, uint32_t max) {
            // With a = 4, a channel of 10 under one of 31 gives (120 + 124 + 8) >> 4 = 15.
            const uint32_t v = (uc * (16 - a) + oc * a + 8) >> 4;
            return v > max ? max : v;
        };
        const uint32_t r = mix(u & 31, ov & 31, 31);
        const uint32_t b = mix((u >> 10) & 31, (ov >> 10) & 31, 31);
        const uint32_t g6 = mix(((u >> 5) & 31) * 2 + (u >> 15), ((ov >> 5) & 31) * 2 + (ov >> 15), 63);
        const uint16_t raw = static_cast<uint16_t>(r | (g6 >> 1) << 5 | b << 10);
        // The old top must be saved before it is replaced, so that a later blend finds it beneath
        // the overlay. The previous second record is dropped.
        l.second[col] = l.top[col];
        l.top[col] = layer_pixel(raw, kForeignKey, 2, (l.ctl[col] & 0x20) ? flags_fx : flags_no_fx);
    }
}

// Keeps a pixel only if it lies in both the map tile rectangle and the screen rectangle; tile 4
// with width 2 accepts map_x 32 to 47. The line's focus record and buffer are used unchecked, so
// both must be set. A later call for the same column overwrites the earlier one without comparing
// keys.
void foreign_capture(Line& l, int layer, int col, uint32_t map_x, uint32_t map_y, uint16_t raw, int32_t key,
                     uint8_t flags) {
    const GbaForeignObjFocusTransform* f = l.focus_rec;
    const uint32_t tx = map_x >> 3, ty = map_y >> 3;
    if (tx < f->capture_tile_x || tx >= uint32_t{f->capture_tile_x} + f->capture_tiles_w) return;
    if (ty < f->capture_tile_y || ty >= uint32_t{f->capture_tile_y} + f->capture_tiles_h) return;
    if (col < f->capture_x || col >= f->capture_x + f->capture_w) return;
    if (l.y < f->capture_y || l.y >= f->capture_y + f->capture_h) return;
    l.focus[col] = layer_pixel(raw, key, static_cast<uint8_t>(layer), flags);
}

}  // namespace gba::ppu_line
