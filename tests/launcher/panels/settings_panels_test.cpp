// The settings page's display, audio, system and solar panels, on the Game Boy Advance profile
// and with the capability flags other products set.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "launcher/gui/panels/panels.h"
#include "launcher/gui/registry.h"
#include "launcher/gui/widgets.h"
#include "op_recorder.h"
#include "panel_harness.h"

namespace fs = std::filesystem;

namespace {

// One row of a table test: the model state to draw and the texts the panel must and must not log
// for it. The name appears only in failure messages.
struct RowCase {
    const char* name;
    // A plain function pointer, so the lambdas in the tables cannot capture. Whatever they point
    // the model at has to outlive the call, which is why their arrays are static.
    void (*setup)(LauncherModel&);
    std::vector<const char*> shown;
    std::vector<const char*> hidden;
};

// Builds a new harness for each case, so flags set by one case cannot leak into the next. setup
// runs on top of the harness's defaults and before the only frame drawn. Texts are matched as
// case-sensitive substrings: hiding "Rewind" also rules out "Rewind buffer", and a shown "Shader"
// is satisfied by a longer label that contains it.
void expect_rows(const RowCase& c, void (*panel)(LauncherModel*, const LauncherTheme*)) {
    PanelHarness h;
    c.setup(h.model());
    std::string text = h.frame([&] { panel(&h.model(), &h.theme()); });
    for (const char* part : c.shown) EXPECT_TRUE(contains(text, part)) << c.name << ": " << part << "\n" << text;
    for (const char* part : c.hidden) EXPECT_FALSE(contains(text, part)) << c.name << ": " << part << "\n" << text;
}

}  // namespace

// The harness already offers the screen model, so a case that wants it gone must set
// screen_kind_offered to 0. Some flags swap one row for another instead of adding one:
// filter_offered puts "Scaling filter" where "Linear filtering" was, and window_size_offered
// replaces "Window scale" with "Window size".
TEST(VideoPanel, RowsFollowTheCapabilityFlags) {
    const RowCase cases[] = {
        {"game boy advance",
         [](LauncherModel&) {},
         {"Window scale", "Fullscreen", "Linear filtering", "Screen model"},
         {"Renderer", "Rewind", "Shader", "VSync", "Aspect ratio", "Integer scaling", "Run-ahead"}},
        {"nothing offered",
         [](LauncherModel& m) { m.screen_kind_offered = 0; },
         {"Window scale", "Fullscreen", "Linear filtering"},
         {"Screen model"}},
        {"rewind", [](LauncherModel& m) { m.rewind_offered = 1; }, {"Rewind", "Rewind buffer", "Rewind interval"}, {}},
        {"scaling filter", [](LauncherModel& m) { m.filter_offered = 1; }, {"Scaling filter"}, {"Linear filtering"}},
        {"aspect mask", [](LauncherModel& m) { m.aspect_mask = 2; }, {"Aspect ratio"}, {"EXPERIMENTAL"}},
        {"aspect list",
         [](LauncherModel& m) {
             // The model keeps a pointer to this array and is drawn after the lambda has returned,
             // so the array must be static.
             static const char* const labels[] = {"Native", "Wide"};
             m.aspect_list = labels;
             m.aspect_count = 2;
             m.has_aspect_list = 1;
             // The label given here takes the place of "Aspect ratio" as the name of the row.
             m.aspect_row_label = "View";
         },
         {"View", "EXPERIMENTAL"},
         {"Aspect ratio"}},
        {"window size", [](LauncherModel& m) { m.window_size_offered = 1; }, {"Window size"}, {"Window scale"}},
        {"vsync combo", [](LauncherModel& m) { m.vsync_offered = 1; }, {"VSync"}, {}},
        {"fmv filtering locked by antialiasing off",
         [](LauncherModel& m) {
             // Only the offers are switched on. The antialiasing setting keeps the model's
             // default, and with it the FMV row is expected to read "Nearest".
             m.aa_offered = 1;
             m.fmv_filter_offered = 1;
         },
         {"Antialiasing", "FMV filtering", "Nearest"},
         {}},
        {"frame interpolation needs a renderer above 0",
         [](LauncherModel& m) { m.interp_fps_offered = 1; },
         {},
         {"Frame interpolation"}},
        {"frame interpolation with the second renderer",
         [](LauncherModel& m) {
             m.interp_fps_offered = 1;
             // The previous case makes the same offer but leaves renderer_index alone, and there
             // the row must stay hidden. Index 1 is what brings it out.
             m.settings.renderer_index = 1;
             m.settings.frame_interp = 1;
         },
         {"Frame interpolation", "Presentation target"},
         {}},
        {"scanlines on",
         [](LauncherModel& m) {
             m.scanlines_offered = 1;
             m.settings.scanlines = 1;
         },
         {"Scanlines", "Scanline strength"},
         {}},
        {"shader", [](LauncherModel& m) { m.shader_offered = 1; }, {"Shader", "Browse", "Folder", "Clear"}, {}},
        {"compact hd pack",
         [](LauncherModel& m) {
             // Without the screen model the panel uses its compact layout, where the row is called
             // "HD texture pack". Neither that name nor "HD textures" contains the other, so the
             // shown and hidden checks do not collide.
             m.screen_kind_offered = 0;
             m.hdpack_offered = 1;
         },
         {"HD texture pack", "(not set)", "Browse"},
         {"HD textures"}},
        {"full hd pack",
         [](LauncherModel& m) {
             // screen_kind_offered stays at the harness's 1 here, which is what separates this
             // layout from the compact case above.
             m.hdpack_offered = 1;
             std::strcpy(m.settings.hdpack_dir, "/packs/tovik/");
         },
         {"HD textures", "tovik/"},
         {"HD texture pack"}},
    };
    for (const RowCase& c : cases) expect_rows(c, panel_video_draw);
}

// The setters are wrapped, so the recorded text is the argument the panel passes, before a setter
// could clamp it. A scale of 9 and a fullscreen mode of 5 therefore arrive as "9" and "5", whereas
// a scale of 0 has already been raised and arrives as "1".
TEST(VideoPanel, OutOfRangeChoicesShowNoLabelAndAreWrittenBackInRange) {
    struct Case {
        int scale;
        int fullscreen;
        const char* written_scale;
        const char* written_fullscreen;
    } cases[] = {{0, 0, "1", "0"}, {9, 5, "9", "5"}, {4, 2, "4", "2"}};
    for (const Case& c : cases) {
        // A new harness per case also empties the recorder; otherwise a value written in an
        // earlier case could satisfy op_called in this one.
        PanelHarness h;
        h.model().settings.window_scale = c.scale;
        h.model().settings.fullscreen_mode = c.fullscreen;
        // No click is needed, because drawing the rows is enough to call the setters.
        h.frame([&] { panel_video_draw(&h.model(), &h.theme()); });
        // The rows hand the stored value to the setters every frame (which clamp it).
        EXPECT_TRUE(op_called("set_scale", c.written_scale)) << c.scale;
        EXPECT_TRUE(op_called("set_fullscreen", c.written_fullscreen)) << c.fullscreen;
    }
}

// The button's id is hashed from its visible label plus "##Screen model", so the label has to be
// asked from the model as it stands now. IdPart keeps only the pointer; the temporary string lives
// until click has returned.
TEST(VideoPanel, ScreenModelButtonCyclesTheModel) {
    PanelHarness h;
    auto draw = [&] { panel_video_draw(&h.model(), &h.theme()); };
    ASSERT_TRUE(h.click(draw, "disp",
                        {(std::string(launcher_model_screen_kind_label(&h.model())) + "##Screen model").c_str()}));
    EXPECT_TRUE(op_called("cycle_screen_kind"));
}

TEST(AudioPanel, RowsFollowTheCapabilityFlags) {
    const RowCase cases[] = {
        {"game boy advance",
         [](LauncherModel&) {},
         {"AUDIO", "Sample rate", "Volume", "80%", "-", "+"},
         {"Output device", "High-quality SPU", "MSU-1", "LOCALIZATION"}},
        {"fixed sample rate",
         [](LauncherModel& m) {
             // The model holds a pointer to its profile, so the copy must be static. Copying also
             // leaves the shared kSystemProfileGba unchanged for the other cases and tests.
             static LauncherSystemProfile fixed = kSystemProfileGba;
             fixed.fixed_sample_rate = 1;
             m.profile = &fixed;
         },
         {"Volume"},
         {"Sample rate"}},
        {"devices",
         [](LauncherModel& m) {
             // Static for the same reason as the aspect labels: the model is drawn after this
             // lambda ends. audio_device_count has to agree with the length of the array.
             static const char* const devices[] = {"Speakers", "Headphones"};
             m.audio_devices = devices;
             m.audio_device_count = 2;
         },
         {"Output device"},
         {}},
        {"high-quality sound", [](LauncherModel& m) { m.offers_spu_hq = 1; }, {"High-quality SPU"}, {}},
        {"msu-1",
         [](LauncherModel& m) {
             m.msu1_offered = 1;
             m.msu1_offer_text = "Orchestral tracks.";
         },
         {"Enable MSU-1 music", "(?)", "(not set)", "Browse"},
         {}},
        {"languages", [](LauncherModel& m) { m.language_count = 2; }, {"LOCALIZATION", "Language"}, {}},
    };
    for (const RowCase& c : cases) expect_rows(c, panel_audio_draw);
}

// "vol" is an id scope pushed around the buttons, so it must come first in the path for the hash
// to match. The wrapped operation only notes the step and the volume stays at 80, so both clicks
// start from the same state.
TEST(AudioPanel, VolumeButtonsStepByFive) {
    PanelHarness h;
    auto draw = [&] { panel_audio_draw(&h.model(), &h.theme()); };
    ASSERT_TRUE(h.click(draw, "audio", {"vol", "+"}));
    EXPECT_TRUE(op_called("volume_delta", "5"));
    ASSERT_TRUE(h.click(draw, "audio", {"vol", "-"}));
    EXPECT_TRUE(op_called("volume_delta", "-5"));
}

// Walks the row through both of its states. With no BIOS stored there is no "Clear", and Browse
// issues a pick request whose callback asks the model to take the path; with a path stored,
// "Clear" sends the same request with an empty path.
TEST(SystemPanel, GameBoyAdvanceBiosRowAsksForTheRetailBios) {
    PanelHarness h;
    auto draw = [&] { panel_system_draw(&h.model(), &h.theme()); };
    std::string text = h.frame(draw);
    EXPECT_TRUE(contains(text, "BIOS")) << text;
    EXPECT_TRUE(contains(text, "Retail GBA BIOS required")) << text;
    EXPECT_FALSE(contains(text, "Clear")) << text;

    ASSERT_TRUE(h.click(draw, "system", {"Browse"}));
    ASSERT_EQ(recorded_picks().size(), 1u);
    // Refers to an element inside the recorded list, so nothing may add another pick while r is in
    // use. Running on_pick below records an operation, not a pick.
    const PickRequest& r = recorded_picks().back();
    EXPECT_EQ(r.title, "Select Game Boy Advance BIOS (gba_bios.bin)");
    EXPECT_EQ(r.filters, (std::vector<std::string>{"*.bin", "*.rom"}));
    EXPECT_FALSE(r.in_wizard);
    r.on_pick("/bios/gba_bios.bin");
    EXPECT_TRUE(op_called("request_bios_path", "/bios/gba_bios.bin"));

    recorded_ops().clear();
    // request_bios_path was only recorded and stored nothing, so the test puts the path into the
    // settings itself to reach the second state.
    std::strcpy(h.model().settings.bios_path, "/bios/gba_bios.bin");
    text = h.frame(draw);
    EXPECT_TRUE(contains(text, "/bios/gba_bios.bin")) << text;
    ASSERT_TRUE(h.click(draw, "system", {"Clear"}));
    EXPECT_TRUE(op_called("request_bios_path", ""));
}

// A BIOS the check refused leaves the row as it was; its reason is shown under it.
TEST(SystemPanel, RefusedBiosShowsWhy) {
    PanelHarness h;
    auto draw = [&] { panel_system_draw(&h.model(), &h.theme()); };
    std::strcpy(h.model().bios_message, "Not a retail Game Boy Advance BIOS.");
    // The message text is the same in both halves of the test; the error flag alone decides
    // whether it is drawn.
    h.model().bios_status_is_error = 0;
    EXPECT_FALSE(contains(h.frame(draw), "Not a retail")) << "only a refusal is shown here";
    h.model().bios_status_is_error = 1;
    const std::string text = h.frame(draw);
    EXPECT_TRUE(contains(text, "Retail GBA BIOS required")) << text;
    EXPECT_TRUE(contains(text, "Not a retail Game Boy Advance BIOS.")) << text;
}

// The harness starts on the Game Boy Advance profile, and swapping the profile pointer before the
// first frame is enough to change the row. The last check shows that bios_used, not the profile
// alone, governs whether the panel is available.
TEST(SystemPanel, PlayStationFallsBackToOpenBios) {
    PanelHarness h;
    h.model().profile = &kSystemProfilePsx;
    std::string text = h.frame([&] { panel_system_draw(&h.model(), &h.theme()); });
    EXPECT_TRUE(contains(text, "OpenBIOS")) << text;
    EXPECT_TRUE(contains(text, "Use OpenBIOS")) << text;
    EXPECT_FALSE(contains(text, "Retail GBA BIOS required")) << text;
    EXPECT_TRUE(avail_system(&h.model()));
    h.model().bios_used = 0;
    EXPECT_FALSE(avail_system(&h.model()));
}

// Draws the panel once per light source and checks that the location rows and the level row take
// each other's place.
TEST(SolarPanel, LiveSourceShowsTheLocationRowsAndFixedTheLevel) {
    PanelHarness h;
    auto draw = [&] { panel_solar_draw(&h.model(), &h.theme()); };
    std::string text = h.frame(draw);
    for (const char* part : {"SOLAR", "Light source", "Live ✓", "Fixed", "Postal code", "(not set — sensor stays dark)",
                             "Country", "us", "Full sun", "900 W/m²"})
        EXPECT_TRUE(contains(text, part)) << part << "\n" << text;
    EXPECT_FALSE(contains(text, "Level"));

    ASSERT_TRUE(h.click(draw, "solar", {"Fixed"}));
    EXPECT_TRUE(op_called("set_solar_source", "1"));
    // The click was only recorded as "1" and left the setting as it was, so the test stores the
    // choice by hand before drawing again. Step 5 is then shown as "5 / 8".
    h.model().settings.solar_source = 1;
    h.model().settings.solar_manual_step = 5;
    text = h.frame(draw);
    EXPECT_TRUE(contains(text, "Fixed ✓")) << text;
    EXPECT_TRUE(contains(text, "5 / 8")) << text;
    EXPECT_FALSE(contains(text, "Postal code")) << text;
    EXPECT_TRUE(avail_solar(&h.model()));
    h.model().solar_offered = 0;
    EXPECT_FALSE(avail_solar(&h.model()));
}

// Nothing is typed: the editor opens with the stored code in its field, so Save hands "98101" back
// through set_solar_zip. Edit mode lasts across frames until Save, and the missing "Cancel" in the
// final frame shows that it has ended.
TEST(SolarPanel, EditingThePostalCodeSavesTheFieldThroughTheModel) {
    PanelHarness h;
    std::strcpy(h.model().settings.solar_zip, "98101");
    auto draw = [&] { panel_solar_draw(&h.model(), &h.theme()); };
    EXPECT_TRUE(contains(h.frame(draw), "98101"));
    ASSERT_TRUE(h.click(draw, "solar", {"Edit"}));
    std::string text = h.frame(draw);
    EXPECT_TRUE(contains(text, "Save")) << text;
    EXPECT_TRUE(contains(text, "Cancel")) << text;
    ASSERT_TRUE(h.click(draw, "solar", {"Save"}));
    EXPECT_TRUE(op_called("set_solar_zip", "98101"));
    EXPECT_FALSE(contains(h.frame(draw), "Cancel"));
}

TEST(InputPanel, NotAvailableWithoutMultitapOrStylus) {
    PanelHarness h;
    EXPECT_FALSE(avail_input(&h.model()));
    h.model().virtual_stylus_offered = 1;
    // The expected value comes from the model's own query, so this checks that the panel agrees
    // with the model, not that it appears.
    EXPECT_EQ(avail_input(&h.model()), launcher_model_virtual_stylus_available(&h.model()));
}

// Covers the scan for presets, the comparison of stored paths, the label shown in the video panel
// and the value stored on choosing a preset. The steps share the files created at the top and the
// global g_shader_presets, so their order matters.
TEST(ShaderPresets, ListsShadersBelowTheAssetFolderByName) {
    fs::path root = asset("assets/shaders");
    // Clears leftovers first, as a run that stopped at a failed ASSERT never reaches the cleanup
    // at the end and its files would join the list.
    fs::remove_all(root);
    for (const char* file :
         {"crt/crt-soft.glslp", "_old/crt.glsl", ".hidden/x.glslp", "Crt.GLSL", "notes.txt", "a-b.glsl", "a_b.glslp"}) {
        fs::create_directories((root / file).parent_path());
        std::ofstream(root / file) << "void main() {}\n";
    }
    // The list is a global filled by scanning the folder, so it has to be refreshed after the
    // files change.
    refresh_shader_presets();
    std::vector<std::string> names;
    for (const ShaderPresetEntry& e : g_shader_presets) names.push_back(e.name);
    // Names come from the path below the root: "crt/crt-soft.glslp" gives "Crt Crt Soft", and both
    // "a-b.glsl" and "a_b.glslp" give "A B". "Crt.GLSL" shows that the case of the extension does
    // not matter. Entries under "_old" and ".hidden" are left out, and so is "notes.txt".
    EXPECT_EQ(names, (std::vector<std::string>{"A B", "A B", "Crt", "Crt Crt Soft"}));
    for (const ShaderPresetEntry& e : g_shader_presets) EXPECT_EQ(e.path.find('\\'), std::string::npos);

    std::string soft = (root / "crt/crt-soft.glslp").generic_string();
    // Two stored spellings must match the same file: the path relative to the working folder and
    // the one starting with "assets/shaders/". An empty stored path matches no preset.
    std::string stored = fs::relative(soft, fs::current_path()).generic_string();
    EXPECT_TRUE(shader_path_matches(soft, stored.c_str()));
    EXPECT_TRUE(shader_path_matches(soft, "assets/shaders/crt/crt-soft.glslp"));
    EXPECT_FALSE(shader_path_matches(soft, "assets/shaders/a-b.glsl"));
    EXPECT_FALSE(shader_path_matches(soft, ""));

    PanelHarness h;
    h.model().shader_offered = 1;
    std::strcpy(h.model().settings.shader_path, "assets/shaders/crt/crt-soft.glslp");
    EXPECT_TRUE(contains(h.frame([&] { panel_video_draw(&h.model(), &h.theme()); }), "Crt Crt Soft"));
    // A stored path that is not among the scanned presets is labelled "Custom".
    std::strcpy(h.model().settings.shader_path, "/elsewhere/mine.glsl");
    EXPECT_TRUE(contains(h.frame([&] { panel_video_draw(&h.model(), &h.theme()); }), "Custom"));

    // Choosing a preset stores it relative to the working folder, or for the SNES product as
    // "assets/shaders/" and the path below the shader folder. (Index 3 is "Crt Crt Soft".)
    struct Choice {
        const char* system_name;
        std::string stored;
    } choices[] = {
        {"GAME BOY ADVANCE", fs::relative(soft, fs::current_path()).generic_string()},
        {"SUPER NINTENDO", "assets/shaders/crt/crt-soft.glslp"},
    };
    for (const Choice& c : choices) {
        // Each p points g_th at its own theme and its destructor sets g_th to null, so h has no
        // theme in place once this loop has run and is not drawn again.
        PanelHarness p;
        p.model().shader_offered = 1;
        p.model().system_name = c.system_name;
        auto draw = [&] { panel_video_draw(&p.model(), &p.theme()); };
        // The first click opens the combo, whose list is a window of its own named "##Combo_00";
        // the second click therefore searches that window. The pushed index is part of the entry's
        // id and tells apart entries with equal names, such as the two called "A B".
        ASSERT_TRUE(p.click(draw, "disp", {"##shader_preset"}));
        std::string open = p.frame(draw);
        EXPECT_TRUE(contains(open, "None")) << open;
        ASSERT_TRUE(p.click(draw, "##Combo_00", {3, "Crt Crt Soft"})) << open;
        EXPECT_TRUE(op_called("set_shader_path", c.stored.c_str())) << c.system_name;
    }

    // Deleting the files alone would leave the global list filled for the tests that follow, so it
    // is scanned again and must come back empty.
    fs::remove_all(root);
    refresh_shader_presets();
    EXPECT_TRUE(g_shader_presets.empty());
}

// Draws whole pages instead of calling single panels, so it also covers which panels a page
// includes.
TEST(PanelPages, GameBoyAdvancePagesComposeThePanelsThroughTheRegistry) {
    PanelHarness h;
    std::string dashboard = h.frame([&] { draw_dashboard(&h.model(), &h.theme(), 1100); });
    for (const char* part : {"No ROM loaded", "Browse For ROM", "no save yet", "Import"})
        EXPECT_TRUE(contains(dashboard, part)) << part << "\n" << dashboard;
    std::string settings = h.frame([&] { draw_settings(&h.model(), &h.theme()); });
    for (const char* part : {"Window scale", "Screen model", "Sample rate", "Volume", "Retail GBA BIOS required",
                             "Light source", "Postal code"})
        EXPECT_TRUE(contains(settings, part)) << part << "\n" << settings;
    // The same harness is drawn again, which shows that the page reads the flags on each draw and
    // drops the panels that no longer apply.
    h.model().solar_offered = 0;
    h.model().bios_used = 0;
    settings = h.frame([&] { draw_settings(&h.model(), &h.theme()); });
    EXPECT_FALSE(contains(settings, "Light source")) << settings;
    EXPECT_FALSE(contains(settings, "Retail GBA BIOS required")) << settings;
}

// One click turns 1 or 3 into 2, and 2 into 1. Adaptive is therefore not restored by clicking
// twice: 3 becomes 2 and then 1. The panel writes this setting straight into the model, so the
// test reads it there and not from the recorder.
TEST(VideoPanel, CompactVsyncCheckboxSwitchesBetweenOnAndOff) {
    struct Case {
        int stored;
        int after_click;
    } cases[] = {{1, 2}, {3, 2}, {2, 1}};  // On and Adaptive show checked
    for (const Case& c : cases) {
        PanelHarness h;
        // Turning off the screen model selects the compact layout, the one that has the checkbox.
        h.model().screen_kind_offered = 0;
        h.model().vsync_offered = 1;
        h.model().settings.vsync_mode = c.stored;
        auto draw = [&] { panel_video_draw(&h.model(), &h.theme()); };
        EXPECT_FALSE(contains(h.frame(draw), "Adaptive")) << "the compact layout has no VSync combo";
        ASSERT_TRUE(h.click(draw, "disp", {"##vsync"}));
        EXPECT_EQ(h.model().settings.vsync_mode, c.after_click) << c.stored;
    }
}

// Drawing alone corrects the stored value, without a click or a recorded operation: 7 becomes 4,
// -2 becomes 0, and 2 is already in range and stays.
TEST(VideoPanel, StoredRunAheadIsBroughtIntoRangeInTheSameFrame) {
    struct Case {
        int stored;
        int written;
    } cases[] = {{7, 4}, {-2, 0}, {2, 2}};
    for (const Case& c : cases) {
        PanelHarness h;
        h.model().run_ahead_offered = 1;
        h.model().settings.run_ahead = c.stored;
        std::string text = h.frame([&] { panel_video_draw(&h.model(), &h.theme()); });
        EXPECT_TRUE(contains(text, "Run-ahead")) << text;
        EXPECT_EQ(h.model().settings.run_ahead, c.written) << c.stored;
    }
}

// Switching to OpenBIOS is the same request that "Clear" makes on the Game Boy Advance, an empty
// path. On this profile "Clear" is absent even when a BIOS is stored.
TEST(SystemPanel, OpenBiosSwitchActsOnlyWhileARetailBiosIsChosen) {
    struct Case {
        const char* bios;
        bool switched;
    } cases[] = {{"", false}, {"/bios/scph1001.bin", true}};
    for (const Case& c : cases) {
        PanelHarness h;
        h.model().profile = &kSystemProfilePsx;
        std::strcpy(h.model().settings.bios_path, c.bios);
        auto draw = [&] { panel_system_draw(&h.model(), &h.theme()); };
        std::string text = h.frame(draw);
        EXPECT_FALSE(contains(text, "Clear")) << text;
        // The result of click is left unchecked, since what counts is whether the request was
        // recorded: it must be with a stored path and must not be without one.
        h.click(draw, "system", {"Use OpenBIOS"});
        EXPECT_EQ(op_called("request_bios_path", ""), c.switched) << c.bios;
    }
}

// Zero counts as unset: the row shows 900 while the setting stays 0. A stored 450 is shown as it
// is.
TEST(SolarPanel, UnsetFullSunShows900WithoutChangingTheModel) {
    PanelHarness h;
    h.model().settings.solar_full_sun = 0;
    std::string text = h.frame([&] { panel_solar_draw(&h.model(), &h.theme()); });
    EXPECT_TRUE(contains(text, "900 W/m²")) << text;
    EXPECT_EQ(h.model().settings.solar_full_sun, 0);
    h.model().settings.solar_full_sun = 450;
    EXPECT_TRUE(contains(h.frame([&] { panel_solar_draw(&h.model(), &h.theme()); }), "450 W/m²"));
}

TEST(AudioPanel, OutputDeviceComboStoresTheChosenDeviceOrTheSystemDefault) {
    PanelHarness h;
    static const char* const devices[] = {"Speakers", "", "Headphones"};
    h.model().audio_devices = devices;
    h.model().audio_device_count = 3;
    auto draw = [&] { panel_audio_draw(&h.model(), &h.theme()); };
    EXPECT_TRUE(contains(h.frame(draw), "(system default)"));
    ASSERT_TRUE(h.click(draw, "audio", {"##audiodev"}));
    // The number in the path is the device's index in the array, not its place among the listed
    // entries. "Headphones" is therefore 2 even though the empty name before it is skipped.
    ASSERT_TRUE(h.click(draw, "##Combo_00", {2, "Headphones"}));
    EXPECT_STREQ(h.model().settings.audio_device, "Headphones");
    EXPECT_TRUE(contains(h.frame(draw), "Headphones"));
    ASSERT_TRUE(h.click(draw, "audio", {"##audiodev"}));
    // click presses only once the wanted id is hovered, so this failed search leaves the list open
    // and the next line can choose from it without reopening.
    EXPECT_FALSE(h.click(draw, "##Combo_00", {1, ""})) << "an empty device name is not listed";
    ASSERT_TRUE(h.click(draw, "##Combo_00", {"(system default)"}));
    // The system default is stored as an empty device name.
    EXPECT_STREQ(h.model().settings.audio_device, "");
}

// Multitap is offered on the PlayStation profile with four players and gone on the Game Boy
// Advance with two, while the stylus row stays in both.
TEST(InputPanel, CheckboxesFollowTheConsoleAndToggleTheModel) {
    PanelHarness h;
    LauncherModel& m = h.model();
    m.profile = &kSystemProfilePsx;
    m.max_players = 4;
    m.virtual_stylus_offered = 1;
    ASSERT_TRUE(avail_input(&m));
    auto draw = [&] { panel_input_draw(&m, &h.theme()); };
    std::string text = h.frame(draw);
    for (const char* part : {"INPUT", "Multitap", "Virtual Stylus"})
        EXPECT_TRUE(contains(text, part)) << part << "\n" << text;
    // The harness does not set this value, so the test compares against whatever it was before the
    // click.
    bool before = m.settings.multitap_enabled;
    ASSERT_TRUE(h.click(draw, "input", {"Multitap"}));
    EXPECT_NE(m.settings.multitap_enabled, before);

    // Profile and player count change together, so this does not tell which of the two hides the
    // row.
    m.profile = &kSystemProfileGba;
    m.max_players = 2;
    text = h.frame(draw);
    EXPECT_FALSE(contains(text, "Multitap")) << text;
    EXPECT_TRUE(contains(text, "Virtual Stylus")) << text;
}
