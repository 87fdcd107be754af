/*
 * Checks the controller mapping store through real ini files: a test writes a file, loads it with
 * init, changes it through the calls and compares labels, names, dead zones and file text. The
 * path selects the file and the device id a profile, with the empty id standing for the base
 * mapping. A source missing in the profile is looked up in the base mapping and then in the
 * defaults. Loaded mappings stay in memory, so a test that replaces the file calls init again.
 */
#include <gtest/gtest.h>

#include <SDL.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "fixture/test_folder.h"
#include "launcher/bindings/pad_binds.h"

namespace {

namespace fs = std::filesystem;

using pelmarine::test::read_text;
using pelmarine::test::write_text;

// Compared byte for byte with what init writes, so spacing and blank lines count.
const char kPsxHeader[] =
    "; TandewickRecomp input mapping. PSX buttons are active when any listed\n"
    "; source is pressed. Per-device overrides live in [mapping.<guid>].\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "\n"
    "[controller]\n"
    "enabled = true\n"
    "device = 0\n"
    "deadzone = 3277\n"
    "\n";

// The lines stand in the order of the button numbers used below: 0 is up, 4 triangle, 5 circle, 6
// cross and 23 rs_right.
const char kPsxDefaultMapping[] =
    "[mapping]\n"
    "up        = dpup\n"
    "down      = dpdown\n"
    "left      = dpleft\n"
    "right     = dpright\n"
    "triangle  = y\n"
    "circle    = b\n"
    "cross     = a\n"
    "square    = x\n"
    "l1        = leftshoulder\n"
    "l2        = lefttrigger\n"
    "r1        = rightshoulder\n"
    "r2        = righttrigger\n"
    "l3        = leftstick\n"
    "r3        = rightstick\n"
    "start     = start\n"
    "select    = back\n"
    "ls_up     = lefty-\n"
    "ls_down   = lefty+\n"
    "ls_left   = leftx-\n"
    "ls_right  = leftx+\n"
    "rs_up     = righty-\n"
    "rs_down   = righty+\n"
    "rs_left   = rightx-\n"
    "rs_right  = rightx+\n"
    "\n";

class PadBindsTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = pelmarine::test::fresh_test_folder("pad_binds");
        // Only names the file. Tests that need contents write them before init, and
        // FirstUseWritesHeaderAndDefaults relies on nothing being there.
        path = (dir / "input.ini").string();
    }
    // button counts along kPsxDefaultMapping from 0; an empty id asks for the base mapping.
    std::string label(const char* id, int button) {
        char out[32];
        rui_psx_pad_binds_label(path.c_str(), id, button, out, sizeof out);
        return out;
    }
    fs::path dir;
    std::string path;
};

TEST_F(PadBindsTest, FirstUseWritesHeaderAndDefaults) {
    rui_psx_pad_binds_init(path.c_str());
    EXPECT_EQ(read_text(path), std::string(kPsxHeader) + kPsxDefaultMapping);
    // The write must leave no temporary file beside the finished one.
    EXPECT_FALSE(fs::exists(path + ".tmp"));

    const std::string n64 = (dir / "n64").string();
    fs::create_directory(n64);
    char n64_path[1024];
    rui_n64_pad_binds_path((n64 + "/input.cfg").c_str(), n64_path, sizeof n64_path);
    EXPECT_EQ(std::string(n64_path), n64 + "/input.ini");
    rui_n64_pad_binds_init(n64_path);
    const std::string text = read_text(n64_path);
    EXPECT_TRUE(text.starts_with("; pembrook input mapping."));
    // The three escaped bytes are an em dash in UTF-8 and must reach the file unchanged.
    EXPECT_NE(text.find("NOT here \xE2\x80\x94 they stay"), std::string::npos);
    EXPECT_NE(text.find("\n[mapping]\na           = a\n"), std::string::npos);  // 11 wide
    EXPECT_NE(text.find("\nstick_right = leftx+\n"), std::string::npos);
    EXPECT_EQ(rui_n64_pad_binds_deadzone(n64_path, "unknown"), 15);
}

TEST_F(PadBindsTest, ReadingRulesAndRewrite) {
    // Mixes letter case, a source list, two words for "no source", an unknown key and a dead zone
    // above 100. The ls_up line marks the file as current; without any ls_ or rs_ key init would
    // rewrite it, as OldFilesAreRewrittenAndCardinalsHealed shows.
    write_text(path,
               "[mapping]\n"
               "CROSS = A, B\n"
               "circle = NONE\n"
               "  square =   Disabled  \n"
               "unknown = x\n"
               "ls_up = lefty-\n"
               "[Mapping.03ABCdef00000000]\n"
               "deadzone = 250\n"
               "name = From Section\n"
               "triangle = X\n"
               "[gamepads]\n"
               "03ABCDEF00000000 = Pad One\n");
    rui_psx_pad_binds_init(path.c_str());
    const std::string unchanged = read_text(path);  // current file, nothing healed: not rewritten
    EXPECT_TRUE(unchanged.starts_with("[mapping]\nCROSS = A, B\n"));
    EXPECT_EQ(label("", 6), "a");         // only the first of a list
    EXPECT_EQ(label("", 5), "b");         // no base source: the default shows
    const char* id = "03abcdef00000000";  // read under the lower-case id
    EXPECT_EQ(label(id, 4), "x");
    EXPECT_EQ(label(id, 6), "a");       // the profile started from the base mapping
    EXPECT_EQ(label("other", 4), "y");  // unknown id: base, then default
    // 24 is one past rs_right, so there is no default to fall back on.
    EXPECT_EQ(label("", 24), "(unbound)");
    char name[64];
    rui_psx_pad_binds_name(path.c_str(), id, name, sizeof name);
    EXPECT_STREQ(name, "Pad One");  // [gamepads] wins over the section's name line
    // The 250 in the file is limited to 100.
    EXPECT_EQ(rui_psx_pad_binds_deadzone(path.c_str(), id), 100);
    // The section and the [gamepads] line spell the id in different case but mean one pad.
    EXPECT_EQ(rui_psx_pad_binds_known_count(path.c_str()), 1);

    // A dead zone of -1 leaves the stored 100 as it is, which the rewritten section confirms.
    rui_psx_pad_binds_remember(path.c_str(), id, "Gamepad", -1);  // keeps the old name
    const std::string text = read_text(path);
    // A change writes the whole file anew. This one had no header, so it gets the standard one,
    // and the id comes out in lower case.
    EXPECT_TRUE(text.starts_with(std::string(kPsxHeader) + "[gamepads]\n03abcdef00000000 = Pad One\n\n[mapping]\n"));
    // The file keeps what was read and not what is shown: circle stays none although its label is
    // the default b, and the list "A, B" has shrunk to a.
    EXPECT_NE(text.find("\ncircle    = none\ncross     = a\nsquare    = none\n"), std::string::npos);
    // The profile is written out with a full mapping, even for buttons that neither section named.
    EXPECT_NE(text.find("\n[mapping.03abcdef00000000]\ndeadzone  = 100\nname_custom = 0\nup        = dpup\n"),
              std::string::npos);
    EXPECT_NE(text.find("\ntriangle  = x\n"), std::string::npos);
}

TEST_F(PadBindsTest, ProfilesAndForeignSections) {
    write_text(path, "; mine\n\n[controller]\nenabled = true\n\n\n[mapping]\nls_up = lefty-\n[Extra]\nk = v\n");
    rui_psx_pad_binds_init(path.c_str());
    const char* id = "030000005e040000ea02000001000000";

    // The fourth argument is the kind of source: 2 is an axis with its direction in the last
    // argument, 1 a button, and 0 clears the entry.
    rui_psx_pad_binds_set(path.c_str(), id, 0, 2, SDL_CONTROLLER_AXIS_LEFTY, -1);
    rui_psx_pad_binds_set(path.c_str(), id, 1, 1, SDL_CONTROLLER_BUTTON_A, 0);
    rui_psx_pad_binds_set(path.c_str(), id, 2, 0, 0, 0);
    rui_psx_pad_binds_set(path.c_str(), "", 3, 1, SDL_CONTROLLER_BUTTON_A, 0);  // no id: nothing
    EXPECT_EQ(label(id, 0), "lefty-");
    EXPECT_EQ(label(id, 1), "a");
    EXPECT_EQ(label(id, 2), "dpleft");  // cleared profile source: the base shows
    EXPECT_EQ(rui_psx_pad_binds_known_count(path.c_str()), 1);

    char got_id[40], got_name[64];
    ASSERT_EQ(rui_psx_pad_binds_known_at(path.c_str(), 0, got_id, sizeof got_id, got_name, sizeof got_name), 1);
    EXPECT_STREQ(got_id, id);
    // A pad without a name is shown by the last eight characters of its id. The literal is split
    // because a hex escape swallows all hex digits after it, so \xA6 would otherwise run on into
    // 01000000.
    EXPECT_STREQ(got_name,
                 "Controller \xE2\x80\xA6"
                 "01000000");
    EXPECT_EQ(rui_psx_pad_binds_known_at(path.c_str(), 1, got_id, sizeof got_id, got_name, sizeof got_name), 0);
    EXPECT_EQ(read_text(path).find("[gamepads]"), std::string::npos);  // unnamed profiles are not listed

    rui_psx_pad_binds_remember(path.c_str(), id, "Xbox Pad", 30);
    rui_psx_pad_binds_rename(path.c_str(), id, "My Pad");
    rui_psx_pad_binds_remember(path.c_str(), id, "Xbox Pad", -1);  // a chosen name stays
    rui_psx_pad_binds_name(path.c_str(), id, got_name, sizeof got_name);
    EXPECT_STREQ(got_name, "My Pad");
    EXPECT_EQ(rui_psx_pad_binds_name_is_custom(path.c_str(), id), 1);
    EXPECT_EQ(rui_psx_pad_binds_deadzone(path.c_str(), id), 30);
    // The empty name keeps "My Pad" and the 0 drops its custom mark. Here a dead zone of -1 sets
    // 10, whereas remember leaves the old value with it.
    rui_psx_pad_binds_save_profile(path.c_str(), id, "", 0, -1);
    EXPECT_EQ(rui_psx_pad_binds_deadzone(path.c_str(), id), 10);
    EXPECT_EQ(rui_psx_pad_binds_name_is_custom(path.c_str(), id), 0);

    // Reading the file afresh gives the same profile.
    rui_psx_pad_binds_init(path.c_str());
    EXPECT_EQ(label(id, 0), "lefty-");
    rui_psx_pad_binds_name(path.c_str(), id, got_name, sizeof got_name);
    EXPECT_STREQ(got_name, "My Pad");

    // Reset gives up the axis chosen for up; the pad is gone from the known list after the delete.
    rui_psx_pad_binds_reset(path.c_str(), id);
    EXPECT_EQ(label(id, 0), "dpup");
    rui_psx_pad_binds_delete(path.c_str(), id);
    EXPECT_EQ(rui_psx_pad_binds_known_count(path.c_str()), 0);
    // Foreign text survives the rewrites, but its blank lines are dropped and [mapping] moves
    // behind [Extra]. The file's own opening stays in place of the standard header.
    EXPECT_EQ(read_text(path),
              std::string("; mine\n[controller]\nenabled = true\n[Extra]\nk = v\n") + kPsxDefaultMapping);
}

TEST_F(PadBindsTest, OldFilesAreRewrittenAndCardinalsHealed) {
    const std::string old = "[mapping]\nup = dpdown\ndown = dpdown\n";
    write_text(path, old);  // no ls_/rs_ keys, and up holds down's source
    rui_psx_pad_binds_init(path.c_str());
    // dpdown is the default of another d-pad direction, so it counts as a damaged entry for up and
    // is put back.
    EXPECT_EQ(label("", 0), "dpup");
    EXPECT_EQ(read_text(path), std::string(kPsxHeader) + kPsxDefaultMapping);

    write_text(path, "[mapping]\nup = x\nls_up = lefty-\n");  // not another d-pad default: kept
    rui_psx_pad_binds_init(path.c_str());
    EXPECT_EQ(label("", 0), "x");
    EXPECT_EQ(read_text(path), "[mapping]\nup = x\nls_up = lefty-\n");
}

TEST_F(PadBindsTest, UnreadableFileIsNeverRewritten) {
    // A directory in the file's place makes reading fail for any account, while root would ignore
    // a permission bit.
    fs::create_directory(path);
    ::testing::internal::CaptureStderr();
    rui_psx_pad_binds_init(path.c_str());
    rui_psx_pad_binds_set(path.c_str(), "abc", 0, 1, SDL_CONTROLLER_BUTTON_B, 0);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("cannot be read"), std::string::npos);
    // A failed read must not be taken for a missing file, for which init writes the defaults.
    EXPECT_TRUE(fs::is_directory(path));
    EXPECT_TRUE(fs::is_empty(path));
    EXPECT_EQ(label("abc", 0), "b");  // the change stays in memory
}

TEST_F(PadBindsTest, SiblingPathAndStoreLimit) {
    char out[64];
    struct Case {
        const char* base;
        const char* name;
        const char* expected;
    };
    const Case cases[] = {{"a/b/keybinds.ini", "input.ini", "a/b/input.ini"},
                          {"a\\keybinds.ini", "input.ini", "a\\input.ini"},
                          {"keybinds.ini", "input.ini", "input.ini"},
                          {nullptr, "input.ini", "input.ini"},
                          {"a/b", "", ""}};
    for (const Case& c : cases) {
        rui_pad_binds_sibling_path(c.base, c.name, out, sizeof out);
        EXPECT_STREQ(out, c.expected);
    }
    // Size 8 holds seven characters, which is all of "folder/" and nothing of the file name.
    rui_pad_binds_sibling_path("folder/x", "input.ini", out, 8);
    EXPECT_STREQ(out, "folder/");

    // The two consoles' stores plus two more fill the four; a fifth layout gets none.
    rui_psx_pad_binds_known_count(path.c_str());
    rui_n64_pad_binds_known_count((dir / "n64.ini").string().c_str());
    // The three specs are equal in content, so only their addresses tell the stores apart. They
    // are static so that the addresses stay valid for stores that outlive the test.
    static const PadBindsSpec extra[3] = {kN64PadSpec, kN64PadSpec, kN64PadSpec};
    rui_pad_binds_known_count(&extra[0], (dir / "e0.ini").string().c_str());
    rui_pad_binds_known_count(&extra[1], (dir / "e1.ini").string().c_str());
    ::testing::internal::CaptureStderr();
    rui_pad_binds_remember(&extra[2], (dir / "e2.ini").string().c_str(), "id", "Name", 5);
    // With no store to ask, the answer is the spec's default of 15, and the null path does no
    // harm.
    EXPECT_EQ(rui_pad_binds_deadzone(&extra[2], nullptr, "id"), 15);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("[pad_binds] no free store for spec"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "e2.ini"));
}

}  // namespace
