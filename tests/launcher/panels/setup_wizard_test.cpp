// The first-run setup wizard's pages and the progress modal of a running job.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "fixture/test_folder.h"

#include "launcher/gui/panels/panels.h"
#include "op_recorder.h"
#include "panel_harness.h"

namespace {

// The returned text comes from the second frame alone, so anything the first frame changed in the
// model already shows in it.
std::string draw_wizard(PanelHarness& h) {
    // A popup shows from the frame after it opens.
    h.frame([&] { draw_setup_wizard_modal(&h.model(), &h.theme()); });
    return h.frame([&] { draw_setup_wizard_modal(&h.model(), &h.theme()); });
}

}  // namespace

// The wizard and the progress modal both hang on build_pipeline, which stays at its default here.
TEST(SetupWizard, DrawsNothingUnlessTheProductHasIt) {
    PanelHarness h;
    // Both triggers are set, so the unset build_pipeline alone has to keep the modal and the disc
    // polling away.
    h.model().setup_open = 1;
    h.model().job_running = 1;
    // An empty string and one made only of line breaks both give npos, so either counts as nothing
    // drawn.
    EXPECT_EQ(draw_wizard(h).find_first_not_of("\n"), std::string::npos);
    EXPECT_FALSE(op_called("poll_prepare_disc"));
}

// The console is recognised from free-form names: "GAME BOY ADVANCE" and "gba" lead to the same
// family of texts, and an empty name falls back to neutral wording. With bios false the ROM step
// moves up to number 1.
TEST(SetupWizard, MediaPageNamesTheStepsOfTheConsole) {
    struct Case {
        const char* system_name;
        bool bios;
        std::vector<const char*> shown;
    } cases[] = {
        {"GAME BOY ADVANCE",
         true,
         {"Setup required", "Tovik Quest needs a Game Boy Advance BIOS dump and a playable ROM before you can launch.",
          "1. GBA BIOS (required)", "SHA-1 300c20df… — dumped from a Game Boy Advance", "(none selected)",
          "2. ROM image", "Select your verified Game Boy Advance ROM (.gba).", "Needed", "Continue to launcher",
          "Quit"}},
        {"gba", false, {"needs a playable ROM before you can launch.", "1. ROM image"}},
        {"Super Nintendo Entertainment", true, {"1. BIOS", "2. ROM image", "Select your Super Nintendo ROM"}},
        {"PS1 classic", true, {"1. PlayStation BIOS (optional)", "OpenBIOS", "Use OpenBIOS"}},
        {"", true, {"needs a BIOS image and a playable ROM", "Select your game ROM file."}},
    };
    // Each case gets its own harness, so no model field set for one console leaks into the next.
    for (const Case& c : cases) {
        PanelHarness h;
        h.model().build_pipeline = 1;
        h.model().setup_open = 1;
        h.model().system_name = c.system_name;
        h.model().bios_used = c.bios;
        std::string text = draw_wizard(h);
        // Either heading will do here; the exact one matters only where a case lists it in shown.
        EXPECT_TRUE(contains(text, "First-run setup") || contains(text, "Setup required")) << text;
        for (const char* part : c.shown)
            EXPECT_TRUE(contains(text, part)) << c.system_name << ": " << part << "\n" << text;
        // Polling belongs to drawing the modal, with no click needed. This is the counterpart of
        // the first test, where the poll must not happen.
        EXPECT_TRUE(op_called("poll_prepare_disc"));
    }
}

TEST(SetupWizard, FinishStoresTheChoicesAndQuitEndsTheLauncher) {
    PanelHarness h;
    h.model().build_pipeline = 1;
    h.model().setup_open = 1;
    // click takes the draw function itself rather than its text, so the modal can be drawn again
    // while the button is being pressed.
    auto draw = [&] { draw_setup_wizard_modal(&h.model(), &h.theme()); };
    // The popup has to be open before a click can reach a button inside it.
    draw_wizard(h);
    ASSERT_TRUE(h.click(draw, "First-run setup", {"Continue to launcher"}));
    EXPECT_TRUE(op_called("finish_setup"));
    // Set again so that the Quit half does not depend on what finishing did to the flag.
    h.model().setup_open = 1;
    draw_wizard(h);
    ASSERT_TRUE(h.click(draw, "First-run setup", {"Quit"}));
    // Quit reports through the model: the modal only stores an exit code, and the test reads it
    // from there.
    EXPECT_EQ(h.model().exit_code, kLauncherExitQuit);
}

// job_running is enough to bring up the modal; setup_open is left alone. The first half checks the
// job's own texts, the second the fallbacks for empty ones.
TEST(SetupWizard, RunningJobShowsTheProgressModal) {
    PanelHarness h;
    LauncherModel& m = h.model();
    m.build_pipeline = 1;
    m.job_running = 1;
    // The job texts are character arrays inside the model, so they are copied in; setup_title
    // further down is a pointer and is simply assigned.
    std::strcpy(m.job_title, "Installing build tools…");
    std::strcpy(m.job_status, "Downloading portable cmake/clang…");
    m.job_progress = 0.5f;
    std::string text = draw_wizard(h);
    EXPECT_TRUE(contains(text, "Installing build tools…")) << text;
    EXPECT_TRUE(contains(text, "Please wait — Tovik Quest is working. Do not close this window.")) << text;
    EXPECT_TRUE(contains(text, "Downloading portable cmake/clang…")) << text;
    EXPECT_FALSE(contains(text, "Setup required")) << text;

    // An empty job title falls back to setup_title, and an empty status to "Working…". The error
    // text is shown along with them while the job still runs.
    m.job_title[0] = '\0';
    m.setup_title = "Generate";
    m.job_status[0] = '\0';
    std::strcpy(m.error_text, "Disc prepare failed.");
    text = draw_wizard(h);
    EXPECT_TRUE(contains(text, "Generate")) << text;
    EXPECT_TRUE(contains(text, "Working…")) << text;
    EXPECT_TRUE(contains(text, "Disc prepare failed.")) << text;
}

// The text is full of two-byte characters, so a cut made by byte count alone could easily land
// inside one.
TEST(SetupWizard, LongProgressTextIsCutToTwoLinesOnACharacterBoundary) {
    PanelHarness h;
    LauncherModel& m = h.model();
    m.build_pipeline = 1;
    m.job_running = 1;
    std::string long_text;
    // One repeat is 18 characters but 20 bytes, since Ü and ä take two bytes each; 40 repeats make
    // 800 bytes.
    for (int i = 0; i < 40; ++i) long_text += "Übersetzung läuft ";
    // snprintf cuts the text to the buffer and ends it with a null. Later checks therefore measure
    // job_status, not long_text.
    std::snprintf(m.job_status, sizeof m.job_status, "%s", long_text.c_str());
    std::string text = draw_wizard(h);
    size_t at = text.find("Übersetzung");
    ASSERT_NE(at, std::string::npos) << text;
    // The search starts at the status text, so an ellipsis drawn earlier in the modal is not taken
    // for the cut.
    size_t end = text.find("…", at);
    ASSERT_NE(end, std::string::npos) << text;
    std::string shown = text.substr(at, end - at);
    // Being shorter than the stored status shows that the drawing code shortened the text, not
    // just the buffer.
    EXPECT_LT(shown.size(), std::strlen(m.job_status));
    // No broken UTF-8 sequence before the ellipsis.
    int pending = 0;
    // pending counts the continuation bytes still owed by the last lead byte. For Ü, the bytes C3
    // 9C, the lead C3 sets it to 1, and 9C passes the mask test and brings it back to 0.
    for (unsigned char c : shown) {
        if (pending) {
            EXPECT_EQ(c & 0xC0, 0x80);
            --pending;
        } else if (c >= 0xF0) pending = 3;
        else if (c >= 0xE0) pending = 2;
        else if (c >= 0xC0) pending = 1;
    }
    // Anything above zero means the text stopped in the middle of a character.
    EXPECT_EQ(pending, 0);
}

// Step numbers are counted from the steps really shown. The GBA convert step is number 2 without a
// BIOS step and number 3 with one.
TEST(SetupWizard, StepsAreNumberedAfterTheBiosStepAndTheConsoleKind) {
    struct Case {
        const char* system_name;
        bool bios;
        // Null leaves the prepare step with the default title for the console; a given title
        // replaces it, as "Build the game" does for "Generate from disc".
        const char* step_title;
        std::vector<const char*> shown;
        std::vector<const char*> hidden;
    } cases[] = {
        {"GBA", false, nullptr, {"1. ROM image", "2. Convert raw dump (optional)", "Convert raw dump…"}, {"BIOS"}},
        {"Game Boy Advance",
         true,
         nullptr,
         {"1. GBA BIOS (required)", "2. ROM image", "3. Convert raw dump (optional)"},
         {}},
        {"Sony PlayStation",
         true,
         nullptr,
         {"1. PlayStation BIOS (optional)", "2. ROM image", "3. Generate from disc", "Prepare disc…"},
         {}},
        {"pSx", false, "Build the game", {"1. ROM image", "2. Build the game"}, {"Generate from disc"}},
    };
    for (const Case& c : cases) {
        PanelHarness h;
        LauncherModel& m = h.model();
        m.build_pipeline = 1;
        m.setup_open = 1;
        m.build_required = 1;  // no confirm-only page: the prepare step shows
        // A non-null marker that makes the prepare step appear. It points to no function, so this
        // test may only draw and must not click the prepare button.
        m.prepare = reinterpret_cast<LauncherPrepareFn>(1);
        m.system_name = c.system_name;
        m.bios_used = c.bios;
        m.prepare_step_title = c.step_title;
        std::string text = draw_wizard(h);
        for (const char* part : c.shown)
            EXPECT_TRUE(contains(text, part)) << c.system_name << ": " << part << "\n" << text;
        // The hidden parts catch a leftover BIOS step or a default title drawn next to the custom
        // one.
        for (const char* part : c.hidden)
            EXPECT_FALSE(contains(text, part)) << c.system_name << ": " << part << "\n" << text;
    }
}

// Having a path is not enough for the "OK" mark. The size label decides as well, and "--" stands
// for a size that could not be read.
TEST(SetupWizard, ImageRowNeedsAReadableImage) {
    struct Case {
        bool selected;
        const char* size_label;
        const char* mark;
    } cases[] = {
        {false, "--", "Needed"},
        {true, "--", "Needed"},  // a path is set, but the file could not be read
        {true, "4.00 MB (32 Mbit)", "OK"},
    };
    for (const Case& c : cases) {
        PanelHarness h;
        LauncherModel& m = h.model();
        m.build_pipeline = 1;
        m.setup_open = 1;
        // Without a BIOS step the image is step 1, which the search below relies on.
        m.bios_used = 0;
        m.rom_selected = c.selected;
        if (c.selected) std::strcpy(m.rom_path, "/games/tovik.gba");
        std::strcpy(m.rom_size_label, c.size_label);
        std::string text = draw_wizard(h);
        size_t at = text.find("1. ROM image");
        ASSERT_NE(at, std::string::npos) << text;
        // Only the text from the image step onward is searched, so a mark drawn above it cannot
        // satisfy the check.
        std::string below = text.substr(at);
        EXPECT_TRUE(contains(below, c.mark)) << c.size_label << "\n" << text;
        // For the good case "Needed" must be gone too, or a row showing both marks would pass.
        if (std::string(c.mark) == "OK") {
            EXPECT_FALSE(contains(below, "Needed")) << text;
        }
        // The path is shown as soon as one is selected, even when the file behind it cannot be
        // read.
        EXPECT_TRUE(contains(below, c.selected ? "/games/tovik.gba" : "(none selected)")) << text;
    }
}

// With build_required set, drawing alone calls finish_setup and no continue button is offered. A
// pending relaunch has to hold that back, so its exit code is the one case where the call must be
// missing.
TEST(SetupWizard, BuildRequiredFinishesByItselfUnlessARelaunchIsPending) {
    struct Case {
        int32_t exit_code;
        bool finished;
    } cases[] = {{kLauncherRunning, true}, {kLauncherExitRelaunch, false}};
    for (const Case& c : cases) {
        PanelHarness h;
        LauncherModel& m = h.model();
        m.build_pipeline = 1;
        m.setup_open = 1;
        m.build_required = 1;
        m.exit_code = c.exit_code;
        std::string text = draw_wizard(h);
        EXPECT_EQ(op_called("finish_setup"), c.finished) << c.exit_code;
        EXPECT_FALSE(contains(text, "Continue to launcher")) << text;
    }
}

// One model goes through two states: a first install with automatic download, then an update with
// download off. The second adds the zip row and the skip button.
TEST(SetupWizard, ToolchainPageOffersTheZipWhenDownloadIsOff) {
    PanelHarness h;
    LauncherModel& m = h.model();
    m.build_pipeline = 1;
    m.setup_open = 1;
    m.toolchain_step = 1;
    m.toolchain_autodownload = true;
    std::string text = draw_wizard(h);
    for (const char* part : {"Build tools", "Tovik Quest builds game sources on your machine.", "1. Portable toolchain",
                             "Quorvane/zeplind-toolchains", "Download latest portable toolchain", "Next", "Quit"})
        EXPECT_TRUE(contains(text, part)) << part << "\n" << text;
    EXPECT_FALSE(contains(text, "Toolchain zip")) << text;
    EXPECT_FALSE(contains(text, "Skip for now")) << text;

    // From here the same harness carries on, so the fields set above still hold unless they are
    // changed.
    m.toolchain_autodownload = false;
    m.toolchain_present = 1;
    m.toolchain_update_available = 1;
    std::strcpy(m.toolchain_installed_version, "v1.2");
    text = draw_wizard(h);
    // No latest version was set, so a dash stands in its place next to the installed "v1.2".
    for (const char* part : {"Toolchain update", "Installed: v1.2   Latest: —", "Download toolchain update",
                             "Toolchain zip", "(none selected)", "Browse zip…", "Update", "Skip for now"})
        EXPECT_TRUE(contains(text, part)) << part << "\n" << text;

    auto draw = [&] { draw_setup_wizard_modal(&m, &h.theme()); };
    // The part after ## belongs to the widget's id and is not drawn, as is usual in Dear ImGui;
    // the click needs the full label.
    ASSERT_TRUE(h.click(draw, "First-run setup", {"Browse zip…##tc"}));
    ASSERT_FALSE(recorded_picks().empty());
    const PickRequest& r = recorded_picks().back();
    EXPECT_EQ(r.title, "Select cmake-clang-v1 toolchain zip");
    EXPECT_EQ(r.filters, (std::vector<std::string>{"*.zip"}));
    EXPECT_TRUE(r.in_wizard);
    // A leftover error is planted so that the pick has something to clear.
    std::strcpy(m.error_text, "Select a cmake-clang-v1 toolchain zip, or enable automatic download.");
    // Calling the callback by hand plays the part of the user choosing a file in the dialog.
    r.on_pick("/downloads/cmake-clang-v1-linux.zip");
    EXPECT_STREQ(m.toolchain_zip_path, "/downloads/cmake-clang-v1-linux.zip");
    EXPECT_EQ(m.error_text[0], '\0');
}

// A disc counts as located when its file exists, not merely when a path is set. The search button
// works only while some discs are located and others are not.
TEST(SetupWizard, DiscSetCountsLocatedDiscsAndLooksForTheRest) {
    namespace fs = std::filesystem;
    fs::path folder = pelmarine::test::fresh_test_folder("wizard_discs");
    std::string one = (folder / "Tovik (Disc 1).cue").string();
    // Disc 2 lives in a subfolder, so a search beside disc 1 cannot find it.
    std::string two = (folder / "elsewhere" / "Tovik (Disc 2).cue").string();
    std::ofstream(one) << "FILE";
    struct Case {
        const char* name;
        bool first;
        bool second;
        const char* count;
        const char* message;  // what "Find other discs" reports, or null when it is disabled
    } cases[] = {
        {"none located", false, false, "0 of 2 located", nullptr},
        {"one located", true, false, "1 of 2 located",
         "No sibling disc images found next to the one you picked -- browse for them."},
        {"all located", true, true, "2 of 2 located", nullptr},
    };
    // The order of the cases matters: the file for disc 2 is written in the last one and stays on
    // disk from then on.
    for (const Case& c : cases) {
        if (c.second) {
            fs::create_directories(fs::path(two).parent_path());
            std::ofstream(two) << "FILE";
        }
        PanelHarness h;
        LauncherModel& m = h.model();
        // The model is given this local array, so it has to outlive every frame drawn in this
        // pass.
        RecompLauncherCDisc discs[2] = {{1, nullptr, nullptr}, {2, nullptr, nullptr}};
        m.build_pipeline = 1;
        m.setup_open = 1;
        m.bios_used = 0;
        m.discs = discs;
        m.disc_count = 2;
        m.disc_selected = 0;
        // The "missing.cue" path is set but has no file behind it, so disc 1 is selected yet not
        // located.
        std::strcpy(m.disc_paths[0], c.first ? one.c_str() : (folder / "missing.cue").c_str());
        std::strcpy(m.disc_paths[1], c.second ? two.c_str() : "");
        std::string text = draw_wizard(h);
        for (const char* part : {"1. Disc images (2)", c.count, "- all discs are required.", "Disc 1", "Disc 2"})
            EXPECT_TRUE(contains(text, part)) << c.name << ": " << part << "\n" << text;
        // Disc 1 has a path in each case, so only an empty path for disc 2 can produce "(not
        // selected)".
        EXPECT_EQ(contains(text, "(not selected)"), !c.second) << c.name << "\n" << text;

        auto draw = [&] { draw_setup_wizard_modal(&m, &h.theme()); };
        // The click must find the button even when it is disabled; a disabled one then leaves
        // job_status empty.
        ASSERT_TRUE(h.click(draw, "First-run setup", {"Find other discs"})) << c.name;
        EXPECT_STREQ(m.job_status, c.message ? c.message : "") << c.name;

        // The row id counts from 0, so 1 means the second disc, as the dialog title below
        // confirms.
        ASSERT_TRUE(h.click(draw, "##setup_discs", {1, "Browse"})) << c.name;
        ASSERT_FALSE(recorded_picks().empty()) << c.name;
        const PickRequest& r = recorded_picks().back();
        EXPECT_EQ(r.title, "Select Disc 2 (.cue/.bin/.car/.chd)");
        EXPECT_EQ(r.filters, (std::vector<std::string>{"*.cue", "*.bin", "*.img", "*.iso", "*.car", "*.chd"}));
        EXPECT_EQ(r.filter_desc, "Disc image (.cue .bin .img .iso .car .chd)");
        EXPECT_TRUE(r.in_wizard);
    }
}
