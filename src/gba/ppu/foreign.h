// Foreign presentation: records that outside (game-specific or mod) code installs to replace the
// native background picture, move, scale or hide sprites around a focus point, and blend a small
// overlay above the backgrounds. The renderers check every record at each use; an invalid record
// acts as if none were installed. Install and remove them on the rendering thread, between lines.
#pragma once

#include <cstdint>

namespace gba {

struct GbaForeignObjFocusTransform {
    uint32_t version;  // must be 9
    int16_t center_x;
    int16_t center_y;
    int16_t target_x;
    int16_t target_y;
    uint16_t half_width;   // at most 240
    uint16_t half_height;  // at most 160
    uint32_t flags;        // at most 63
    uint16_t tile_first_a;
    uint16_t tile_count_a;
    uint16_t tile_first_b;
    uint16_t tile_count_b;
    uint16_t scale;  // 0 or 128-256 (1/256), needs flag 0x04
    uint16_t reserved0;
    uint64_t keep_mask_lo;
    uint64_t keep_mask_hi;
    uint8_t capture_layers;
    uint8_t capture_enabled;
    uint16_t reserved1;
    uint16_t capture_tile_x;
    uint16_t capture_tile_y;
    uint16_t capture_tiles_w;
    uint16_t capture_tiles_h;
    uint16_t capture_x;
    uint16_t capture_y;
    uint16_t capture_w;
    uint16_t capture_h;
};

struct GbaForeignScreenOverlay {
    uint32_t version;  // must be 1
    const uint16_t* colors;
    const uint8_t* alpha;
    int16_t x;
    int16_t y;
    uint16_t width;   // 1-64
    uint16_t height;  // 1-64
    uint16_t stride;  // width-64
    uint16_t reserved0;
    uint32_t reserved1;
};

// The installed records (null: none). 240 x 160 BGR555 colours for the background.
extern const uint16_t* g_foreign_background;
extern const GbaForeignObjFocusTransform* g_foreign_obj_focus;
extern const GbaForeignScreenOverlay* g_foreign_screen_overlay;

namespace foreign_presentation_internal {
void set_background(const uint16_t* colors);
const uint16_t* background();
void set_obj_focus(const GbaForeignObjFocusTransform* focus);
const GbaForeignObjFocusTransform* obj_focus();
void set_screen_overlay(const GbaForeignScreenOverlay* overlay);
const GbaForeignScreenOverlay* screen_overlay();
void clear();
}  // namespace foreign_presentation_internal

}  // namespace gba
