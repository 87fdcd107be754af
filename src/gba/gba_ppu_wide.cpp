/*
 * Defines the widescreen hooks and view settings as plain globals, which the background renderer
 * reads directly while drawing. On a wide frame, one installed tilemap, BG X or BG XY provider is
 * enough to keep a line off the merged-background path.
 */
#include "gba/gba_ppu_wide.h"

#include "gba/gba_ppu_render.h"

extern "C" {
GbaWsTilemapProvider g_ws_tilemap_provider = nullptr;
GbaWsBgXProvider g_ws_bg_x_provider = nullptr;
uint32_t g_ws_bg_x_provider_layers = 0xF;
GbaWsBgXyProvider g_ws_bg_xy_provider = nullptr;
uint32_t g_ws_bg_xy_provider_layers = 0xF;
// Smoothing takes both this flag and the provider below; with either unset, affine texels are
// sampled unsmoothed.
int g_ws_affine_filter_enabled = 0;
GbaWsAffineFilterProvider g_ws_affine_filter_provider = nullptr;
GbaWsObjAttrXProvider g_ws_obj_attr_x_provider = nullptr;
GbaWsObjXProvider g_ws_obj_x_provider = nullptr;
int g_ws_obj_native_clip = 0;
GbaWsObjMarginProvider g_ws_obj_margin_provider = nullptr;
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

// Restores the initial values above, so the layer masks return to 0xF, not 0. g_ws_active, the
// extra columns and the view width are not touched and keep their values across a reset.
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

// Scanline rendering of widescreen rows is not built yet: rows are left as they are.
void render_scanline_wide(uint8_t*, int32_t, uint16_t, const uint8_t*, const uint8_t*,
                          const uint8_t*, const uint8_t*, uint32_t, uint32_t, uint32_t) {}

}  // namespace gba
