#include "launcher/gui/fonts.h"

#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/gui/emoji_text.h"
#include "launcher/gui/widgets.h"
#include "launcher/netplay/emoji.h"
#include "platform/regular_file.h"

namespace {

const ImWchar kRanges[] = {0x0020, 0x00FF, 0x2010, 0x2027, 0};
const ImWchar kSymbolRanges[] = {0x2000, 0x206F, 0x2190, 0x21FF, 0x2300, 0x23FF, 0x2460, 0x24FF, 0x25A0,
                                 0x25FF, 0x2600, 0x26FF, 0x2700, 0x27BF, 0x2B00, 0x2BFF, 0};
// ImGui 1.86 adaptation: 1.91.9b also merges "assets/fonts/OpenMoji-black-glyf.ttf" for
// U+1F300-U+1F5FF, U+1F600-U+1F64F, U+1F680-U+1F6FF and U+1F900-U+1F9FF. The 16-bit glyph
// ranges of this ImGui cannot name them, so that font is not merged; colour emoji come from sprites.

// Renders every sprite again at a new emoji size, within the pixel budget.
void render_sprites(int px) {
    if (px == g_emoji_px) return;
    g_emoji_px = px;
    g_emoji_sprite_bytes = 0;
    for (EmojiSprite& s : g_emoji_sprites) {
        s.pixels.clear();
        s.rendered = false;
        if (g_emoji_sprite_bytes > kEmojiSpriteByteBudget) continue;
        EmojiBitmap bmp{};
        if (!recomp_emoji_render(s.seq.data(), s.seq.size(), px, &bmp)) continue;
        s.width = bmp.width;
        s.height = bmp.height;
        const size_t bytes = size_t(bmp.width) * size_t(bmp.height) * 4;
        s.pixels.assign(bmp.pixels, bmp.pixels + bytes);
        s.rendered = true;
        recomp_emoji_free(&bmp);
        g_emoji_sprite_bytes += bytes;
    }
}

// Each rendered sprite becomes a custom glyph of the main font.
bool add_sprite_glyphs(ImFont* main, float font_px) {
    bool any = false;
    for (EmojiSprite& s : g_emoji_sprites) {
        s.rect_id = -1;
        if (!s.rendered || !main) continue;
        s.rect_id = ImGui::GetIO().Fonts->AddCustomRectFontGlyph(main, ImWchar(s.codepoint), s.width, s.height,
                                                                 float(s.width + 1),
                                                                 ImVec2(0, (font_px - float(s.height)) * 0.5f));
        any = true;
    }
    return any;
}

// Copies the sprites' pixels into their rectangles of the built atlas.
void copy_sprite_pixels() {
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    unsigned char* pixels = nullptr;
    int aw = 0, ah = 0;
    atlas->GetTexDataAsRGBA32(&pixels, &aw, &ah);
    if (!pixels) return;
    for (const EmojiSprite& s : g_emoji_sprites) {
        if (s.rect_id < 0 || !s.rendered) continue;
        const ImFontAtlasCustomRect* r = atlas->GetCustomRectByIndex(s.rect_id);
        if (!r || r->X == 0xFFFF) continue;
        const int rows = std::min(s.height, int(r->Height)), cols = std::min(s.width, int(r->Width));
        for (int y = 0; y < rows; ++y) {
            std::memcpy(pixels + (size_t(r->Y + y) * size_t(aw) + r->X) * 4, s.pixels.data() + size_t(y) * s.width * 4,
                        size_t(cols) * 4);
        }
    }
}

bool readable(const std::string& path) {
    FILE* f = pelmarine::platform::open_regular_file(path);
    if (!f) return false;
    std::fclose(f);
    return true;
}

ImFontConfig oversampled(bool merge, bool snap) {
    ImFontConfig c;
    c.OversampleH = 2;
    c.OversampleV = 2;
    c.MergeMode = merge;
    c.PixelSnapH = snap;
    return c;
}

}  // namespace

LauncherFontPaths launcher_font_paths() {
    return {asset("assets/fonts/LatoLatin-Regular.ttf"), asset("assets/fonts/NotoSansJP-Subset.ttf"),
            asset("assets/fonts/NotoSansSymbols2-Regular.ttf"), asset("assets/fonts/OpenMoji-black-glyf.ttf")};
}

void launcher_fonts_apply_scale(const LauncherTheme& theme, float scale, const LauncherFontPaths& paths) {
    ImGuiIO& io = ImGui::GetIO();
    if (!(scale > 0)) scale = 1.0f;
    io.Fonts->Clear();
    // ImGui 1.86 adaptation: 1.91.9b sets FontConfig.RasterizerDensity = scale. Here the fonts are
    // rasterised at size x scale and drawn at 1/scale.
    const float px = theme.font_size * scale;
    ImFont* main = nullptr;
    if (readable(paths.main)) {
        ImFontConfig c = oversampled(false, false);
        main = io.Fonts->AddFontFromFileTTF(paths.main.c_str(), px, &c, kRanges);
    }
    if (!main) {
        ImFontConfig c;
        c.SizePixels = px;
        main = io.Fonts->AddFontDefault(&c);
    }
    if (readable(paths.japanese)) {
        ImFontConfig c = oversampled(true, false);
        io.Fonts->AddFontFromFileTTF(paths.japanese.c_str(), px, &c, io.Fonts->GetGlyphRangesJapanese());
    }
    if (readable(paths.symbols)) {
        ImFontConfig c = oversampled(true, true);
        io.Fonts->AddFontFromFileTTF(paths.symbols.c_str(), px, &c, kSymbolRanges);
    }
    // The emoji sprites are rendered at the atlas's pixel size (font size x scale), like the fonts.
    render_sprites(int(px + 0.5f));
    const bool sprites = add_sprite_glyphs(main, px);
    io.FontGlobalScale = 1.0f / scale;
    io.Fonts->Build();
    if (sprites) copy_sprite_pixels();
    g_emoji_atlas_dirty = false;
    static bool s_logged = false;
    if (!s_logged) {
        std::fprintf(stderr, "[rui] color emoji backend: %s; flags: %s\n", recomp_emoji_backend_name(),
                     recomp_emoji_flags_available() ? "bundled sheet" : "provider");
        s_logged = true;
    }
    if (ImGui::GetIO().BackendRendererUserData) {
        ImGui_ImplOpenGL3_DestroyFontsTexture();
        ImGui_ImplOpenGL3_CreateFontsTexture();
    }
    launcher_theme_apply_style(theme);
}
