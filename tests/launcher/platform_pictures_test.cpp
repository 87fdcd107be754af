// Launcher pictures: PNG files decoded to RGBA, the colour key, and failures that load nothing.
#include <gtest/gtest.h>

#include <SDL_opengl.h>
#include <stb/stb_image_write.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fixture/private_x_server.h"
#include "fixture/test_folder.h"
#include "launcher/platform/pictures.h"
#include "launcher/platform/platform.h"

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
        {0, {0, 255, 255, 255, 0}},       // the exact colour only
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

// The RGBA pixels of a texture as OpenGL holds them.
std::vector<unsigned char> texture_pixels(const LauncherTexture& t) {
    std::vector<unsigned char> px(size_t(t.width) * size_t(t.height) * 4);
    glBindTexture(GL_TEXTURE_2D, t.id);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return px;
}

// Textures need the launcher window's OpenGL context: a hidden launcher window on a private X
// server, in a child process (the display libraries keep allocations to the end of a process,
// and SDL is left as the other tests expect it). The child reports one line per check.
TEST(LauncherTextures, PicturesUploadWithTheirSizeAndColourKey) {
    pelmarine::test::PrivateXServer x;
    if (!x.start()) GTEST_SKIP() << "Xvfb could not be started";
    const fs::path dir = pelmarine::test::fresh_test_folder("launcher_textures");
    // 3 x 1: key colour (10, 10, 10), a near colour (34, 0, 20), a far colour (35, 10, 10).
    const unsigned char rgb[] = {10, 10, 10, 34, 0, 20, 35, 10, 10};
    ASSERT_TRUE(stbi_write_png((dir / "p.png").c_str(), 3, 1, 3, rgb, 9));
    const std::string report = (dir / "report.txt").string();

    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        setenv("DISPLAY", x.display().c_str(), 1);
        setenv("KVT_SCRIPT", "quit", 1);
        setenv("KVT_TEST_HIDDEN", "1", 1);
        FILE* out = std::fopen(report.c_str(), "w");
        LauncherPlatform platform;
        if (!out || !launcher_platform_open(&platform, "textures", 64, 64)) _exit(3);
        auto line = [&](const char* what, const LauncherTexture& t, const std::vector<unsigned char>& px) {
            std::fprintf(out, "%s id=%d %dx%d", what, t.id != 0 ? 1 : 0, t.width, t.height);
            for (size_t i = 3; i < px.size(); i += 4) std::fprintf(out, " a%zu=%d", i / 4, px[i]);
            std::fprintf(out, "\n");
        };
        const std::string png = (dir / "p.png").string();
        LauncherTexture plain = launcher_texture_load(png.c_str());
        line("plain", plain, texture_pixels(plain));
        LauncherTexture keyed = launcher_texture_load_colorkey(png.c_str(), 24);
        line("keyed", keyed, texture_pixels(keyed));
        LauncherTexture exact = launcher_texture_load_colorkey(png.c_str(), -5);
        line("exact", exact, texture_pixels(exact));
        LauncherTexture missing = launcher_texture_load((dir / "missing.png").c_str());
        line("missing", missing, {});
        const GLuint id = keyed.id;
        launcher_texture_free(&keyed);
        std::fprintf(out, "freed id=%u size=%dx%d still_texture=%d\n", keyed.id, keyed.width, keyed.height,
                     glIsTexture(id) ? 1 : 0);
        launcher_platform_set_icon(&platform, png.c_str());
        std::fclose(out);
        _exit(0);  // no exit handlers: the display libraries' leftovers are not this test's subject
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "the child died";
    ASSERT_EQ(WEXITSTATUS(status), 0) << "no launcher window";
    EXPECT_EQ(pelmarine::test::read_text(report),
              "plain id=1 3x1 a0=255 a1=255 a2=255\n"
              "keyed id=1 3x1 a0=0 a1=0 a2=255\n"
              "exact id=1 3x1 a0=0 a1=255 a2=255\n"
              "missing id=0 0x0\n"
              "freed id=0 size=3x1 still_texture=0\n");
}

}  // namespace
