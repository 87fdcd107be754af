#include "gba/gba_ppu_render.h"

namespace gba {

// Scanline rendering is not built yet: the render driver's calls draw nothing.
void render_scanline_internal(uint8_t*, uint32_t, uint16_t, const uint8_t*, const uint8_t*,
                              const uint8_t*, const uint8_t*) {}

}  // namespace gba
