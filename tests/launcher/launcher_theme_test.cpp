// The launcher's look per console: which palette a system id selects, and the colours and
// metrics every palette shares.
#include <gtest/gtest.h>

#include <string>

#include "launcher/gui/theme.h"

namespace {

struct Rgb {
    float r, g, b;
};

// The array reference takes exactly four floats, so a colour of another size does not compile. Rgb
// has no alpha, which is passed apart: 1.0 for opaque colours, 0.18 for the scanline.
void expect_colour(const float (&c)[4], Rgb want, float alpha, const std::string& what) {
    EXPECT_FLOAT_EQ(c[0], want.r) << what;
    EXPECT_FLOAT_EQ(c[1], want.g) << what;
    EXPECT_FLOAT_EQ(c[2], want.b) << what;
    EXPECT_FLOAT_EQ(c[3], alpha) << what;
}

// Upper and lower case select alike, and the match starts at the first letter: "snes" gets the
// fallback although it contains "nes". Some families need just their opening letters, so "gbx"
// lands on the gb palette and "GE" on genesis, while "n6" is too short for n64 and falls through
// to the fallback.
TEST(LauncherTheme, SystemIdSelectsThePaletteByItsLetters) {
    const Rgb gba = {0.463f, 0.427f, 0.945f}, gbc = {0.859f, 0.239f, 0.616f}, gb = {0.545f, 0.675f, 0.059f},
              genesis = {0.090f, 0.635f, 0.902f}, nds = {0.078f, 0.788f, 0.886f}, n64 = {0.878f, 0.227f, 0.184f},
              nes = {0.898f, 0.196f, 0.153f}, psx = {0.180f, 0.490f, 1.000f}, other = {0.604f, 0.361f, 1.000f};
    struct Case {
        const char* id;
        Rgb accent;
        int scanlines;
    } cases[] = {
        {"gba", gba, 0},    {"GBA", gba, 0},         {"gbc", gbc, 0},     {"Gbc", gbc, 0}, {"gb", gb, 0},
        {"gbx", gb, 0},     {"genesis", genesis, 1}, {"GE", genesis, 1},  {"nds", nds, 0}, {"n64", n64, 0},
        {"n6", other, 1},   {"nes", nes, 1},         {"psx", psx, 0},     {"PS", psx, 0},  {"p", other, 1},
        {"snes", other, 1}, {"", other, 1},          {nullptr, other, 1},
    };
    for (const auto& c : cases) {
        // Building a std::string from a null pointer is undefined, so the null id gets its own
        // wording before the text is put together.
        const std::string what = c.id ? std::string("id \"") + c.id + "\"" : "no id";
        const LauncherTheme t = launcher_theme_for_system(c.id);
        expect_colour(t.accent, c.accent, 1.0f, what);
        EXPECT_EQ(t.scanlines, c.scanlines) << what;
    }
}

TEST(LauncherTheme, PaletteColoursAreOpaqueAndSharedColoursAndMetricsAreFixed) {
    const LauncherTheme gba = launcher_theme_for_system("gba");
    expect_colour(gba.bg, {0.047f, 0.043f, 0.090f}, 1.0f, "bg");
    expect_colour(gba.bg2, {0.082f, 0.075f, 0.145f}, 1.0f, "background gradient middle");
    expect_colour(gba.panel, {0.094f, 0.086f, 0.165f}, 1.0f, "panel");
    expect_colour(gba.panel_raised, {0.145f, 0.133f, 0.247f}, 1.0f, "raised panel");
    expect_colour(gba.text_dim, {0.525f, 0.510f, 0.647f}, 1.0f, "muted text");
    expect_colour(launcher_theme_for_system("gb").on_accent, {0.043f, 0.055f, 0.031f}, 1.0f, "GB label on accent");
    // The same violet is the accent of the fallback palette; for gbc it appears as the highlight,
    // beside a pink accent.
    expect_colour(launcher_theme_for_system("gbc").highlight, {0.604f, 0.361f, 1.000f}, 1.0f, "GBC headings");

    // Two known ids and one unknown one show that these values do not vary with the palette
    // chosen, the fallback included.
    for (const char* id : {"gba", "psx", "zzz"}) {
        const LauncherTheme t = launcher_theme_for_system(id);
        expect_colour(t.ok, {0.275f, 0.890f, 0.608f}, 1.0f, std::string("ok ") + id);
        expect_colour(t.warn, {0.961f, 0.698f, 0.235f}, 1.0f, std::string("warn ") + id);
        expect_colour(t.focus, {0.220f, 0.882f, 0.902f}, 1.0f, std::string("glow ") + id);
        expect_colour(t.scanline, {0.0f, 0.0f, 0.0f}, 0.18f, std::string("scanline ") + id);
        EXPECT_FLOAT_EQ(t.gap_small, 4);
        EXPECT_FLOAT_EQ(t.pad_y, 8);
        EXPECT_FLOAT_EQ(t.pad_x, 16);
        EXPECT_FLOAT_EQ(t.pad_window, 24);
        EXPECT_FLOAT_EQ(t.rounding_frame, 6);
        EXPECT_FLOAT_EQ(t.rounding_panel, 14);
        EXPECT_FLOAT_EQ(t.font_size, 18);
        EXPECT_FLOAT_EQ(t.focus_width, 2.5f);
    }
}

}  // namespace
