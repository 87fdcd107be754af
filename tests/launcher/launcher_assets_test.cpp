// The fonts and pictures that the build lays out beside the game program: every picture the Game
// Boy Advance launcher asks for is there and loads as it should, and the fonts carry the
// characters the launcher's texts use.

#include <gtest/gtest.h>
#include <stb/stb_truetype.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "launcher/model/system_profile.h"
#include "launcher/platform/pictures.h"

namespace {

namespace fs = std::filesystem;

const fs::path kAssets = fs::path(PELMARINE_BINARY_DIR) / "assets";

std::vector<unsigned char> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct PictureCase {
    std::string name;
    bool transparent_ground;  // drawn on a transparent ground (icons, the controller)
};

// The names the launcher's picture loading uses for this product's profile.
std::vector<PictureCase> gba_pictures() {
    const LauncherSystemProfile& p = kSystemProfileGba;
    return {
        {"boxart.tga", false},
        {p.pad_picture ? p.pad_picture : "pad.tga", true},
        {p.brand_picture ? p.brand_picture : "brand_mark.tga", true},
        {"verdict_ok.tga", true},
        {"verdict_warn.tga", true},
        {"verdict_bad.tga", true},
        {"verdict_none.tga", true},
        {"memcard.tga", true},
    };
}

// Each picture is a 32-bit TGA (a controller picture of any other depth would lose its colours
// near the corner pixel's to the colour key) that decodes to a non-empty image whose drawing is
// opaque; icons have a transparent ground so that they sit on any panel.
TEST(LauncherAssets, EveryPictureTheProductLoadsIsThereWithAlpha) {
    for (const PictureCase& c : gba_pictures()) {
        SCOPED_TRACE(c.name);
        const fs::path path = kAssets / "img" / c.name;
        const std::vector<unsigned char> bytes = read_file(path);
        ASSERT_GE(bytes.size(), 18u) << path;
        EXPECT_EQ(bytes[16], 32) << "bits per pixel";
        int w = 0, h = 0;
        unsigned char* rgba = launcher_image_load_rgba(path.c_str(), &w, &h);
        ASSERT_NE(rgba, nullptr);
        EXPECT_GE(w, 32);
        EXPECT_GE(h, 32);
        const auto alpha = [&](int x, int y) { return rgba[(size_t(y) * size_t(w) + size_t(x)) * 4 + 3]; };
        EXPECT_EQ(alpha(w / 2, h / 2), 255) << "centre";
        if (c.transparent_ground) {
            EXPECT_EQ(alpha(0, 0), 0) << "top-left corner";
            EXPECT_EQ(alpha(w - 1, h - 1), 0) << "bottom-right corner";
        } else {
            EXPECT_EQ(alpha(w / 2, 0), 255) << "top edge";
        }
        launcher_image_free(rgba);
    }
}

// The main font holds the Latin letters and the punctuation the texts use ("…", "—"); the
// symbol font the shapes and marks ("▶", "★", "✔", "⇧"). A missing font package leaves the font out, which the
// launcher survives; then there is nothing to check.
TEST(LauncherAssets, FontsCarryTheCharactersOfTheTexts) {
    struct FontCase {
        const char* file;
        std::vector<int> code_points;
    };
    const FontCase cases[] = {
        {"LatoLatin-Regular.ttf", {'T', 'q', '0', '%', 0x00E9, 0x00FC, 0x2014, 0x2026}},
        {"NotoSansSymbols2-Regular.ttf", {0x25B6, 0x2605, 0x2714, 0x21E7}},
    };
    int checked = 0;
    for (const FontCase& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path path = kAssets / "fonts" / c.file;
        if (!fs::exists(path)) continue;
        const std::vector<unsigned char> data = read_file(path);
        stbtt_fontinfo info{};
        ASSERT_NE(stbtt_InitFont(&info, data.data(), stbtt_GetFontOffsetForIndex(data.data(), 0)), 0);
        for (int cp : c.code_points) EXPECT_NE(stbtt_FindGlyphIndex(&info, cp), 0) << "U+" << std::hex << cp;
        ++checked;
    }
    if (checked == 0) GTEST_SKIP() << "no launcher fonts in " << kAssets;
}

}  // namespace
