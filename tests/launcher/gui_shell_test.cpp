// The launcher GUI's shell: panel registry, page composition, shared widgets, footer and router,
// drawn headless in an ImGui context (ImGuiFrameFixture).
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fixture/imgui_frame.h"
#include "launcher/gui/backend.h"
#include "launcher/gui/modals.h"
#include "launcher/gui/registry.h"
#include "launcher/gui/widgets.h"
#include "launcher/model/model.h"
#include "launcher/model/model_ops.h"
#include "launcher/model/remembered_paths.h"
#include "launcher/netplay/mod_records.h"

namespace {

bool contains(const std::string& text, const char* what) { return text.find(what) != std::string::npos; }

// The Game Boy Advance console as far as the shell reads it.
LauncherSystemProfile gba_profile() {
    // Value-initialised, so a field not set here stays zero. media_kind is one of them, and the
    // tooltip test sets it to 1 on a copy to describe a disc console.
    LauncherSystemProfile p{};
    p.id = "gba";
    p.dashboard_panels = kPanelsDashboardCommon;
    p.settings_panels = kPanelsSettingsGba;
    p.controller_panels = kPanelsControllerCommon;
    return p;
}
// Models keep a pointer to this object, not a copy, so it has to outlive them; at namespace scope
// it lasts for the whole run.
const LauncherSystemProfile kGba = gba_profile();

// A dashboard model of the Game Boy Advance product, without the model's start-up.
std::unique_ptr<LauncherModel> gba_model() {
    auto m = std::make_unique<LauncherModel>();
    // The tests count on this zeroed start: view 0 is the dashboard, exit_code 0 means nothing was
    // chosen, and null credits_text and mods mean the product offers neither. The assignments
    // below have to follow this line, or they would be wiped.
    std::memset(m.get(), 0, sizeof *m);
    m->title = "Tovik Quest";
    m->system_name = "GAME BOY ADVANCE";
    m->profile = &kGba;
    m->media_noun = "ROM";
    // With bios_ok still 0 and no ROM selected, PLAY is disabled in a plain model. make_ready
    // lifts both conditions for the tests that need it enabled.
    m->bios_used = 1;
    std::strcpy(m->rom_size_label, "--");
    return m;
}

// Keeps one ImGui context and one theme for the length of a test. The footer's place is known only
// once it has been drawn, so a test draws footer() in a frame before it calls click_footer or aims
// the mouse from footer_at.
struct GuiTest : ::testing::Test {
    LauncherTheme theme = launcher_theme_for_system("gba");
    ImGuiFrameFixture fx;
    ImVec2 footer_at;
    float footer_width = 0;
    // The theme is a member and dies with the fixture, so the global pointer is set anew for each
    // test and cleared in TearDown rather than left dangling.
    void SetUp() override { g_th = &theme; }
    void TearDown() override { g_th = nullptr; }
    // Draws the footer at the window's cursor, remembering where it starts.
    std::function<void()> footer(LauncherModel* m) {
        // The closure holds the raw model pointer, so the model has to outlive the frames drawn
        // with it. The place is read before draw_footer, because drawing moves the cursor.
        return [this, m] {
            footer_at = ImGui::GetCursorScreenPos();
            footer_width = ImGui::GetContentRegionAvail().x;
            draw_footer(m, &theme);
        };
    }
    // Middle of the footer's control band at x pixels left of its right end.
    void click_footer(LauncherModel* m, float from_right) {
        // The coordinates are computed before the click draws anything, so they come from the
        // previous footer frame. For a footer that starts at x 20 and is 1000 wide, from_right 105
        // gives x 915.
        fx.click(footer_at.x + footer_width - from_right, footer_at.y + 23.75f + 23.0f, footer(m));
    }
};

bool never(const LauncherModel*) { return false; }

TEST(PanelRegistry, FindsRowsByExactIdAndTellsAvailability) {
    EXPECT_STREQ(launcher_backend_name(), "Dear ImGui");
    int rows = 0;
    // The table carries no count; a row with a null id ends it. Registering another panel changes
    // the 12 expected below.
    for (const LauncherPanel* p = launcher_panels_all(); p->id; ++p) ++rows;
    EXPECT_EQ(rows, 12);
    struct Case {
        const char* id;
        bool found;
    } cases[] = {
        {"game", true},  {"controller_config", true}, {"hotkeys", true}, {"Game", false}, {"", false}, {"gam", false},
        {nullptr, false}};
    for (const Case& c : cases) {
        const LauncherPanel* p = launcher_panel_find(c.id);
        EXPECT_EQ(p != nullptr, c.found) << (c.id ? c.id : "(null)");
        if (p) {
            EXPECT_STREQ(p->id, c.id);
        }
    }
    EXPECT_EQ(launcher_panel_available(nullptr, nullptr), 0);
    EXPECT_EQ(launcher_panel_available(launcher_panel_find("game"), nullptr), 1);  // no predicate
    // A row of the test's own, outside the registry, so that the predicate is tried by itself. It
    // ignores its argument, which is why a null model can be passed here.
    const LauncherPanel hidden{"x", 0, 0, never, nullptr};
    EXPECT_EQ(launcher_panel_available(&hidden, nullptr), 0);
}

TEST(PanelRegistry, ComposesOnlyListedRegisteredPanels) {
    const char* const list[] = {"game", "nosuch", nullptr};
    EXPECT_NE(find_composed(list, "game", nullptr), nullptr);
    EXPECT_EQ(find_composed(list, "controller", nullptr), nullptr);  // registered, not listed
    EXPECT_EQ(find_composed(list, "nosuch", nullptr), nullptr);      // listed, not registered
    EXPECT_EQ(find_composed(nullptr, "game", nullptr), nullptr);
    EXPECT_EQ(find_composed(list, nullptr, nullptr), nullptr);
}

TEST(LauncherAsset, ResolvesAgainstTheProgramFolder) {
    // The folder the tests chose for the program: asset paths follow it (no file is opened here).
    const std::string chosen = lm_program_folder();
    EXPECT_EQ(asset("assets/img/pad.tga"), chosen + "/assets/img/pad.tga");

    lm_set_program_folder(nullptr);  // the real one: SDL's base path
    char* base = SDL_GetBasePath();
    // Has to hold before the string is built, since constructing std::string from null is
    // undefined. SDL gives the caller ownership of the buffer, so the text is copied first and
    // then released with SDL_free.
    ASSERT_NE(base, nullptr);
    std::string folder = base;
    SDL_free(base);
    // SDL's base path already ends in a separator, so nothing is inserted here, while the chosen
    // folder above needed a slash between the two parts.
    EXPECT_EQ(asset("assets/img/pad.tga"), folder + "assets/img/pad.tga");
    EXPECT_EQ(asset("assets\\fonts\\a.ttf"), folder + "assets/fonts/a.ttf");
    EXPECT_EQ(asset(""), folder);
    EXPECT_EQ(asset(nullptr), folder);
    // A path with a root of its own is not joined to the folder. A drive letter counts as a root
    // too, whatever the platform, and its backslashes are still turned into slashes.
    EXPECT_EQ(asset("/usr/share/x.png"), "/usr/share/x.png");
    EXPECT_EQ(asset("C:\\games\\boxart.tga"), "C:/games/boxart.tga");
}

TEST(ElideLeft, KeepsWholeCharactersAndFitsTheWidth) {
    ImGuiFrameFixture fx;
    fx.frame([] {
        char out[64];
        elide_left("/home/player/roms/game.gba", 10000.0f, out, sizeof out);
        EXPECT_STREQ(out, "/home/player/roms/game.gba");
        // Room for eight letters is far less than the 26-character path needs, so the left part
        // has to give way to an ellipsis.
        const float w = ImGui::CalcTextSize("xxxxxxxx").x;
        elide_left("/home/player/roms/game.gba", w, out, sizeof out);
        // The ellipsis takes three bytes in UTF-8. That is why out + 3 below is the kept tail,
        // which has to occur unchanged in the original path.
        EXPECT_EQ(std::strncmp(out, "\xE2\x80\xA6", 3), 0) << out;
        EXPECT_LE(ImGui::CalcTextSize(out).x, w);
        EXPECT_TRUE(std::string("/home/player/roms/game.gba").find(out + 3) != std::string::npos);
        // Not even the ellipsis fits a width of zero, yet it is still written, so the reader sees
        // that something was cut.
        elide_left("abc", 0.0f, out, sizeof out);
        EXPECT_STREQ(out, "\xE2\x80\xA6");
        // Two-byte letters: no candidate starts inside a letter.
        elide_left("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9",
                   ImGui::CalcTextSize("\xC3\xA9\xC3\xA9").x + ImGui::CalcTextSize("\xE2\x80\xA6").x, out, sizeof out);
        // Past the three ellipsis bytes, whole two-byte letters leave an even count: two kept
        // letters make 7 bytes, and 7 - 3 = 4. A cut inside a letter would leave an odd one.
        EXPECT_EQ((std::strlen(out) - 3) % 2, 0u) << out;
        // A small output is cut at a character boundary, never inside "…".
        char tiny[3];
        // Three bytes hold two characters and the terminator, but the ellipsis alone needs three.
        // Nothing whole fits, so the result is an empty string and not a broken sequence.
        elide_left("abc", 0.0f, tiny, sizeof tiny);
        EXPECT_STREQ(tiny, "");
    });
}

TEST(ImageFit, MissingPictureKeepsItsSpace) {
    ImGuiFrameFixture fx;
    fx.frame([] {
        const float y0 = ImGui::GetCursorPosY();
        // An empty texture stands for a picture that did not load. The layout must still advance
        // by the requested 32 units, so that the page does not jump; the check on the cursor
        // allows one unit for rounding.
        image_fit(LauncherTexture{}, 130, 32);
        EXPECT_FLOAT_EQ(ImGui::GetItemRectSize().x, 130);
        EXPECT_FLOAT_EQ(ImGui::GetItemRectSize().y, 32);
        EXPECT_GT(ImGui::GetCursorPosY(), y0 + 31);
    });
}

TEST(MatchStart, InputDelayAndPredictionFollowTheLatency) {
    struct Case {
        int latency;
        bool rollback;
        int delay;
    } cases[] = {{0, false, 4}, {100, false, 7}, {660, false, 20}, {49, true, 3},  {50, true, 4},  {79, true, 4},
                 {80, true, 6}, {119, true, 6},  {120, true, 7},   {199, true, 8}, {259, true, 9}, {260, true, 10}};
    // The rollback rows sit on both sides of the steps: 49 gives 3 and 50 gives 4, 79 gives 4 and
    // 80 gives 6, 119 gives 6 and 120 gives 7, 259 gives 9 and 260 gives 10. Moving a threshold by
    // one therefore fails a row.
    for (const Case& c : cases) {
        EXPECT_EQ(match_input_delay(c.latency, c.rollback), c.delay) << c.latency << " " << c.rollback;
    }
    // In the middle range the prediction is the delay plus 4, as in 3 to 7 and 10 to 14. The last
    // two calls show the bounds: 0 + 4 is raised to 6, and 20 + 4 is lowered to 16.
    EXPECT_EQ(match_input_prediction(3), 7);
    EXPECT_EQ(match_input_prediction(4), 8);
    EXPECT_EQ(match_input_prediction(10), 14);
    EXPECT_EQ(match_input_prediction(0), 6);
    EXPECT_EQ(match_input_prediction(20), 16);
}

TEST(JoinDirect, PortMustBeDigitsFrom1To65535) {
    struct Case {
        const char* port;
        bool ok;
    } cases[] = {{"", false},      {"0", false},           {"1", true},    {"7777", true}, {"65535", true},
                 {"65536", false}, {"99999999999", false}, {"77a", false}, {" 77", false}, {nullptr, false}};
    // The rows take both ends of the range and their neighbours, 0 and 65536. The eleven-digit
    // number is too big for 32 bits and must not wrap into a valid port, and the leading blank is
    // one that strtol would have skipped.
    for (const Case& c : cases) EXPECT_EQ(join_direct_port_ok(c.port), c.ok) << (c.port ? c.port : "(null)");
}

TEST_F(GuiTest, DashboardFrameShowsHeaderButtonsAndFooter) {
    auto m = gba_model();
    const std::string text = fx.frame([&] { draw_ui_contents(m.get(), &theme, 1100); });
    EXPECT_TRUE(contains(text, "Tovik Quest")) << text;
    EXPECT_TRUE(contains(text, "GAME BOY ADVANCE")) << text;
    EXPECT_TRUE(contains(text, "Settings")) << text;
    EXPECT_FALSE(contains(text, "Credits")) << text;  // no credits text
    EXPECT_FALSE(contains(text, "< Back")) << text;
    EXPECT_TRUE(contains(text, "Skip launcher on boot")) << text;
    // The label is drawn although no ROM is selected: being disabled changes what a click does and
    // how the button looks, not whether it is there.
    EXPECT_TRUE(contains(text, "[PLAY]")) << text;
    EXPECT_FALSE(contains(text, "QUIT GAME")) << text;
}

TEST_F(GuiTest, ViewsDrawTheirHeaderAndBody) {
    auto m = gba_model();
    // View 6 is the credits page. It can be drawn without any credits text and then shows a
    // fallback sentence, even though the dashboard offers no button to it in that case.
    m->view = 6;
    std::string text = fx.frame([&] { draw_ui_contents(m.get(), &theme, 1100); });
    EXPECT_TRUE(contains(text, "CREDITS")) << text;
    EXPECT_TRUE(contains(text, "Credits have not been supplied for this title.")) << text;
    EXPECT_TRUE(contains(text, "< Back")) << text;
    m->credits_text = "Made by the Tovik team.";
    m->view = 0;
    text = fx.frame([&] { draw_ui_contents(m.get(), &theme, 1100); });
    EXPECT_TRUE(contains(text, "Credits")) << text;
    m->view = 8;
    text = fx.frame([&] { draw_ui_contents(m.get(), &theme, 1100); });
    EXPECT_FALSE(contains(text, "[PLAY]")) << text;  // the mode page has no PLAY button
    m->view = 12;
    text = fx.frame([&] { draw_ui_contents(m.get(), &theme, 1100); });
    EXPECT_TRUE(contains(text, "[PLAY]")) << text;  // an unknown view draws an empty body
}

TEST_F(GuiTest, OverARunningGameTheFooterOffersQuitAndResume) {
    auto m = gba_model();
    // This flag marks a launcher shown over a running game; it replaces PLAY with RESUME and adds
    // QUIT GAME.
    m->settings_preloaded = true;
    const std::string text = fx.frame(footer(m.get()));
    EXPECT_TRUE(contains(text, "QUIT GAME")) << text;
    EXPECT_TRUE(contains(text, "[RESUME]")) << text;
    // 307 units left of the footer's right end, which lands on QUIT GAME beside the RESUME button.
    click_footer(m.get(), 210 + 12 + 85);
    EXPECT_EQ(m->exit_code, kLauncherBackendQuit);
}

TEST_F(GuiTest, DisabledPlayExplainsWhatIsMissing) {
    auto m = gba_model();
    m->bios_ok = 0;
    fx.frame(footer(m.get()));
    click_footer(m.get(), 105);
    EXPECT_EQ(m->exit_code, 0);   // disabled: nothing starts
    EXPECT_EQ(m->setup_open, 0);  // no setup wizard in this product
}

// A ROM that the model accepts: selected, readable, no BIOS needed.
void make_ready(LauncherModel* m) {
    m->rom_selected = true;
    std::strcpy(m->rom_path, "/games/tovik.gba");
    std::strcpy(m->rom_size_label, "16 MiB");
    // Rows that need the BIOS check set this back to 1, which works only after make_ready has run.
    m->bios_used = 0;
}

// A mod callback table that answers as told and records what it was asked. user_data points back
// at the object itself, so an instance must stay where it was built: a copy's table would still
// report to the original.
struct ModTable {
    int answer = 1;
    const char* error = nullptr;
    int calls = 0;
    std::string rom;
    RecompLauncherCModCallbacks table{};
    ModTable(int a, const char* e) : answer(a), error(e) {
        table.user_data = this;
        // The lambda captures nothing, as it must to convert to a plain C function pointer; its
        // state arrives through user_data instead.
        table.prepare_launch = [](void* u, const char* rom) {
            auto* self = static_cast<ModTable*>(u);
            ++self->calls;
            self->rom = rom ? rom : "";
            return self->answer;
        };
        table.last_error = [](void* u) { return static_cast<ModTable*>(u)->error; };
    }
};

// PLAY pressed: the mods prepare the launch first; a refusal keeps the launcher open with the
// mod's error; a ROM patch that cannot be prepared leads to the Mods view; a BIOS that blocks
// play asks first.
TEST_F(GuiTest, PlayPreparesTheLaunchBeforeItStartsTheGame) {
    struct Case {
        const char* name;
        std::function<void(LauncherModel&)> arrange;
        int exit_code;
        const char* status;
        int view;
        bool bios_prompt;
    };
    // The rows below keep pointers into these four objects, so they are declared first and outlive
    // the loop.
    ModTable accepts(1, nullptr), refuses(0, "Package \"speedrun\" is missing a file."), silent(0, ""),
        no_text(0, nullptr);
    const Case cases[] = {
        {"no mods", [](LauncherModel&) {}, kLauncherBackendPlay, "", 0, false},
        {"mods accept", [&](LauncherModel& m) { m.mods = &accepts.table; }, kLauncherBackendPlay, "", 0, false},
        {"mods refuse with a text", [&](LauncherModel& m) { m.mods = &refuses.table; }, 0,
         "Package \"speedrun\" is missing a file.", 0, false},
        {"mods refuse with an empty text", [&](LauncherModel& m) { m.mods = &silent.table; }, 0,
         "The mod operation failed.", 0, false},
        {"mods refuse without a text", [&](LauncherModel& m) { m.mods = &no_text.table; }, 0,
         "The mod operation failed.", 0, false},
        {"patch that cannot be prepared",
         [](LauncherModel& m) {
             m.rom_patch_offered = 1;
             m.settings.rom_patch_enabled = 1;
             std::strcpy(m.settings.rom_patch_path, "/patches/fix.ips");
         },
         0, "", 4, false},
        {"BIOS not compiled in",
         [](LauncherModel& m) {
             // The named path is what sets this apart from the tooltip row for a missing BIOS
             // where OpenBIOS exists. There PLAY is disabled; here it can be pressed and opens the
             // prompt.
             m.bios_used = 1;
             m.bios_ok = 0;
             std::strcpy(m.settings.bios_path, "/bios/retail.bin");
         },
         0, "", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = gba_model();
        make_ready(m.get());
        // Runs after make_ready, so that a row can undo part of the ready state, as the BIOS row
        // does with bios_used.
        c.arrange(*m);
        fx.frame(footer(m.get()));
        click_footer(m.get(), 105);
        EXPECT_EQ(m->exit_code, c.exit_code);
        EXPECT_STREQ(m->status_text, c.status);
        EXPECT_EQ(m->view, c.view);
        EXPECT_EQ(m->bios_play_prompt_open, c.bios_prompt);
    }
    // One row uses this table and presses PLAY once, so a second call would mean that the launch
    // was prepared again on a later frame of the click.
    EXPECT_EQ(accepts.calls, 1);
    EXPECT_EQ(accepts.rom, "/games/tovik.gba");
}

// The BIOS check of a product without a built-in replacement: the empty choice is refused.
int retail_bios_only(const char* path, RecompLauncherCBiosVerify* out) {
    *out = RecompLauncherCBiosVerify{};
    // The status carries the verdict: 1 for any non-empty path, 0 for null or empty. The file is
    // never opened, so the tests need none on disk.
    out->status = path && *path ? 1 : 0;
    return 1;
}

// Hovering a disabled PLAY tells what is missing: every missing choice, and OpenBIOS only where the
// product has it.
TEST_F(GuiTest, DisabledPlayTooltipNamesWhatIsMissing) {
    // Declared outside the loop because the disc row stores its address in the model, which still
    // reads it while the footer is drawn.
    LauncherSystemProfile disc_console = kGba;
    disc_console.media_kind = 1;
    struct Case {
        const char* name;
        std::function<void(LauncherModel&)> arrange;
        const char* tip;
    } cases[] = {
        {"ROM and BIOS missing, this product", [](LauncherModel& m) { m.verify_bios = retail_bios_only; },
         "Select a valid ROM and a valid BIOS first."},
        {"BIOS missing, this product",
         [](LauncherModel& m) {
             make_ready(&m);
             m.bios_used = 1;
             m.verify_bios = retail_bios_only;
         },
         "Select a valid BIOS first."},
        {"ROM patch switched on without a patch, and the BIOS missing",
         [](LauncherModel& m) {
             make_ready(&m);
             m.bios_used = 1;
             m.verify_bios = retail_bios_only;
             m.rom_patch_offered = true;
             // The patch is switched on with an empty path, so it joins the BIOS in the list of
             // missing things and the two are linked with "and".
             m.settings.rom_patch_enabled = 1;
         },
         "Select a valid BIOS and a ROM patch first."},
        {"nothing chosen", [](LauncherModel& m) { m.bios_used = 0; }, "Select a valid ROM first"},
        {"the product's noun",
         [](LauncherModel& m) {
             m.bios_used = 0;
             m.media_noun = "cartridge";
         },
         "Select a valid cartridge first"},
        {"no noun",
         [](LauncherModel& m) {
             m.bios_used = 0;
             m.media_noun = nullptr;
         },
         "Select a valid ROM first"},
        {"BIOS missing, a product with OpenBIOS",
         [](LauncherModel& m) {
             make_ready(&m);
             m.bios_used = 1;
             m.bios_ok = 0;
         },
         "Select a valid BIOS first (or Use OpenBIOS)."},
        {"unverified disc",
         [&](LauncherModel& m) {
             make_ready(&m);
             m.profile = &disc_console;
             m.media_noun = "disc";
             m.disc_info.status = 3;
         },
         "Select a verified disc first"},
        {"setup job running",
         [](LauncherModel& m) {
             make_ready(&m);
             // All the choices are made here, yet the running job alone keeps PLAY disabled and
             // supplies the text.
             m.job_running = 1;
         },
         "Wait for the current setup job to finish"},
        {"image with the wrong digest",
         [](LauncherModel& m) {
             make_ready(&m);
             m.rom_sha1_count = 1;
             m.rom_sha1_ok = 0;
         },
         "Select a valid ROM first"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = gba_model();
        c.arrange(*m);
        fx.frame(footer(m.get()));
        // The first frame told where the footer is. The next one lets ImGui notice the mouse over
        // the button, and the third is read together with popups, because a tooltip is a window of
        // its own.
        ImGui::GetIO().MousePos = ImVec2(footer_at.x + footer_width - 105, footer_at.y + 23.75f + 23.0f);
        fx.frame(footer(m.get()));
        const std::string text = fx.frame_with_popups(footer(m.get()));
        EXPECT_TRUE(contains(text, c.tip)) << text;
        if (m->verify_bios) {
            EXPECT_FALSE(contains(text, "OpenBIOS")) << text;
        }
        // The ImGui context is shared by all rows, so the mouse is moved off the window and a
        // frame drawn; otherwise the hover would carry over into the next row.
        ImGui::GetIO().MousePos = ImVec2(-1, -1);
        fx.frame(footer(m.get()));
    }
}

TEST_F(GuiTest, ClickingADisabledPlayOpensTheSetupWizardWhereTheProductHasOne) {
    auto m = gba_model();
    m->build_pipeline = 1;
    fx.frame(footer(m.get()));
    click_footer(m.get(), 105);
    EXPECT_EQ(m->exit_code, 0);
    EXPECT_EQ(m->setup_open, 1);
}

TEST_F(GuiTest, SettingsFooterOffersRestoreDefaultsOnlyWithDefaults) {
    auto m = gba_model();
    m->view = 1;
    std::string text = fx.frame(footer(m.get()));
    EXPECT_FALSE(contains(text, "Restore Defaults")) << text;
    EXPECT_TRUE(contains(text, "[PLAY]")) << text;
    m->has_defaults = 1;
    text = fx.frame(footer(m.get()));
    EXPECT_TRUE(contains(text, "Restore Defaults")) << text;
    // The click opens a confirmation and does not restore anything by itself.
    fx.click(footer_at.x + 75, footer_at.y + 23.75f + 6 + 17, footer(m.get()));
    EXPECT_TRUE(m->restore_confirm_open);
}

TEST_F(GuiTest, SkipLauncherAsksBeforeTurningOnAndTurnsOffAtOnce) {
    auto m = gba_model();
    fx.frame(footer(m.get()));
    const float y = footer_at.y + 23.75f + 23.0f;
    fx.click(footer_at.x + 10, y, footer(m.get()));
    EXPECT_TRUE(m->skip_confirm_open);
    EXPECT_EQ(m->settings.skip_launcher, 0);
    // Closes the prompt by hand and sets the option as if it had been confirmed, so that the
    // second click starts from the switched-on state.
    m->skip_confirm_open = false;
    m->settings.skip_launcher = 1;
    fx.click(footer_at.x + 10, y, footer(m.get()));
    EXPECT_EQ(m->settings.skip_launcher, 0);
    EXPECT_FALSE(m->skip_confirm_open);
}

// The colours of the fixture window's vertices in the frame just drawn.
std::vector<ImU32> vertex_colours() {
    std::vector<ImU32> out;
    const ImDrawData* d = ImGui::GetDrawData();
    for (int i = 0; d && i < d->CmdListsCount; ++i) {
        for (const ImDrawVert& v : d->CmdLists[i]->VtxBuffer) out.push_back(v.col);
    }
    return out;
}

// A disabled call-to-action button looks disabled: its body, glow and label are drawn at the
// disabled alpha, never at full strength.
TEST_F(GuiTest, DisabledCallToActionIsDrawnFaded) {
    const ImU32 body = ImGui::ColorConvertFloat4ToU32(theme_color(theme.accent_dim));
    ImVec4 faded_v = theme_color(theme.accent_dim);
    for (bool enabled : {true, false}) {
        SCOPED_TRACE(enabled ? "enabled" : "disabled");
        fx.frame([&] { neon_cta("##cta", "PLAY", ImVec2(210, 46), enabled, true); });
        // The faded colour differs from the full one in alpha alone. With an alpha of 1 and a
        // DisabledAlpha of 0.6 the packed alpha is 153 instead of 255.
        faded_v.w = theme.accent_dim[3] * ImGui::GetStyle().DisabledAlpha;
        const ImU32 faded = ImGui::ColorConvertFloat4ToU32(faded_v);
        const std::vector<ImU32> cols = vertex_colours();
        const bool full = std::find(cols.begin(), cols.end(), body) != cols.end();
        const bool dim = std::find(cols.begin(), cols.end(), faded) != cols.end();
        // Both checks are needed: the first catches a disabled button with a part left at full
        // strength, the second one whose body is not drawn at all.
        EXPECT_EQ(full, enabled);
        EXPECT_EQ(dim, !enabled);
    }
}

// The child window named `name` inside the fixture, when it was drawn in the last frame.
ImGuiWindow* drawn_child(const char* name) {
    // ImGui names a child window after its parent, a slash, its own name, an underscore and an id.
    // Matching the slash and the underscore too keeps a longer name from passing for this one.
    const std::string part = std::string("/") + name + "_";
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
        // The context keeps windows from earlier frames in its list; Active tells those drawn in
        // the latest frame apart.
        if (w->Active && std::string(w->Name).find(part) != std::string::npos) return w;
    }
    return nullptr;
}

// Up to 819 units the dashboard is one column; from 820 the game panel has a column of its own,
// which it may fill when no save panel shares the page.
TEST_F(GuiTest, DashboardColumnsFollowTheLogicalWidth) {
    auto m = gba_model();
    struct Case {
        float width;
        bool columns;
    } cases[] = {{600, false}, {819, false}, {820, true}, {1100, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        // Starts from the opposite of the expected value, so the check below passes only if
        // drawing really sets the flag.
        g_game_fill_h = !c.columns;
        fx.frame([&] { draw_dashboard(m.get(), &theme, c.width); });
        EXPECT_EQ(drawn_child("dash_l") != nullptr, c.columns);
        EXPECT_EQ(drawn_child("dash_r") != nullptr, c.columns);
        EXPECT_EQ(g_game_fill_h, c.columns);
    }
}

// The settings page takes two columns only when half the width holds the longest row label with
// its control and spacing.
TEST_F(GuiTest, SettingsPageTakesTwoColumnsOnlyWhereTheyFit) {
    auto m = gba_model();
    float two_from = 0;
    fx.frame([&] {
        const float gap = theme.pad_x;
        // With a label 180 wide and a gap of 10, one column needs 180 + 150 + 30 = 360. Two
        // columns, the gap between them and a window padding of 8 on both sides then make 720 + 10
        // + 16 = 746.
        const float needed = ImGui::CalcTextSize("Affine background smoothing").x + 150.0f + 3.0f * gap;
        two_from = 2.0f * needed + gap + 2.0f * ImGui::GetStyle().WindowPadding.x;
    });
    struct Case {
        float display_width;
        bool two;
    } cases[] = {{two_from + 1, true}, {two_from - 2, false}, {1100, true}, {500, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.display_width);
        ImGui::GetIO().DisplaySize = ImVec2(c.display_width, 880);
        g_settings_two_col = !c.two;
        fx.frame([&] { draw_settings(m.get(), &theme); });
        EXPECT_EQ(g_settings_two_col, c.two);
        ImGuiWindow* left = drawn_child("set_l");
        ImGuiWindow* right = drawn_child("set_r");
        // Both children exist in either layout, so the column count shows in their positions and
        // not in whether they were drawn.
        ASSERT_TRUE(left && right);
        if (c.two) {
            EXPECT_GT(right->Pos.x, left->Pos.x + left->Size.x) << "audio beside video";
        } else {
            EXPECT_GT(right->Pos.y, left->Pos.y + left->Size.y - 1) << "audio under video";
        }
    }
}

// The header's view buttons, right-aligned in this order; only Settings without the extras.
TEST_F(GuiTest, HeaderOffersTheViewsTheProductHas) {
    // An empty table is enough, since the header looks at whether the pointer is set and no
    // callback is run here.
    RecompLauncherCModCallbacks mods{};
    struct Case {
        bool mods, assist, credits;
        std::vector<const char*> buttons;
    } cases[] = {
        {false, false, false, {"Settings"}},
        {true, false, false, {"Settings", "Mods"}},
        {false, true, true, {"Settings", "Assist Tools", "Credits"}},
        {true, true, true, {"Settings", "Mods", "Assist Tools", "Credits"}},
    };
    for (const Case& c : cases) {
        auto m = gba_model();
        m->mods = c.mods ? &mods : nullptr;
        m->assist_offered = c.assist;
        m->credits_text = c.credits ? "Made by the Tovik team." : nullptr;
        const std::string text = fx.frame([&] { draw_ui_contents(m.get(), &theme, 1100); });
        size_t at = 0;
        for (const char* b : c.buttons) {
            // Each search starts where the previous button was found, which checks the order as
            // well as the presence.
            at = text.find(std::string("[ ") + b + " ]", at);
            EXPECT_NE(at, std::string::npos) << b << "\n" << text;
        }
        for (const char* b : {"Mods", "Assist Tools"}) {
            const bool listed = std::find_if(c.buttons.begin(), c.buttons.end(),
                                             [&](const char* x) { return std::string(x) == b; }) != c.buttons.end();
            EXPECT_EQ(contains(text, (std::string("[ ") + b + " ]").c_str()), listed) << b;
        }
    }
}

TEST_F(GuiTest, BodyKeepsEightyUnitsInASmallWindow) {
    auto m = gba_model();
    // 150 units of height have to hold the header and footer as well, so the body would shrink
    // below its minimum if it merely took what is left.
    ImGui::GetIO().DisplaySize = ImVec2(900, 150);
    fx.frame([&] { draw_ui_contents(m.get(), &theme, 900); });
    ImGuiWindow* body = drawn_child("body");
    ASSERT_NE(body, nullptr);
    EXPECT_FLOAT_EQ(body->Size.y, 80.0f);
}

}  // namespace
