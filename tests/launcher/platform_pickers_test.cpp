// The desktop file dialogs: zenity's argument vectors, the open dialog's filter check, and whole
// dialogs against a stand-in zenity that records its arguments and answers from files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fixture/stand_in_zenity.h"
#include "fixture/test_folder.h"
#include "launcher/platform/pickers.h"

namespace {

namespace fs = std::filesystem;

TEST(LauncherPickerArgv, EachKindBuildsItsOwnArgumentVector) {
    const char* roms[] = {"*.gba", nullptr, "", "*.zip"};
    const char* bios[] = {"*.bin", "*.rom"};
    // The whole vector is compared, so an extra, missing or reordered argument fails. Filters
    // apply to open and save only: the folder case passes two patterns and a description, yet
    // expects no --file-filter.
    struct Case {
        int kind;
        const char* title;
        const char* const* patterns;
        int count;
        const char* desc;
        std::vector<std::string> argv;
    } cases[] = {
        {kLauncherPickOpen,
         "Select game file",
         nullptr,
         0,
         nullptr,
         {"zenity", "--file-selection", "--title=Select game file"}},
        {kLauncherPickOpen,
         "Select BIOS file",
         bios,
         2,
         "BIOS image (.bin .rom)",
         {"zenity", "--file-selection", "--title=Select BIOS file",
          "--file-filter=BIOS image (.bin .rom) | *.bin *.rom"}},
        // Null and empty patterns are left out; without a description the patterns name the filter.
        {kLauncherPickOpen,
         "Pick",
         roms,
         4,
         "",
         {"zenity", "--file-selection", "--title=Pick", "--file-filter=*.gba *.zip | *.gba *.zip"}},
        // The separator of zenity's filter text cannot come from the description.
        {kLauncherPickOpen,
         "Pick",
         bios,
         1,
         "a|b",
         {"zenity", "--file-selection", "--title=Pick", "--file-filter=a/b | *.bin"}},
        {kLauncherPickSave,
         "Save file",
         bios,
         1,
         "BIOS",
         {"zenity", "--file-selection", "--title=Save file", "--save", "--confirm-overwrite",
          "--file-filter=BIOS | *.bin"}},
        {kLauncherPickFolder,
         "Select folder",
         bios,
         2,
         "ignored",
         {"zenity", "--file-selection", "--title=Select folder", "--directory"}},
        // Shell characters stay inside their one argument.
        {kLauncherPickOpen,
         "x\"; touch /tmp/owned; '$(id)",
         nullptr,
         0,
         nullptr,
         {"zenity", "--file-selection", "--title=x\"; touch /tmp/owned; '$(id)"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(launcher_picker_argv(c.kind, c.title, c.patterns, c.count, c.desc), c.argv) << c.title;
    }
}

// Accepted forms are "*.ext", "*" and "*.*". The extension is what follows the last dot of the
// file name, so "disc.cue.bak" counts as "bak", and "*.cu" does not match "cue" because a shared
// beginning is not enough.
TEST(LauncherPickerFilter, ExtensionsCompareWithoutCaseOverTheWholeLength) {
    const char* cue[] = {"*.cue"};
    const char* upper_cue[] = {"*.CUE"};
    const char* cu[] = {"*.cu"};
    const char* star[] = {"*"};
    const char* star_dot_star[] = {"*.*"};
    // Of these six only "*.bin" can match. Even "disc.cue", which equals the file's name, accepts
    // nothing, and the unusable entries before "*.bin" do not stop the search from reaching it.
    const char* odd[] = {nullptr, "", "disc.cue", "*cue", "*.", "*.bin"};
    struct Case {
        const char* path;
        const char* const* patterns;
        int count;
        bool accepted;
    } cases[] = {
        {"games\\disc.CUE", cue, 1, true},
        {"/home/p/disc.cue", upper_cue, 1, true},
        {"/home/p/disc.cue", cu, 1, false},
        {"/home/p/disc.cue.bak", cue, 1, false},
        {"/home/p/disc", cue, 1, false},
        {"/home/p.d/disc", cue, 1, false},  // the folder's dot is not the file's extension
        {"disc", star, 1, true},
        {"disc", star_dot_star, 1, true},
        {"/x/disc.cue", odd, 6, false},  // patterns of other forms accept nothing
        {"/x/disc.bin", odd, 6, true},
        {"/x/disc.bin", nullptr, 3, true},  // no patterns: no check
        {"/x/disc.bin", cue, 0, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(launcher_picker_filter_accepts(c.path, c.patterns, c.count), c.accepted) << c.path;
    }
}

class LauncherDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        dir = pelmarine::test::fresh_test_folder("launcher_pickers");
        zenity = std::make_unique<pelmarine::test::StandInZenity>(dir);
    }
    void TearDown() override { zenity.reset(); }
    void answer(const std::string& text, int status) { zenity->answer(text, status); }
    std::string calls() const { return zenity->calls(); }

    fs::path dir;
    std::unique_ptr<pelmarine::test::StandInZenity> zenity;
};

// Results are 1 for a chosen path, 0 when the player chose nothing, and -1 when the dialog could
// not deliver a path.
TEST_F(LauncherDialogs, ChosenPathsCancelAndFailureGiveTheThreeResults) {
    EXPECT_EQ(launcher_native_file_picker_available(), 1);
    // Old text in the buffer shows that the call replaces it.
    char buf[64] = "stale";
    answer("/games/tovik.gba\n", 0);
    // A null title becomes "Select file", as the recorded call shows, and the newline after the
    // path is dropped.
    EXPECT_EQ(launcher_try_pick_file(nullptr, nullptr, 0, nullptr, buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "/games/tovik.gba");
    EXPECT_EQ(calls(), "--file-selection\n--title=Select file\n--\n");

    struct Case {
        std::string text;
        int status;
        int result;
    } cases[] = {
        {"", 1, 0},                                  // cancelled
        {"\n", 0, 0},                                // an empty answer counts as cancelled
        {"/x\n", 5, 0},                              // timed out
        {"", 255, -1},                               // zenity itself failed
        {"/" + std::string(63, 'a') + "\n", 0, -1},  // 64 bytes do not fit 64 with the NUL
        {"/" + std::string(62, 'a') + "\n", 0, 1},   // 63 bytes do
    };
    for (const Case& c : cases) {
        // Refilled each turn; otherwise an empty buffer could be left over from the case before.
        std::snprintf(buf, sizeof buf, "stale");
        answer(c.text, c.status);
        EXPECT_EQ(launcher_try_pick_file("T", nullptr, 0, nullptr, buf, sizeof buf), c.result) << c.status;
        if (c.result != 1) {
            EXPECT_STREQ(buf, "") << "a failed dialog leaves no path behind";
        }
    }
    // Without a buffer nothing is shown.
    zenity->forget_calls();
    // Either half of a missing buffer is enough to refuse: here the pointer is null with size 10,
    // and in the next call the pointer is good but the size is 0.
    EXPECT_EQ(launcher_try_pick_file("T", nullptr, 0, nullptr, nullptr, 10), -1);
    EXPECT_EQ(launcher_try_pick_folder("T", buf, 0), -1);
    EXPECT_EQ(launcher_try_pick_save_file("T", nullptr, 0, nullptr, nullptr, 0), -1);
    // The plain variants have no third result: what the try variants report as -1 is simply false
    // or 0 here.
    EXPECT_FALSE(launcher_pick_file("T", nullptr, 0, nullptr, nullptr, 0));
    EXPECT_EQ(launcher_pick_rom(nullptr, 0), 0);
    EXPECT_FALSE(fs::exists(dir / "calls.log"));
}

// The patterns are applied a second time, to the path zenity returns. A mismatch starts zenity
// again for a warning, empties the buffer and counts as 0, the same as a cancelled dialog.
TEST_F(LauncherDialogs, OpenDialogRefusesAFileOfTheWrongTypeWithAWarning) {
    const char* cue[] = {"*.cue"};
    char buf[256];
    answer("/games/disc.cue.bak\n", 0);
    EXPECT_EQ(launcher_try_pick_file("Select disc", cue, 1, "Cue sheet", buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");
    // Two runs in order, the open dialog and then the warning with the same title. Each argument
    // has its own line and "--" closes a run.
    EXPECT_EQ(calls(),
              "--file-selection\n--title=Select disc\n--file-filter=Cue sheet | *.cue\n--\n"
              "--warning\n--no-markup\n--title=Select disc\n"
              "--text=That file type is not allowed for this picker.\n"
              "Please choose a file matching the filter (for PlayStation discs, select the .cue sheet).\n--\n");

    // The warning's title falls back to "Select file"; a matching file passes without one.
    zenity->forget_calls();
    // The ".bak" answer from above is still in force, so this dialog is refused too.
    EXPECT_FALSE(launcher_pick_file(nullptr, cue, 1, nullptr, buf, sizeof buf));
    EXPECT_NE(calls().find("--warning\n--no-markup\n--title=Select file\n"), std::string::npos) << calls();
    answer("/games/DISC.CUE\n", 0);
    // "DISC.CUE" passes "*.cue" because case is ignored.
    EXPECT_TRUE(launcher_pick_file(nullptr, cue, 1, nullptr, buf, sizeof buf));
    EXPECT_STREQ(buf, "/games/DISC.CUE");

    // A negative count is no filter at all.
    answer("/games/readme.txt\n", 0);
    // The pattern array is not null here; the count of -3 alone switches the check off, so a .txt
    // file passes "*.cue".
    EXPECT_EQ(launcher_try_pick_file("T", cue, -3, nullptr, buf, sizeof buf), 1);
}

// The save dialog hands its patterns to zenity but does not test the answer against them: "new
// card.txt" is accepted under "*.mcd".
TEST_F(LauncherDialogs, SaveAndFolderDialogsTakeTheirPathsUnchecked) {
    const char* mcd[] = {"*.mcd"};
    char buf[256];
    answer("/cards/new card.txt\n", 0);
    EXPECT_EQ(launcher_try_pick_save_file(nullptr, mcd, 1, "PS1 memory card (.mcd)", buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "/cards/new card.txt");
    // Without a description the pattern stands on both sides of the filter text, "*.mcd | *.mcd".
    EXPECT_EQ(launcher_pick_save_file("Create", mcd, 1, nullptr, buf, sizeof buf), 1);
    answer("/cards\n", 0);
    EXPECT_EQ(launcher_try_pick_folder(nullptr, buf, sizeof buf), 1);
    EXPECT_TRUE(launcher_pick_folder("Output", buf, sizeof buf));
    EXPECT_STREQ(buf, "/cards");
    // The log is not cleared in this test, so all four dialogs appear in call order. The null
    // titles became "Save file" and "Select folder".
    EXPECT_EQ(calls(),
              "--file-selection\n--title=Save file\n--save\n--confirm-overwrite\n--file-filter=PS1 memory card (.mcd) "
              "| *.mcd\n--\n"
              "--file-selection\n--title=Create\n--save\n--confirm-overwrite\n--file-filter=*.mcd | *.mcd\n--\n"
              "--file-selection\n--title=Select folder\n--directory\n--\n"
              "--file-selection\n--title=Output\n--directory\n--\n");
}

TEST_F(LauncherDialogs, WithoutZenityOrDisplayTheDialogsCannotRun) {
    char buf[64];
    for (const bool no_display : {false, true}) {
        if (no_display) {
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
        } else {
            zenity->remove();
        }
        EXPECT_EQ(launcher_native_file_picker_available(), 0);
        // The answer is -1 and not 0, which lets a caller tell a dialog that cannot run from one
        // the player cancelled.
        EXPECT_EQ(launcher_try_pick_file("T", nullptr, 0, nullptr, buf, sizeof buf), -1);
        EXPECT_EQ(launcher_try_pick_save_file("T", nullptr, 0, nullptr, buf, sizeof buf), -1);
        EXPECT_EQ(launcher_try_pick_folder("T", buf, sizeof buf), -1);
        EXPECT_EQ(launcher_pick_rom(buf, sizeof buf), 0);
    }
}

// The return value says whether the self-test ran, not whether a file was picked: it is 1 for the
// cancelled dialog as well.
TEST_F(LauncherDialogs, SelfTestPrintsItsThreeLinesOnlyWhenAsked) {
    for (const char* off : {"", "0", "false"}) {
        setenv("RECOMP_UI_PICKER_SELFTEST", off, 1);
        EXPECT_EQ(launcher_file_picker_selftest(), 0) << off;
    }
    setenv("RECOMP_UI_PICKER_SELFTEST", "1", 1);
    answer("/games/tovik.gba\n", 0);
    // Capturing has to start before the call, and reading the text ends it, so each run needs its
    // own pair.
    testing::internal::CaptureStdout();
    EXPECT_EQ(launcher_file_picker_selftest(), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[picker-selftest] native_available=1\n[picker-selftest] result=1 path=[/games/tovik.gba]\n"
              "[picker-selftest] builtin_fallback=no\n");
    // Exit status 1 with no text is a cancel, printed as result=0 with an empty path.
    answer("", 1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(launcher_file_picker_selftest(), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[picker-selftest] native_available=1\n[picker-selftest] result=0 path=[]\n"
              "[picker-selftest] builtin_fallback=no\n");
    // The environment belongs to the whole process, so the switch would otherwise stay on for
    // later tests.
    unsetenv("RECOMP_UI_PICKER_SELFTEST");
}

}  // namespace
