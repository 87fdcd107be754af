/*
 * Checks the emoji code from bytes to pixels: finding emoji sequences in UTF-8 text, recognising
 * flag pairs, cutting flags out of a sheet image, rendering through a colour font, and cleaning
 * text received from peers. Small helpers build the input, with code points encoded as UTF-8 and
 * flag sheets written as PNG files into a fresh folder. Rendered bitmaps belong to the caller, who
 * releases them with recomp_emoji_free. The loaded sheet and the font path are process-wide and
 * outlast a test, so each test that depends on them sets its own first.
 */
#include <gtest/gtest.h>

#include <stb/stb_image_write.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fixture/test_folder.h"
#include "launcher/netplay/emoji.h"

namespace {

namespace fs = std::filesystem;

// UTF-8 of one code point.
std::string u(uint32_t cp) {
    // The lead byte carries the top bits and each following byte six more. For 0xA9, the shift by
    // 6 gives 2 and so 0xC2, and the low six bits 0x29 give 0xA9: two bytes. The offsets expected
    // in the tests below rest on these lengths of 1 to 4 bytes.
    std::string s;
    if (cp < 0x80) {
        s += static_cast<char>(cp);
    } else if (cp < 0x800) {
        s += static_cast<char>(0xC0 | (cp >> 6));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        s += static_cast<char>(0xE0 | (cp >> 12));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (cp >> 18));
        s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return s;
}

// Expects capitals, since the letter is only added as an offset: 'D' is 3 places after 'A' and
// gives 0x1F1E9. Each indicator takes 4 bytes, so a pair takes 8.
std::string flag(char a, char b) { return u(0x1F1E6 + (a - 'A')) + u(0x1F1E6 + (b - 'A')); }

// Position and length in bytes, not in characters. The defaulted comparison lets whole vectors of
// results be compared at once.
struct Found {
    size_t offset, len;
    bool operator==(const Found&) const = default;
};

// Every sequence the scanner reports, scanning on from the end of each.
std::vector<Found> scan_all(const std::string& text, size_t start = 0) {
    std::vector<Found> out;
    size_t off = 0, len = 0;
    // Going on from the end of each hit keeps the results from overlapping; the loop ends because
    // a hit has a nonzero length and the scanner returns 0 when nothing is left.
    while (recomp_emoji_scan(text.data(), text.size(), start, &off, &len)) {
        out.push_back({off, len});
        start = off + len;
    }
    return out;
}

TEST(EmojiScan, FindsElementsAndSequences) {
    // In UTF-8 the three people and the tone take 4 bytes each, while the joiner and the variation
    // selector take 3.
    const uint32_t man = 0x1F468, woman = 0x1F469, girl = 0x1F467, zwj = 0x200D, vs = 0xFE0F, tone = 0x1F3FD;
    // A black flag followed by five tag characters, 24 bytes in all. The closing tag U+E007F makes
    // it one sequence of 28 bytes; without it only the 4-byte flag itself counts.
    std::string black_flag_tags = u(0x1F3F4) + u(0xE0067) + u(0xE0062) + u(0xE0073) + u(0xE0063) + u(0xE0074);
    struct Case {
        const char* what;
        std::string text;
        // Expected hits in text order. The family is 4+3+4+3+4 = 18 bytes in one hit, whereas two
        // joiners in a row break the sequence, so the woman is found separately at 4+3+3 = 10.
        std::vector<Found> found;
    } cases[] = {
        {"plain text", "abc", {}},
        {"text presentation alone", u(0xA9), {}},
        {"text presentation with VS16", u(0xA9) + u(vs), {{0, 5}}},
        {"text presentation, VS16, tone", u(0xA9) + u(vs) + u(tone), {{0, 9}}},
        {"sun alone", u(0x2600), {}},
        {"umbrella alone", u(0x2614), {{0, 3}}},
        {"keycap with VS16", "#" + u(vs) + u(0x20E3), {{0, 7}}},
        {"keycap without VS16", "#" + u(0x20E3), {{0, 4}}},
        {"hash alone", "#", {}},
        {"hash with VS16 only", "#" + u(vs), {}},
        {"flag pair", flag('D', 'E'), {{0, 8}}},
        {"three indicators", flag('D', 'E') + u(0x1F1E6), {{0, 8}, {8, 4}}},
        {"thumbs up with tone", u(0x1F44D) + u(tone), {{0, 8}}},
        {"tone never takes a tone", u(tone) + u(tone), {{0, 4}, {4, 4}}},
        {"victory without VS16", u(0x270C) + u(tone), {{3, 4}}},
        {"closed tag run", black_flag_tags + u(0xE007F), {{0, 28}}},
        {"open tag run", black_flag_tags, {{0, 4}}},
        {"family", u(man) + u(zwj) + u(woman) + u(zwj) + u(girl), {{0, 18}}},
        {"trailing joiner", u(man) + u(zwj), {{0, 4}}},
        {"double joiner", u(man) + u(zwj) + u(zwj) + u(woman), {{0, 4}, {10, 4}}},
        {"flag joined", flag('G', 'B') + u(zwj) + u(0x1F308), {{0, 15}}},
        {"invalid byte before", "\xFF" + u(0x1F600), {{1, 4}}},
        {"cut sequence", std::string("\xF0\x9F\x98") + "a" + u(0x1F600), {{4, 4}}},
        {"emoji in text", "hi " + u(0x1F600) + " there " + u(0x2764) + u(vs), {{3, 4}, {14, 6}}},
    };
    // The label names the failing row, since the offsets alone would not tell which text was
    // scanned.
    for (const Case& c : cases) EXPECT_EQ(scan_all(c.text), c.found) << c.what;
}

TEST(EmojiScan, StartOffsetAndArguments) {
    std::string text = u(0x1F600) + u(0x1F601);
    EXPECT_EQ(scan_all(text, 1), (std::vector<Found>{{4, 4}}));  // inside a character: byte by byte
    // A start equal to the length is allowed and finds nothing.
    EXPECT_EQ(scan_all(text, 8), std::vector<Found>{});
    // 99 is a value that no scan here could produce, so an unwanted write to the out values would
    // be noticed.
    size_t off = 99, len = 99;
    EXPECT_EQ(recomp_emoji_scan(nullptr, 4, 0, &off, &len), 0);
    EXPECT_EQ(recomp_emoji_scan(text.data(), text.size(), 0, nullptr, &len), 0);
    EXPECT_EQ(recomp_emoji_scan(text.data(), text.size(), 0, &off, nullptr), 0);
    EXPECT_EQ(recomp_emoji_scan("abc", 3, 0, &off, &len), 0);
    EXPECT_EQ(off, 99u);  // out values left alone when nothing is found
    // The range ends where the caller says, even inside a longer sequence.
    EXPECT_EQ(recomp_emoji_scan(text.data(), 6, 0, &off, &len), 1);
    // The 6 bytes hold the first face and half of the second, and the cut half adds nothing to the
    // length.
    EXPECT_EQ(len, 4u);
}

TEST(EmojiFlags, PairRecognition) {
    char a = 0, b = 0;
    // The temporary string lives until the end of the full expression, so its data pointer is
    // valid for the call but must not be kept.
    EXPECT_EQ(recomp_emoji_flags_code(flag('U', 'A').data(), 8, &a, &b), 1);
    EXPECT_EQ(a, 'U');
    EXPECT_EQ(b, 'A');
    // Both letter outputs are optional; the pair is still recognised without them.
    EXPECT_EQ(recomp_emoji_flags_code(flag('A', 'Z').data(), 8, nullptr, nullptr), 1);
    std::string joined = flag('G', 'B') + u(0x200D) + u(0x1F308);
    // The text has to be exactly one pair: this one begins with a flag but is 15 bytes long, and
    // the next is a byte short.
    EXPECT_EQ(recomp_emoji_flags_code(joined.data(), joined.size(), &a, &b), 0);
    EXPECT_EQ(recomp_emoji_flags_code(flag('A', 'B').data(), 7, &a, &b), 0);
    // Also two characters in 8 bytes, so the length alone does not decide: the code points must be
    // regional indicators.
    std::string two_faces = u(0x1F600) + u(0x1F600);
    EXPECT_EQ(recomp_emoji_flags_code(two_faces.data(), 8, &a, &b), 0);
    EXPECT_EQ(recomp_emoji_flags_code(nullptr, 8, &a, &b), 0);
}

// A sheet whose cell (r, c) is filled with a colour made from r and c, except the cells listed
// as empty; cells are cw x ch pixels.
fs::path write_sheet(const fs::path& dir, const std::string& name, int cw, int ch,
                     std::vector<std::pair<int, int>> empty = {}) {
    // The grid has 26 rows for the first letter and 26 columns for the second, so the flag "DE"
    // sits in row 3, column 4.
    int w = cw * 26, h = ch * 26;
    // Starts fully transparent, and skipped cells stay that way, which is how a sheet marks a flag
    // it lacks.
    std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int r = y / ch, c = x / cw;
            bool skip = false;
            for (auto& e : empty) skip = skip || (e.first == r && e.second == c);
            if (skip) continue;
            uint8_t* p = &rgba[(static_cast<size_t>(y) * w + x) * 4];
            // The colour tells which cell a pixel came from; the highest index 25 gives 225, which
            // still fits in a byte.
            p[0] = static_cast<uint8_t>(r * 9);
            p[1] = static_cast<uint8_t>(c * 9);
            p[2] = 200;
            p[3] = 255;
        }
    fs::path path = dir / name;
    // EXPECT and not ASSERT, because GoogleTest's ASSERT macros return without a value and cannot
    // be used in a function that returns one.
    EXPECT_NE(stbi_write_png(path.c_str(), w, h, 4, rgba.data(), w * 4), 0);
    return path;
}

TEST(EmojiFlags, SheetLoadRenderAndRefusals) {
    fs::path dir = pelmarine::test::fresh_test_folder("emoji_flags");
    fs::path square = write_sheet(dir, "square.png", 20, 20, {{3, 4}});  // 520 x 520, no "DE"
    ASSERT_EQ(recomp_emoji_flags_load(square.c_str()), 1);
    EXPECT_EQ(recomp_emoji_flags_available(), 1);
    EXPECT_EQ(recomp_emoji_flags_has('U', 'A'), 1);
    // Small letters are accepted as well and lead to the same cell.
    EXPECT_EQ(recomp_emoji_flags_has('u', 'a'), 1);
    EXPECT_EQ(recomp_emoji_flags_has('D', 'E'), 0);
    EXPECT_EQ(recomp_emoji_flags_has('1', 'A'), 0);
    // '[' directly follows 'Z' in ASCII, so this checks the upper edge of the letter range.
    EXPECT_EQ(recomp_emoji_flags_has('[', 'A'), 0);

    EmojiBitmap bm{};
    ASSERT_EQ(recomp_emoji_flags_render('U', 'A', 20, &bm), 1);
    EXPECT_EQ(bm.width, 20);
    EXPECT_EQ(bm.height, 20);
    // Row 20 for 'U' gives a red of 180 and column 0 for 'A' a green of 0, so swapped rows and
    // columns would show here.
    EXPECT_EQ(bm.pixels[0], 20 * 9);
    EXPECT_EQ(bm.pixels[1], 0 * 9);
    EXPECT_EQ(bm.pixels[2], 200);
    EXPECT_EQ(bm.pixels[3], 255);
    // Freeing also resets the structure, so the same variable can take the next bitmap; a null
    // argument is accepted too.
    recomp_emoji_free(&bm);
    EXPECT_EQ(bm.pixels, nullptr);
    EXPECT_EQ(bm.width, 0);
    recomp_emoji_free(nullptr);

    // Through the general renderer, a flag of the sheet needs no font; an absent cell does.
    ASSERT_EQ(recomp_emoji_render(flag('U', 'A').data(), 8, 10, &bm), 1);
    EXPECT_EQ(bm.height, 10);
    EXPECT_EQ(bm.pixels[0], 20 * 9);
    recomp_emoji_free(&bm);
    // A missing cell, a zero height and a character that is not a letter each fail without
    // allocating, so there is nothing to free afterwards.
    EXPECT_EQ(recomp_emoji_flags_render('D', 'E', 20, &bm), 0);
    EXPECT_EQ(recomp_emoji_flags_render('U', 'A', 0, &bm), 0);
    EXPECT_EQ(recomp_emoji_flags_render('U', '!', 20, &bm), 0);
    EXPECT_EQ(bm.pixels, nullptr);

    // A sheet that is not a multiple of 26 is refused and the earlier one stays.
    std::vector<uint8_t> odd(500 * 500 * 4, 255);
    // 500 divided by 26 leaves a remainder of 6, so no whole cell size fits.
    fs::path bad = dir / "odd.png";
    ASSERT_NE(stbi_write_png(bad.c_str(), 500, 500, 4, odd.data(), 500 * 4), 0);
    EXPECT_EQ(recomp_emoji_flags_load(bad.c_str()), 0);
    EXPECT_EQ(recomp_emoji_flags_load((dir / "missing.png").c_str()), 0);
    EXPECT_EQ(recomp_emoji_flags_load(""), 0);
    EXPECT_EQ(recomp_emoji_flags_load(nullptr), 0);
    // The square sheet still answers after four failed loads, including the empty and the null
    // path.
    EXPECT_EQ(recomp_emoji_flags_has('U', 'A'), 1);

    // Wide cells keep their proportions: 30 x 20 cells at height 20 give 30 x 20.
    fs::path wide = write_sheet(dir, "wide.png", 30, 20);
    ASSERT_EQ(recomp_emoji_flags_load(wide.c_str()), 1);
    // "DE" was absent from the square sheet, so a hit here also shows that the new sheet has
    // replaced the old one.
    ASSERT_EQ(recomp_emoji_flags_render('D', 'E', 20, &bm), 1);
    EXPECT_EQ(bm.width, 30);
    EXPECT_EQ(bm.height, 20);
    recomp_emoji_free(&bm);
}

TEST(EmojiFlags, DownscaleAveragesWithAlphaWeights) {
    // Cells of 2 x 2: a half-transparent cell scaled to 1 x 1 keeps its colour and halves alpha.
    fs::path dir = pelmarine::test::fresh_test_folder("emoji_scale");
    int w = 52, h = 52;
    std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4, 0);
    auto px = [&](int x, int y) { return &rgba[(static_cast<size_t>(y) * w + x) * 4]; };
    uint8_t red[4] = {255, 0, 0, 255};
    // Two opaque red pixels on the diagonal of cell "AA" leave its other two pixels transparent,
    // and all other cells empty.
    std::memcpy(px(0, 0), red, 4);
    std::memcpy(px(1, 1), red, 4);
    fs::path path = dir / "tiny.png";
    ASSERT_NE(stbi_write_png(path.c_str(), w, h, 4, rgba.data(), w * 4), 0);
    ASSERT_EQ(recomp_emoji_flags_load(path.c_str()), 1);
    EXPECT_EQ(recomp_emoji_flags_has('A', 'A'), 1);
    // A cell with no visible pixel counts as absent, so a flag needs something drawn in its cell
    // to be found.
    EXPECT_EQ(recomp_emoji_flags_has('A', 'B'), 0);
    EmojiBitmap bm{};
    ASSERT_EQ(recomp_emoji_flags_render('A', 'A', 1, &bm), 1);
    ASSERT_EQ(bm.width, 1);
    // Alpha averages to (255+0+0+255)/4 = 127.5, rounded to 128. Red is weighted by alpha, so the
    // transparent pixels do not darken it: a plain average would give about 128 instead of 255.
    EXPECT_EQ(std::vector<uint8_t>(bm.pixels, bm.pixels + 4), (std::vector<uint8_t>{255, 0, 0, 128}));
    recomp_emoji_free(&bm);
}

// Counts pixels with some alpha, and those whose colour is not grey.
void count_pixels(const EmojiBitmap& bm, int* opaque, int* coloured) {
    *opaque = *coloured = 0;
    for (int i = 0; i < bm.width * bm.height; ++i) {
        const uint8_t* p = bm.pixels + i * 4;
        // Invisible pixels are passed over, as their colour says nothing about what is seen.
        if (p[3] == 0) continue;
        ++*opaque;
        if (p[0] != p[1] || p[1] != p[2]) ++*coloured;
    }
}

TEST(EmojiRender, ColourFontThroughFreeType) {
    recomp_emoji_set_font_path(nullptr);
    // Colour glyphs need a suitable font on the machine; where none is found the test is skipped
    // instead of failing.
    if (!recomp_emoji_backend_available()) GTEST_SKIP() << "no colour emoji font (fonts-noto-color-emoji)";
    EXPECT_STREQ(recomp_emoji_backend_name(), "freetype");
    EXPECT_STREQ(recomp_emoji_freetype_name(), "freetype");
    struct Case {
        const char* what;
        std::string seq;
        int size;
        // Ranges, because glyph widths depend on the font found. The lower bounds still separate
        // the cases: 36 at size 16 is more than two square glyphs, so all three family members
        // must have been drawn side by side.
        int min_width, max_width;
    } cases[] = {
        {"grinning face", u(0x1F600), 32, 24, 48},
        {"heart with VS16", u(0x2764) + u(0xFE0F), 20, 14, 30},
        {"skin tone drawn beside its base", u(0x1F44D) + u(0x1F3FD), 24, 30, 72},
        {"family per element", u(0x1F468) + u(0x200D) + u(0x1F469) + u(0x200D) + u(0x1F467), 16, 36, 72},
        {"flag pair without a sheet cell", flag('Q', 'Q'), 16, 8, 48},
    };
    recomp_emoji_flags_load(nullptr);
    for (const Case& c : cases) {
        EmojiBitmap bm{};
        ASSERT_EQ(recomp_emoji_render(c.seq.data(), c.seq.size(), c.size, &bm), 1) << c.what;
        // The requested size is the exact height of the bitmap; only the width may vary.
        EXPECT_EQ(bm.height, c.size) << c.what;
        EXPECT_GE(bm.width, c.min_width) << c.what;
        EXPECT_LE(bm.width, c.max_width) << c.what;
        int opaque = 0, coloured = 0;
        count_pixels(bm, &opaque, &coloured);
        EXPECT_GT(opaque, bm.width * bm.height / 8) << c.what;
        // At least one pixel that is not grey proves that colour glyphs were used and not a plain
        // outline.
        EXPECT_GT(coloured, 0) << c.what;
        recomp_emoji_free(&bm);
    }
    EmojiBitmap bm{};
    EXPECT_EQ(recomp_emoji_render("abc", 3, 16, &bm), 0);  // no colour glyphs in it
    std::string face = u(0x1F600);
    EXPECT_EQ(recomp_emoji_render(face.data(), face.size(), 0, &bm), 0);
    // Sizes have an upper limit too: 2000 is refused just like 0.
    EXPECT_EQ(recomp_emoji_render(face.data(), face.size(), 2000, &bm), 0);
    EXPECT_EQ(recomp_emoji_render(face.data(), 0, 16, &bm), 0);
    EXPECT_EQ(recomp_emoji_render(nullptr, 4, 16, &bm), 0);
    EXPECT_EQ(recomp_emoji_render(face.data(), face.size(), 16, nullptr), 0);
    // None of the refused calls left a bitmap behind, so nothing needs freeing here.
    EXPECT_EQ(bm.pixels, nullptr);
}

TEST(EmojiRender, NoColourFontMeansTheNoneBackEnd) {
    fs::path dir = pelmarine::test::fresh_test_folder("emoji_none");
    // An explicit path that does not exist turns the colour back end off, even on a machine that
    // has a colour font.
    recomp_emoji_set_font_path((dir / "no-such-font.ttf").c_str());
    EXPECT_STREQ(recomp_emoji_backend_name(), "none");
    EXPECT_EQ(recomp_emoji_backend_available(), 0);
    EXPECT_STREQ(recomp_emoji_freetype_name(), "none");
    std::string face = u(0x1F600);
    // The width starts at 1 so that the 0 expected below must have been written by the failed
    // call.
    EmojiBitmap bm{1, 1, nullptr};
    EXPECT_EQ(recomp_emoji_render(face.data(), face.size(), 16, &bm), 0);
    EXPECT_EQ(bm.width, 0);
    // Flags from a sheet still work.
    fs::path sheet = write_sheet(dir, "flags.png", 2, 2);
    ASSERT_EQ(recomp_emoji_flags_load(sheet.c_str()), 1);
    EXPECT_EQ(recomp_emoji_render(flag('F', 'R').data(), 8, 12, &bm), 1);
    recomp_emoji_free(&bm);
    // A null path goes back to the default font choice, so later tests are not left without a back
    // end.
    recomp_emoji_set_font_path(nullptr);
}

TEST(PeerText, ShownSafely) {
    struct Case {
        const char* what;
        // Each replaced character or malformed byte gives exactly one substitute: the two stray
        // bytes 0xFF and 0xC3 become two U+FFFD. The sprite range ends at U+E3FF, so U+E400 passes
        // unchanged. The NUL case passes its length of 3, because a string built from the bare
        // literal would end after "a".
        std::string in, out;
    } cases[] = {
        {"format directives stay text", "%s%n%x %%", "%s%n%x %%"},
        {"control characters", "a\nb\rc\td\x1b[31m\x7f", "a b c d [31m "},
        {"C1 control", "x" + u(0x85) + "y", "x y"},
        {"sprite range", "a" + u(0xE000) + u(0xE3FF) + "b", "a" + u(0xFFFD) + u(0xFFFD) + "b"},
        {"other private use kept", u(0xE400) + u(0xF8FF), u(0xE400) + u(0xF8FF)},
        {"malformed bytes", std::string("a\xFF\xC3"), "a" + u(0xFFFD) + u(0xFFFD)},
        {"names and emoji kept", "Zoë " + u(0x1F600), "Zoë " + u(0x1F600)},
        {"NUL inside", std::string("a\0b", 3), "a b"},
    };
    for (const Case& c : cases) EXPECT_EQ(netplay_peer_text(c.in), c.out) << c.what;
}

}  // namespace
