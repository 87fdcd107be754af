// Widescreen hook globals: providers through which game-specific or mod code supplies content for
// the view margins, the pillarbox flags that black them out, and the published view state. Plain
// process-wide variables read by the line renderers without synchronisation: assign them on the
// rendering thread, between lines.
#pragma once

#include <cstdint>

extern "C" {

// One ready-made sprite pixel of g_ws_obj_margin_provider.
struct GbaWsObjMarginPixel {
    uint16_t color;    // BGR555; bit 15 set = transparent
    uint8_t priority;  // 0-3, larger values are ignored
    uint8_t order;     // bits 0-6 break ties between equal priorities (smaller is nearer)
};

// 1: use *entry; 2: use the layer's own map entry; other: skip.
typedef int (*GbaWsTilemapProvider)(uint32_t layer, int32_t x, int32_t y, uint16_t* entry);
// negative: skip; 0: no remapping; positive: sample at *x on the same row.
typedef int (*GbaWsBgXProvider)(uint32_t layer, int32_t frame_col, int32_t y, int32_t* x);
// negative: skip; 0: no remapping; positive: sample at (*x, *y).
typedef int (*GbaWsBgXyProvider)(uint32_t layer, int32_t x, int32_t y, int32_t* out_x, int32_t* out_y);
// non-zero: smooth this affine layer on this row.
typedef int (*GbaWsAffineFilterProvider)(uint32_t layer, int32_t y, uint32_t cnt_high, int32_t ref_x);
// non-zero: the sprite's screen x is *x.
typedef int (*GbaWsObjAttrXProvider)(uint32_t index, uint32_t attr0, uint32_t attr1, uint32_t attr2, int32_t* x);
typedef int (*GbaWsObjXProvider)(uint32_t x9, int32_t* x);
// count entries for screen columns *start_x, *start_x + 1, ...; null: nothing.
typedef const GbaWsObjMarginPixel* (*GbaWsObjMarginProvider)(int32_t y, int32_t* start_x, int32_t* count);

extern GbaWsTilemapProvider g_ws_tilemap_provider;
extern GbaWsBgXProvider g_ws_bg_x_provider;
extern uint32_t g_ws_bg_x_provider_layers;
extern GbaWsBgXyProvider g_ws_bg_xy_provider;
extern uint32_t g_ws_bg_xy_provider_layers;
extern int g_ws_affine_filter_enabled;
extern GbaWsAffineFilterProvider g_ws_affine_filter_provider;
extern GbaWsObjAttrXProvider g_ws_obj_attr_x_provider;
extern GbaWsObjXProvider g_ws_obj_x_provider;
extern int g_ws_obj_native_clip;
extern GbaWsObjMarginProvider g_ws_obj_margin_provider;
extern int g_ws_authored_margin_layers;
extern int g_ws_pillarbox;
extern int g_ws_pillarbox_left;
extern int g_ws_pillarbox_right;

// Published view state, written by the session driver when it applies view margins.
extern int g_ws_active;
extern int g_ws_extra;
extern int g_ws_extra_left;
extern int g_ws_extra_right;
extern int g_ws_view_width;

}  // extern "C"

namespace gba {
// Sets every provider and flag above to its reset value (providers null, layer masks 0xF, flags
// 0); the published view state is left alone.
void ws_reset_hooks();
}  // namespace gba
