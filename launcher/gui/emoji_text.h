// Colour emoji in launcher text. ImGui fonts have no colour glyphs, so every emoji sequence in a
// text is replaced, before drawing, by one private-use code point whose glyph in the font atlas is
// the sequence's colour bitmap (a sprite). Each distinct sequence is rendered once, the first time
// it is shown; the reverse mapping gives back the UTF-8 that was typed, so stored and sent text
// never carries the private-use code points. GUI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "launcher/netplay/emoji.h"

struct ImGuiInputTextCallbackData;

struct EmojiSprite {
    std::string seq;     // the sequence's UTF-8 bytes as found in the text
    uint32_t codepoint;  // kEmojiSpriteBase + the row's index
    int32_t width;       // 0 while not rendered
    int32_t height;
    std::vector<uint8_t> pixels;  // width x height x 4, R G B A, straight alpha
    bool rendered;
    int32_t rect_id;  // the atlas's custom-glyph rectangle; -1 until the atlas build
};

// ImGui 1.86 adaptation: 1.91.9b (32-bit characters) uses U+F0000 + row, 4 bytes of UTF-8. The
// 16-bit characters of 1.86 stop at U+FFFF, so sprites live at U+E000 + row, 3 bytes each.
constexpr uint32_t kEmojiSpriteBase = 0xE000;
constexpr size_t kEmojiSpriteUtf8Len = 3;
constexpr size_t kEmojiSpriteRows = 1024;
constexpr uint64_t kEmojiSpriteByteBudget = 0x7FFFFF;

extern std::vector<EmojiSprite> g_emoji_sprites;
extern std::unordered_map<std::string, int32_t> g_emoji_lookup;
extern int32_t g_emoji_px;             // emoji pixel size; 0 or less: no conversion
extern uint64_t g_emoji_sprite_bytes;  // pixel bytes of the rows rendered at the current size
extern bool g_emoji_atlas_dirty;       // a row was newly rendered; the atlas must be rebuilt

// The rasteriser used for new rows (recomp_emoji_render unless replaced).
using EmojiRenderFn = int (*)(const char* seq, size_t len, int pixel_size, EmojiBitmap* out);
void emoji_set_renderer(EmojiRenderFn render);

// Writes the display form of src into out (capacity >= 1), always terminated; returns the
// position of the terminating NUL.
size_t emoji_display(const char* src, char* out, size_t capacity);

// Writes the stored form of a display text into out (1,024 bytes): at most 1,023 bytes and a NUL.
constexpr size_t kEmojiRestoreSize = 1024;
void emoji_restore(const char* display, char* out);

// Input-field edit callback: keeps an edited field in display form. Always returns 0.
int emoji_input_callback(ImGuiInputTextCallbackData* data);

// Text from other players (names, chat, lobby names) in display form: code points of the sprite
// range and control characters are made harmless first, so they cannot pose as another emoji.
size_t emoji_display_peer(const char* src, char* out, size_t capacity);
std::string emoji_display_peer(const char* src, size_t capacity);
