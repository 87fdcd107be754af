/*
 * Keeps three pointers that the native line renderer reads while it draws a line. A non-null
 * background keeps the line off the merged-layer path and gives it a stage of its own.
 */
#include "gba/gba_ppu_foreign.h"

namespace gba {

const uint16_t* g_foreign_background = nullptr;
const GbaForeignObjFocusTransform* g_foreign_obj_focus = nullptr;
const GbaForeignScreenOverlay* g_foreign_screen_overlay = nullptr;

namespace foreign_presentation_internal {

// Stores the pointer alone, so the colours must stay alive until it is replaced or clear() runs.
void set_background(const uint16_t* colors) { g_foreign_background = colors; }
const uint16_t* background() { return g_foreign_background; }
void set_obj_focus(const GbaForeignObjFocusTransform* focus) { g_foreign_obj_focus = focus; }
const GbaForeignObjFocusTransform* obj_focus() { return g_foreign_obj_focus; }
void set_screen_overlay(const GbaForeignScreenOverlay* overlay) {
    g_foreign_screen_overlay = overlay;
}
const GbaForeignScreenOverlay* screen_overlay() { return g_foreign_screen_overlay; }
void clear() {
    g_foreign_background = nullptr;
    g_foreign_obj_focus = nullptr;
    g_foreign_screen_overlay = nullptr;
}

}  // namespace foreign_presentation_internal

}  // namespace gba
