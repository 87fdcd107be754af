// Rendering emoji sequences: flags from the flag sheet, everything else from a colour emoji font
// through FreeType (its colour bitmap strike scaled to the pixel size).
#include <ft2build.h>
#include FT_FREETYPE_H

#include <stb/stb_image.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/netplay/emoji.h"
#include "launcher/netplay/emoji_utf8.h"

namespace {

// Upper bound in pixels for a requested height and for a finished bitmap's width. Both renderers
// refuse larger requests, which also keeps their width x height x 4 buffers at 4 MB or less.
constexpr int kMaxSide = 1024;
constexpr const char* kSystemFont = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";

// Flag sheet.
uint8_t* g_sheet = nullptr;
// Row length of the whole sheet in pixels. Stepping down one row inside a cell advances by this,
// not by the cell's width.
int32_t g_sheet_w = 0;
int32_t g_cell_w = 0;
int32_t g_cell_h = 0;
// One flag per cell, indexed row * 26 + column and filled when a sheet loads. D then E is row 3,
// column 4, so entry 82.
uint8_t g_present[26 * 26];

// Colour back end: probed once (again after the font is chosen anew).
bool g_probed = false;
int g_backend = 0;

// The FreeType renderer's own state: opened once per font choice.
struct FreeTypeState {
    // Set on the first attempt even if it fails, so a missing font is not opened again for each
    // emoji. close_font resets it.
    bool tried = false;
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    std::string font_path;
} g;

void clear(EmojiBitmap* out) {
    out->width = 0;
    out->height = 0;
    out->pixels = nullptr;
}

// Copies the finished pixels into malloc memory, because recomp_emoji_free releases them with
// free. Width and height are set only after the allocation succeeds, so on failure a cleared
// bitmap stays cleared.
bool fill(EmojiBitmap* out, int w, int h, std::vector<uint8_t>& rgba) {
    out->pixels = static_cast<uint8_t*>(std::malloc(rgba.size()));
    if (out->pixels == nullptr) return false;
    std::memcpy(out->pixels, rgba.data(), rgba.size());
    out->width = w;
    out->height = h;
    return true;
}

// Opens the chosen font, or the system one when no path is set, and returns the remembered result
// on later calls. A face without colour glyphs is closed again and counts as failure. The library
// handle stays in g even then, until close_font releases it.
bool open_font() {
    if (g.tried) return g.face != nullptr;
    g.tried = true;
    const std::string path = g.font_path.empty() ? kSystemFont : g.font_path;
    if (FT_Init_FreeType(&g.library) != 0) return false;
    if (FT_New_Face(g.library, path.c_str(), 0, &g.face) != 0 || !FT_HAS_COLOR(g.face)) {
        if (g.face != nullptr) FT_Done_Face(g.face);
        g.face = nullptr;
        return false;
    }
    // Colour fonts carry fixed bitmap strikes; take the largest and scale it down.
    if (g.face->num_fixed_sizes > 0) {
        int best = 0;
        for (int i = 1; i < g.face->num_fixed_sizes; ++i)
            if (g.face->available_sizes[i].height > g.face->available_sizes[best].height) best = i;
        // The selected strike fixes the y_ppem that recomp_emoji_render_freetype later divides by,
        // so the scale follows whichever strike is chosen here.
        FT_Select_Size(g.face, best);
    } else {
        FT_Set_Pixel_Sizes(g.face, 0, 128);
    }
    return true;
}

// The face goes first: FT_Done_FreeType also destroys the faces of its library, so the reverse
// order would release a dead face. Clearing tried lets the next open_font start afresh.
void close_font() {
    if (g.face != nullptr) FT_Done_Face(g.face);
    if (g.library != nullptr) FT_Done_FreeType(g.library);
    g.face = nullptr;
    g.library = nullptr;
    g.tried = false;
}

// One glyph in premultiplied BGRA as the strike holds it.
struct Glyph {
    int w = 0, h = 0;
    std::vector<uint8_t> bgra;
};

// Loads and renders one code point, then copies its pixels out. The copy is needed because
// FreeType reuses the face's single glyph slot on the next load, while a sequence keeps several
// glyphs at once.
bool load_glyph(uint32_t cp, Glyph* out) {
    // Index 0 is FreeType's answer for a character the font does not have.
    FT_UInt index = FT_Get_Char_Index(g.face, cp);
    if (index == 0 || FT_Load_Glyph(g.face, index, FT_LOAD_COLOR) != 0) return false;
    if (FT_Render_Glyph(g.face->glyph, FT_RENDER_MODE_NORMAL) != 0) return false;
    const FT_Bitmap& bm = g.face->glyph->bitmap;
    // Anything but BGRA, such as a grey outline rendering, has a different number of bytes per
    // pixel and would break the four-byte copy below.
    if (bm.pixel_mode != FT_PIXEL_MODE_BGRA || bm.width == 0 || bm.rows == 0) return false;
    out->w = static_cast<int>(bm.width);
    out->h = static_cast<int>(bm.rows);
    out->bgra.resize(static_cast<size_t>(out->w) * out->h * 4);
    // Rows are copied one by one because pitch, the distance between rows in the source, may
    // differ from width * 4.
    for (int y = 0; y < out->h; ++y)
        std::memcpy(&out->bgra[static_cast<size_t>(y) * out->w * 4], bm.buffer + static_cast<ptrdiff_t>(y) * bm.pitch,
                    static_cast<size_t>(out->w) * 4);
    return true;
}

// The code points of a sequence that have a picture of their own: joiners, variation
// selectors, the keycap mark and tags only shape their neighbours.
std::vector<uint32_t> drawn_code_points(const uint8_t* seq, size_t len) {
    // A keycap sequence of the digit 1, U+FE0F and U+20E3 leaves just the digit here. Malformed
    // bytes are dropped too, so the result can be empty.
    std::vector<uint32_t> cps;
    for (size_t pos = 0; pos < len;) {
        Utf8Char c = utf8_decode(seq + pos, len - pos);
        pos += c.len;
        bool mark = c.cp == 0x200D || c.cp == 0xFE0F || c.cp == 0xFE0E || c.cp == 0x20E3 ||
                    (c.cp >= 0xE0020 && c.cp <= 0xE007F);
        if (!mark && !c.malformed) cps.push_back(c.cp);
    }
    return cps;
}

// Box-filters a premultiplied BGRA glyph to dst_w x dst_h into a premultiplied RGBA canvas.
void scale_into(const Glyph& gl, int dst_w, int dst_h, std::vector<uint8_t>* canvas, int canvas_w, int x0) {
    for (int y = 0; y < dst_h; ++y) {
        // Source rows covered by this output row, end exclusive. Shrinking 10 rows to 4, output
        // row 1 averages rows 2 to 4 (10/4 = 2, 20/4 = 5). When enlarging, the max keeps at least
        // one source row in the box.
        int sy0 = y * gl.h / dst_h, sy1 = std::max(sy0 + 1, (y + 1) * gl.h / dst_h);
        for (int x = 0; x < dst_w; ++x) {
            int sx0 = x * gl.w / dst_w, sx1 = std::max(sx0 + 1, (x + 1) * gl.w / dst_w);
            uint32_t sum[4] = {0, 0, 0, 0};
            uint32_t n = 0;
            for (int sy = sy0; sy < sy1 && sy < gl.h; ++sy)
                for (int sx = sx0; sx < sx1 && sx < gl.w; ++sx, ++n)
                    for (int k = 0; k < 4; ++k) sum[k] += gl.bgra[(static_cast<size_t>(sy) * gl.w + sx) * 4 + k];
            if (n == 0) continue;
            uint8_t* d = &(*canvas)[(static_cast<size_t>(y) * canvas_w + x0 + x) * 4];
            // Source order is B G R A and the target is R G B A, hence the swapped indexes 2 and
            // 0. Plain averaging is correct here because the colours are still premultiplied.
            d[0] = static_cast<uint8_t>(sum[2] / n);
            d[1] = static_cast<uint8_t>(sum[1] / n);
            d[2] = static_cast<uint8_t>(sum[0] / n);
            d[3] = static_cast<uint8_t>(sum[3] / n);
        }
    }
}

// Premultiplied to straight alpha: colours divided by alpha, truncating, capped at 255.
void unpremultiply(std::vector<uint8_t>* rgba) {
    for (size_t i = 0; i + 3 < rgba->size(); i += 4) {
        uint32_t a = (*rgba)[i + 3];
        // Alpha 0 would divide by zero, and alpha 255 leaves the colours as they are. Otherwise
        // colour 64 at alpha 128 becomes 64 * 255 / 128 = 127.
        if (a == 0 || a == 255) continue;
        for (int k = 0; k < 3; ++k)
            (*rgba)[i + k] = static_cast<uint8_t>(std::min<uint32_t>(255, (*rgba)[i + k] * 255u / a));
    }
}

// Tests the back end by actually rendering U+1F600 at 16 pixels, so a font that opens but cannot
// draw that glyph counts as no back end. It calls the FreeType renderer directly, since
// recomp_emoji_render itself depends on this result.
bool probe_backend() {
    if (!g_probed) {
        g_probed = true;
        EmojiBitmap probe{};
        g_backend = recomp_emoji_render_freetype("\xF0\x9F\x98\x80", 4, 16, &probe);
        recomp_emoji_free(&probe);
    }
    return g_backend != 0;
}

// Maps a letter of either case to 0..25 and everything else to -1, which callers must test before
// using it as a row or column.
int letter_index(char c) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return c >= 'A' && c <= 'Z' ? c - 'A' : -1;
}

// The alpha-weighted average of one box of the cell, in the sheet's RGBA.
void average_box(const uint8_t* cell, int y0, int y1, int x0, int x1, uint8_t* d) {
    // Colours are weighted by alpha so that the hidden colour of transparent pixels does not tint
    // the edges. An opaque pixel with red 255 beside a fully transparent one gives red 255 and
    // alpha 128, not red 128.
    float r = 0, gr = 0, b = 0, a_sum = 0;
    int count = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x, ++count) {
            const uint8_t* s = cell + (static_cast<size_t>(y) * g_sheet_w + x) * 4;
            float a = s[3] / 255.0f;
            r += s[0] * a;
            gr += s[1] * a;
            b += s[2] * a;
            a_sum += a;
        }
    // A box without any visible pixel would divide by zero below, so it becomes fully transparent.
    if (count == 0 || a_sum == 0.0f) {
        std::memset(d, 0, 4);
        return;
    }
    d[0] = static_cast<uint8_t>(r / a_sum + 0.5f);
    d[1] = static_cast<uint8_t>(gr / a_sum + 0.5f);
    d[2] = static_cast<uint8_t>(b / a_sum + 0.5f);
    d[3] = static_cast<uint8_t>(a_sum / count * 255.0f + 0.5f);
}

}  // namespace

// Reads text[0] without a check, so the caller must have at least one byte left. F0 9F 98 80
// starts with 0 from the lead byte, gathers six bits from each following byte and ends as 0x1F600.
Utf8Char utf8_decode(const uint8_t* text, size_t avail) {
    const Utf8Char bad{0xFFFD, 1, true};
    uint8_t lead = text[0];
    size_t len;
    uint32_t cp;
    if (lead < 0x80) return {lead, 1, false};
    if ((lead & 0xE0) == 0xC0) {
        len = 2;
        cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        len = 3;
        cp = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        len = 4;
        cp = lead & 0x07;
    } else {
        return bad;
    }
    if (len > avail) return bad;
    for (size_t i = 1; i < len; ++i) {
        // A bad continuation byte gives up only the lead byte. The offending byte is decoded next
        // on its own, so a valid character after a cut-short one is not swallowed.
        if ((text[i] & 0xC0) != 0x80) return bad;
        cp = (cp << 6) | (text[i] & 0x3F);
    }
    // A whole sequence that no encoder writes stands for one replacement character: a longer form
    // than the code point needs, a UTF-16 surrogate, or a value beyond U+10FFFF.
    static constexpr uint32_t kShortestFrom[] = {0, 0, 0x80, 0x800, 0x10000};
    // C0 80 decodes to 0, below the 0x80 a two-byte form must reach, and so is reported as
    // malformed with length 2.
    if (cp < kShortestFrom[len] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return {0xFFFD, len, true};
    return {cp, len, false};
}

int recomp_emoji_render(const char* seq, size_t len, int pixel_size, EmojiBitmap* out) {
    if (seq == nullptr || len == 0 || pixel_size <= 0 || out == nullptr) return 0;
    clear(out);
    char a, b;
    // The sheet is tried before the back end is probed, so flags it holds work without any colour
    // font. A flag whose cell is empty falls through to the font.
    if (recomp_emoji_flags_code(seq, len, &a, &b) && recomp_emoji_flags_has(a, b))
        return recomp_emoji_flags_render(a, b, pixel_size, out);
    if (!probe_backend()) return 0;
    return recomp_emoji_render_freetype(seq, len, pixel_size, out);
}

void recomp_emoji_free(EmojiBitmap* bitmap) {
    if (bitmap == nullptr) return;
    std::free(bitmap->pixels);
    // Clearing the pointer makes a second call on the same bitmap harmless, as free accepts null.
    clear(bitmap);
}

const char* recomp_emoji_backend_name() { return probe_backend() ? "freetype" : "none"; }

int recomp_emoji_backend_available() { return probe_backend() ? 1 : 0; }

// Decodes the sequence, loads a glyph for each drawable code point, scales them and places them
// left to right on one canvas. Code points the font cannot draw are skipped, and the call fails
// only if none is left. It opens the font itself and does not consult the probe, which in turn
// relies on it.
int recomp_emoji_render_freetype(const char* seq, size_t len, int pixel_size, EmojiBitmap* out) {
    if (out == nullptr || seq == nullptr || len == 0 || pixel_size <= 0) return 0;
    clear(out);
    if (pixel_size > kMaxSide || !open_font()) return 0;
    std::vector<Glyph> glyphs;
    for (uint32_t cp : drawn_code_points(reinterpret_cast<const uint8_t*>(seq), len)) {
        Glyph gl;
        if (load_glyph(cp, &gl)) glyphs.push_back(std::move(gl));
    }
    if (glyphs.empty()) return 0;
    // Every glyph is scaled so that the strike's height becomes pixel_size rows.
    const float strike = g.face->size->metrics.y_ppem > 0 ? static_cast<float>(g.face->size->metrics.y_ppem) : 128.0f;
    // With a strike of 128 and a pixel_size of 32 the scale is 0.25, so a glyph 136 pixels wide
    // takes 34 columns.
    const float scale = static_cast<float>(pixel_size) / strike;
    std::vector<int> widths;
    int total_w = 0;
    for (const Glyph& gl : glyphs) {
        int w = std::max(1, static_cast<int>(std::lround(gl.w * scale)));
        widths.push_back(w);
        total_w += w;
        if (total_w > kMaxSide) return 0;
    }
    const int h = pixel_size;
    std::vector<uint8_t> canvas(static_cast<size_t>(total_w) * h * 4, 0);
    int x = 0;
    for (size_t i = 0; i < glyphs.size(); ++i) {
        // A glyph can be taller than the strike's nominal size. Capping it at h keeps the row
        // copies below inside the canvas.
        int gh = std::clamp(static_cast<int>(std::lround(glyphs[i].h * scale)), 1, h);
        std::vector<uint8_t> part(static_cast<size_t>(widths[i]) * gh * 4, 0);
        scale_into(glyphs[i], widths[i], gh, &part, widths[i], 0);
        // Shorter glyphs are centred vertically: 20 rows on a canvas of 32 start at row 6.
        int top = (h - gh) / 2;
        for (int row = 0; row < gh; ++row)
            std::memcpy(&canvas[(static_cast<size_t>(top + row) * total_w + x) * 4],
                        &part[static_cast<size_t>(row) * widths[i] * 4], static_cast<size_t>(widths[i]) * 4);
        x += widths[i];
    }
    // Has to wait until all scaling is done, because box averages are right only for premultiplied
    // colours, while EmojiBitmap promises straight alpha.
    unpremultiply(&canvas);
    return fill(out, total_w, h, canvas) ? 1 : 0;
}

const char* recomp_emoji_freetype_name() { return open_font() ? "freetype" : "none"; }

// Drops the open face and forgets the probe result, so the next use opens the new file. Bitmaps
// handed out earlier own their pixels and stay valid.
void recomp_emoji_set_font_path(const char* path) {
    close_font();
    g.font_path = path != nullptr ? path : "";
    g_probed = false;
    g_backend = 0;
}

int recomp_emoji_flags_load(const char* path) {
    if (path == nullptr || path[0] == '\0') return 0;
    int w = 0, h = 0, n = 0;
    // The 4 asks stb_image for RGBA whatever the file holds. A picture without an alpha channel
    // gets alpha 255, so all its cells will count as present.
    uint8_t* pixels = stbi_load(path, &w, &h, &n, 4);
    if (pixels == nullptr) return 0;
    // Both sides must divide evenly into 26 cells; the size test also rules out 0. The old sheet
    // is replaced only after this, so a failed load leaves it in use.
    if (w <= 25 || h <= 25 || w % 26 != 0 || h % 26 != 0) {
        stbi_image_free(pixels);
        return 0;
    }
    stbi_image_free(g_sheet);
    g_sheet = pixels;
    g_sheet_w = w;
    g_cell_w = w / 26;
    g_cell_h = h / 26;
    // A cell counts as a flag as soon as one pixel is not fully transparent. The scan of each cell
    // stops at that pixel.
    for (int r = 0; r < 26; ++r)
        for (int c = 0; c < 26; ++c) {
            bool any = false;
            for (int y = 0; y < g_cell_h && !any; ++y)
                for (int x = 0; x < g_cell_w && !any; ++x)
                    any = g_sheet[((static_cast<size_t>(r) * g_cell_h + y) * w + c * g_cell_w + x) * 4 + 3] != 0;
            g_present[r * 26 + c] = any ? 1 : 0;
        }
    return 1;
}

int recomp_emoji_flags_available() { return g_sheet != nullptr ? 1 : 0; }

int recomp_emoji_flags_has(char first, char second) {
    int r = letter_index(first), c = letter_index(second);
    if (r < 0 || c < 0 || g_sheet == nullptr) return 0;
    return g_present[r * 26 + c];
}

// Accepts exactly two regional indicators of four bytes each, F0 9F 87 followed by A6 (A) to BF
// (Z). Last bytes A9 and AA give D and E. The outputs may be null and are not touched on failure.
int recomp_emoji_flags_code(const char* text, size_t len, char* first, char* second) {
    if (text == nullptr || len != 8) return 0;
    const uint8_t* t = reinterpret_cast<const uint8_t*>(text);
    for (int half = 0; half < 2; ++half) {
        const uint8_t* p = t + half * 4;
        if (p[0] != 0xF0 || p[1] != 0x9F || p[2] != 0x87 || p[3] < 0xA6 || p[3] > 0xBF) return 0;
    }
    if (first != nullptr) *first = static_cast<char>('A' + (t[3] - 0xA6));
    if (second != nullptr) *second = static_cast<char>('A' + (t[7] - 0xA6));
    return 1;
}

int recomp_emoji_flags_render(char first, char second, int pixel_height, EmojiBitmap* out) {
    if (out == nullptr) return 0;
    clear(out);
    int r = letter_index(first), c = letter_index(second);
    if (r < 0 || c < 0 || !recomp_emoji_flags_has(first, second) || pixel_height <= 0 || pixel_height > kMaxSide)
        return 0;
    const int H = pixel_height;
    // Keeps the cell's proportions, rounded to the nearest pixel: a 60 x 40 cell drawn 20 high
    // becomes 30 wide.
    const int W = static_cast<int>(static_cast<float>(g_cell_w) * H / g_cell_h + 0.5f);
    if (W <= 0 || W > kMaxSide) return 0;
    const float sy = static_cast<float>(g_cell_h) / H;
    const float sx = static_cast<float>(g_cell_w) / W;
    const uint8_t* cell =
        g_sheet + (static_cast<size_t>(r) * g_cell_h * g_sheet_w + static_cast<size_t>(c) * g_cell_w) * 4;
    std::vector<uint8_t> rgba(static_cast<size_t>(W) * H * 4);
    for (int y = 0; y < H; ++y) {
        // The source rows averaged into this output row. Halving a cell, output row 3 takes rows 6
        // and 7; when enlarging, the range may be empty and is widened to one row. The cap guards
        // against float rounding past the cell's edge.
        int y0 = static_cast<int>(y * sy), y1 = static_cast<int>((y + 1) * sy);
        if (y1 <= y0) y1 = y0 + 1;
        y1 = std::min(y1, g_cell_h);
        for (int x = 0; x < W; ++x) {
            int x0 = static_cast<int>(x * sx), x1 = static_cast<int>((x + 1) * sx);
            if (x1 <= x0) x1 = x0 + 1;
            x1 = std::min(x1, g_cell_w);
            average_box(cell, y0, y1, x0, x1, &rgba[(static_cast<size_t>(y) * W + x) * 4]);
        }
    }
    return fill(out, W, H, rgba) ? 1 : 0;
}

std::string netplay_peer_text(std::string_view text) {
    std::string out;
    // Only a first guess: a single stray byte grows into the three bytes of U+FFFD, so the result
    // can be longer than the input.
    out.reserve(text.size());
    const uint8_t* t = reinterpret_cast<const uint8_t*>(text.data());
    for (size_t pos = 0; pos < text.size();) {
        Utf8Char c = utf8_decode(t + pos, text.size() - pos);
        bool sprite = c.cp >= 0xE000 && c.cp <= 0xE3FF;
        // Covers U+0000 as well as line breaks and tabs, so the result is one line without
        // embedded zero bytes and survives being passed on as a C string.
        bool control = c.cp < 0x20 || c.cp == 0x7F || (c.cp >= 0x80 && c.cp <= 0x9F);
        if (c.malformed || sprite) out += "\xEF\xBF\xBD";
        else if (control) out += ' ';
        else out.append(text.data() + pos, c.len);
        pos += c.len;
    }
    return out;
}
