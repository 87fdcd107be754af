// The dashboard's game and save panels and the media requests, on the Game Boy Advance profile.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "fixture/test_folder.h"
#include "launcher/gui/panels/panels.h"
#include "op_recorder.h"
#include "panel_harness.h"

namespace fs = std::filesystem;
using pelmarine::test::fresh_test_folder;

namespace {

// One state of the panel: setup changes a fresh model, then every text in shown must be in the
// drawn frame and none of hidden. setup is a plain function pointer, so the lambdas in the tables
// cannot capture anything.
struct GameCase {
    const char* name;
    void (*setup)(LauncherModel&);
    std::vector<const char*> shown;
    std::vector<const char*> hidden;
};

// Marks an image as chosen without any verdict on it, which is why the panel then says "ROM not
// recognized".
void select_rom(LauncherModel& m) {
    m.rom_selected = true;
    std::strcpy(m.rom_path, "/games/tovik.gba");
    std::strcpy(m.rom_display_name, "tovik.gba");
}

}  // namespace

TEST(GamePanel, TextsFollowTheSelectionAndTheProductOffers) {
    // The value 1 cast to a function pointer only has to be non-null. The frame is drawn and
    // nothing is clicked, so it is not called; calling it would crash.
    const GameCase cases[] = {
        {"no image",
         [](LauncherModel&) {},
         {"No ROM loaded", "Region", "USA/Europe", "File", "(none)", "Browse For ROM"},
         {"verified", "MSU-1"}},
        {"unknown image", select_rom, {"ROM not recognized", "tovik.gba"}, {"No ROM loaded"}},
        {"no region", [](LauncherModel& m) { m.region = ""; }, {"File"}, {"Region"}},
        {"media noun",
         [](LauncherModel& m) { m.media_noun = "Cartridge"; },
         {"No Cartridge loaded", "Browse For Cartridge"},
         {}},
        {"msu-1 offer",
         [](LauncherModel& m) { m.msu1_patch_pending = 1; },
         {"MSU-1 patch available", "An MSU-1 patch exists for this game.", "Patch ROM", "Skip (Play Unpatched)"},
         {}},
        {"sbi products",
         [](LauncherModel& m) { m.combine_sbi = reinterpret_cast<LauncherCombineSbiFn>(1); },
         {"Browse For ROM / SBI"},
         {}},
        {"setup error",
         [](LauncherModel& m) { std::strcpy(m.error_text, "Select a supported disc first."); },
         {"Select a supported disc first."},
         {}},
        {"no save", [](LauncherModel& m) { m.save_offered = 0; }, {"File"}, {"Import", "no save yet"}},
    };
    for (const GameCase& c : cases) {
        // Each case gets its own harness, so the model changes of one case cannot leak into the
        // next.
        PanelHarness h;
        c.setup(h.model());
        std::string text = h.frame([&] { draw_game_panel(&h.model(), h.theme(), false); });
        for (const char* part : c.shown) EXPECT_TRUE(contains(text, part)) << c.name << ": " << part << "\n" << text;
        for (const char* part : c.hidden) EXPECT_FALSE(contains(text, part)) << c.name << ": " << part << "\n" << text;
    }
}

// A file name wider than the panel's "File" column is shortened on the left with an ellipsis, so
// its end stays readable; one that fits is shown whole.
TEST(GamePanel, LongFileNameIsShortenedOnTheLeft) {
    const char* name = "Tovik Quest - The Long Journey Home of the Kingdom (USA, Europe) (Rev 1).gba";
    struct Case {
        float width;
        bool whole;
    } cases[] = {{1000, true}, {320, false}};
    for (const Case& c : cases) {
        PanelHarness h;
        select_rom(h.model());
        std::strcpy(h.model().rom_display_name, name);
        const std::string text = h.frame([&] {
            // The child window sets the width the panel has to work with: 1000 holds the whole
            // name and 320 does not.
            ImGui::BeginChild("column", ImVec2(c.width, 900));
            draw_game_panel(&h.model(), h.theme(), false);
            ImGui::EndChild();
        });
        EXPECT_EQ(contains(text, name), c.whole) << c.width << "\n" << text;
        // Both widths must show the end of the name, since only the start may be cut.
        EXPECT_TRUE(contains(text, "(Rev 1).gba")) << c.width << "\n" << text;
        // These bytes are the UTF-8 ellipsis. It must be missing when nothing was cut.
        EXPECT_EQ(contains(text, "\xE2\x80\xA6"), !c.whole) << c.width << "\n" << text;
    }
}

TEST(GamePanel, OffersTheBuiltInBrowserWhenTheDesktopPickerIsMissingOrFailed) {
    PanelHarness h;
    auto draw = [&] { draw_game_panel(&h.model(), h.theme(), false); };
    // This flag is a global that later tests in the process would see, so it is put back after the
    // frame.
    g_native_picker_failed = true;
    std::string text = h.frame(draw);
    EXPECT_TRUE(contains(text, "The desktop file picker could not run.")) << text;
    EXPECT_TRUE(contains(text, "Browse For ROM (built-in)")) << text;
    g_native_picker_failed = false;

    const char* display = std::getenv("DISPLAY");
    // Copied because the pointer from getenv may not survive the unsetenv below. The pointer's
    // null value still tells an unset variable from an empty one.
    std::string saved = display ? display : "";
    unsetenv("DISPLAY");
    // The same harness draws again after the environment has changed, so an answer remembered from
    // the first frame would not do.
    text = h.frame(draw);
    // Restored before the expectations, as the environment is shared by the whole process.
    if (display) setenv("DISPLAY", saved.c_str(), 1);
    EXPECT_TRUE(contains(text, "No desktop file picker (zenity/kdialog) found.")) << text;
    EXPECT_TRUE(contains(text, "Browse For ROM (built-in)")) << text;
}

TEST(GamePanel, BrowseAsksForTheProfilesCartridgeFilesAndSelectsThePick) {
    PanelHarness h;
    auto draw = [&] { draw_game_panel(&h.model(), h.theme(), false); };
    // The arguments are the draw function, the window's name and the ids leading to the widget.
    ASSERT_TRUE(h.click(draw, "game", {"Browse For ROM"}));
    ASSERT_EQ(recorded_picks().size(), 1u);
    // The request is only recorded and no dialog opens; the test plays the user's answer by
    // calling on_pick itself.
    const PickRequest& r = recorded_picks().back();
    EXPECT_EQ(r.title, "Select ROM");
    EXPECT_EQ(r.filters, (std::vector<std::string>{"*.gba", "*.agb", "*.bin"}));
    EXPECT_EQ(r.filter_desc, "Game Boy Advance ROM (.gba)");
    EXPECT_FALSE(r.in_wizard);
    // Null stands for a cancelled dialog and must not select anything.
    r.on_pick(nullptr);
    EXPECT_FALSE(op_called("set_rom"));
    r.on_pick("/games/tovik.gba");
    EXPECT_TRUE(op_called("set_rom", "/games/tovik.gba"));
}

TEST(MediaRequests, TitleAndStartPathFollowTheModelAndTheHint) {
    fs::path folder = fresh_test_folder("panels");
    fs::path rom = folder / "game.gba";
    fs::path hint = folder / "hint.bin";
    std::ofstream(rom) << "x";
    std::ofstream(hint) << "x";
    // The model's path wins if it is an existing file, then the hint if that is one, and otherwise
    // the model's path is used as it stands. So a folder in the model gives way to the hint file,
    // while a hint that is a folder is ignored and the start path stays empty.
    struct Case {
        const char* rom_path;
        const char* hint;
        std::string expected;
    } cases[] = {
        {rom.c_str(), hint.c_str(), rom.string()},
        {folder.c_str(), hint.c_str(), hint.string()},
        {"/no/such/file.gba", nullptr, "/no/such/file.gba"},  // the browser opens in its folder if that is left
        {"", folder.c_str(), ""},
    };
    for (const Case& c : cases) {
        PanelHarness h;
        std::strcpy(h.model().rom_path, c.rom_path);
        // The variable outlives a pass of the loop. If it were not unset for a null hint, the
        // missing ROM of the third case would get the hint file of the second.
        if (c.hint) setenv("RECOMP_DISC_HINT", c.hint, 1);
        else unsetenv("RECOMP_DISC_HINT");
        // The empty title and the null filters make the request fall back to a general title and
        // an empty filter list.
        PickRequest r = rom_pick_request(&h.model(), "", nullptr, 0, nullptr, true);
        EXPECT_EQ(r.start_path, c.expected) << c.rom_path;
        EXPECT_EQ(r.title, "Select game file");
        EXPECT_TRUE(r.filters.empty());
        EXPECT_TRUE(r.in_wizard);
    }
    unsetenv("RECOMP_DISC_HINT");
}

TEST(MediaRequests, BiosRequestStartsAtTheChosenBiosAndAdoptsThePick) {
    PanelHarness h;
    // The file does not exist, yet its path is still the one to start from, as with a missing ROM.
    std::strcpy(h.model().settings.bios_path, "/bios/missing.bin");
    request_bios_picker(&h.model(), "", false);
    ASSERT_EQ(recorded_picks().size(), 1u);
    const PickRequest& r = recorded_picks().back();
    EXPECT_EQ(r.title, "Select BIOS file");
    EXPECT_EQ(r.filters, (std::vector<std::string>{"*.bin", "*.rom"}));
    EXPECT_EQ(r.filter_desc, "BIOS image (.bin .rom)");
    EXPECT_EQ(r.start_path, "/bios/missing.bin");
    // The pick is handed on as an operation, so the test looks for the recorded call and not for a
    // changed setting.
    r.on_pick("/bios/gba_bios.bin");
    EXPECT_TRUE(op_called("request_bios_path", "/bios/gba_bios.bin"));
}

TEST(SaveRow, ShowsTheSaveAndClearsOnlyAfterConfirmation) {
    fs::path save = fresh_test_folder("panels") / "tovik_quest_kqze.sav";
    std::string save_path = save.string();
    PanelHarness h;
    h.model().save_path = save_path.c_str();
    auto draw = [&] { panel_save_draw(&h.model(), &h.theme()); };

    std::string text = h.frame(draw);
    // The heading may be drawn with spaces between its letters, so both forms count.
    EXPECT_TRUE(contains(text, "SAVES") || contains(text, "S A V E S")) << text;
    EXPECT_TRUE(contains(text, "no save yet")) << text;
    // The result is left unchecked because the button is disabled; what matters is that the next
    // frame asks nothing.
    h.click(draw, "save", {"Clear"});
    EXPECT_FALSE(contains(h.frame(draw), "Delete this save?")) << "Clear is disabled without a save file";

    // The file appears between two frames of one harness, and the row has to notice it without a
    // new model.
    std::ofstream(save) << std::string(32768, '\0');
    text = h.frame(draw);
    EXPECT_TRUE(contains(text, "tovik_quest_kqze.sav")) << text;
    ASSERT_TRUE(h.click(draw, "save", {"Clear"}));
    // The click only opens the question, so another frame is needed before its text can be read.
    text = h.frame(draw);
    EXPECT_TRUE(contains(text, "Delete this save? A copy is kept as tovik_quest_kqze.sav.bak.")) << text;
    // Opening the question alone must not clear anything.
    EXPECT_FALSE(op_called("clear_sram"));
    ASSERT_TRUE(h.click(draw, "Clear save?", {"Cancel"}));
    EXPECT_FALSE(op_called("clear_sram"));
    // Cancel has to close the question as well as leave the save alone.
    EXPECT_FALSE(contains(h.frame(draw), "Delete this save?"));

    // After a Cancel the same button must open the question again; only Delete then leads to the
    // operation.
    ASSERT_TRUE(h.click(draw, "save", {"Clear"}));
    ASSERT_TRUE(h.click(draw, "Clear save?", {"Delete"}));
    EXPECT_TRUE(op_called("clear_sram"));
}

TEST(SaveRow, PasswordRowUsesTheProductLabel) {
    PanelHarness h;
    // The path of a password file is what brings the row up. The password itself is still empty,
    // hence "(Not set)".
    h.model().password_text_path = "password.txt";
    h.model().password_label = "Continue code";
    auto draw = [&] { draw_save_row(&h.model(), h.theme()); };
    std::string text = h.frame(draw);
    EXPECT_TRUE(contains(text, "Continue code")) << text;
    EXPECT_TRUE(contains(text, "(Not set)")) << text;
    EXPECT_TRUE(contains(text, "Edit")) << text;
    std::strcpy(h.model().password_text, "1234-5678-1234");
    EXPECT_TRUE(contains(h.frame(draw), "1234-5678-1234"));
}

TEST(SavePanel, MemoryCardSlotsFollowTheProfileAndCountFifteenBlocks) {
    // Only a slot count of exactly 1 hides the second card; 0 shows two as well.
    struct Case {
        int slots;
        bool second_shown;
    } cases[] = {{0, true}, {1, false}, {2, true}, {3, true}};
    for (const Case& c : cases) {
        PanelHarness h;
        // A copy, so that the shared PlayStation profile stays as it is. The model holds just its
        // address, so the copy has to live until the frame is drawn.
        LauncherSystemProfile profile = kSystemProfilePsx;
        profile.memcard_slots = c.slots;
        h.model().profile = &profile;
        // The low 15 bits are the blocks of a card. Bits 15 and 16 are set as well and must be
        // left out, or the count would read 17 / 15.
        g_recorded_memcard_mask = 0x7FFF | 0x18000;
        std::string text = h.frame([&] { panel_save_draw(&h.model(), &h.theme()); });
        EXPECT_TRUE(contains(text, "Memory Card 1")) << text;
        EXPECT_EQ(contains(text, "Memory Card 2"), c.second_shown) << c.slots << "\n" << text;
        EXPECT_TRUE(contains(text, "15 / 15")) << text;
    }
}

TEST(SavePanel, AvailableForBatterySavesOfferedAndForMemoryCards) {
    PanelHarness h;
    EXPECT_TRUE(avail_save(&h.model()));
    h.model().save_offered = 0;
    EXPECT_FALSE(avail_save(&h.model()));
    // Memory cards make the panel available even though save_offered is still 0.
    h.model().profile = &kSystemProfilePsx;
    EXPECT_TRUE(avail_save(&h.model()));
    // With neither a battery save nor a profile that could have cards, nothing is left to show.
    h.model().profile = nullptr;
    EXPECT_FALSE(avail_save(&h.model()));
}

TEST(RomPatchBlock, ShowsThePatchAndItsTexts) {
    PanelHarness h;
    LauncherModel& m = h.model();
    // The offer is enough to draw the whole block, even with no patch chosen.
    m.rom_patch_offered = true;
    m.rom_patch_note = "Patches apply to a copy of the cartridge.";
    auto draw = [&] { draw_rom_patch(&m, &h.theme()); };
    std::string text = h.frame(draw);
    for (const char* part :
         {"Enable ROM patch", "Browse...", "Clear", "No patch selected", "Patches apply to a copy of the cartridge."})
        EXPECT_TRUE(contains(text, part)) << part << "\n" << text;
    std::strcpy(m.settings.rom_patch_path, "/patches/translation.ips");
    std::strcpy(m.rom_patch_status, "Patched image ready.");
    text = h.frame(draw);
    EXPECT_TRUE(contains(text, "/patches/translation.ips")) << text;
    EXPECT_TRUE(contains(text, "Patched image ready.")) << text;
}

TEST(TransferPakPanel, EachPortWithAPakShowsItsCartridgeAndSave) {
    PanelHarness h;
    LauncherModel& m = h.model();
    // Two players limit the four possible ports to two, which launcher_model_pak_ports confirms
    // below.
    m.max_players = 2;
    m.pak_port_count = 4;
    // The two ports get their pak in different ways: port 0 by the explicit 1, port 1 only because
    // a cartridge path is stored for it.
    m.settings.tpak_enabled[0] = 1;
    std::strcpy(m.settings.tpak_rom_path[1], "/gb/pocket_tale.gb");
    ASSERT_EQ(launcher_model_pak_ports(&m), 2);
    EXPECT_TRUE(avail_tpak(&m));
    std::string text = h.frame([&] { panel_tpak_draw(&m, &h.theme()); });
    // The texts come from both ports: "No cartridge" and "Insert cartridge..." from the empty pak
    // in port 0, the file name and the save buttons from port 1.
    for (const char* part :
         {"Empty", "No cartridge", "Insert cartridge...", "pocket_tale.gb", "No save data", "Change cartridge...",
          "Remove", "Battery save", "Default (runtime chooses)", "Browse save...", "Use default"})
        EXPECT_TRUE(contains(text, part)) << part << "\n" << text;

    // -1 means no pak by choice. Port 1 keeps its default setting, so taking away its path is
    // enough to leave it without one.
    m.settings.tpak_enabled[0] = -1;
    m.settings.tpak_rom_path[1][0] = '\0';
    EXPECT_FALSE(avail_tpak(&m));
}

namespace {

// A two-disc PlayStation set whose disc check found the given disc.
struct DiscSet {
    // The model gets a pointer to this array, so a DiscSet must outlive the frames drawn with it.
    RecompLauncherCDisc discs[2] = {{1, nullptr, nullptr}, {2, nullptr, nullptr}};
    void apply(LauncherModel& m) {
        m.profile = &kSystemProfilePsx;
        m.media_noun = "Disc";
        m.discs = discs;
        m.disc_count = 2;
        // The selection counts from 0, so this is disc 2.
        m.disc_selected = 1;
    }
};

}  // namespace

TEST(DiscVerdict, StatusAndChecklistFollowTheDiscCheck) {
    // Each case fills only the fields it is about, and the rest keep the defaults of a new model.
    // Several expected texts come from such untouched fields.
    struct Case {
        const char* name;
        void (*setup)(LauncherModel&);
        std::vector<const char*> shown;
        std::vector<const char*> hidden;
    } cases[] = {
        {"no disc",
         [](LauncherModel& m) { m.netplay_on = 1; },
         {"No disc selected", "Serial", "Region", "ISO header", "SBI File", "—"},
         {"Disc verified", "OK", "Missing", "N/A", "Tracks"}},
        {"verified",
         [](LauncherModel& m) {
             m.rom_selected = true;
             m.disc_info.status = 1;
             std::strcpy(m.disc_info.serial, "SLUS-01234");
             std::strcpy(m.disc_info.region, "NTSC-U");
             // A header result of 1 and an sbi_state of 2 must both read "OK"; with serial and
             // region filled too, no row is left with a dash.
             m.disc_header_ok = 1;
             m.sbi_state = 2;
         },
         {"Disc verified", "SLUS-01234", "NTSC-U", "OK"},
         {"(warnings)", "Mismatch", "Tracks", "—"}},
        {"warnings",
         [](LauncherModel& m) {
             m.rom_selected = true;
             m.disc_info.status = 2;
             // 1 stands for a missing SBI file. disc_header_ok is still 0 here, which gives the
             // "Mismatch" in the header row.
             m.sbi_state = 1;
         },
         {"Disc verified (warnings)", "Mismatch", "Missing"},
         {}},
        {"failed",
         [](LauncherModel& m) {
             m.rom_selected = true;
             // sbi_state is left at its default, which reads "N/A" once a disc is selected.
             m.disc_info.status = 3;
         },
         {"Disc verification failed", "N/A"},
         {"Disc verified"}},
        {"unknown verdict",
         [](LauncherModel& m) {
             m.rom_selected = true;
             // A value outside the three verdicts above must not pass for a verified disc.
             m.disc_info.status = 7;
         },
         {"Disc not recognized"},
         {"Disc verified"}},
        {"tracks counted",
         [](LauncherModel& m) {
             m.rom_selected = true;
             m.netplay_on = 1;
             m.disc_track_count = 3;
             // The detail text is a complaint about netplay, so it stays hidden when netplay_ok is
             // set, even though it is filled.
             m.disc_info.netplay_ok = 1;
             std::strcpy(m.disc_info.detail, "Netplay needs the two-track dump.");
         },
         {"Tracks", "3"},
         {"Netplay needs the two-track dump."}},
        {"no count and no problem",
         [](LauncherModel& m) {
             m.rom_selected = true;
             // Netplay is on, but there is neither a track count nor a complaint, so the row would
             // have nothing to say.
             m.netplay_on = 1;
         },
         {"SBI File"},
         {"Tracks"}},
        {"track layout refused",
         [](LauncherModel& m) {
             m.rom_selected = true;
             m.netplay_on = 1;
             // Without a count the row still appears, because netplay_ok is 0 and the detail text
             // gives the reason.
             std::strcpy(m.disc_info.detail, "Netplay needs the two-track dump.");
         },
         {"Tracks", "Netplay needs the two-track dump."},
         {}},
        {"no netplay",
         [](LauncherModel& m) {
             m.rom_selected = true;
             // The row serves netplay only, so a known count does not bring it up while netplay is
             // off.
             m.disc_track_count = 3;
         },
         {"SBI File"},
         {"Tracks"}},
    };
    for (const Case& c : cases) {
        PanelHarness h;
        // Set before setup runs, so a case could still choose another profile.
        h.model().profile = &kSystemProfilePsx;
        c.setup(h.model());
        std::string text = h.frame([&] { draw_verdict_block(&h.model(), h.theme(), 400); });
        for (const char* part : c.shown) EXPECT_TRUE(contains(text, part)) << c.name << ": " << part << "\n" << text;
        for (const char* part : c.hidden) EXPECT_FALSE(contains(text, part)) << c.name << ": " << part << "\n" << text;
    }
}

TEST(GamePanel, DiscSetNamesTheSelectedDiscInTheButtonAndThePicker) {
    PanelHarness h;
    DiscSet set;
    // The image itself is still unselected; the set only says which disc the next pick is for.
    set.apply(h.model());
    auto draw = [&] { draw_game_panel(&h.model(), h.theme(), false); };
    std::string text = h.frame(draw);
    EXPECT_TRUE(contains(text, "Browse For Disc 2")) << text;
    EXPECT_TRUE(contains(text, "Disc Selection")) << text;
    EXPECT_TRUE(contains(text, "No disc selected")) << text;
    // The button's id contains the number too, so the click looks for the full label of the
    // selected disc.
    ASSERT_TRUE(h.click(draw, "game", {"Browse For Disc 2"}));
    ASSERT_EQ(recorded_picks().size(), 1u);
    const PickRequest& r = recorded_picks().back();
    EXPECT_EQ(r.title, "Select Disc 2");
    EXPECT_EQ(r.filter_desc, "PlayStation disc / SBI (.cue/.bin/.car/.sbi/.chd)");
    r.on_pick("/discs/disc2.cue");
    EXPECT_TRUE(op_called("set_rom", "/discs/disc2.cue"));

    // A single disc (or a cartridge) never shows the disc combo nor a number.
    h.model().disc_count = 1;
    text = h.frame(draw);
    EXPECT_TRUE(contains(text, "Browse For Disc")) << text;
    // disc_selected is still 1 here, so the number has to depend on the count of discs and not on
    // the selection.
    EXPECT_FALSE(contains(text, "Browse For Disc 2")) << text;
    EXPECT_FALSE(contains(text, "Disc Selection")) << text;
}

TEST(GamePanel, SbiSuffixNeverTakesTheBrowseLabelPast47Characters) {
    const std::string short_noun = "Disc";
    const std::string cut_suffix(33, 'x');  // 11 + 33 = 44: three characters of " / SBI" fit
    const std::string long_noun(42, 'y');   // the label is full before the suffix
    // "Browse For " has 11 characters. With "Disc" the label is 21 long and complete, with 33
    // letters it ends after " / ", and with 42 letters the noun itself is cut to 36.
    for (const std::string& noun : {short_noun, cut_suffix, long_noun}) {
        PanelHarness h;
        h.model().media_noun = noun.c_str();
        h.model().combine_sbi = reinterpret_cast<LauncherCombineSbiFn>(1);
        std::string text = h.frame([&] { draw_game_panel(&h.model(), h.theme(), false); });
        // The browse button is the first line that starts so (the built-in one may follow).
        size_t at = text.find("Browse For ");
        ASSERT_NE(at, std::string::npos) << text;
        // The frame log puts the button on a line of its own, so the text up to the line break is
        // the label with its closing mark.
        std::string line = text.substr(at, text.find('\n', at) - at);
        std::string full = "Browse For " + noun + " / SBI";
        EXPECT_EQ(line, full.substr(0, 47) + " ]") << noun << "\n" << text;  // the log closes a button with " ]"
    }
}

TEST(SaveRow, SaveNameIsShortenedToItsRoomAndAFolderIsNoSave) {
    fs::path folder = fresh_test_folder("panels");
    std::string long_name = (folder / "tovik_quest_the_long_journey_home_kqze.sav").string();
    std::ofstream(long_name) << "save";
    std::string dir_as_save = (folder / "folder.sav").string();
    // The folder exists on disk under the name of a save, so a test for mere existence would take
    // it for one.
    fs::create_directories(dir_as_save);
    struct Case {
        const char* name;
        const std::string* path;
        // The row's width decides how the name is drawn: whole at 1000 and shortened at 420. At
        // 200 no room is left for it at all, and then it is drawn whole instead of shrinking to a
        // bare ellipsis.
        float width;
        const char* shown;
        const char* hidden;
    } cases[] = {
        {"wide row", &long_name, 1000, "tovik_quest_the_long_journey_home_kqze.sav", "…"},
        {"narrow row", &long_name, 420, "…", "tovik_quest_the_long_journey_home_kqze.sav"},
        {"no room at all", &long_name, 200, "tovik_quest_the_long_journey_home_kqze.sav", "…"},
        {"folder at the save path", &dir_as_save, 1000, "no save yet", "folder.sav"},
    };
    for (const Case& c : cases) {
        PanelHarness h;
        h.model().save_path = c.path->c_str();
        std::string text = h.frame([&] {
            // As the row takes its width from the window around it, the child window stands in for
            // a narrow or wide column.
            ImGui::BeginChild("row", ImVec2(c.width, 200));
            draw_save_row(&h.model(), h.theme());
            ImGui::EndChild();
        });
        EXPECT_TRUE(contains(text, c.shown)) << c.name << "\n" << text;
        EXPECT_FALSE(contains(text, c.hidden)) << c.name << "\n" << text;
    }
    PanelHarness h;
    h.model().save_path = dir_as_save.c_str();
    auto draw = [&] { panel_save_draw(&h.model(), &h.theme()); };
    // Clicked without checking the result, since the button is disabled while there is no save
    // file.
    h.click(draw, "save", {"Clear"});
    EXPECT_FALSE(contains(h.frame(draw), "Delete this save?")) << "a folder is never cleared";
}

TEST(TransferPakPanel, CartridgeReadingNamesTheGameAndRemovingKeepsThePak) {
    PanelHarness h;
    LauncherModel& m = h.model();
    m.max_players = 4;
    m.pak_port_count = 4;
    std::strcpy(m.settings.tpak_rom_path[1], "/gb/pocket_tale.gb");
    // Matches the layout of one tpak_info entry and is copied over it as raw bytes. Fields changed
    // there must be changed here in the same order.
    struct Reading {
        char title[64];
        char save_label[64];
        char game_id[20];
        int32_t colour_kind;
    } reading{"POCKET TALE", "32 KB battery", "APTE", 2};
    // Catches a change in size; a swap of fields of equal size would pass it.
    static_assert(sizeof reading == sizeof m.tpak_info[1]);
    std::memcpy(&m.tpak_info[1], &reading, sizeof reading);
    // The reading counts only with this flag set; the bytes alone are not enough.
    m.tpak_info_ok[1] = 1;
    auto draw = [&] { panel_tpak_draw(&m, &h.theme()); };
    std::string text = h.frame(draw);
    EXPECT_TRUE(contains(text, "POCKET TALE")) << text;
    // The save label and the game ID are joined into one line by a middle dot.
    EXPECT_TRUE(contains(text, "32 KB battery  ·  ID APTE")) << text;
    // Players are counted from 1, so port 1 belongs to player 2. The heading may be letter-spaced.
    EXPECT_TRUE(contains(text, "PLAYER 2 - TRANSFER PAK") || contains(text, "P L A Y E R   2")) << text;

    // A reading without a game ID shows the save label alone; a failed reading, the file name.
    reading.game_id[0] = '\0';
    // The model has its own copy of the bytes, so a change to reading has to be copied in again.
    std::memcpy(&m.tpak_info[1], &reading, sizeof reading);
    text = h.frame(draw);
    EXPECT_TRUE(contains(text, "32 KB battery")) << text;
    EXPECT_FALSE(contains(text, "ID ")) << text;
    // The old bytes are still in the model, but without the flag none of them may be shown.
    m.tpak_info_ok[1] = 0;
    text = h.frame(draw);
    EXPECT_TRUE(contains(text, "pocket_tale.gb")) << text;
    EXPECT_TRUE(contains(text, "No save data")) << text;

    // The buttons of a port lie under its number as an integer id, so the path starts with 1
    // before the label.
    ASSERT_TRUE(h.click(draw, "pak1", {1, "Remove"}));
    EXPECT_EQ(m.settings.tpak_rom_path[1][0], '\0');
    // This port had its pak only through the cartridge path. With the path gone, the removal
    // itself must mark the pak as present, or the whole port would turn empty.
    EXPECT_TRUE(launcher_model_tpak_enabled(&m, 1)) << "the pak stays in the port";
    text = h.frame(draw);
    EXPECT_TRUE(contains(text, "Insert cartridge...")) << text;

    // The button that took the place of the removed cartridge must lead to a new request for one.
    ASSERT_TRUE(h.click(draw, "pak1", {1, "Insert cartridge..."}));
    ASSERT_FALSE(recorded_picks().empty());
    EXPECT_EQ(recorded_picks().back().title, "Select Game Boy cartridge");
    EXPECT_EQ(recorded_picks().back().filters, (std::vector<std::string>{"*.gb", "*.gbc"}));
}

TEST(TransferPakPanel, KindComboTogglesOnlyForTheOtherKind) {
    struct Case {
        // 1 is a pak that was switched on and -1 one that was switched off. Each is tried with its
        // own kind and with the other.
        int32_t stored;
        const char* choice;
        bool enabled_after;
    } cases[] = {
        {1, "Transfer Pak", true},
        {1, "None", false},
        {-1, "None", false},
        {-1, "Transfer Pak", true},
    };
    for (const Case& c : cases) {
        PanelHarness h;
        LauncherModel& m = h.model();
        m.max_players = 2;
        m.pak_port_count = 2;
        m.settings.tpak_enabled[0] = c.stored;
        auto draw = [&] { pak_kind_picker(&m, 0, 200); };
        // The first click opens the combo. Its list is a window of its own, which ImGui names
        // "##Combo_" and the nesting depth, so the second click looks in "##Combo_00".
        ASSERT_TRUE(h.click(draw, "##fixture", {"pak", "##pakkind"}));
        ASSERT_TRUE(h.click(draw, "##Combo_00", {c.choice})) << c.choice;
        // Choosing the kind that is already set must change nothing. If every choice toggled, the
        // first case would end without its pak and the third with one.
        EXPECT_EQ(launcher_model_tpak_enabled(&m, 0), c.enabled_after) << c.stored << " " << c.choice;
        // The setting keeps an explicit 1 or -1 in all four cases and does not go back to the
        // default.
        EXPECT_EQ(m.settings.tpak_enabled[0], c.enabled_after ? 1 : -1);
    }
}

TEST(PanelPickers, EachBrowseButtonAsksForItsOwnKindOfFile) {
    using Strings = std::vector<std::string>;
    struct Case {
        const char* name;
        void (*setup)(LauncherModel&);
        // The panels share this signature, so their functions can stand in the table directly.
        void (*draw)(LauncherModel*, const LauncherTheme*);
        const char* window;
        // Either the button's label alone, or a port number followed by the label.
        std::vector<IdPart> path;
        // Tells opening a file, naming a new one and choosing a folder apart. The folder requests
        // come with no filters and an empty description.
        int32_t kind;
        const char* title;
        Strings filters;
        const char* desc;
    } cases[] = {
        {"battery save import",
         [](LauncherModel&) {},
         panel_save_draw,
         "save",
         {"Import"},
         kPickOpenFile,
         "Import SRAM save",
         {"*.srm", "*.sav"},
         "Battery save (.srm .sav)"},
        {"rom patch",
         [](LauncherModel& m) { m.rom_patch_offered = true; },
         draw_rom_patch,
         "##rom_patch",
         {"Browse..."},
         kPickOpenFile,
         "Select ROM patch",
         {"*.ips", "*.ips32", "*.bps"},
         "ROM patches"},
        {"memory card image",
         [](LauncherModel& m) { m.profile = &kSystemProfilePsx; },
         panel_save_draw,
         "mcp0",
         {"Browse"},
         kPickOpenFile,
         "Select memory card image",
         {"*.mcd", "*.mcr", "*.mc"},
         "PS1 memory card (.mcd .mcr .mc)"},
        {"new memory card",
         [](LauncherModel& m) { m.profile = &kSystemProfilePsx; },
         panel_save_draw,
         "mcp1",
         {"New"},
         kPickSaveFile,
         "Create new memory card",
         {"*.mcd", "*.mcr", "*.mc"},
         "PS1 memory card (.mcd)"},
        {"transfer pak cartridge",
         [](LauncherModel& m) {
             m.max_players = 2;
             m.pak_port_count = 2;
             m.settings.tpak_enabled[0] = 1;
         },
         panel_tpak_draw,
         "pak0",
         {0, "Insert cartridge..."},
         kPickOpenFile,
         "Select Game Boy cartridge",
         {"*.gb", "*.gbc"},
         "Game Boy cartridge (.gb .gbc)"},
        {"transfer pak save",
         [](LauncherModel& m) {
             m.max_players = 2;
             m.pak_port_count = 2;
             std::strcpy(m.settings.tpak_rom_path[0], "/gb/pocket_tale.gb");
         },
         panel_tpak_draw,
         "pak0",
         {0, "Browse save..."},
         kPickOpenFile,
         "Select battery save",
         {"*.srm"},
         "Game Boy battery save (.srm)"},
        {"hd pack folder",
         [](LauncherModel& m) {
             // The screen kind is withdrawn and the HD pack offered, so that the panel draws the
             // pack's Browse button.
             m.screen_kind_offered = 0;
             m.hdpack_offered = 1;
         },
         panel_video_draw,
         "disp",
         {"Browse"},
         kPickFolder,
         "Select HD pack folder (contains hires.txt)",
         {},
         ""},
        {"msu-1 folder",
         [](LauncherModel& m) { m.msu1_offered = 1; },
         panel_audio_draw,
         "audio",
         {"Browse"},
         kPickFolder,
         "Select MSU-1 music folder",
         {},
         ""},
    };
    for (const Case& c : cases) {
        PanelHarness h;
        c.setup(h.model());
        auto draw = [&] { c.draw(&h.model(), &h.theme()); };
        bool clicked = false;
        // A braced list cannot be made from a vector of run-time length, so each length is written
        // out. A path with three parts would leave clicked false and fail the assertion below.
        switch (c.path.size()) {
            case 1: clicked = h.click(draw, c.window, {c.path[0]}); break;
            case 2: clicked = h.click(draw, c.window, {c.path[0], c.path[1]}); break;
        }
        ASSERT_TRUE(clicked) << c.name;
        // Exactly one request, although earlier cases made theirs too: each new harness starts
        // with an empty record.
        ASSERT_EQ(recorded_picks().size(), 1u) << c.name;
        const PickRequest& r = recorded_picks().back();
        EXPECT_EQ(r.kind, c.kind) << c.name;
        EXPECT_EQ(r.title, c.title) << c.name;
        EXPECT_EQ(r.filters, c.filters) << c.name;
        EXPECT_EQ(r.filter_desc, c.desc) << c.name;
        // Checked first, because the callback is called right after and an empty one could not be.
        ASSERT_TRUE(r.on_pick) << c.name;
        r.on_pick(nullptr);  // a cancelled pick changes nothing
    }
    // The import is taken up again on its own to see what the pick does: nothing for a cancelled
    // dialog, and one operation with the path for a chosen file.
    PanelHarness h;
    ASSERT_TRUE(h.click([&] { panel_save_draw(&h.model(), &h.theme()); }, "save", {"Import"}));
    ASSERT_EQ(recorded_picks().size(), 1u);
    recorded_picks().back().on_pick(nullptr);
    EXPECT_FALSE(op_called("import_sram"));
    // The recorded callback can be answered a second time, so no new click is needed.
    recorded_picks().back().on_pick("/backups/tovik.srm");
    EXPECT_TRUE(op_called("import_sram", "/backups/tovik.srm"));
}

TEST(SaveRow, PasswordEditCommitsOnSaveAndNotOnCancel) {
    struct Case {
        const char* button;
        bool committed;
    } cases[] = {{"Save", true}, {"Cancel", false}};
    for (const Case& c : cases) {
        PanelHarness h;
        h.model().password_text_path = "password.txt";
        // Takes the battery save out of the row, which leaves the password part alone on screen.
        h.model().save_offered = 0;
        std::strcpy(h.model().password_text, "1234-5678-1234");
        auto draw = [&] { draw_save_row(&h.model(), h.theme()); };
        // draw_save_row opens no panel of its own, so its buttons are found in the harness's
        // window.
        ASSERT_TRUE(h.click(draw, "##fixture", {"Edit"}));
        std::string text = h.frame(draw);
        EXPECT_TRUE(contains(text, "Cancel")) << text;
        // While editing, Save and Cancel take the place of the Edit button.
        EXPECT_FALSE(contains(text, "Edit")) << text;
        ASSERT_TRUE(h.click(draw, "##fixture", {c.button}));
        // The field starts from the stored password, so an unchanged Save writes it back.
        EXPECT_EQ(op_called("password_commit", "1234-5678-1234"), c.committed) << c.button;
        // Both buttons must end the editing, whether or not anything was committed.
        EXPECT_TRUE(contains(h.frame(draw), "Edit")) << c.button;
    }
}

TEST(SavePanel, MemoryCardSlotsSitSideBySideOnlyWhenTwoFit) {
    struct Case {
        // 700 has room for two cards in a row. At 520 they are stacked, and at 250 the column is
        // narrower than a card's limit of 300.
        float width;
        bool side_by_side;
    } cases[] = {{700, true}, {520, false}, {250, false}};
    for (const Case& c : cases) {
        PanelHarness h;
        h.model().profile = &kSystemProfilePsx;
        // The returned text is not needed; positions and sizes are read from ImGui's window list
        // once the frame is done.
        h.frame([&] {
            ImGui::BeginChild("col", ImVec2(c.width, 700));
            panel_save_draw(&h.model(), &h.theme());
            ImGui::EndChild();
        });
        ImGuiWindow* first = nullptr;
        ImGuiWindow* second = nullptr;
        for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
            std::string name = w->Name;
            // ImGui names a child window after its parent, a slash, its own label and a hash. The
            // label must be the last part of the name, or windows inside the card would match as
            // well.
            if (contains(name, "/mcc0_") && name.rfind("/") == name.find("/mcc0_")) first = w;
            if (contains(name, "/mcc1_") && name.rfind("/") == name.find("/mcc1_")) second = w;
        }
        ASSERT_TRUE(first && second) << c.width;
        // Cards in one row share their top edge, while stacked ones differ in y.
        EXPECT_EQ(first->Pos.y == second->Pos.y, c.side_by_side) << c.width;
        // A card grows to 300 at most, and in the 250 column no further than the column.
        EXPECT_LE(first->Size.x, std::min(c.width, 300.0f)) << c.width;
    }
}


namespace {

// The rectangle the game panel drew the box art in (found by its texture in the panel's draw list).
ImRect box_art_rect() {
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
        std::string name = w->Name;
        // Accepts a window only if "game_" begins the last part of its name, so children of the
        // panel are passed over.
        if (name.rfind("/game_") == std::string::npos || name.rfind('/') != name.rfind("/game_")) continue;
        ImDrawList* dl = w->DrawList;
        for (const ImDrawCmd& cmd : dl->CmdBuffer) {
            if (cmd.TextureId != reinterpret_cast<ImTextureID>(static_cast<intptr_t>(g_boxart.id))) continue;
            // Starts inside out, so the first point added sets all four sides.
            ImRect r(ImVec2(FLT_MAX, FLT_MAX), ImVec2(-FLT_MAX, -FLT_MAX));
            // The vertex buffer is shared by the window's draw commands, so only the points this
            // command's indices lead to are taken.
            for (unsigned i = 0; i < cmd.ElemCount; ++i) r.Add(dl->VtxBuffer[dl->IdxBuffer[cmd.IdxOffset + i]].pos);
            return r;
        }
    }
    // Without a match the rectangle is empty, and the caller's check on the width fails.
    return ImRect();
}

}  // namespace

TEST(GamePanel, BoxArtTakesTheHeightLeftWithinItsLimitsAndFitsTheWidth) {
    struct Case {
        const char* name;
        int art_w, art_h;    // the picture
        float panel_h;       // the column the panel fills
        // In the 600 column this takes the height left from 266 to 68, which is below the minimum,
        // so the art is drawn at 140.
        bool msu1;           // the MSU-1 offer reserves 198 more
        // A range and not one value, for the sake of the wide picture: 384 of inner width at 10 to
        // 1 gives a height of 38.4. The width limit thus goes before the minimum height of 140.
        float min_h, max_h;  // the art's drawn height
        // The picture's own proportions, which no limit may distort.
        float expect_w_over_h;
    } cases[] = {
        {"very tall column caps at 368", 200, 300, 2000, false, 368, 368, 200.0f / 300},
        {"short column keeps 140", 200, 300, 300, false, 140, 140, 200.0f / 300},
        // 600 less the border padding (16), the status-line budget (198), the built-in browser's
        // line and button (24; no desktop dialog here) and the save row (96).
        {"in between takes the rest", 200, 300, 600, false, 266, 266, 200.0f / 300},
        {"the offer's room comes off the art", 200, 300, 600, true, 140, 140, 200.0f / 300},
        {"wide art is scaled to the panel", 1000, 100, 2000, false, 30, 40, 10.0f},
    };
    // The texture is a global shared with other tests, so the old value is put back at the end.
    LauncherTexture saved = g_boxart;
    for (const Case& c : cases) {
        PanelHarness h;
        h.model().msu1_patch_pending = c.msu1;
        g_boxart = LauncherTexture{};
        // Nothing is uploaded or rendered; the id only has to be one that box_art_rect can pick
        // out of the draw commands.
        g_boxart.id = 77;
        g_boxart.width = c.art_w;
        g_boxart.height = c.art_h;
        h.frame([&] {
            // The column fixes both limits: its height gives the room that is shared out, and its
            // width of 400 caps the picture.
            ImGui::BeginChild("column", ImVec2(400, c.panel_h));
            draw_game_panel(&h.model(), h.theme(), true);
            ImGui::EndChild();
        });
        ImRect r = box_art_rect();
        ASSERT_GT(r.GetWidth(), 0) << c.name;
        // The filled shape carries a pixel of anti-aliased fringe.
        EXPECT_GE(r.GetHeight(), c.min_h - 1.5f) << c.name;
        EXPECT_LE(r.GetHeight(), c.max_h + 1.5f) << c.name;
        // The tolerance is relative because the fringe weighs more on the short side: with one
        // pixel added each way, 384 by 38.4 becomes 385 by 39.4, a ratio of about 9.8 instead of
        // 10.
        EXPECT_NEAR(r.GetWidth() / r.GetHeight(), c.expect_w_over_h, 0.05f * c.expect_w_over_h) << c.name;
        // The panel's border padding takes 16 of the 400, and the rest of the margin is for the
        // fringe.
        EXPECT_LE(r.GetWidth(), 400.0f - 16 + 1.5f) << c.name;
    }
    g_boxart = saved;
}
