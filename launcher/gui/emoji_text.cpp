/*
 * Swaps emoji sequences in text for sprite code points that ImGui can draw, and swaps them back.
 * emoji_display scans the text and asks sprite_row for a row of the shared table; the row's index
 * gives the code point, and emoji_restore uses the same index to recover the sequence. Rows are
 * therefore appended and must not be moved or removed, or text already in display form would
 * change its meaning. launcher_fonts_apply_scale sets the pixel size and clears the dirty flag
 * that a new bitmap raises here.
 */
#include "launcher/gui/emoji_text.h"

#include <imgui.h>

#include <algorithm>
#include <cstring>

#include "launcher/gui/widgets.h"

std::vector<EmojiSprite> g_emoji_sprites;
// Sequence bytes to index in g_emoji_sprites; sprite_row fills both together so that they stay in
// step.
std::unordered_map<std::string, int32_t> g_emoji_lookup;
int32_t g_emoji_px = 0;
uint64_t g_emoji_sprite_bytes = 0;
bool g_emoji_atlas_dirty = false;

namespace {

EmojiRenderFn g_render = recomp_emoji_render;

// Appends bytes to the output. A copy that does not fit is cut back to the last whole UTF-8
// character and fills the output: nothing later is appended, so a cut never drops text from the
// middle of the output.
struct Writer {
    char* out;
    size_t room;  // capacity - 1
    size_t pos = 0;
    bool full = false;
    void copy(const char* s, size_t n) {
        if (full) return;
        size_t take = n;
        // pos never passes room, so the subtraction cannot wrap, and one byte stays free for the
        // terminator.
        if (n > room - pos) {
            take = utf8_cut(s, room - pos);
            full = true;
        }
        std::memcpy(out + pos, s, take);
        pos += take;
    }
};

// Writes three bytes and no terminator, a form that fits U+0800 to U+FFFF only: U+E041 becomes EE
// 81 81.
size_t encode_sprite(uint32_t cp, char* buf) {
    buf[0] = static_cast<char>(0xE0 | (cp >> 12));
    buf[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    buf[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return kEmojiSpriteUtf8Len;
}

// The row of a sequence, making (and rendering) it on first sight; -1 when the table or the byte
// budget is full.
int32_t sprite_row(const char* seq, size_t len) {
    std::string key(seq, len);
    auto found = g_emoji_lookup.find(key);
    if (found != g_emoji_lookup.end()) return found->second;
    if (g_emoji_sprites.size() > kEmojiSpriteRows - 1 || g_emoji_sprite_bytes > kEmojiSpriteByteBudget) return -1;
    // The row is stored even when rendering fails, so the same sequence is not rendered again each
    // time it is shown; render_sprites retries it when the size changes.
    EmojiSprite row{key, kEmojiSpriteBase + static_cast<uint32_t>(g_emoji_sprites.size()), 0, 0, {}, false, -1};
    EmojiBitmap bitmap{};
    if (g_render(seq, len, g_emoji_px, &bitmap) && bitmap.pixels && bitmap.width > 0 && bitmap.height > 0) {
        size_t bytes = static_cast<size_t>(bitmap.width) * bitmap.height * 4;
        row.width = bitmap.width;
        row.height = bitmap.height;
        row.pixels.assign(bitmap.pixels, bitmap.pixels + bytes);
        row.rendered = true;
        g_emoji_atlas_dirty = true;
        g_emoji_sprite_bytes += bytes;
    }
    recomp_emoji_free(&bitmap);
    int32_t index = static_cast<int32_t>(g_emoji_sprites.size());
    g_emoji_lookup.emplace(std::move(key), index);
    g_emoji_sprites.push_back(std::move(row));
    return index;
}

}  // namespace

// Null puts the default rasteriser back. Rows that already exist keep their bitmaps.
void emoji_set_renderer(EmojiRenderFn render) { g_render = render ? render : recomp_emoji_render; }

size_t emoji_display(const char* src, char* out, size_t capacity) {
    if (capacity == 0) return 0;
    Writer w{out, capacity - 1};
    size_t len = std::strlen(src);
    size_t at = 0;
    while (at < len) {
        size_t seq_at = 0, seq_len = 0;
        if (!recomp_emoji_scan(src, len, at, &seq_at, &seq_len)) {
            w.copy(src + at, len - at);
            break;
        }
        w.copy(src + at, seq_at - at);
        if (w.full) break;
        int32_t row = g_emoji_px > 0 ? sprite_row(src + seq_at, seq_len) : -1;
        if (row >= 0 && g_emoji_sprites[row].rendered) {
            // A sprite goes in whole or not at all: its three bytes and the terminator must fit.
            if (w.pos + kEmojiSpriteUtf8Len >= capacity) break;
            char buf[4];
            w.copy(buf, encode_sprite(g_emoji_sprites[row].codepoint, buf));
        } else {
            // Without a rendered sprite the original bytes stay in the text.
            w.copy(src + seq_at, seq_len);
        }
        at = seq_at + seq_len;
        if (w.full || w.pos + 1 >= capacity) break;
    }
    out[w.pos] = '\0';
    return w.pos;
}

void emoji_restore(const char* display, char* out) {
    const size_t room = kEmojiRestoreSize - 1;
    const uint8_t* t = reinterpret_cast<const uint8_t*>(display);
    size_t len = std::strlen(display);
    size_t pos = 0, written = 0;
    while (pos < len && written < room) {
        uint8_t lead = t[pos];
        size_t n = 1;
        if (lead >= 0xC0 && lead < 0xE0) n = 2;
        else if (lead >= 0xE0 && lead < 0xF0) n = 3;
        else if (lead >= 0xF0 && lead < 0xF8) n = 4;
        // A character cut off by the end of the text is copied byte by byte, which also keeps the
        // reads of t[pos + 1] and t[pos + 2] inside it.
        if (pos + n > len) n = 1;
        const char* piece = display + pos;
        size_t piece_len = n;
        if (n == kEmojiSpriteUtf8Len) {
            uint32_t cp = ((lead & 0x0Fu) << 12) | ((t[pos + 1] & 0x3Fu) << 6) | (t[pos + 2] & 0x3Fu);
            // Code points past the last existing row have no sequence and are copied unchanged.
            if (cp >= kEmojiSpriteBase && cp < kEmojiSpriteBase + g_emoji_sprites.size()) {
                const std::string& seq = g_emoji_sprites[cp - kEmojiSpriteBase].seq;
                piece = seq.data();
                piece_len = seq.size();
            }
        }
        // Stops before a piece that does not fit, so no sequence is cut in half.
        if (written + piece_len > room) break;
        std::memcpy(out + written, piece, piece_len);
        written += piece_len;
        pos += n;
    }
    out[written] = '\0';
}

int emoji_input_callback(ImGuiInputTextCallbackData* data) {
    if (data->EventFlag != ImGuiInputTextFlags_CallbackEdit) return 0;
    char stored[kEmojiRestoreSize];
    char shown[kEmojiRestoreSize];
    emoji_restore(data->Buf, stored);
    size_t shown_len = emoji_display(stored, shown, sizeof shown);
    // Text already in display form is left alone, which also keeps the user's caret and selection.
    if (std::strcmp(shown, data->Buf) == 0) return 0;
    if (static_cast<int>(shown_len) >= data->BufSize) return 0;
    int cursor = std::clamp(data->CursorPos, 0, data->BufTextLen);
    cursor = std::min(cursor, static_cast<int>(kEmojiRestoreSize - 1));
    // The caret is a byte offset, so the text before it is converted separately and its new length
    // is the new caret: after a 4-byte emoji, 4 becomes 3.
    char head[kEmojiRestoreSize];
    std::memcpy(head, data->Buf, static_cast<size_t>(cursor));
    head[cursor] = '\0';
    char head_stored[kEmojiRestoreSize];
    char head_shown[kEmojiRestoreSize];
    emoji_restore(head, head_stored);
    int new_cursor = static_cast<int>(emoji_display(head_stored, head_shown, sizeof head_shown));
    data->DeleteChars(0, data->BufTextLen);
    data->InsertChars(0, shown);
    data->CursorPos = data->SelectionStart = data->SelectionEnd = new_cursor;
    return 0;
}

size_t emoji_display_peer(const char* src, char* out, size_t capacity) {
    std::string safe = netplay_peer_text(src ? src : "");
    return emoji_display(safe.c_str(), out, capacity);
}

// capacity counts the terminator, so the string holds at most capacity - 1 bytes; resize drops the
// unused rest.
std::string emoji_display_peer(const char* src, size_t capacity) {
    std::string out(capacity, '\0');
    out.resize(emoji_display_peer(src, out.data(), capacity));
    return out;
}
