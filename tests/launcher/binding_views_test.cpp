// The binding views drawn without a window: texts, grid sizes and the captures their buttons
// start, for the Game Boy Advance profile and the PlayStation specialities.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <SDL.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fixture/imgui_frame.h"
#include "fixture/test_folder.h"
#include "launcher/bindings/binding_bridge.h"
#include "launcher/bindings/binding_grid.h"
#include "launcher/bindings/controller_view.h"
#include "launcher/bindings/pad_labels.h"
#include "launcher/bindings/player_panel.h"
#include "launcher/bindings/pad_binds.h"
#include "launcher/gui/backend.h"
#include "launcher/gui/frame_state.h"
#include "launcher/gui/panels.h"
#include "launcher/gui/views.h"
#include "launcher/gui/widgets.h"
#include "launcher/model/model.h"
#include "launcher/model/model_ops.h"
#include "launcher/platform/gamepads.h"

namespace {

namespace fs = std::filesystem;

// The tests expect grid cells and auto map captures in this order. Position and number agree for
// each entry, so reading the grid from left to right, four to a row, gives captures 0 to 9.
const LauncherButtonRow kGbaButtons[] = {{"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"A", 4},
                                         {"B", 5},  {"L", 6},    {"R", 7},    {"Start", 8}, {"Select", 9}};

// Starts from a zeroed profile, so every field not set here is zero or null. button_count must
// match the length of kGbaButtons, as the pointer carries no length of its own.
LauncherSystemProfile gba_profile() {
    LauncherSystemProfile p{};
    p.id = "gba";
    p.buttons = kGbaButtons;
    p.button_count = 10;
    p.key_slots = 1;
    // 0x3F5 has eight bits set (0, 2 and 4 to 9), as many as the hotkey names the hotkeys panel
    // test expects. Changing the mask means changing that list too.
    p.hotkey_mask = 0x3F5;
    return p;
}

// The search goes on one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The tables of the last frame with their column widths.
std::vector<std::vector<float>> table_columns() {
    std::vector<std::vector<float>> tables;
    ImGuiContext& g = *ImGui::GetCurrentContext();
    // The pool is walked by map slot. A slot may hold no table, in which case TryGetMapData
    // returns null.
    for (int i = 0; i < g.Tables.GetMapSize(); ++i) {
        ImGuiTable* t = g.Tables.TryGetMapData(i);
        // ImGui keeps tables from earlier frames in its pool. Without the frame check, a table
        // drawn at a former width or by another view would be reported as well.
        if (!t || t->LastFrameActive != g.FrameCount) continue;
        std::vector<float> widths;
        // WidthRequest is the width the column asked for, before the layout shares out the space,
        // so a fixed-width column can be compared with an exact sum.
        for (int c = 0; c < t->ColumnsCount; ++c) widths.push_back(t->Columns[c].WidthRequest);
        tables.push_back(widths);
    }
    return tables;
}

// Holds a zeroed model with the Game Boy Advance profile and player 1 on the keyboard, inside a
// folder of its own. Tests change the model or swap the profile, draw a frame through fx_ and
// check the text it returns, the tables ImGui laid out or the model's capture state. A test that
// swaps in a profile with other buttons loads the binds again before drawing. Several globals
// point into the fixture or carry over between tests, so SetUp and TearDown set them on both
// sides.
class BindingViewsTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = pelmarine::test::fresh_test_folder("binding_views");
        // The old working directory must be read before the change below, or TearDown would have
        // nothing to go back to.
        cwd_ = fs::current_path();
        fs::current_path(dir_);
        model_ = std::make_unique<LauncherModel>();
        // Clearing the raw bytes is valid only while LauncherModel stays a plain C-like struct; a
        // member such as std::string would be broken by it. It also has to come before the first
        // field is set.
        std::memset(model_.get(), 0, sizeof(LauncherModel));
        profile_ = gba_profile();
        // The model keeps a pointer, not a copy, so a later change to profile_ reaches the views
        // at once.
        model_->profile = &profile_;
        model_->max_players = 1;
        theme_ = launcher_theme_for_system("gba");
        g_th = &theme_;
        // The pad count is global to the process, so it is reset here in case an earlier test
        // stopped at a failed assertion with a controller still listed.
        g_pad_count = 0;
        // Both paths are kept as members so that the character pointers handed to the loader stay
        // valid for the whole test.
        keybinds_ = (dir_ / "keybinds.ini").string();
        config_ = (dir_ / "config.ini").string();
        launcher_binds_load(model_.get(), config_.c_str(), keybinds_.c_str());
        // Source 1 is the keyboard. The other tests use 0 for a player who is not assigned and 2
        // for a gamepad.
        launcher_model_set_source(model_.get(), 0, 1, 0, nullptr, nullptr);
    }
    // Clears the globals that could still point at the theme and path strings of this fixture,
    // which is destroyed right after, and leaves the test folder again.
    void TearDown() override {
        g_th = nullptr;
        g_launcher_config_path = nullptr;
        g_launcher_keybinds_path = nullptr;
        fs::current_path(cwd_);
    }
    // Draws the whole controller view for one frame and returns the text fx_ gathered from it.
    // Each call is a real frame: it can start the next auto map capture or react to the mouse and
    // key state set before it.
    std::string controller_view() {
        return fx_.frame([&] { draw_controller_config_view(model_.get(), theme_); });
    }
    // Regions that grow to their content take their height from the frame before.
    void settle() {
        controller_view();
        controller_view();
    }

    ImGuiFrameFixture fx_;
    fs::path dir_;
    fs::path cwd_;
    std::string keybinds_;
    std::string config_;
    LauncherSystemProfile profile_{};
    LauncherTheme theme_{};
    // Declared last and so destroyed first, while the profile it points to still exists.
    std::unique_ptr<LauncherModel> model_;
};

TEST_F(BindingViewsTest, GbaControllerViewShowsSourceAndTheKeyboardGrid) {
    const std::string text = controller_view();
    for (const char* shown : {"CONTROLLER - PLAYER 1", "Input source", "Keyboard", "KEYBOARD BINDINGS - PLAYER 1",
                              "Auto Map All", "Reset to Defaults", "Right Shift", "Return"})
        EXPECT_NE(text.find(shown), std::string::npos) << shown << "\n" << text;
    // Keys have no deadzone: the slider belongs to a gamepad.
    for (const char* absent : {"CONTROLLER PAK", "MOUSE", "MOTION", "3D CAMERA", "ZAPPER", "SHORTCUTS", "Save Profile",
                               "Rename", "INPUT BINDINGS", "Deadzone", "0%"})
        EXPECT_EQ(text.find(absent), std::string::npos) << absent;
    // The ten buttons in order, four to a row, each with its key.
    EXPECT_NE(text.find("| Up [ Up ] | Down [ Down ] | Left [ Left ] | Right [ Right ] |\n"
                        "| A [ X ] | B [ Z ] | L [ C ] | R [ V ] |\n"
                        "| Start [ Return ] | Select [ Right Shift ] |\n"),
              std::string::npos)
        << text;
    // One fixed-width table of four columns: name width 70 (the widest name plus 20 is less),
    // one 160-wide key button and 16 of margin per cell.
    bool found = false;
    // One name of 70, one key button of 160 and 16 of margin make 246 per column. These are small
    // whole numbers, which a float holds exactly, so a plain == is enough.
    for (const auto& columns : table_columns()) {
        if (columns.size() == 4 && columns[0] == 70.0f + 160.0f + 16.0f) found = true;
    }
    EXPECT_TRUE(found);
}

TEST_F(BindingViewsTest, GbaAssistSectionAndDeadzoneRange) {
    // Static, because the model stores only the pointer to this array.
    static const char* const kNames[] = {"Rewind", "Fast-forward"};
    model_->assist_action_names = kNames;
    model_->assist_action_count = 2;
    model_->settings.assist_keys[0] = SDL_SCANCODE_1;
    // 111 lies two above 109, which reads "lefttrigger+" in the PadLabels test. Two codes per axis
    // make it the same direction of the next axis, "righttrigger+". The slots left at zero show
    // "(unbound)".
    model_->settings.assist_pads[1] = 111;
    model_->settings.deadzone_pct[0] = 80;
    // The source is written straight into the settings, with no controller named or connected;
    // that is enough to bring up the deadzone slider.
    model_->settings.player_source[0] = 2;  // a gamepad
    const std::string text = controller_view();
    for (const char* shown : {"HOST SHORTCUTS", "(keyboard and controller)", "Rewind", "Fast-forward", "1", "(unbound)",
                              "Controller", "righttrigger+", "Deadzone", "80%"})
        EXPECT_NE(text.find(shown), std::string::npos) << shown << "\n" << text;
    EXPECT_EQ(text.find("Single-button shortcuts"), std::string::npos);
}

// The grid table of the last frame (the one with `columns` columns).
ImGuiTable* last_table_with(int columns) {
    // Returns the first table in the pool that was drawn in the last frame and has this many
    // columns, or null. Callers assert on null before they read its rectangle.
    ImGuiContext& g = *ImGui::GetCurrentContext();
    for (int i = 0; i < g.Tables.GetMapSize(); ++i) {
        ImGuiTable* t = g.Tables.TryGetMapData(i);
        if (t && t->LastFrameActive == g.FrameCount && t->ColumnsCount == columns) return t;
    }
    return nullptr;
}

// The auto map is driven by drawing: when a capture has ended, the next frame of the view starts
// one for the following button. The test plays the part of the frame loop by cancelling each
// capture and drawing again.
TEST_F(BindingViewsTest, AutoMapCapturesEveryButtonInOrderThenIdles) {
    auto view = [&] { draw_controller_config_view(model_.get(), theme_); };
    // The click positions come from the grid's rectangle, so the layout must have come to rest
    // first.
    settle();
    ImGuiTable* grid = last_table_with(4);
    ASSERT_NE(grid, nullptr);
    // "Auto Map All" is the first button under the grid.
    const float x = grid->OuterRect.Min.x + 20.0f;
    std::string text;
    // The exact height of the button row is not assumed. Clicks go down in steps of 4 over the 40
    // units below the grid until the label turns to "Cancel Auto Map". Stopping there matters, as
    // another click could cancel it again.
    for (float y = grid->OuterRect.Max.y; y < grid->OuterRect.Max.y + 40.0f; y += 4.0f) {
        fx_.click(x, y, view);
        text = controller_view();
        if (text.find("Cancel Auto Map") != std::string::npos) break;
    }
    ASSERT_NE(text.find("Cancel Auto Map"), std::string::npos) << text;
    ASSERT_TRUE(model_->capturing);
    EXPECT_NE(text.find("Auto Map 1/10 - press Up"), std::string::npos) << text;
    // The click has already started capture 0, so it is recorded here and the loop adds only the
    // ones that follow.
    std::vector<int> order{model_->capture_index};
    // Ten buttons need ten rounds: nine start another capture and the tenth ends the run without
    // adding a number. The limit of 12 keeps an auto map that never stops from hanging the test.
    for (int step = 0; step < 12 && model_->capturing; ++step) {
        launcher_model_cancel_capture(model_.get());  // the frame loop ends each capture
        // Between two captures of the auto map a controller press must not navigate.
        EXPECT_FALSE(launcher_pad_navigation_allowed(model_.get(), true));
        text = controller_view();
        if (model_->capturing) order.push_back(model_->capture_index);
    }
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    text = controller_view();
    EXPECT_NE(text.find("Auto Map All"), std::string::npos) << text;
    EXPECT_FALSE(model_->capturing);
    // With the auto map over, the second argument decides alone: true lets the controller navigate
    // and false does not.
    EXPECT_TRUE(launcher_pad_navigation_allowed(model_.get(), true));
    EXPECT_FALSE(launcher_pad_navigation_allowed(model_.get(), false));
}

TEST_F(BindingViewsTest, GridButtonStartsTheCaptureOfItsCell) {
    settle();
    ImGuiTable* grid = last_table_with(4);
    ASSERT_NE(grid, nullptr);
    for (int column = 0; column < 4; ++column) {
        // 70 skips the name and 80 is half of the 160-wide key button, so the click lands in its
        // middle.
        const float x = grid->Columns[column].MinX + 70.0f + 80.0f;
        // Half a frame height below the top edge is the first row, whose cells are Up, Down, Left
        // and Right. Their capture numbers 0 to 3 therefore equal the column.
        const float y = grid->OuterRect.Min.y + ImGui::GetFrameHeight() * 0.5f + 1.0f;
        fx_.click(x, y, [&] { draw_controller_config_view(model_.get(), theme_); });
        ASSERT_TRUE(model_->capturing) << column;
        EXPECT_EQ(model_->capture_index, column);
        EXPECT_FALSE(model_->capture_pad);
        const std::string text = controller_view();
        EXPECT_NE(text.find("[ press a key... ]"), std::string::npos);
        EXPECT_NE(text.find("Listening... (Esc cancels, Backspace unbinds)"), std::string::npos);
        // Ends the capture so that the click on the next column starts from an idle model.
        launcher_model_cancel_capture(model_.get());
    }
}

TEST_F(BindingViewsTest, HotkeysPanelListsTheProfilesHotkeysInColumns) {
    // The child window gives the panel a known width to divide into columns, independent of the
    // size of the fixture's window.
    auto panel_at = [&](float width) {
        return fx_.frame([&] {
            ImGui::BeginChild("column", ImVec2(width, 600.0f));
            panel_hotkeys_draw(model_.get(), &theme_);
            ImGui::EndChild();
        });
    };
    const std::string text = panel_at(1000.0f);
    // Each search starts at the previous hit, so the names must appear in this order and not
    // merely be present.
    size_t at = 0;
    for (const char* name : {"Fullscreen", "Pause", "Fast-forward", "Window bigger", "Window smaller", "Volume up",
                             "Volume down", "FPS readout"}) {
        at = text.find(name, at);
        ASSERT_NE(at, std::string::npos) << name << "\n" << text;
    }
    for (const char* absent : {"Reset", "Pause (dimmed)", "Toggle renderer", "Solar", "Open launcher", "Rewind"})
        EXPECT_EQ(text.find(absent), std::string::npos) << absent;
    EXPECT_NE(text.find("Alt+Return"), std::string::npos);
    EXPECT_EQ(count_of(text, "(unbound)"), 2u) << "window bigger and smaller have no default";
    struct {
        float width;
        size_t columns;
    } widths[] = {{600.0f, 2}, {1000.0f, 3}, {200.0f, 1}};
    for (const auto& w : widths) {
        panel_at(w.width);
        size_t columns = 0;
        // The largest column count among the tables of this frame is taken; it stays 0 if the
        // panel drew no table, which fails every case.
        for (const auto& t : table_columns()) columns = std::max(columns, t.size());
        EXPECT_EQ(columns, w.columns) << w.width;
    }
    // While a hotkey is being captured, the prompt stands in place of its key. One prompt must
    // show, and the line that starts with Tab must be gone.
    launcher_model_begin_hk_capture(model_.get(), 4);
    const std::string listening = panel_at(1000.0f);
    EXPECT_EQ(count_of(listening, "[ press... ]"), 1u);
    EXPECT_EQ(listening.find("\nTab"), std::string::npos);
    profile_.hotkey_mask = 0;
    // Without a profile there is no mask to filter the list, so "Toggle renderer" comes back,
    // while the solar entries still stay out.
    model_->profile = nullptr;
    const std::string no_profile = panel_at(1000.0f);
    EXPECT_NE(no_profile.find("Toggle renderer"), std::string::npos);
    EXPECT_EQ(no_profile.find("Solar level up"), std::string::npos);
}

TEST_F(BindingViewsTest, AssistToolsView) {
    static const char* const kNames[] = {"Rewind", "Fast-forward"};
    model_->assist_action_names = kNames;
    model_->assist_action_count = 2;
    model_->assist_controls_offered = 1;
    model_->assist_offered = 1;
    model_->ff_speed_min = 2;
    model_->ff_speed_max = 10;
    model_->settings.ff_speed = 4;
    auto view = [&] { draw_assist_tools(model_.get(), &theme_); };
    std::string text = fx_.frame(view);
    for (const char* shown :
         {"ASSIST TOOLS / CHEATS", "Enable Assist Tools / Cheats", "This optional host mode", "FAST-FORWARD SPEED",
          "4x", "ASSIST CONTROLS", "Keyboard", "Controller", "Reset Assist Controls"})
        EXPECT_NE(text.find(shown), std::string::npos) << shown << "\n" << text;
    // Lowest and highest speed are now both 2. With nothing left to choose, the speed section is
    // not drawn.
    model_->ff_speed_max = 2;
    // With the assist tools not offered, the same controls appear as host shortcuts, and the reset
    // button changes its wording to match.
    model_->assist_offered = 0;
    text = fx_.frame(view);
    EXPECT_EQ(text.find("FAST-FORWARD SPEED"), std::string::npos);
    EXPECT_NE(text.find("HOST SHORTCUTS"), std::string::npos);
    EXPECT_NE(text.find("Reset Host Shortcuts"), std::string::npos);
}

TEST_F(BindingViewsTest, GbaPlayerCard) {
    auto panel = [&] { panel_controller_draw(model_.get(), &theme_); };
    std::string text = fx_.frame(panel);
    for (const char* shown : {"PLAYER 1", "Keyboard", "Configure", "connected"})
        EXPECT_NE(text.find(shown), std::string::npos) << shown << "\n" << text;
    EXPECT_EQ(text.find("PLAYER 2"), std::string::npos);
    launcher_model_set_source(model_.get(), 0, 0, 0, nullptr, nullptr);
    text = fx_.frame(panel);
    EXPECT_NE(text.find("not assigned"), std::string::npos);
    // A hidden panel must draw no text at all, not even a heading.
    model_->controller_panel_hidden = 1;
    EXPECT_EQ(fx_.frame(panel), "");
}

TEST_F(BindingViewsTest, PlayerCardsShareTheColumn) {
    // Eight players are enough to fill several rows, so the width of a card depends on how many
    // fit side by side.
    model_->max_players = 8;
    theme_.pad_x = 16.0f;
    struct {
        float width;
        float card;
    } cases[] = {{1000.0f, (1000.0f - 32.0f) / 3.0f}, {200.0f, 200.0f}};
    // At 1000 three cards share a row with two gaps of 16 between them: (1000 - 32) / 3 is about
    // 322.7. At 200 one card takes the full width.
    for (const auto& c : cases) {
        fx_.frame([&] {
            // Padding is added on both sides so that the room inside is exactly c.width. A child
            // without a border ignores its padding unless the flag asks for it, and a scrollbar
            // would take some of the width.
            ImGui::BeginChild("side", ImVec2(c.width + ImGui::GetStyle().WindowPadding.x * 2.0f, 800.0f), false,
                              ImGuiWindowFlags_AlwaysUseWindowPadding | ImGuiWindowFlags_NoScrollbar);
            panel_controller_draw(model_.get(), &theme_);
            ImGui::EndChild();
        });
        int cards = 0;
        for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
            const std::string name = w->Name;
            // A child window's name contains the name of its parent, so regions nested inside a
            // card match "/pc" too. Names that hold "/player" are left out to count each card
            // once.
            if (name.find("/pc") == std::string::npos || name.find("/player") != std::string::npos) continue;
            // ImGui keeps windows from earlier frames in its list; only those drawn in the last
            // frame belong to this case.
            if (w->LastFrameActive != ImGui::GetFrameCount()) continue;
            EXPECT_NEAR(w->Size.x, c.card, 1.0f) << name;
            ++cards;
        }
        EXPECT_EQ(cards, 8) << c.width;
    }
}

// The table covers the ranges of a pad code. A button is its index plus one, so code 10 and button
// 9 are both "l1". Axis codes start at 100 with "leftx-". From 1000 on, the rest is a set of
// button bits: 5 is binary 101, bits 0 and 2, hence "a + x". An empty set, zero and a negative
// code all read "(unbound)".
TEST(BindingViewLabels, PadLabels) {
    struct {
        int code;
        const char* label;
    } cases[] = {{1, "a"},         {5, "select"},       {10, "l1"},          {109, "lefttrigger+"},
                 {100, "leftx-"},  {1000 + 5, "a + x"}, {1000, "(unbound)"}, {0, "(unbound)"},
                 {-3, "(unbound)"}};
    for (const auto& c : cases) {
        char out[96];
        settings_pad_label(c.code, out, sizeof out);
        EXPECT_STREQ(out, c.label) << c.code;
    }
    // Four bytes hold three characters and the terminator, so a label for two buttons is cut to "a
    // +" and still ends properly.
    char small[4];
    settings_pad_label(1000 + 3, small, sizeof small);
    EXPECT_STREQ(small, "a +");
    char full[200];
    // 0x7FFFFFF sets 27 button bits. Even with a 200-byte buffer the label must stay within 95
    // characters.
    settings_pad_label(1000 + 0x7FFFFFF, full, sizeof full);
    EXPECT_LE(std::strlen(full), 95u);
    EXPECT_STREQ(settings_pad_button_label(9), "l1");
    EXPECT_STREQ(settings_pad_button_label(4), "select");
    // An index with no known name falls back to the plain word "button".
    EXPECT_STREQ(settings_pad_button_label(99), "button");
}

// For this profile the column depends on player 1 having a gamepad as source and on that gamepad
// being in the list of connected ones. The steps add one condition at a time, then take the match
// away.
TEST_F(BindingViewsTest, PsxControllerColumnNeedsPlayerOnesController) {
    LauncherSystemProfile psx{};
    psx.id = "psx";
    model_->profile = &psx;
    EXPECT_FALSE(assist_pad_column_available(model_.get()));
    launcher_model_set_source(model_.get(), 0, 2, 0, "Pad", "0300aaaa");
    EXPECT_FALSE(assist_pad_column_available(model_.get())) << "no controller connected";
    g_pad_count = 1;
    std::memset(&g_pads[0], 0, sizeof g_pads[0]);
    std::strcpy(g_pads[0].guid, "0300aaaa");
    // The model's source was set with instance 0 while the pad has 5, so only the GUID can make
    // the match.
    g_pads[0].instance_id = 5;
    EXPECT_TRUE(assist_pad_column_available(model_.get())) << "found by GUID with instance 0";
    std::strcpy(g_pads[0].guid, "0300bbbb");
    EXPECT_FALSE(assist_pad_column_available(model_.get()));
    model_->profile = &profile_;
    // The Game Boy Advance profile offers the column even though the listed pad still has the
    // other GUID.
    EXPECT_TRUE(assist_pad_column_available(model_.get()));
    g_pad_count = 0;
}

TEST_F(BindingViewsTest, PsxKeyboardGridMarksKeysBoundTwice) {
    LauncherSystemProfile psx{};
    psx.id = "psx";
    psx.button_count = 24;
    psx.key_slots = 2;
    model_->profile = &psx;
    model_->max_players = 2;
    // Loaded again because the fixture loaded the binds for another profile with fewer buttons and
    // one key slot.
    launcher_binds_load(model_.get(), config_.c_str(), keybinds_.c_str());
    // The player is counted from 1 here, while the tooltip function and the label arrays count
    // from 0.
    launcher_binds_set_button_slot(model_.get(), 1, 6, 0, SDL_SCANCODE_K);  // Cross
    launcher_binds_set_button_slot(model_.get(), 1, 5, 0, SDL_SCANCODE_K);  // Circle
    const std::string text = controller_view();
    for (const char* shown : {"KEYBOARD BINDINGS - PLAYER 1", "yellow = bound more than once", "Cross", "R-Stick Right",
                              "Map All Bindings", "Save Profile", "Rename Gamepad", "Delete Gamepad"})
        EXPECT_NE(text.find(shown), std::string::npos) << shown << "\n" << text;
    bool grid = false;
    for (const auto& columns : table_columns()) grid |= columns.size() == 3;
    EXPECT_TRUE(grid);
}

// ---- More consoles and cases ----

TEST_F(BindingViewsTest, SourceListNamesControllersAndProfiles) {
    auto list = [&](int player) { return fx_.frame([&] { draw_source_selectables(model_.get(), player); }); };
    std::string text = list(0);
    EXPECT_NE(text.find("None"), std::string::npos);
    EXPECT_NE(text.find("Keyboard"), std::string::npos);
    EXPECT_NE(text.find("(no gamepad connected)"), std::string::npos) << text;

    LauncherSystemProfile psx{};
    psx.id = "psx";
    psx.button_count = 24;
    model_->profile = &psx;
    model_->max_players = 2;
    launcher_binds_load(model_.get(), config_.c_str(), keybinds_.c_str());
    launcher_binds_psx_known_count();
    // Stores a profile for a GUID that no connected pad has. The list must still offer it, marked
    // as disconnected.
    rui_psx_pad_binds_save_profile((dir_ / "input.ini").c_str(), "03aa", "Gamepad", 0, 10);
    g_pad_count = 1;
    std::memset(&g_pads[0], 0, sizeof g_pads[0]);
    // The connected pad has a different GUID from the stored profile, so the two must appear as
    // separate entries, and only the stored one may carry the mark.
    std::strcpy(g_pads[0].guid, "0300bbbb");
    std::strcpy(g_pads[0].name, "Stick B");
    g_pads[0].instance_id = 3;
    text = list(0);
    EXPECT_NE(text.find("Controller (disconnected)"), std::string::npos) << text;
    EXPECT_NE(text.find("Stick B"), std::string::npos) << text;
    EXPECT_EQ(text.find("Stick B (disconnected)"), std::string::npos) << text;
    EXPECT_EQ(text.find("(no gamepad connected)"), std::string::npos) << text;
    g_pad_count = 0;
}

// One key is put on three slots, an alternate among them. Each tooltip names the other buttons
// that use the key and leaves out its own. Circle, number 5, is listed before Up, number 0, so the
// list does not follow the button numbers.
TEST_F(BindingViewsTest, PsxDuplicateKeysAreListedInTheTooltip) {
    LauncherSystemProfile psx{};
    psx.id = "psx";
    psx.button_count = 24;
    psx.key_slots = 2;
    model_->profile = &psx;
    model_->max_players = 2;
    launcher_binds_load(model_.get(), config_.c_str(), keybinds_.c_str());
    launcher_binds_set_button_slot(model_.get(), 1, 6, 0, SDL_SCANCODE_K);  // Cross
    launcher_binds_set_button_slot(model_.get(), 1, 5, 0, SDL_SCANCODE_K);  // Circle
    launcher_binds_set_button_slot(model_.get(), 1, 0, 1, SDL_SCANCODE_K);  // Up's alternate
    EXPECT_EQ(
        psx_key_slot_tooltip(model_.get(), 0, 6, 0),
        "Primary bind: K\nAlso bound to: Circle, Up\nClick to rebind (key or mouse button), right-click to clear");
    EXPECT_EQ(
        psx_key_slot_tooltip(model_.get(), 0, 0, 1),
        "Alternate bind: K\nAlso bound to: Circle, Cross\nClick to rebind (key or mouse button), right-click to clear");
    // A key used once gets no "Also bound to" line. The expected key name is taken from the model,
    // so the test does not depend on which default it is.
    EXPECT_EQ(psx_key_slot_tooltip(model_.get(), 0, 4, 0),
              std::string("Primary bind: ") + model_->key_labels1[0][4] +
                  "\nClick to rebind (key or mouse button), right-click to clear");
    settle();
    ImGuiTable* grid = last_table_with(3);
    ASSERT_NE(grid, nullptr);
    // Cross is the first row of the second column; its primary slot starts after the name width.
    ImGui::GetIO().MousePos =
        ImVec2(grid->Columns[1].MinX + 110.0f + 40.0f, grid->OuterRect.Min.y + ImGui::GetFrameHeight() * 0.5f);
    // One frame with the mouse in place and no button down, so that the slot is already hovered
    // when the press arrives.
    controller_view();
    // A right click on a bound slot clears it.
    ImGui::GetIO().MouseDown[1] = true;
    controller_view();
    ImGui::GetIO().MouseDown[1] = false;
    controller_view();
    EXPECT_STREQ(model_->key_labels1[0][6], "(unbound)");
}

TEST_F(BindingViewsTest, SnesGridFollowsTheProfilesLayoutAndAutoMapStopsOnEscape) {
    // The grid is filled down the columns with four rows each: the first row holds entries 0, 4
    // and 8 (Up, A, L) and the last one 3, 7 and 11 (Right, Y, Select).
    static const LauncherButtonRow kSnesButtons[] = {{"Up", 0}, {"Down", 1}, {"Left", 2},   {"Right", 3},
                                                     {"A", 4},  {"B", 5},    {"X", 6},      {"Y", 7},
                                                     {"L", 8},  {"R", 9},    {"Start", 10}, {"Select", 11}};
    static const int32_t kOrder[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    LauncherSystemProfile snes{};
    snes.id = "snes";
    snes.buttons = kSnesButtons;
    snes.button_count = 12;
    snes.key_slots = 1;
    snes.pad_bindings = 1;
    snes.gamepad_bind_order = kOrder;
    snes.grid_columns = 3;
    snes.grid_rows = 4;
    model_->profile = &snes;
    model_->max_players = 2;
    launcher_binds_load(model_.get(), config_.c_str(), keybinds_.c_str());
    launcher_model_set_source(model_.get(), 0, 2, 0, "Pad", "0300aaaa");
    settle();
    const std::string text = controller_view();
    EXPECT_NE(text.find("INPUT BINDINGS - PLAYER 1"), std::string::npos) << text;
    EXPECT_NE(text.find("| Up [ D-Pad Up ] | A [ B ] | L [ L1 ] |\n"), std::string::npos) << text;
    EXPECT_NE(text.find("| Right [ D-Pad Right ] | Y [ X ] | Select [ Back ] |\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Save Profile"), std::string::npos);
    EXPECT_NE(text.find("Delete Profile"), std::string::npos);

    ImGuiTable* grid = last_table_with(3);
    ASSERT_NE(grid, nullptr);
    std::string after;
    for (float y = grid->OuterRect.Max.y; y < grid->OuterRect.Max.y + 40.0f; y += 4.0f) {
        fx_.click(grid->OuterRect.Min.x + 20.0f, y, [&] { draw_controller_config_view(model_.get(), theme_); });
        after = controller_view();
        if (after.find("Cancel Auto Map") != std::string::npos) break;
    }
    ASSERT_NE(after.find("Auto Map 1/12 - press Up on the controller"), std::string::npos) << after;
    // The source is a gamepad, so the capture waits for a controller press and not for a key.
    EXPECT_TRUE(model_->capture_pad);
    // Ending capture 0 and drawing one frame starts the next. Ending that one too puts the model
    // between two captures, the moment at which Escape is tried.
    launcher_model_cancel_capture(model_.get());
    controller_view();
    EXPECT_EQ(model_->capture_index, 1) << "Down, the next of the first column";
    launcher_model_cancel_capture(model_.get());
    ImGuiIO& io = ImGui::GetIO();
    // No window backend fills in the key map here, so Escape is given a slot of its own, and the
    // same slot is then held down for one frame.
    io.KeyMap[ImGuiKey_Escape] = 41;
    io.KeysDown[41] = true;
    controller_view();
    io.KeysDown[41] = false;
    EXPECT_FALSE(model_->capturing);
    EXPECT_NE(controller_view().find("Auto Map All"), std::string::npos);
}

// The state behind the netplay callbacks. They receive it through user_data, since lambdas used as
// plain function pointers cannot capture anything.
struct FakeNetplay {
    int position = -1;
    bool pending = false;
    const char* name = "";
    std::vector<NetplayMember> members;
};

// Tries the sources of player 1's seat in turn: the position from a pending match start, then the
// place of the own name among the members, and seat 1 when neither is there. Positions count from
// 0 and the card from 1, so position 2 reads "PLAYER 3".
TEST_F(BindingViewsTest, PlayerOnesNetplaySeat) {
    static FakeNetplay fake;
    RecompLauncherCNetplayCallbacks np{};
    np.user_data = &fake;
    np.start_info = [](void* user, NetplayMatchStart* out) {
        auto* f = static_cast<FakeNetplay*>(user);
        out->pending = f->pending ? 1 : 0;
        // The position travels as raw bytes at the start of rest, so it must be copied as an int
        // of the same size.
        std::memcpy(out->rest, &f->position, sizeof f->position);
        return 1;
    };
    np.get_player_name = [](void* user) { return static_cast<FakeNetplay*>(user)->name; };
    np.member_count = [](void* user) { return int(static_cast<FakeNetplay*>(user)->members.size()); };
    np.member_at = [](void* user, int index, NetplayMember* out) {
        *out = static_cast<FakeNetplay*>(user)->members[size_t(index)];
        return 1;
    };
    model_->netplay = &np;
    model_->netplay_on = 1;
    fake.pending = true;
    fake.position = 2;
    auto card = [&] { return fx_.frame([&] { draw_player_panel(model_.get(), &theme_, 0, 300.0f); }); };
    EXPECT_NE(card().find("PLAYER 3 / NETPLAY"), std::string::npos);
    fake.pending = false;
    fake.name = "Ada";
    NetplayMember other{};
    other.position = 0;
    std::strcpy(other.name, "Bob");
    NetplayMember me{};
    // This member has no position, so the index in the list counts: Ada is second and gets "PLAYER
    // 2".
    me.position = -1;
    std::strcpy(me.name, "Ada");
    fake.members = {other, me};
    EXPECT_NE(card().find("PLAYER 2 / NETPLAY"), std::string::npos);
    fake.members.clear();
    EXPECT_NE(card().find("PLAYER 1 / NETPLAY"), std::string::npos);
    // np is a local variable, so the model must let go of it before the test returns.
    model_->netplay = nullptr;
    model_->netplay_on = 0;
}

TEST_F(BindingViewsTest, PsxGamepadGridAndMapAllPrompt) {
    LauncherSystemProfile psx{};
    psx.id = "psx";
    psx.button_count = 24;
    psx.key_slots = 2;
    model_->profile = &psx;
    model_->max_players = 2;
    launcher_binds_load(model_.get(), config_.c_str(), keybinds_.c_str());
    launcher_model_set_source(model_.get(), 0, 2, 0, "Stick", "0300aaaa");
    // Rebuilds the labels after the source changed, so the grid shows the gamepad's inputs.
    launcher_binds_refresh(model_.get());
    settle();
    std::string text = controller_view();
    for (const char* shown : {"GAMEPAD BINDINGS - PLAYER 1", "| Up [ dpup ] | Cross [ a ] | L1 [ leftshoulder ] |",
                              "| R-Stick Right [ rightx+ ] | R3 [ rightstick ] |", "Map All Bindings", "Save Profile",
                              "Rename Gamepad", "Delete Gamepad"})
        EXPECT_NE(text.find(shown), std::string::npos) << shown << "\n" << text;
    // Started through the model instead of by a click; the view only has to show the prompt for
    // the first button, Up.
    launcher_model_begin_map_all(model_.get());
    text = controller_view();
    EXPECT_NE(text.find("Map an input to Up (Esc cancels, Backspace unbinds) \u2014 Map All"), std::string::npos)
        << text;
    EXPECT_NE(text.find("[ press a button... ]"), std::string::npos) << text;
    launcher_model_cancel_capture(model_.get());
    // Saving the profile stores the controller's name and deadzone in input.ini.
    model_->settings.deadzone_pct[0] = 30;
    // Player 1 here is index 0 in the settings. No path is passed; the value is read back by GUID
    // from input.ini in the test folder, which is also the working directory.
    launcher_binds_save_psx_gamepad(model_.get(), 1);
    EXPECT_EQ(rui_psx_pad_binds_deadzone((dir_ / "input.ini").c_str(), "0300aaaa"), 30);
}

}  // namespace
