/*
 * Checks how controller button lists are read from and written to an INI file, how control names
 * become labels, and how profile values are looked up. Tests that need a file write their own
 * config.ini in a fresh folder, and the fixture points the global config path at it. A list goes
 * from file text into a SnesPadList and is joined into one string for comparison.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fixture/test_folder.h"
#include "launcher/bindings/hotkeys.h"
#include "launcher/bindings/snes_pad_map.h"

namespace {

namespace fs = std::filesystem;

using pelmarine::test::read_text;
using pelmarine::test::write_text;

// g_launcher_config_path keeps a bare pointer into config_, so config_ must not change between
// SetUp and TearDown. TearDown clears the pointer before the string is destroyed with the fixture.
class SnesPadMapTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = pelmarine::test::fresh_test_folder("snes_pad_map");
        config_ = (dir_ / "config.ini").string();
        g_launcher_config_path = config_.c_str();
    }
    void TearDown() override { g_launcher_config_path = nullptr; }

    std::string list(int player) {
        SnesPadList entries;
        snes_gamepad_read_config_order(player, entries);
        return snes_gamepad_join(entries);
    }

    fs::path dir_;
    std::string config_;
};

constexpr const char* kDefaultList = "DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb";

// Places the file leaves out are filled from the default at the same position: "A, , X" sets
// three, keeps its blank second one, and DpadRight follows as the fourth. Of two Controls lines
// the first wins, and of fourteen names the last two are dropped because a list holds twelve.
TEST_F(SnesPadMapTest, ListsAreReadFromGamepadMapOnly) {
    struct Case {
        const char* file;
        int player;
        const char* expected;
    } cases[] = {
        {nullptr, 0, kDefaultList},
        {"[GamepadMap]\nControlsP2 = A, , X\n", 1, "A, , X, DpadRight, Back, Start, B, A, Y, X, Lb, Rb"},
        {"[GamepadMap]\nControlsP2 = A, , X\n", 0, kDefaultList},
        {"[Other]\nControls = A, A, A\n[GamepadMap]\n", 0, kDefaultList},
        {"[gamepadmap]\n  controls\t= Guide ,\tL2\r\n", 0,
         "Guide, L2, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb"},
        {"[GamepadMapX]\nControls = A\n", 0, kDefaultList},
        {"[GamepadMap]\n# Controls = A\nControls = R3 # remark, more\nControls = L3\n", 0,
         "R3, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb"},
        {"[GamepadMap]\nControls = 1,2,3,4,5,6,7,8,9,10,11,12,13,14\n", 3, "1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12"},
        {"[GamepadMap]\nControls = a, b\n[Video]\nControls = c\n", 0,
         "a, b, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb"},
    };
    for (const Case& c : cases) {
        fs::remove(config_);
        if (c.file) write_text(config_, c.file);
        EXPECT_EQ(list(c.player), c.expected) << (c.file ? c.file : "(no file)");
    }
}

TEST_F(SnesPadMapTest, WritesKeepOtherLinesAndReadBack) {
    write_text(config_, "[GamepadMap]\nDeadzone = 20\n[Video]\nScale = 3\n");
    SnesPadList entries;
    snes_gamepad_read_config_order(1, entries);
    // Blanks the fifth entry, Back. It must survive as an empty place between commas, since
    // dropping it would shift Start and the rest one position forward.
    entries[4][0] = '\0';
    snes_gamepad_write_config_order(1, entries);
    snes_gamepad_reset_player(0);
    EXPECT_EQ(read_text(config_),
              "[GamepadMap]\nDeadzone = 20\n"
              "ControlsP2 = DpadUp, DpadDown, DpadLeft, DpadRight, , Start, B, A, Y, X, Lb, Rb\n"
              "Controls = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb\n"
              "[Video]\nScale = 3\n");
    EXPECT_EQ(list(1), "DpadUp, DpadDown, DpadLeft, DpadRight, , Start, B, A, Y, X, Lb, Rb");
}

TEST_F(SnesPadMapTest, LongEntriesAreCut) {
    const std::string long_name(60, 'q');
    write_text(config_, "[GamepadMap]\nControls = " + long_name + "\n");
    SnesPadList entries;
    snes_gamepad_read_config_order(0, entries);
    EXPECT_EQ(std::string(entries[0]), std::string(47, 'q'));
}

// Case is ignored, and Lb and l1 share one label. A name without a label of its own passes
// through, cut to the 31 characters that fit in out beside the terminator: 26 letters and the
// digits 0 to 4.
TEST(SnesPadLabel, NamesAndControlTables) {
    struct Case {
        const char* name;
        const char* label;
    } cases[] = {{"DpadUp", "D-Pad Up"},
                 {"dpaddown", "D-Pad Down"},
                 {"DPADLEFT", "D-Pad Left"},
                 {"DpadRight", "D-Pad Right"},
                 {"back", "Back"},
                 {"Guide", "Guide"},
                 {"start", "Start"},
                 {"Lb", "L1"},
                 {"l1", "L1"},
                 {"rb", "R1"},
                 {"R1", "R1"},
                 {"l2", "L2"},
                 {"r3", "R3"},
                 {"A", "A"},
                 {"Misc", "Misc"},
                 {"", ""},
                 {"abcdefghijklmnopqrstuvwxyz0123456789", "abcdefghijklmnopqrstuvwxyz01234"}};
    for (const Case& c : cases) {
        char out[32];
        snes_gamepad_label(c.name, out);
        EXPECT_STREQ(out, c.label) << c.name;
    }
    EXPECT_STREQ(snes_control_for_button(0), "A");
    EXPECT_STREQ(snes_control_for_button(9), "Lb");
    EXPECT_STREQ(snes_control_for_button(14), "DpadRight");
    EXPECT_EQ(snes_control_for_button(15), nullptr);
    EXPECT_EQ(snes_control_for_button(-1), nullptr);
    EXPECT_STREQ(snes_control_for_axis(4, 1), "L2");
    EXPECT_STREQ(snes_control_for_axis(5, 0), "R2");
    EXPECT_EQ(snes_control_for_axis(4, -1), nullptr);
    EXPECT_EQ(snes_control_for_axis(0, 1), nullptr);
}

// Section and key names match in either case, so [controller.ABC] adds its Controls to profile
// abc, while ABCD is a different profile. The first Name that is not commented out wins. A key
// with no value counts as not found and leaves out empty.
TEST_F(SnesPadMapTest, ProfileValues) {
    write_text(config_,
               "[Controller.abc]\n"
               "; Name = skipped\n"
               "  name  =  First Pad \r\n"
               "Name = Second\n"
               "Deadzone =\n"
               "[Controller.ABCD]\n"
               "Controls = X\n"
               "[controller.ABC]\n"
               "Controls = A, B\n");
    char out[64];
    EXPECT_EQ(snes_profile_get("abc", "Name", out, sizeof out), 1);
    EXPECT_STREQ(out, "First Pad");
    EXPECT_EQ(snes_profile_get("abc", "Controls", out, sizeof out), 1);
    EXPECT_STREQ(out, "A, B");
    EXPECT_EQ(snes_profile_get("abc", "Deadzone", out, sizeof out), 0);
    EXPECT_STREQ(out, "");
    // Four bytes hold three characters and the terminator; a cut value still counts as found.
    EXPECT_EQ(snes_profile_get("abc", "Name", out, 4), 1);
    EXPECT_STREQ(out, "Fir");
    EXPECT_EQ(snes_profile_get("", "Name", out, sizeof out), 0);
    EXPECT_EQ(snes_profile_get("zzz", "Name", out, sizeof out), 0);
    fs::remove(config_);
    // A folder at the config path cannot be read as text, so the lookup fails and the list falls
    // back to its defaults.
    fs::create_directory(config_);
    EXPECT_EQ(snes_profile_get("abc", "Name", out, sizeof out), 0);
    EXPECT_EQ(list(0), kDefaultList);
}

}  // namespace
