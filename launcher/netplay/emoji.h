// Emoji in text from players: finding emoji sequences in UTF-8, rendering a sequence into a small
// straight-RGBA bitmap (country flags from a flag sheet picture, everything else from a colour
// emoji font through FreeType), and the flag sheet itself. Launcher GUI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct EmojiBitmap {
    int32_t width;
    int32_t height;
    uint8_t* pixels;  // width x height x 4 bytes, R G B A, straight alpha; from malloc
};

// 1 and the byte offset and length of the first emoji sequence at or after start; else 0.
int recomp_emoji_scan(const char* text, size_t len, size_t start, size_t* out_offset, size_t* out_len);

// 1 and a filled bitmap, or 0 with the bitmap cleared. Flags come from the sheet when it has the
// cell; other sequences need the colour font (elements joined by U+200D are drawn side by side).
int recomp_emoji_render(const char* seq, size_t len, int pixel_size, EmojiBitmap* out);
void recomp_emoji_free(EmojiBitmap* bitmap);

// "freetype" when colour rendering works, else "none"; probed once per process.
const char* recomp_emoji_backend_name();
int recomp_emoji_backend_available();

// The FreeType renderer: glyph bitmaps of the colour font scaled to pixel_size rows.
int recomp_emoji_render_freetype(const char* seq, size_t len, int pixel_size, EmojiBitmap* out);
// "freetype" when the colour font could be opened, else "none".
const char* recomp_emoji_freetype_name();
// Chooses the colour emoji font file; null or empty restores the system's
// (fonts-noto-color-emoji). Call it before the first render: the back end is probed again.
void recomp_emoji_set_font_path(const char* path);

// The flag sheet: a PNG of 26 x 26 cells, the cell in row r and column c being the flag of the
// letters A+r and A+c.
int recomp_emoji_flags_load(const char* path);
int recomp_emoji_flags_available();
int recomp_emoji_flags_has(char first, char second);
int recomp_emoji_flags_code(const char* text, size_t len, char* first, char* second);
int recomp_emoji_flags_render(char first, char second, int pixel_height, EmojiBitmap* out);

// Text from other players (names, chat, lobby names) made safe to show or store: malformed UTF-8
// (stray or cut-short bytes, overlong forms, surrogates, values above U+10FFFF) and the
// private-use code points the launcher uses for its emoji sprites (U+E000..U+E3FF) become U+FFFD,
// so they cannot pose as another emoji; control characters become spaces. Format directives are
// kept as text: callers draw the result as plain text, never as a format.
std::string netplay_peer_text(std::string_view text);
