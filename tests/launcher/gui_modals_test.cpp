// The view router's modals, drawn headless: each opens while its model flag is set, shows its
// texts, and its buttons act through the model and close it.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "fixture/imgui_frame.h"
#include "launcher/gui/backend.h"
#include "launcher/gui/modals.h"
#include "launcher/gui/pickers/pickers.h"
#include "launcher/gui/registry.h"
#include "launcher/gui/widgets.h"
#include "launcher/model/model.h"
#include "launcher/model/model_ops.h"

namespace {

bool contains(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

// Everything but the id and the three panel lists stays zero, so a field the modals come to read
// has to be filled in here too.
LauncherSystemProfile gba_profile() {
    LauncherSystemProfile p{};
    p.id = "gba";
    p.dashboard_panels = kPanelsDashboardCommon;
    p.settings_panels = kPanelsSettingsGba;
    p.controller_panels = kPanelsControllerCommon;
    return p;
}
// The model keeps a pointer to this profile, so it lives at namespace scope and outlasts each
// model the tests build.
const LauncherSystemProfile kGba = gba_profile();

// Setting the pointer is what makes a product count as able to prepare; the tests check the
// enabled button without pressing it, so the return value does not matter to them.
int fake_prepare(const char*, char*, int, char*, int) { return 1; }

// Drives draw_modals without a window: a test sets flags and paths in a zeroed model, draws frames
// through the ImGui fixture, and checks the logged text, the state of ImGui's windows and the
// model's fields afterwards. The model is replaced by each SetUp, while the ImGui context and the
// theme last for the whole test.
class RouterModals : public ::testing::Test {
protected:
    // Tests with several cases also call this by hand to start again from a blank model. It leaves
    // the ImGui context alone, so windows drawn for an earlier case still exist, though inactive
    // once their flag is gone.
    void SetUp() override {
        g_th = &theme;
        m = std::make_unique<LauncherModel>();
        // Zeroing the whole model makes each flag false, each path an empty string and each
        // callback null, so a case has to set only what it is about.
        std::memset(m.get(), 0, sizeof *m);
        m->title = "Tovik Quest";
        m->profile = &kGba;
        m->media_noun = "ROM";
        std::strcpy(m->rom_size_label, "--");
    }
    void TearDown() override {
        // The picker's state is global and outlives the fixture. The browser test ends with a
        // wizard request still open, which would otherwise carry over into the next test.
        builtin_picker_finish(nullptr);
        // g_th points at a member of this fixture, so it is cleared before that member is
        // destroyed.
        g_th = nullptr;
    }
    // Draws one frame of the modals over whichever model m holds now, and returns the text logged
    // while drawing.
    std::string frame() {
        return fx.frame_with_popups([&] { draw_modals(m.get(), &theme); });
    }
    // Presses a button of the open modal through ImGui's own activation, as keyboard navigation
    // would, and lets the modal see the cleared flag.
    std::string press(const char* title, const char* label) {
        // Draws once so that the window found below belongs to the current model and not to an
        // earlier case.
        frame();
        ImGuiWindow* w = ImGui::FindWindowByName(title);
        // The callers drop this return value, so a modal that failed to open shows up through
        // their later checks on the model or the window.
        if (!w || !w->Active) return "(modal not open)";
        // The activation is queued and reaches the button on the next frame. The ID is hashed from
        // the label in the window's own scope, so the label must match the button's byte for byte,
        // and a button drawn inside a PushID or a child window would not be found.
        ImGui::ActivateItem(w->GetID(label));
        std::string text = frame();
        // The button acts in the first of these frames; the second one is drawn with the flag
        // already cleared.
        text += frame();
        return text;
    }
    // ImGui keeps a window's record after it stops being drawn, so finding it by name is not
    // enough: Active tells whether the last frame still drew it.
    bool open(const char* title) {
        ImGuiWindow* w = ImGui::FindWindowByName(title);
        return w && w->Active;
    }
    // Hovers the first button of the modal's last row (the "Generate & rebuild…" button).
    std::string hover_first_button(const char* title) {
        frame();  // the modal measures itself, then settles centred
        frame();
        frame();
        ImGuiWindow* w = ImGui::FindWindowByName(title);
        if (!w) return "";
        const ImVec2 pad = ImGui::GetStyle().WindowPadding;
        // Measured from the bottom left corner, because the button row comes last and the text
        // above it varies in height. For a window at (100, 100) sized 400 by 200 with a padding of
        // 8, the mouse lands at (128, 276).
        ImGui::GetIO().MousePos = ImVec2(w->Pos.x + pad.x + 20, w->Pos.y + w->Size.y - pad.y - 16);
        // ImGui picks the hovered window from the layout of the previous frame, so one frame takes
        // in the new mouse position and the text of the next one is returned.
        frame();
        return frame();
    }

    // Declared before the ImGui fixture and the model, so it is destroyed after both.
    LauncherTheme theme = launcher_theme_for_system("gba");
    ImGuiFrameFixture fx;
    std::unique_ptr<LauncherModel> m;
};

TEST_F(RouterModals, NothingOpensWithoutItsFlag) {
    const std::string text = frame();
    for (const char* title :
         {"Switch BIOS?", "BIOS not ready to Play", "Optimize FMV Playback?", "Apply FMV Timing Opt?",
          "Skip the launcher on boot?", "Restore default settings?", "##builtin_picker_modal"}) {
        EXPECT_FALSE(open(title)) << title;
        EXPECT_FALSE(contains(text, title)) << text;
    }
}

// Each confirmation: the flag that opens it, a line of its body, and what its buttons do.
TEST_F(RouterModals, ConfirmationsShowTheirTextsAndButtonsActThroughTheModel) {
    // The title doubles as the ImGui window name. The body is whatever text must appear: two of
    // the Cancel cases give the confirming button's label there, which proves both buttons are
    // drawn. The last check runs after the press and covers the setting as well as the flag.
    struct Case {
        const char* title;
        std::function<void(LauncherModel&)> arrange;
        const char* body;
        const char* button;
        std::function<bool(const LauncherModel&)> done;
    } cases[] = {
        {"Skip the launcher on boot?", [](LauncherModel& m) { m.skip_confirm_open = true; },
         "The launcher will no longer appear - the game boots straight in. Run with \"--launcher\" or set "
         "\"skip_launcher = 0\" under [Launcher] in config.ini to bring it back.",
         "Skip on Boot", [](const LauncherModel& m) { return m.settings.skip_launcher == 1 && !m.skip_confirm_open; }},
        {"Skip the launcher on boot?",
         [](LauncherModel& m) {
             m.settings_ini_in_use = true;  // a product that keeps its settings in the settings INI
             m.skip_confirm_open = true;
         },
         "The launcher will no longer appear - the game boots straight in. Run with \"--launcher\" or set "
         "\"SkipLauncher = 0\" in config.ini to bring it back.",
         "Skip on Boot", [](const LauncherModel& m) { return m.settings.skip_launcher == 1 && !m.skip_confirm_open; }},
        {"Skip the launcher on boot?", [](LauncherModel& m) { m.skip_confirm_open = true; }, "Skip on Boot", "Cancel",
         [](const LauncherModel& m) { return m.settings.skip_launcher == 0 && !m.skip_confirm_open; }},
        {"Restore default settings?",
         [](LauncherModel& m) {
             m.has_defaults = 1;
             // The two volumes differ so that the outcome can be told apart: restoring gives 100,
             // cancelling leaves 20.
             m.defaults.volume = 100;
             m.settings.volume = 20;
             m.restore_confirm_open = true;
         },
         "This resets display, audio, controller, and launcher choices. Your selected ROM, SRAM, and save states are "
         "not changed.",
         "Restore Defaults",
         [](const LauncherModel& m) { return m.settings.volume == 100 && !m.restore_confirm_open; }},
        {"Restore default settings?",
         [](LauncherModel& m) {
             m.has_defaults = 1;
             m.defaults.volume = 100;
             m.settings.volume = 20;
             m.restore_confirm_open = true;
         },
         "Restore Defaults", "Cancel",
         [](const LauncherModel& m) { return m.settings.volume == 20 && !m.restore_confirm_open; }},
        {"Switch BIOS?",
         [](LauncherModel& m) {
             m.bios_used = 1;  // no BIOS check: the built-in replacement is there
             // Both paths are filled because choosing OpenBIOS must empty both: an empty saved
             // path is how the model stands for the built-in BIOS, and a leftover pending path
             // would still name the retail file.
             std::strcpy(m.settings.bios_path, "/old/bios.bin");
             std::strcpy(m.bios_pending_path, "/new/retail.bin");
             std::strcpy(m.bios_message, "Needs a rebuild.");
             m.bios_confirm_open = true;
         },
         "/new/retail.bin", "Use OpenBIOS",
         [](const LauncherModel& m) {
             return !m.bios_confirm_open && m.bios_pending_path[0] == '\0' && m.settings.bios_path[0] == '\0';
         }},
        {"Switch BIOS?",
         [](LauncherModel& m) {
             // With no message in the model, the modal falls back to its own sentence about the
             // retail BIOS. Cancel must leave the saved path as it was.
             std::strcpy(m.settings.bios_path, "/old/bios.bin");
             std::strcpy(m.bios_pending_path, "/new/retail.bin");
             m.bios_confirm_open = true;
         },
         "This retail BIOS is not compiled into the current build yet.", "Cancel",
         [](const LauncherModel& m) {
             return !m.bios_confirm_open && std::strcmp(m.settings.bios_path, "/old/bios.bin") == 0;
         }},
        {"Switch BIOS?",
         [](LauncherModel& m) {
             // With no path and no BIOS check, the modal names the selection as OpenBIOS.
             m.bios_used = 1;
             m.bios_confirm_open = true;
         },
         "Selected: OpenBIOS", "Cancel", [](const LauncherModel& m) { return !m.bios_confirm_open; }},
        {"BIOS not ready to Play",
         [](LauncherModel& m) {
             m.bios_used = 1;
             m.bios_play_prompt_open = true;
         },
         "Current selection: OpenBIOS", "Cancel", [](const LauncherModel& m) { return !m.bios_play_prompt_open; }},
        {"BIOS not ready to Play",
         [](LauncherModel& m) {
             // A path in the settings is shown as it stands, in place of the OpenBIOS name used
             // for the empty choice.
             std::strcpy(m.settings.bios_path, "/bios/gba_bios.bin");
             m.bios_play_prompt_open = true;
         },
         "/bios/gba_bios.bin", "Cancel", [](const LauncherModel& m) { return !m.bios_play_prompt_open; }},
        {"Optimize FMV Playback?", [](LauncherModel& m) { m.pgo_confirm_open = true; },
         "Each peer may run this independently for rollback netplay. Digests must still match.", "Cancel",
         [](const LauncherModel& m) { return !m.pgo_confirm_open; }},
        {"Apply FMV Timing Opt?", [](LauncherModel& m) { m.fmv_confirm_open = true; },
         "Both peers need the same load_charge_batch setting for matching rollback digests.", "Cancel",
         [](const LauncherModel& m) { return !m.fmv_confirm_open; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.title) + " / " + c.button);
        // Each case needs a blank model, or the flags and paths of the one before would still be
        // set.
        SetUp();
        c.arrange(*m);
        // The modal gets a second frame to settle after opening. The texts are only searched, so
        // the order in which the two calls run does not matter.
        const std::string text = frame() + frame();
        EXPECT_TRUE(contains(text, c.title)) << text;
        EXPECT_TRUE(contains(text, c.body)) << text;
        EXPECT_TRUE(open(c.title));
        press(c.title, c.button);
        EXPECT_TRUE(c.done(*m));
        frame();
        EXPECT_FALSE(open(c.title)) << "the modal closes with its flag";
    }
}

TEST_F(RouterModals, SwitchBiosShowsTheModelsMessage) {
    // Generate is offered only to a product with a build pipeline; without this the last check of
    // the test would have no button to find.
    m->build_pipeline = 1;
    m->bios_confirm_open = true;
    std::strcpy(m->bios_message, "This BIOS needs the game rebuilt.");
    const std::string text = frame() + frame();
    EXPECT_TRUE(contains(text, "This BIOS needs the game rebuilt.")) << text;
    // The escaped bytes are the UTF-8 form of the ellipsis in the button's label.
    EXPECT_TRUE(contains(text, "Generate & rebuild\xE2\x80\xA6")) << text;
}

// The BIOS check of this game: a retail image is required, the empty choice is refused.
int retail_bios_only(const char* path, RecompLauncherCBiosVerify* out) {
    *out = RecompLauncherCBiosVerify{};
    // Only the presence of a path counts and no file is opened: null and "" give 0,
    // "/bios/not_a_bios.bin" gives 1. The refusal seen in the test below therefore comes from the
    // message and the flag it sets by hand.
    out->status = path && *path ? 1 : 0;
    return 1;
}

// "BIOS not ready to Play" offers what the product has. This game builds nothing from the
// player's media and has no built-in BIOS: no Generate, no OpenBIOS, no word of discs or
// toolchains; it names the refused file and why, and Cancel closes it. A product with both keeps
// the full set.
TEST_F(RouterModals, BiosNotReadyOffersOnlyTheProductsChoices) {
    m->bios_used = 1;
    // Having a BIOS check is what marks the product as lacking a built-in replacement, so OpenBIOS
    // must not be offered.
    m->verify_bios = retail_bios_only;
    m->rom_selected = true;
    std::strcpy(m->rom_path, "/games/tovik.gba");
    std::strcpy(m->settings.bios_path, "/bios/not_a_bios.bin");
    std::strcpy(m->bios_message, "BIOS SHA-1 mismatch.");
    m->bios_play_prompt_open = true;
    std::string text = frame() + frame();
    EXPECT_TRUE(contains(text,
                         "The selected BIOS cannot be used to Play. Choose a valid BIOS image in the settings, "
                         "or cancel and keep the current selection."))
        << text;
    EXPECT_TRUE(contains(text, "/bios/not_a_bios.bin")) << text;
    EXPECT_TRUE(contains(text, "BIOS SHA-1 mismatch.")) << text;
    // The search is case-sensitive and covers the whole logged text, title and buttons included,
    // so "disc" also catches "discs" and "rebuild" catches the Generate label.
    for (const char* absent : {"OpenBIOS", "Generate", "disc", "toolchain", "rebuild"})
        EXPECT_FALSE(contains(text, absent)) << absent << "\n" << text;
    press("BIOS not ready to Play", "Cancel");
    EXPECT_FALSE(m->bios_play_prompt_open);
    // Cancel closes the prompt but keeps the refused path selected.
    EXPECT_STREQ(m->settings.bios_path, "/bios/not_a_bios.bin");

    // The blank model drops the BIOS check and the message set above, so the second product starts
    // with neither.
    SetUp();
    m->bios_used = 1;  // no BIOS check: the built-in replacement is there
    m->build_pipeline = 1;
    // Together with the retail path this selects the longer text about a BIOS that is not compiled
    // into the build.
    m->bios_needs_regen = 1;
    std::strcpy(m->settings.bios_path, "/bios/scph.bin");
    m->bios_play_prompt_open = true;
    text = frame() + frame();
    EXPECT_TRUE(contains(text,
                         "The selected retail BIOS is not compiled into this build. Generate & rebuild with it "
                         "(same disc and toolchain), switch to OpenBIOS to Play without rebuilding, or cancel "
                         "and keep the current selection."))
        << text;
    EXPECT_TRUE(contains(text, "Generate & rebuild\xE2\x80\xA6")) << text;
    EXPECT_TRUE(contains(text, "Use OpenBIOS")) << text;
}

// "Generate & rebuild…" needs a selected medium and a product that can prepare it; while it
// cannot, it explains why and pressing it does nothing.
TEST_F(RouterModals, GenerateIsEnabledOnlyWithAMediumAndAPreparer) {
    // All four combinations are covered. When both are missing, the tip about the missing preparer
    // wins over the one about the medium, since picking a disc would not help yet.
    struct Case {
        bool medium;
        bool preparer;
        const char* tip;  // null: enabled
    } cases[] = {
        {true, false,
         "Generate is unavailable (project/SDK not found).\nLaunch from Lodestar Launcher, or run the game from its "
         "source tree (src/current)."},
        {false, false,
         "Generate is unavailable (project/SDK not found).\nLaunch from Lodestar Launcher, or run the game from its "
         "source tree (src/current)."},
        {false, true, "Select a disc image first"},
        {true, true, nullptr},
    };
    for (const char* title : {"Switch BIOS?", "BIOS not ready to Play"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(title) + (c.medium ? " medium" : "") + (c.preparer ? " preparer" : ""));
            SetUp();
            if (c.medium) {
                m->rom_selected = true;
                std::strcpy(m->rom_path, "/games/disc.cue");
            }
            if (c.preparer) m->prepare = fake_prepare;
            m->build_pipeline = 1;  // a product that builds the game from the player's media
            // Exactly one of the two flags is set, so only the modal named by the title opens.
            m->bios_confirm_open = std::strcmp(title, "Switch BIOS?") == 0;
            m->bios_play_prompt_open = !m->bios_confirm_open;
            const std::string text = hover_first_button(title);
            if (c.tip) {
                EXPECT_TRUE(contains(text, c.tip)) << text;
                // The press goes to the button's ID and not through the mouse, so it tests that
                // the disabled state itself blocks the action and not merely that a click missed.
                press(title, "Generate & rebuild\xE2\x80\xA6");
                EXPECT_TRUE(open(title)) << "a disabled Generate does nothing";
            } else {
                // The enabled button is recognised by the absence of both reasons while the mouse
                // is over it.
                EXPECT_FALSE(contains(text, "Generate is unavailable")) << text;
                EXPECT_FALSE(contains(text, "Select a disc image first")) << text;
            }
        }
    }
}

// The built-in browser, asked for outside the setup wizard, is drawn in the router's own modal;
// Cancel there answers nothing chosen and closes it.
TEST_F(RouterModals, BuiltInBrowserOpensInItsModalUnlessTheWizardHostsIt) {
    // The callback captures these locals by reference, so the request has to be answered before
    // the test returns; the Cancel below does that.
    int calls = 0;
    bool got_null = false;
    PickRequest r;
    r.kind = kPickOpenFile;
    r.title = "Select BIOS";
    r.on_pick = [&](const char* path) {
        ++calls;
        got_null = path == nullptr;
    };
    open_builtin_picker(nullptr, std::move(r));
    const std::string text = frame() + frame();
    EXPECT_TRUE(open("##builtin_picker_modal"));
    EXPECT_TRUE(contains(text, "Select BIOS")) << text;
    EXPECT_TRUE(contains(text, "Built-in browser (no desktop file-picker service required)")) << text;
    EXPECT_TRUE(contains(text, "Use selected file")) << text;
    press("##builtin_picker_modal", "Cancel");
    // One call with null means the cancel was reported once, and as no choice instead of an empty
    // path.
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(got_null);
    EXPECT_FALSE(g_picker.open);
    frame();
    EXPECT_FALSE(open("##builtin_picker_modal"));

    // The first request is already closed here, so a modal seen from now on could only come from
    // this one. Marked as hosted by the wizard, it must stay out of the router's modal, and it
    // remains open until TearDown ends it.
    PickRequest wizard;
    wizard.kind = kPickOpenFile;
    wizard.in_wizard = true;
    open_builtin_picker(nullptr, std::move(wizard));
    const std::string none = frame() + frame();
    EXPECT_FALSE(open("##builtin_picker_modal"));
    EXPECT_FALSE(contains(none, "Built-in browser")) << none;
}

}  // namespace
