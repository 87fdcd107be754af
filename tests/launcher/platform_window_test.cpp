// The launcher window's creation size on small screens, the forced UI scale, and the boot timing
// switch (decided once per process, so each case runs in a child process of its own).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "launcher/platform/platform.h"

namespace {

// Checks how a requested window size is fitted to the screen, how a forced scale overrides that,
// and when boot timing lines are printed. Sizes go through fitted(), which lets the launcher
// change a copy in place and returns it. KVT_FORCE_SCALE alters each fit, so the fixture clears it
// around every test. The timing switch is decided once per process, so those cases run in children
// and are judged by exit code and stderr.
struct Size {
    int w, h;
    bool operator==(const Size& o) const { return w == o.w && h == o.h; }
};

// GoogleTest finds this by its argument type and prints "880x704" in failures instead of raw
// bytes.
void PrintTo(const Size& s, std::ostream* os) { *os << s.w << "x" << s.h; }

Size fitted(int usable_w, int usable_h, Size request = {1100, 880}) {
    launcher_platform_fit_size(usable_w, usable_h, &request.w, &request.h);
    return request;
}

class LauncherWindowSize : public ::testing::Test {
protected:
    void SetUp() override { ::unsetenv("KVT_FORCE_SCALE"); }
    void TearDown() override { ::unsetenv("KVT_FORCE_SCALE"); }
};

TEST_F(LauncherWindowSize, RequestFitsTheUsableAreaButKeepsAMinimum) {
    // The cases fit a margin of 64 in each direction. 1366 x 768 leaves 1302 x 704, and 704 / 880
    // = 0.8 gives 880 x 704. 1024 x 600 leaves a height of 536, which scales the width to 670;
    // that is raised to 820, while the height stays at 536 because 600 would not fit.
    struct Case {
        const char* what;
        int usable_w, usable_h;
        Size request, expect;
    } cases[] = {
        {"scaled by 0.8", 1366, 768, {1100, 880}, {880, 704}},
        {"width raised to 820, height kept below 600", 1024, 600, {1100, 880}, {820, 536}},
        {"narrow screen: height raised to 600", 700, 3000, {1100, 880}, {636, 600}},
        {"short screen: width raised to 820", 2000, 500, {1100, 880}, {820, 436}},
        {"large screen: as requested", 1920, 1080, {1100, 880}, {1100, 880}},
        {"exactly fits", 1164, 944, {1100, 880}, {1100, 880}},
        {"narrow screen, short request", 600, 2000, {1100, 300}, {536, 600}},
        {"no usable area", 0, 0, {1100, 880}, {1100, 880}},
        {"usable area smaller than the margin", 60, 900, {1100, 880}, {1100, 880}},
        {"no size requested", 800, 600, {0, 0}, {0, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fitted(c.usable_w, c.usable_h, c.request), c.expect) << c.what;
    }
}

TEST_F(LauncherWindowSize, ForcedScaleMultipliesTheRequestedSize) {
    // Scales of 1.5, 2 and 4 multiply the request without regard to the screen: 1100 x 2 = 2200.
    // The values 1, 4.5, "abc" and empty leave the normal fit.
    struct Case {
        const char* value;
        Size expect;
    } cases[] = {
        {"2", {2200, 1760}}, {"4", {4400, 3520}}, {"1.5", {1650, 1320}}, {"1", {880, 704}},
        {"4.5", {880, 704}}, {"abc", {880, 704}}, {"", {880, 704}},
    };
    for (const auto& c : cases) {
        ::setenv("KVT_FORCE_SCALE", c.value, 1);
        // The fitted size (880 x 704 on this screen) gives way to the scaled request.
        EXPECT_EQ(fitted(1366, 768), c.expect) << "KVT_FORCE_SCALE=" << c.value;
    }
}

// Runs the marks in a child with the two variables set as given (null: unset).
void marks_in_child(const char* psx, const char* kvt) {
    // Unset explicitly when null, since the child inherits the parent's environment.
    if (psx) ::setenv("PSX_LAUNCHER_BOOT_TIMING", psx, 1);
    else ::unsetenv("PSX_LAUNCHER_BOOT_TIMING");
    if (kvt) ::setenv("KVT_BOOT_TIMING", kvt, 1);
    else ::unsetenv("KVT_BOOT_TIMING");
    launcher_boot_timing_mark("first");
    // A null label is printed as "?".
    launcher_boot_timing_mark(nullptr);
    ::setenv("PSX_LAUNCHER_BOOT_TIMING", "1", 1);  // decided at the first mark: later changes count for nothing
    ::setenv("KVT_BOOT_TIMING", "1", 1);
    launcher_boot_timing_mark("third");
    // EXPECT_EXIT needs the child to exit; returning from here would fail the test.
    std::exit(0);
}

// PSX_LAUNCHER_BOOT_TIMING is looked at first and settles the matter unless it is unset or empty:
// "0" beats a "1" in the other, while "" lets that "1" count.
TEST(LauncherBootTiming, FirstSetVariableDecidesOnceForTheProcess) {
    struct Case {
        const char* psx;
        const char* kvt;
        bool on;
    } cases[] = {
        {nullptr, "1", true},  {"yes", nullptr, true}, {"0", "1", false},         {"", "1", true},
        {nullptr, "0", false}, {"1", "0", true},       {nullptr, nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("PSX=") + (c.psx ? c.psx : "(unset)") + " KVT=" + (c.kvt ? c.kvt : "(unset)"));
        if (c.on) {
            // The first mark starts the clock, so both of its times are exactly 0.0; the second is
            // matched by pattern because its times vary.
            EXPECT_EXIT(
                marks_in_child(c.psx, c.kvt), ::testing::ExitedWithCode(0),
                ::testing::AllOf(::testing::HasSubstr("[boot-timing] +    0.0 ms  total     0.0 ms  first\n"),
                                 ::testing::ContainsRegex(
                                     "\\[boot-timing\\] \\+ *[0-9]+\\.[0-9] ms  total *[0-9]+\\.[0-9] ms  \\?\n"),
                                 ::testing::HasSubstr("  third\n")));
        } else {
            EXPECT_EXIT(marks_in_child(c.psx, c.kvt), ::testing::ExitedWithCode(0),
                        ::testing::Not(::testing::HasSubstr("[boot-timing]")));
        }
    }
}

}  // namespace
