// Launcher pictures: PNG files decoded to RGBA, the colour key, and failures that load nothing.
#include <gtest/gtest.h>

#include <stb/stb_image_write.h>

#include <filesystem>
#include <vector>

#include "fixture/test_folder.h"
#include "launcher/platform/pictures.h"

namespace {

namespace fs = std::filesystem;

struct Rgb {
    unsigned char r, g, b;
};

// A one-row RGBA picture of the given colours, all opaque.
std::vector<unsigned char> row_of(const std::vector<Rgb>& colours) {
    std::vector<unsigned char> px;
    for (const Rgb& c : colours) px.insert(px.end(), {c.r, c.g, c.b, 255});
    return px;
}

TEST(LauncherPictures, PngDecodesToRgbaRowsTopRowFirst) {
    const fs::path dir = pelmarine::test::fresh_test_folder("launcher_pictures");
    // 2 x 2: red, green / blue, half-transparent white.
    const unsigned char png[] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 128};
    ASSERT_TRUE(stbi_write_png((dir / "p.png").c_str(), 2, 2, 4, png, 8));
    int w = -1, h = -1;
    unsigned char* px = launcher_image_load_rgba((dir / "p.png").c_str(), &w, &h);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(std::vector<unsigned char>(px, px + 16), std::vector<unsigned char>(png, png + 16));
    launcher_image_free(px);
    // An RGB file gains opaque alpha; width and height may be left out.
    const unsigned char rgb[] = {1, 2, 3};
    ASSERT_TRUE(stbi_write_png((dir / "rgb.png").c_str(), 1, 1, 3, rgb, 3));
    px = launcher_image_load_rgba((dir / "rgb.png").c_str(), nullptr, nullptr);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(std::vector<unsigned char>(px, px + 4), (std::vector<unsigned char>{1, 2, 3, 255}));
    launcher_image_free(px);
    launcher_image_free(nullptr);
}

TEST(LauncherPictures, WhatCannotBeDecodedLoadsNothingAndLeavesTheSizes) {
    const fs::path dir = pelmarine::test::fresh_test_folder("launcher_pictures_bad");
    pelmarine::test::write_text(dir / "not.png", "\x89PNG\r\n\x1a\n but nothing else");
    pelmarine::test::write_text(dir / "empty.png", "");
    fs::create_directories(dir / "folder.png");
    for (const std::string& path : {std::string(), (dir / "missing.png").string(), (dir / "not.png").string(),
                                   (dir / "empty.png").string(), (dir / "folder.png").string()}) {
        int w = 7, h = 9;
        EXPECT_EQ(launcher_image_load_rgba(path.c_str(), &w, &h), nullptr) << path;
        EXPECT_EQ(w, 7);
        EXPECT_EQ(h, 9);
    }
    EXPECT_EQ(launcher_image_load_rgba(nullptr, nullptr, nullptr), nullptr);
    // Without a window or a picture the icon is left alone.
    launcher_platform_set_icon(nullptr, (dir / "not.png").c_str());
    LauncherTexture none{0, 3, 4};
    launcher_texture_free(&none);
    launcher_texture_free(nullptr);
    EXPECT_EQ(none.id, 0u);
    EXPECT_EQ(none.width, 3);
}

TEST(LauncherPictures, ColourKeyClearsAlphaWithinTheToleranceOfTheTopLeftPixel) {
    const std::vector<Rgb> colours = {{10, 10, 10}, {34, 0, 20}, {35, 10, 10}, {10, 10, 11}, {10, 10, 10}};
    struct Case {
        int tolerance;
        std::vector<unsigned char> alpha;
    } cases[] = {
        {24, {0, 0, 255, 0, 0}},
        {0, {0, 255, 255, 255, 0}},      // the exact colour only
        {-1, {255, 255, 255, 255, 255}},  // no key at all
        {255, {0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        std::vector<unsigned char> px = row_of(colours);
        launcher_image_color_key(px.data(), int(colours.size()), 1, c.tolerance);
        std::vector<unsigned char> alpha, rgb, rgb_before;
        const std::vector<unsigned char> before = row_of(colours);
        for (size_t i = 0; i < colours.size(); ++i) {
            alpha.push_back(px[i * 4 + 3]);
            rgb.insert(rgb.end(), px.begin() + long(i * 4), px.begin() + long(i * 4 + 3));
            rgb_before.insert(rgb_before.end(), before.begin() + long(i * 4), before.begin() + long(i * 4 + 3));
        }
        EXPECT_EQ(alpha, c.alpha) << c.tolerance;
        EXPECT_EQ(rgb, rgb_before) << "colour channels never change";
    }
}

}  // namespace
