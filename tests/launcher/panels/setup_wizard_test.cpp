// The first-run setup wizard's pages and the progress modal of a running job.
#include <gtest/gtest.h>

#include <cstring>

#include "launcher/gui/panels/panels.h"
#include "op_recorder.h"
#include "panel_harness.h"

namespace {

std::string draw_wizard(PanelHarness& h) {
    // A popup shows from the frame after it opens.
    h.frame([&] { draw_setup_wizard_modal(&h.model(), &h.theme()); });
    return h.frame([&] { draw_setup_wizard_modal(&h.model(), &h.theme()); });
}

}  // namespace

TEST(SetupWizard, DrawsNothingUnlessTheProductHasIt) {
    PanelHarness h;
    h.model().setup_open = 1;
    h.model().job_running = 1;
    EXPECT_EQ(draw_wizard(h).find_first_not_of("\n"), std::string::npos);
    EXPECT_FALSE(op_called("poll_prepare_disc"));
}

TEST(SetupWizard, MediaPageNamesTheStepsOfTheConsole) {
    struct Case {
        const char* system_name;
        bool bios;
        std::vector<const char*> shown;
    } cases[] = {
        {"GAME BOY ADVANCE", true,
         {"Setup required",
          "Tovik Quest needs a Game Boy Advance BIOS dump and a playable ROM before you can launch.",
          "1. GBA BIOS (required)", "SHA-1 300c20df… — dumped from a Game Boy Advance", "(none selected)",
          "2. ROM image", "Select your verified Game Boy Advance ROM (.gba).", "Needed", "Continue to launcher",
          "Quit"}},
        {"gba", false, {"needs a playable ROM before you can launch.", "1. ROM image"}},
        {"Super Nintendo Entertainment", true, {"1. BIOS", "2. ROM image", "Select your Super Nintendo ROM"}},
        {"PS1 classic", true, {"1. PlayStation BIOS (optional)", "OpenBIOS", "Use OpenBIOS"}},
        {"", true, {"needs a BIOS image and a playable ROM", "Select your game ROM file."}},
    };
    for (const Case& c : cases) {
        PanelHarness h;
        h.model().build_pipeline = 1;
        h.model().setup_open = 1;
        h.model().system_name = c.system_name;
        h.model().bios_used = c.bios;
        std::string text = draw_wizard(h);
        EXPECT_TRUE(contains(text, "First-run setup") || contains(text, "Setup required")) << text;
        for (const char* part : c.shown) EXPECT_TRUE(contains(text, part)) << c.system_name << ": " << part << "\n" << text;
        EXPECT_TRUE(op_called("poll_prepare_disc"));
    }
}

TEST(SetupWizard, FinishStoresTheChoicesAndQuitEndsTheLauncher) {
    PanelHarness h;
    h.model().build_pipeline = 1;
    h.model().setup_open = 1;
    auto draw = [&] { draw_setup_wizard_modal(&h.model(), &h.theme()); };
    draw_wizard(h);
    ASSERT_TRUE(h.click(draw, "First-run setup", {"Continue to launcher"}));
    EXPECT_TRUE(op_called("finish_setup"));
    h.model().setup_open = 1;
    draw_wizard(h);
    ASSERT_TRUE(h.click(draw, "First-run setup", {"Quit"}));
    EXPECT_EQ(h.model().exit_code, kLauncherExitQuit);
}

TEST(SetupWizard, RunningJobShowsTheProgressModal) {
    PanelHarness h;
    LauncherModel& m = h.model();
    m.build_pipeline = 1;
    m.job_running = 1;
    std::strcpy(m.job_title, "Installing build tools…");
    std::strcpy(m.job_status, "Downloading portable cmake/clang…");
    m.job_progress = 0.5f;
    std::string text = draw_wizard(h);
    EXPECT_TRUE(contains(text, "Installing build tools…")) << text;
    EXPECT_TRUE(contains(text, "Please wait — Tovik Quest is working. Do not close this window.")) << text;
    EXPECT_TRUE(contains(text, "Downloading portable cmake/clang…")) << text;
    EXPECT_FALSE(contains(text, "Setup required")) << text;

    m.job_title[0] = '\0';
    m.setup_title = "Generate";
    m.job_status[0] = '\0';
    std::strcpy(m.error_text, "Disc prepare failed.");
    text = draw_wizard(h);
    EXPECT_TRUE(contains(text, "Generate")) << text;
    EXPECT_TRUE(contains(text, "Working…")) << text;
    EXPECT_TRUE(contains(text, "Disc prepare failed.")) << text;
}

TEST(SetupWizard, LongProgressTextIsCutToTwoLinesOnACharacterBoundary) {
    PanelHarness h;
    LauncherModel& m = h.model();
    m.build_pipeline = 1;
    m.job_running = 1;
    std::string long_text;
    for (int i = 0; i < 40; ++i) long_text += "Übersetzung läuft ";
    std::snprintf(m.job_status, sizeof m.job_status, "%s", long_text.c_str());
    std::string text = draw_wizard(h);
    size_t at = text.find("Übersetzung");
    ASSERT_NE(at, std::string::npos) << text;
    size_t end = text.find("…", at);
    ASSERT_NE(end, std::string::npos) << text;
    std::string shown = text.substr(at, end - at);
    EXPECT_LT(shown.size(), std::strlen(m.job_status));
    // No broken UTF-8 sequence before the ellipsis.
    int pending = 0;
    for (unsigned char c : shown) {
        if (pending) {
            EXPECT_EQ(c & 0xC0, 0x80);
            --pending;
        } else if (c >= 0xF0) pending = 3;
        else if (c >= 0xE0) pending = 2;
        else if (c >= 0xC0) pending = 1;
    }
    EXPECT_EQ(pending, 0);
}
