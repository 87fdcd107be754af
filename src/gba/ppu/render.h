// The line renderers the picture processor's render driver calls: the native 240-pixel line and the
// line with widescreen view margins. Both read only the bytes handed to them.
#pragma once

#include <cstdint>

namespace gba {

// Draws native line `line` (0-159; others are ignored) into `out`, a 240 x 160 x 3 byte RGB888
// picture, at bytes line x 720 .. line x 720 + 719.
void render_scanline_internal(uint8_t* out, uint32_t line, uint16_t dispcnt, const uint8_t* io, const uint8_t* vram,
                              const uint8_t* oam, const uint8_t* palette);

// Draws screen line y (-top .. 159 + bottom) as frame row y + top of a frame `width` pixels wide,
// whose native picture starts at column `left`.
void render_scanline_wide(uint8_t* out, int32_t y, uint16_t dispcnt, const uint8_t* io, const uint8_t* vram,
                          const uint8_t* oam, const uint8_t* palette, uint32_t width, uint32_t left, uint32_t top);

// The same lines drawn by the plain path: every pixel of every layer offered to the compositor one
// at a time, with no line, tile row or group of columns drawn by a faster path. Slow; kept to check
// the fast paths against.
void render_scanline_plain(uint8_t* out, uint32_t line, uint16_t dispcnt, const uint8_t* io, const uint8_t* vram,
                           const uint8_t* oam, const uint8_t* palette);
void render_scanline_wide_plain(uint8_t* out, int32_t y, uint16_t dispcnt, const uint8_t* io, const uint8_t* vram,
                                const uint8_t* oam, const uint8_t* palette, uint32_t width, uint32_t left,
                                uint32_t top);

}  // namespace gba
