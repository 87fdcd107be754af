/*
 * Checks the table that turns 15-bit console colours into display colours, from choosing a screen
 * kind by name to mapping whole frames. Each test builds a table from a kind, a darkness and a
 * target gamut, then compares either single entries or the output of map_rgb888 with bytes known
 * beforehand. The table is indexed with red in the low five bits, green in the next five and blue
 * on top, three bytes to an entry. The raw kind is the exception: it has no table and copies
 * frames as they are.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "host/color_lut.h"

using namespace pelmarine::runtime;

TEST(ColorLutTest, ScreenNamesMatchExactly) {
    struct Case {
        const char* name;
        bool ok;
        ScreenKind kind;
    };
    const Case cases[] = {{"raw", true, ScreenKind::raw},           {"unlit", true, ScreenKind::unlit},
                          {"frontlit", true, ScreenKind::frontlit}, {"backlit", true, ScreenKind::backlit},
                          {"classic", true, ScreenKind::classic},   {"Classic", false, ScreenKind::backlit},
                          {"RAW", false, ScreenKind::backlit},      {"", false, ScreenKind::backlit},
                          {"unlit ", false, ScreenKind::backlit}};
    for (const Case& c : cases) {
        // A rejected name has to leave out at backlit, the value it is given here, which is why
        // the failing rows expect that kind.
        ScreenKind out = ScreenKind::backlit;
        EXPECT_EQ(screen_kind_from_name(c.name, out), c.ok) << c.name;
        EXPECT_EQ(out, c.kind) << c.name;
    }
}

// Console colour 0 and 0x7FFF under each kind: black lifted by each profile's black level, white
// scaled by the profile's brightness and gamut.
TEST(ColorLutTest, BlackAndWhiteOfEachKind) {
    struct Case {
        ScreenKind kind;
        std::array<uint8_t, 3> black;
    };
    const Case cases[] = {{ScreenKind::classic, {0, 0, 0}},
                          {ScreenKind::unlit, {66, 66, 66}},
                          {ScreenKind::frontlit, {48, 48, 48}},
                          {ScreenKind::backlit, {7, 7, 7}}};
    for (const Case& c : cases) {
        ColorLut lut({c.kind, -1.0, 0});
        ASSERT_FALSE(lut.identity());
        const uint8_t* e = lut.entry(0);
        EXPECT_EQ((std::array<uint8_t, 3>{e[0], e[1], e[2]}), c.black) << int(c.kind);
    }
    ColorLut classic({ScreenKind::classic, -1.0, 0});
    const uint8_t* w = classic.entry(0x7FFF);
    EXPECT_EQ((std::array<uint8_t, 3>{w[0], w[1], w[2]}), (std::array<uint8_t, 3>{252, 238, 242}));
    // Pure console red under classic: only the red weight of each output.
    const uint8_t* r = classic.entry(31);
    EXPECT_EQ((std::array<uint8_t, 3>{r[0], r[1], r[2]}), (std::array<uint8_t, 3>{232, 53, 111}));
}

TEST(ColorLutTest, DarknessIsCappedAndNegativeMeansDefault) {
    auto same = [](const ColorLut& a, const ColorLut& b) {
        // The entries lie one after another from entry 0, so a single compare of three bytes per
        // entry covers the whole table.
        return std::memcmp(a.entry(0), b.entry(0), 3u * ColorLut::kEntries) == 0;
    };
    // Darkness above 1.0 gives the same table as 1.0. A negative value selects the kind's own
    // default, 0.7 for unlit and 0.15 for frontlit.
    EXPECT_TRUE(same(ColorLut({ScreenKind::unlit, 5.0, 0}), ColorLut({ScreenKind::unlit, 1.0, 0})));
    EXPECT_TRUE(same(ColorLut({ScreenKind::unlit, -0.5, 0}), ColorLut({ScreenKind::unlit, 0.7, 0})));
    EXPECT_TRUE(same(ColorLut({ScreenKind::frontlit, -1.0, 0}), ColorLut({ScreenKind::frontlit, 0.15, 0})));
    EXPECT_FALSE(same(ColorLut({ScreenKind::unlit, 0.0, 0}), ColorLut({ScreenKind::unlit, 1.0, 0})));
    // The wider target gamut changes saturated colours.
    EXPECT_FALSE(same(ColorLut({ScreenKind::backlit, -1.0, 1}), ColorLut({ScreenKind::backlit, -1.0, 0})));
}

TEST(ColorLutTest, MapUsesTheTopFiveBitsOfEachChannel) {
    ColorLut lut({ScreenKind::backlit, -1.0, 0});
    // The first two pixels differ only in their low three bits: 0xF8 and 0xFF both shift down to
    // 31, 0x80 and 0x87 to 16, 0x08 and 0x0F to 1. The third is black.
    const std::vector<uint8_t> src = {0xF8, 0x80, 0x08, 0xFF, 0x87, 0x0F, 0, 0, 0};
    std::vector<uint8_t> dst(src.size(), 0xAA);
    lut.map_rgb888(src.data(), dst.data(), 3, 1);
    EXPECT_EQ(std::memcmp(dst.data(), dst.data() + 3, 3), 0);  // low three bits ignored
    // Red 31, green 16 and blue 1 pack to 31 + 512 + 1024 = 1567.
    const uint8_t* e = lut.entry(uint16_t(31 | (16 << 5) | (1 << 10)));
    EXPECT_EQ(std::memcmp(dst.data(), e, 3), 0);
    EXPECT_EQ(std::memcmp(dst.data() + 6, lut.entry(0), 3), 0);
    // In place gives the same result.
    std::vector<uint8_t> in_place = src;
    lut.map_rgb888(in_place.data(), in_place.data(), 3, 1);
    EXPECT_EQ(in_place, dst);
    // Empty sizes touch nothing.
    std::vector<uint8_t> untouched(9, 0x55);
    lut.map_rgb888(src.data(), untouched.data(), 0, 5);
    lut.map_rgb888(src.data(), untouched.data(), 3, -1);
    EXPECT_EQ(untouched, std::vector<uint8_t>(9, 0x55));
}

// A frame row whose width is not a multiple of the eight pixels the map takes a step: every pixel
// is its colour's table entry, in place too.
TEST(ColorLutTest, MapMatchesTheTableOnEveryPixelOfARow) {
    ColorLut lut({ScreenKind::classic, -1.0, 0});
    // 29 is three steps of eight with five pixels left over, so the remainder path runs as well.
    // The two rows are packed without padding, 58 pixels in a row.
    const int width = 29;
    std::vector<uint8_t> src(width * 2 * 3);
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 37 + (i >> 3) * 11);
    std::vector<uint8_t> dst(src.size(), 0xAA);
    lut.map_rgb888(src.data(), dst.data(), width, 2);
    for (int p = 0; p < width * 2; ++p) {
        const uint8_t* c = &src[3 * p];
        const uint16_t console = static_cast<uint16_t>((c[0] >> 3) | (c[1] >> 3) << 5 | (c[2] >> 3) << 10);
        // The assertion ends the test at the first wrong pixel, so a broken map does not report
        // all 58.
        ASSERT_EQ(std::memcmp(&dst[3 * p], lut.entry(console), 3), 0) << "pixel " << p;
    }
    std::vector<uint8_t> in_place = src;
    lut.map_rgb888(in_place.data(), in_place.data(), width, 2);
    EXPECT_EQ(in_place, dst);
}

TEST(ColorLutTest, RawPassesFramesUnchanged) {
    ColorLut lut({ScreenKind::raw, -1.0, 0});
    EXPECT_TRUE(lut.identity());
    // Without a table there is no entry to point at, so a caller has to expect null whenever
    // identity() is true.
    EXPECT_EQ(lut.entry(5), nullptr);
    std::vector<uint8_t> src(240 * 3);
    for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(i * 7);
    std::vector<uint8_t> dst(src.size());
    lut.map_rgb888(src.data(), dst.data(), 240, 1);
    EXPECT_EQ(dst, src);
    std::vector<uint8_t> same = src;
    lut.map_rgb888(same.data(), same.data(), 240, 1);
    EXPECT_EQ(same, src);
}
