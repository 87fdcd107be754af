/*
 * Checks how key bindings, hotkeys, assist settings and touch settings are read from keybinds.ini
 * and config.ini, and how the touch section is written back. Tests that use files plant them in a
 * folder of their own, load them over a set of defaults and compare the resulting fields or the
 * exact bytes of the file. Reading is lenient: bad values are clamped, cut short or turned into no
 * binding. Writing is strict: it replaces only the touch section, keeps the file's mode and
 * refuses to touch a file it cannot read.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <SDL.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "fixture/planted_files.h"
#include "host/input_config.h"

using namespace pelmarine;
namespace fs = std::filesystem;

namespace {

class InputConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep test processes that run at the same time out of each
        // other's folders.
        dir_ = fs::temp_directory_path() / ("pelmarine_input_config_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        // With an error code these calls do not throw, so a test that never created config.ini
        // still tears down quietly.
        std::error_code ec;
        fs::permissions(dir_ / "config.ini", fs::perms::owner_all, ec);
        fs::remove_all(dir_, ec);
    }
    // Binary mode keeps "\r\n" as given. The temporary stream closes at the end of the statement,
    // so the text is on disk before a loader opens it.
    void write(const char* name, const std::string& text) { std::ofstream(dir_ / name, std::ios::binary) << text; }
    // A missing file reads as an empty string.
    std::string read(const char* name) {
        std::ifstream in(dir_ / name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    fs::path dir_;
};

}  // namespace

TEST(HotkeyTextTest, ParsesPrefixesAndKeyNames) {
    struct Case {
        const char* text;
        HotkeyBinding want;
    };
    // The order of the prefixes does not matter, as both give the same mask. Text that cannot be
    // parsed gives the empty binding {0, 0}, never a key with part of its modifiers.
    const Case cases[] = {
        {"Alt+Return", {SDLK_RETURN, kModAlt}},
        {"Shift+Ctrl+F5", {SDLK_F5, kModCtrl | kModShift}},
        {"Ctrl+Shift+F5", {SDLK_F5, kModCtrl | kModShift}},
        {"Tab", {SDLK_TAB, 0}},
        {"f", {SDLK_f, 0}},
        {"ctrl+X", {0, 0}},  // the prefix is case-sensitive, and "ctrl+X" is no key name
        {"Alt+", {0, 0}},
        {"", {0, 0}},
        {"Shift+NoSuchKey", {0, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_hotkey(c.text), c.want) << c.text;
}

TEST(HotkeyTextTest, DefaultsOfAWindow) {
    const InputConfig c = default_input_config();
    // Console keys are bound by SDL scancode, the position on the keyboard: 27 is X for A and 29
    // is Z for B. The hotkeys below hold keycodes instead, which follow the layout.
    EXPECT_EQ(c.key_bindings, (std::array<int32_t, kConsoleKeys>{27, 29, 229, 40, 79, 80, 82, 81, 25, 6}));
    EXPECT_EQ(c.hotkeys[kHotkeyFullscreen], (HotkeyBinding{SDLK_RETURN, kModAlt}));
    EXPECT_EQ(c.hotkeys[kHotkeyPause], (HotkeyBinding{SDLK_p, kModShift}));
    EXPECT_EQ(c.hotkeys[kHotkeyTurbo], (HotkeyBinding{SDLK_TAB, 0}));
    EXPECT_EQ(c.hotkeys[kHotkeyDisplayPerf], (HotkeyBinding{SDLK_f, 0}));
    EXPECT_EQ(c.hotkeys[kHotkeyWindowBigger], HotkeyBinding{});
    EXPECT_EQ(c.assist_rewind_key, 30);
    EXPECT_EQ(c.assist_fast_pad, 111);
}

TEST_F(InputConfigTest, KeybindsPlayerSection) {
    // Section and key names match in any case, so "[Player1]" and "A" count. Lines for another
    // player, unknown keys and lines without an equals sign are skipped.
    write("keybinds.ini",
          "# bindings\n"
          "[player2]\n"
          "a = Q\n"
          "[Player1]\n"
          "  A = lctrl\n"
          "b=\n"
          "select = Right Shift\n"
          "start = Return # the comment goes\n"
          "right = X ; not a comment\n"
          "left = nothing-like-this\n"
          "up = Space\n"
          "up = W\n"
          "unknown = Q\n"
          "no equals sign\n"
          "[player1x]\n"
          "down = Q\n");
    InputConfig c = default_input_config();
    load_input_config(dir_.string(), true, 4, c);
    EXPECT_EQ(c.key_bindings[0], 224);  // alias
    EXPECT_EQ(c.key_bindings[1], 0);    // empty unbinds
    EXPECT_EQ(c.key_bindings[2], 229);  // SDL's own name
    EXPECT_EQ(c.key_bindings[3], SDL_SCANCODE_RETURN);
    EXPECT_EQ(c.key_bindings[4], 0);  // "X ; not a comment" is no key
    // A name that matches no key unbinds left; it does not fall back to the default 80.
    EXPECT_EQ(c.key_bindings[5], 0);
    EXPECT_EQ(c.key_bindings[6], SDL_SCANCODE_W);  // the last line wins
    EXPECT_EQ(c.key_bindings[7], 81);              // [player1x] is another section
}

TEST_F(InputConfigTest, KeyMapAndLauncherSections) {
    write("config.ini",
          "[KeyMap]\r\n"
          "Pause =\r\n"
          "Fullscreen = F11\r\n"
          "turbo = Shift+Tab\r\n"
          "[Launcher]\r\n"
          "assist_tools = 0\r\n"
          "assist_fast_forward_multiplier = 40\r\n"
          "assist_rewind_key = 7 apples\r\n"
          "assist_fast_pad = -3\r\n");
    InputConfig c = default_input_config();
    load_input_config(dir_.string(), true, 1, c);
    // An empty value removes the default Shift+P, just as an empty key binding does.
    EXPECT_EQ(c.hotkeys[kHotkeyPause], HotkeyBinding{});
    EXPECT_EQ(c.hotkeys[kHotkeyFullscreen], (HotkeyBinding{SDLK_F11, 0}));
    EXPECT_EQ(c.hotkeys[kHotkeyTurbo], (HotkeyBinding{SDLK_TAB, kModShift}));
    EXPECT_FALSE(c.assist_tools);
    // 40 is above the range and becomes 10.
    EXPECT_EQ(c.ff_multiplier, 10);
    // Reading stops at the first character that is not part of the number, so "7 apples" is 7.
    EXPECT_EQ(c.assist_rewind_key, 7);
    EXPECT_EQ(c.assist_fast_pad, -3);

    struct Case {
        const char* value;
        int want;
    };
    // "abc" holds no number and ends at the lower bound 2, not at the 4 passed in. A value too
    // long for an integer ends at the upper bound 10.
    for (const Case& m : {Case{"1", 2}, Case{"abc", 2}, Case{" 7", 7}, Case{"99999999999999999999", 10}}) {
        write("config.ini", std::string("[Launcher]\nassist_fast_forward_multiplier = ") + m.value + "\n");
        load_input_config(dir_.string(), true, 4, c);
        EXPECT_EQ(c.ff_multiplier, m.want) << m.value;
    }
    // The argument is clamped too, and a missing folder changes nothing else.
    load_input_config((dir_ / "missing").string(), false, 1, c);
    EXPECT_EQ(c.ff_multiplier, 2);
}

TEST_F(InputConfigTest, TouchSectionReader) {
    write("config.ini", "[touch]\ntoggle_x = 1.7\ntoggle_y = 0.25xyz\npad_visible = 1\n");
    TouchConfig off;
    read_touch_config(dir_.string(), off);
    // Positions are held to at most 1, so 1.7 becomes 1.0. Text after the number is ignored, as in
    // 0.25xyz.
    EXPECT_FLOAT_EQ(off.toggle_x, 1.0f);
    EXPECT_FLOAT_EQ(off.toggle_y, 0.25f);
    EXPECT_TRUE(off.toggle_set);
    EXPECT_FALSE(off.pad_visible);  // touch controls are off
    // The saved flag records that the file has a pad_visible line, even when its value is not
    // applied.
    EXPECT_TRUE(off.pad_state_saved);
    TouchConfig on;
    on.touch_controls = true;
    // The file is unchanged; touch_controls alone decides whether its pad_visible takes effect.
    read_touch_config(dir_.string(), on);
    EXPECT_TRUE(on.pad_visible);
}

TEST_F(InputConfigTest, TouchRewriteMovesTheSectionToTheEnd) {
    // The old section stands in the middle, in lower case, with Windows line ends and blank lines
    // after the last section.
    write("config.ini", "[Launcher]\r\nvolume=5\r\n\r\n[touch]\r\npad_visible = 0\r\n[Solar]\r\nx=1\r\n\r\n");
    TouchConfig t;
    t.touch_controls = true;
    t.pad_visible = true;
    t.pad_state_saved = true;
    t.config_dir = dir_.string();
    ASSERT_TRUE(save_touch_config(t));
    // The old section is gone, the other lines keep their order with plain line feeds, and one
    // blank line precedes the new section. No toggle lines appear because toggle_set is false.
    EXPECT_EQ(read("config.ini"), "[Launcher]\nvolume=5\n\n[Solar]\nx=1\n\n[Touch]\npad_visible = 1\n");
    EXPECT_FALSE(fs::exists(dir_ / "config.ini.tmp"));

    t.toggle_set = true;
    t.toggle_x = 0.5f;
    t.toggle_y = 1.0f / 3.0f;
    ASSERT_TRUE(save_touch_config(t));
    // The second save replaces the section written by the first, so there is still just one.
    // Positions carry six significant digits: a third becomes 0.333333, and 0.5 gets no padding
    // zeros.
    EXPECT_EQ(
        read("config.ini"),
        "[Launcher]\nvolume=5\n\n[Solar]\nx=1\n\n[Touch]\npad_visible = 1\ntoggle_x = 0.5\ntoggle_y = 0.333333\n");
}

TEST_F(InputConfigTest, TouchRewriteCreatesAMissingFile) {
    TouchConfig t;
    t.config_dir = dir_.string();
    ASSERT_TRUE(save_touch_config(t));
    // With neither flag set only the header is written, and no blank line precedes it in an
    // otherwise empty file.
    EXPECT_EQ(read("config.ini"), "[Touch]\n");
}

// Rewriting config.ini leaves whatever stands at "config.ini.tmp" or at the writer's next scratch
// names alone and keeps the file's mode (a player's 0600 settings stay private).
TEST_F(InputConfigTest, TouchRewriteLeavesScratchNamesAloneAndKeepsTheMode) {
    using namespace pelmarine::test;
    const fs::path outside = dir_ / "outside.bin";
    const fs::path ini = dir_ / "config.ini";
    for (const Planted kind : kPlantedKinds) {
        SCOPED_TRACE(planted_name(kind));
        write("config.ini", "[Launcher]\nvolume=5\n");
        // The mode is set again in each round, so every planted kind starts from a private file.
        ASSERT_EQ(::chmod(ini.c_str(), 0600), 0);
        TouchConfig t;
        t.pad_state_saved = true;
        t.config_dir = dir_.string();
        // The helper runs the save itself and returns a description of what went wrong, so empty
        // text is a pass.
        EXPECT_EQ(write_past_planted(kind, ini, outside, [&] { return save_touch_config(t); }), "");
        EXPECT_EQ(read("config.ini"), "[Launcher]\nvolume=5\n\n[Touch]\npad_visible = 0\n");
        struct stat st {};
        ASSERT_EQ(::stat(ini.c_str(), &st), 0);
        // The mask drops the file type and keeps the permission and set-id bits, so the mode has
        // to be exactly 0600.
        EXPECT_EQ(st.st_mode & 07777, 0600u);
    }
}

TEST_F(InputConfigTest, UnreadableConfigIsNeverOverwritten) {
    if (::geteuid() == 0) {
        // Root reads every file: a folder where the file should be stands in for an unreadable one.
        fs::create_directories(dir_ / "config.ini");
    } else {
        write("config.ini", "[Launcher]\nvolume=5\n");
        fs::permissions(dir_ / "config.ini", fs::perms::none);
    }
    TouchConfig t;
    t.pad_state_saved = true;
    t.config_dir = dir_.string();
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(save_touch_config(t));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("cannot be read"), std::string::npos) << err;
    // One line feed means that the failure is reported in a single line.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
    if (::geteuid() != 0) {
        // The permissions are given back first, since the test itself could not read the file
        // otherwise.
        fs::permissions(dir_ / "config.ini", fs::perms::owner_all);
        EXPECT_EQ(read("config.ini"), "[Launcher]\nvolume=5\n");
    } else {
        EXPECT_TRUE(fs::is_directory(dir_ / "config.ini"));
    }
}
