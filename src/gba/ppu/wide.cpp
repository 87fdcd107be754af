/*
 * Draws one row of a frame wider than the 240 native columns, three bytes per pixel.
 * draw_wide_line settles blank and black rows first, then gathers registers, memory pointers and
 * one window control per frame column into a Line, which the layer code shares. Backgrounds may
 * take positions or map entries from the hook globals, which are read again on every row, so a
 * changed hook shows from the next row. Black side bars go on last, over the finished pixels.
 */
#include "gba/ppu/wide.h"

#include <cstring>

#include "gba/ppu/line.h"
#include "gba/ppu/render.h"

extern "C" {
GbaWsTilemapProvider g_ws_tilemap_provider = nullptr;
GbaWsBgXProvider g_ws_bg_x_provider = nullptr;
// Bit n admits layer n: a mask of 0x2 consults the provider for layer 1 alone.
uint32_t g_ws_bg_x_provider_layers = 0xF;
GbaWsBgXyProvider g_ws_bg_xy_provider = nullptr;
uint32_t g_ws_bg_xy_provider_layers = 0xF;
int g_ws_affine_filter_enabled = 0;
GbaWsAffineFilterProvider g_ws_affine_filter_provider = nullptr;
GbaWsObjAttrXProvider g_ws_obj_attr_x_provider = nullptr;
GbaWsObjXProvider g_ws_obj_x_provider = nullptr;
int g_ws_obj_native_clip = 0;
GbaWsObjMarginProvider g_ws_obj_margin_provider = nullptr;
// Tested here only for non-zero: margin pixels then pass a closed window, and rows outside 0-159
// can be drawn.
int g_ws_authored_margin_layers = 0;
int g_ws_pillarbox = 0;
int g_ws_pillarbox_left = 0;
int g_ws_pillarbox_right = 0;

int g_ws_active = 0;
int g_ws_extra = 0;
int g_ws_extra_left = 0;
int g_ws_extra_right = 0;
int g_ws_view_width = 240;
}

namespace gba {

// Repeats the initial values above; a hook added there but not here would survive a reset.
void ws_reset_hooks() {
    g_ws_tilemap_provider = nullptr;
    g_ws_bg_x_provider = nullptr;
    g_ws_bg_x_provider_layers = 0xF;
    g_ws_bg_xy_provider = nullptr;
    g_ws_bg_xy_provider_layers = 0xF;
    g_ws_affine_filter_enabled = 0;
    g_ws_affine_filter_provider = nullptr;
    g_ws_obj_attr_x_provider = nullptr;
    g_ws_obj_x_provider = nullptr;
    g_ws_obj_native_clip = 0;
    g_ws_obj_margin_provider = nullptr;
    g_ws_authored_margin_layers = 0;
    g_ws_pillarbox = 0;
    g_ws_pillarbox_left = 0;
    g_ws_pillarbox_right = 0;
}

namespace {

using namespace ppu_line;

// Takes a screen column, where 0 is the first native one; frame column is x + left, so with left
// 24, x = -1 is frame column 23.
bool native_x(int32_t x) { return x >= 0 && x < 240; }
bool native_y(int32_t y) { return y >= 0 && y < 160; }

// Window control at a sample position moved by a background provider.
uint8_t control_at_sample(const Line& l, int32_t sx, int32_t sy) {
    // With no window in use all six control bits are set: four backgrounds, sprites and colour
    // effects.
    if (!l.win.any) return 0x3F;
    if (sy == l.y) return native_window_control(l.win, l.native_row ? l.objmask : nullptr, sx);
    Windows other;
    compute_windows(other, l.io, l.dispcnt, sy);
    // The OBJ-window mask of another row is unknown: such a pixel is skipped. While sprites are
    // off the OBJ window is empty on every row, so the outside control applies.
    const bool unknown_mask = other.objwin && (l.dispcnt & 0x1000);
    // A control of 0 has no layer bit, which is what makes the caller skip the pixel.
    return rect_window_control(other, sx, unknown_mask ? 0 : other.out);
}

// Text background over every frame column, with the widescreen providers.
void render_wide_text_bg_line(Line& l, int layer, uint32_t cnt_off, uint32_t scroll_off) {
    const GbaWsBgXyProvider xy_provider =
        (g_ws_bg_xy_provider && ((g_ws_bg_xy_provider_layers >> layer) & 1)) ? g_ws_bg_xy_provider : nullptr;
    const GbaWsBgXProvider x_provider =
        (g_ws_bg_x_provider && ((g_ws_bg_x_provider_layers >> layer) & 1)) ? g_ws_bg_x_provider : nullptr;
    const GbaWsTilemapProvider tilemap = g_ws_tilemap_provider;
    const bool authored = g_ws_authored_margin_layers != 0;
    if (!xy_provider && !x_provider && !tilemap && !authored) {
        // Nothing to ask per pixel: the layer simply continues over the frame columns.
        render_text_bg_line(l, layer, cnt_off, scroll_off);
        return;
    }
    const auto [map_w, map_h, char_base, screen_base, colors256, key, hofs, vofs, flags_fx, flags_no_fx, mosaic] =
        text_bg_control(l, layer, cnt_off, scroll_off);
    const uint8_t enable = static_cast<uint8_t>(1u << layer);
    const uint32_t ulayer = static_cast<uint32_t>(layer);

    for (int c = 0; c < l.width; ++c) {
        const int32_t x = c - l.left;
        // On a row outside the native 160, every column counts as margin.
        const bool margin_px = !l.native_row || !native_x(x);
        int32_t sx = x, sy = l.y;
        bool relocated = false, moved = false;
        // Asked before the window test, so it can fill a column whose own window hides the layer;
        // the window at the sample position decides instead.
        if (xy_provider) {
            int32_t ox = x, oy = l.y;
            const int r = xy_provider(ulayer, x, l.y, &ox, &oy);
            if (r < 0) continue;
            if (r > 0) {
                sx = ox;
                sy = oy;
                relocated = true;
            }
        }
        if (!relocated) {
            if (!(l.ctl[c] & enable) && !(authored && margin_px)) continue;
            if (x_provider) {
                int32_t ox = x;
                // Unlike the other providers this one receives the frame column c, while the
                // answer in ox is a screen column.
                const int r = x_provider(ulayer, c, l.y, &ox);
                if (r < 0) continue;
                if (r > 0) {
                    sx = ox;
                    // A native pixel that is shifted keeps only the window test of its own column;
                    // a margin pixel is also tested where it samples.
                    moved = margin_px;
                }
            }
        }
        if ((relocated || moved) && native_x(sx) && !(control_at_sample(l, sx, sy) & enable)) continue;
        if (!relocated) {
            // Mosaic picks the sample; the window test above stays at the pixel's own column.
            sx = mosaic.x(sx);
            sy = mosaic.y(sy);
        }

        // Unsigned wrap plus the power-of-two mask handles negative columns: sx = -8 with hofs 0
        // on a 256-wide map gives 248.
        const uint32_t mx = (static_cast<uint32_t>(sx) + hofs) & (map_w - 1);
        const uint32_t my = (static_cast<uint32_t>(sy) + vofs) & (map_h - 1);
        // The map is made of 256-pixel-square blocks of 32x32 entries. On a 512x512 map, pixel
        // (300, 300) is in block 1 + 2 = 3; on a 256x512 map the lower block is 1.
        const uint32_t block = (mx >> 8) + (my >= 256 ? (map_w == 512 ? 2 : 1) : 0);
        uint16_t entry = rd16(l.vram, screen_base + 2 * ((block * 32 + ((my >> 3) & 31)) * 32 + ((mx >> 3) & 31)));
        // The sample position decides, not the frame column: a margin pixel remapped into the
        // native area keeps its entry from video memory.
        if (tilemap && (!native_x(sx) || !native_y(sy))) {
            uint16_t supplied = 0;
            const int r = tilemap(ulayer, sx, sy, &supplied);
            if (r == 1) entry = supplied;
            else if (r != 2) continue;
        }
        if (hidden_at(l, c, key)) continue;
        // Entry bits 11 and 10 flip the tile vertically and horizontally, so row 2 is read as row
        // 5.
        const uint32_t r = (entry & 0x800) ? 7 - (my & 7) : (my & 7);
        const uint32_t col = (entry & 0x400) ? 7 - (mx & 7) : (mx & 7);
        const uint32_t index = text_tile_index(l.vram, char_base, entry, r, col, colors256);
        if (index == 0) continue;
        // A relocated pixel takes its effects bit from the sample position, any other from its own
        // column.
        const uint8_t effects_ctl = relocated ? control_at_sample(l, sx, sy) : l.ctl[c];
        insert(l, c, bg_color(l, index), key, static_cast<uint8_t>(layer),
               (effects_ctl & 0x20) ? flags_fx : flags_no_fx);
    }
}

// Needs a non-null provider and l.obj. Runs after the ordinary sprites and offers its pixels to
// the same line buffer, where both compete.
void margin_sprite_pixels(Line& l) {
    int32_t start = 0, count = 0;
    const GbaWsObjMarginPixel* px = g_ws_obj_margin_provider(l.y, &start, &count);
    // An out-of-range answer drops the whole row's margin sprites rather than being clamped.
    if (!px || count < 1 || count > 576 || start < -576 || start > 576) return;
    const uint8_t flags = target_flags(false, (l.bldcnt >> 12) & 1);
    const bool authored = g_ws_authored_margin_layers != 0;
    for (int32_t k = 0; k < count; ++k) {
        const int32_t x = start + k;
        if (l.native_row && native_x(x)) continue;
        const int32_t col = x + l.left;
        if (col < 0 || col >= l.width) continue;
        const GbaWsObjMarginPixel& e = px[k];
        if ((e.color & 0x8000) || e.priority > 3) continue;
        if (!(l.ctl[col] & 0x10) && !authored) continue;
        // Priority outweighs order because order stays below 256: priority 2, order 5 ranks 517,
        // ahead of priority 3, order 0 at 768.
        l.obj->offer(col, static_cast<int16_t>(e.priority * 256 + (e.order & 0x7F)), e.color | SpriteLine::kDirect,
                     flags);
    }
}

// Backdrop, backgrounds, foreign overlay, then sprites and margin sprites composed into the sprite
// line buffer, then the output stage (which takes the buffer in as one layer).
void draw_layers(Line& l) {
    fill_backdrop(l);

    // Only hooks that alter backgrounds count; the affine one needs both its switch and its
    // function.
    const bool providers = g_ws_tilemap_provider || g_ws_bg_x_provider || g_ws_bg_xy_provider ||
                           (g_ws_affine_filter_enabled && g_ws_affine_filter_provider);
    render_backgrounds(l, render_wide_text_bg_line, l.native_row, !providers);

    if (!g_foreign_background) foreign_overlay_stage(l);
    if (l.obj) {
        render_sprites_line(l);
        if (g_ws_obj_margin_provider && !g_ws_pillarbox) margin_sprite_pixels(l);
    }
    output_stage(l);
}

void draw_wide_line(uint8_t* out, int32_t y, uint16_t dispcnt, const uint8_t* io, const uint8_t* vram,
                    const uint8_t* oam, const uint8_t* palette, uint32_t width, uint32_t left, uint32_t top,
                    bool plain) {
    // The row buffers hold kMaxWidth columns and the native area must fit after the left margin;
    // otherwise the output row stays untouched.
    if (width > static_cast<uint32_t>(kMaxWidth) || left + 240 > width) return;
    const int w = static_cast<int>(width);
    // y is negative above the native screen: with top 8, y = -8 lands on frame row 0, so y + top
    // must not go below zero.
    uint8_t* row = out + size_t{width} * static_cast<size_t>(y + static_cast<int32_t>(top)) * 3;
    const bool native_row = native_y(y);
    if (!native_row && !(g_ws_authored_margin_layers && g_ws_tilemap_provider && !g_ws_pillarbox)) {
        std::memset(row, 0, size_t{width} * 3);
        return;
    }
    // DISPCNT bit 7 is forced blank, shown as white. Rows already blacked out above never get
    // here.
    if (dispcnt & 0x80) {
        std::memset(row, 0xFF, size_t{width} * 3);
        return;
    }

    LayerPixel top_layer[kMaxWidth], second_layer[kMaxWidth];
    SpriteLine obj;
    uint8_t ctl[kMaxWidth + 16] = {};  // read sixteen columns at a time
    Line l{};
    l.out_row = row;
    l.io = io;
    l.vram = vram;
    l.oam = oam;
    l.palette = palette;
    l.dispcnt = dispcnt;
    l.bldcnt = rd16(io, 0x50);
    l.mosaic = rd16(io, 0x4C);
    l.y = y;
    l.native_row = native_row;
    l.wide = true;
    l.plain = plain;
    l.width = w;
    l.left = static_cast<int>(left);
    l.top = top_layer;
    l.second = second_layer;
    // Null while sprites are off, which makes draw_layers skip margin sprites too.
    l.obj = (dispcnt & 0x1000) ? &obj : nullptr;
    l.focus = nullptr;
    l.ctl = ctl;
    l.focus_rec = valid_foreign_obj_focus(g_foreign_obj_focus) ? g_foreign_obj_focus : nullptr;

    compute_windows(l.win, io, dispcnt, y);
    // Both the OBJ window (bit 15) and sprites (bit 12) must be on for the mask to be built.
    if (native_row && (dispcnt & 0x9000) == 0x9000)
        mark_obj_window_scanline(l.objmask, y, dispcnt, l.mosaic, vram, oam);
    bool pillarboxed = false;
    {
        const int nl = l.left, nr = l.left + 240;
        native_window_controls(l.win, l.objmask, ctl + nl);
        uint8_t margin_ctl = native_window_control(l.win, nullptr, -1);
        // Supplied tiles need a single control for the margins. If all 240 native columns agree,
        // the margins copy that value; if a window edge makes them differ, the margins get 0 and
        // are blacked out below.
        if (l.win.any && g_ws_tilemap_provider && !g_ws_authored_margin_layers) {
            bool equal = true;
            for (int c = nl + 1; c < nr && equal; ++c) equal = ctl[c] == ctl[nl];
            margin_ctl = equal ? ctl[nl] : 0;
            pillarboxed = !equal;
        }
        for (int c = 0; c < nl; ++c) ctl[c] = margin_ctl;
        for (int c = nr; c < w; ++c) ctl[c] = margin_ctl;
    }
    // Each shortcut returns true when the row needs no further drawing; plain skips both and
    // always composes the layers.
    if (plain || !backdrop_only_line(l)) {
        if (plain || !draw_layered_line(l)) draw_layers(l);
    }

    bool black_left = false, black_right = false;
    if (pillarboxed) {
        black_left = black_right = true;
    } else if (dispcnt & 0x0F00) {
        // The pillarbox flags act only while at least one background is enabled (DISPCNT bits
        // 8-11); a window-split row is blacked out regardless.
        black_left = g_ws_pillarbox || g_ws_pillarbox_left;
        black_right = g_ws_pillarbox || g_ws_pillarbox_right;
    }
    // Must follow the drawing, which covers the full width. With width 288 and left 24, each bar
    // is 72 bytes and the right one starts at byte 792.
    if (black_left) std::memset(row, 0, size_t{left} * 3);
    if (black_right) std::memset(row + (size_t{left} + 240) * 3, 0, (size_t{width} - left - 240) * 3);
}

}  // namespace

void render_scanline_wide(uint8_t* out, int32_t y, uint16_t dispcnt, const uint8_t* io, const uint8_t* vram,
                          const uint8_t* oam, const uint8_t* palette, uint32_t width, uint32_t left, uint32_t top) {
    draw_wide_line(out, y, dispcnt, io, vram, oam, palette, width, left, top, false);
}

void render_scanline_wide_plain(uint8_t* out, int32_t y, uint16_t dispcnt, const uint8_t* io, const uint8_t* vram,
                                const uint8_t* oam, const uint8_t* palette, uint32_t width, uint32_t left,
                                uint32_t top) {
    draw_wide_line(out, y, dispcnt, io, vram, oam, palette, width, left, top, true);
}

}  // namespace gba
