// The binding bridge over a launcher model: labels per console, setters and resets, the SNES
// controller layout and profiles, and the PlayStation and Nintendo 64 controller profiles with
// the matching of connected controllers to players (also against SDL's virtual joysticks).
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "fixture/test_folder.h"
#include "launcher/bindings/binding_bridge.h"
#include "launcher/bindings/console_binds.h"
#include "launcher/bindings/keybinds.h"
#include "launcher/bindings/pad_binds.h"
#include "launcher/bindings/snes_pad_map.h"
#include "launcher/model/model.h"
#include "launcher/model/model_ops.h"
#include "launcher/platform/gamepads.h"

namespace {

namespace fs = std::filesystem;

using pelmarine::test::read_text;
using pelmarine::test::write_text;

// Both GUIDs end in the same eight zeros, so pad_fallback_name() gives one and the same text for
// them. A check of a fallback name therefore cannot tell A from B.
constexpr const char* kGuidA = "03000000aaaa0000aaaa000000000000";
constexpr const char* kGuidB = "03000000bbbb0000bbbb000000000000";

// Builds a controller record like those a poll delivers; fields other than the id, name and GUID
// stay zero.
LauncherGamepad pad(int id, const char* name, const char* guid) {
    LauncherGamepad p{};
    p.instance_id = id;
    launcher_copy_text(p.name, name);
    launcher_copy_text(p.guid, guid);
    return p;
}

// Gives each test a zeroed model and a fresh folder that is also the working folder. A test calls
// load() to choose the console, puts players on a device with on_pad() or on_keyboard(), then runs
// bridge calls and checks both the model and the files. The helpers and the model's arrays count
// players from 0, while the bridge calls count from 1: player 2 there is index 1 here.
class BindingBridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = pelmarine::test::fresh_test_folder("binding_bridge");
        config_ = (dir_ / "config.ini").string();
        model_ = std::make_unique<LauncherModel>();
        // Clears whatever defaults the model starts with, so the settings a test depends on must
        // be assigned after this line.
        std::memset(model_.get(), 0, sizeof(LauncherModel));
        model_->max_players = 8;
        model_->settings.multitap_enabled = 1;
        // Stores without a path of their own keep their files in the working folder.
        cwd_ = fs::current_path();
        // Has to happen before load(), since stores that use the working folder would otherwise
        // touch files outside the test folder.
        fs::current_path(dir_);
    }
    void TearDown() override {
        // The working folder belongs to the whole process, so later tests need it put back. The
        // two path globals also outlive the fixture, whose path strings are about to be destroyed.
        fs::current_path(cwd_);
        g_launcher_config_path = nullptr;
        g_launcher_keybinds_path = nullptr;
    }

    // Loads the bindings of a console whose keyboard file is `keyboard_file` in the test folder.
    void load(const char* system_id, const char* keyboard_file, int button_count) {
        // The model keeps a pointer to profile_, which is why it is a member and not a local.
        // Calling load() again in one test rereads the files written so far, which is how tests
        // check that a change was saved.
        profile_ = LauncherSystemProfile{};
        profile_.id = system_id;
        profile_.button_count = button_count;
        model_->profile = &profile_;
        keybinds_ = (dir_ / keyboard_file).string();
        launcher_binds_load(model_.get(), config_.c_str(), keybinds_.c_str());
    }
    // Puts player p on a gamepad with a remembered controller (not connected).
    void on_pad(int p, const char* guid, const char* name = "Pad") {
        // Source 2 is a gamepad and 1 the keyboard. An empty GUID makes the player wait for a
        // controller, and instance 0 means that none is connected. The model is written directly,
        // so labels do not change until a bridge call refreshes them.
        model_->settings.player_source[p] = 2;
        model_->pad_instance_ids[p] = 0;
        launcher_copy_text(model_->settings.pad_guid[p], guid);
        launcher_copy_text(model_->pad_names[p], name);
    }
    void on_keyboard(int p) {
        // The instance id is left as it was; the source and the empty GUID are what take the
        // player off its controller.
        model_->settings.player_source[p] = 1;
        model_->settings.pad_guid[p][0] = '\0';
        model_->pad_names[p][0] = '\0';
    }
    // The PlayStation and Nintendo 64 tests both find their controller profiles here. load()
    // passes no path for this file.
    std::string input_ini() const { return (dir_ / "input.ini").string(); }
    const char* guid(int p) const { return model_->settings.pad_guid[p]; }
    const char* name(int p) const { return model_->pad_names[p]; }
    int source(int p) const { return model_->settings.player_source[p]; }

    fs::path dir_;
    fs::path cwd_;
    std::string config_;
    std::string keybinds_;
    LauncherSystemProfile profile_{};
    std::unique_ptr<LauncherModel> model_;
};

// ---- Labels, setters and resets ----

TEST_F(BindingBridgeTest, GbaPlayersGetTenKeyLabelsAndNothingElse) {
    load("gba", "keybinds.ini", 10);
    const char* expected[10] = {"Up", "Down", "Left", "Right", "X", "Z", "C", "V", "Return", "Right Shift"};
    for (int p = 0; p < 8; ++p) {
        for (int b = 0; b < 24; ++b) {
            // The model has room for eight players, but this console fills two of them and ten
            // rows each. The remaining rows must be empty strings, not leftovers.
            const std::string want = p < 2 && b < 10 ? expected[b] : "";
            EXPECT_EQ(model_->key_labels1[p][b], want) << "player " << p + 1 << " row " << b;
            EXPECT_STREQ(model_->key_labels2[p][b], "");
            EXPECT_STREQ(model_->pad_labels[p][b], "");
        }
    }
    // SDL scancodes stay below SDL_NUM_SCANCODES (512), so 515 cannot be mistaken for a key.
    launcher_binds_set_button(model_.get(), 2, 9, 515);  // player 2 Select -> mouse button 3
    EXPECT_STREQ(model_->key_labels1[1][9], "Mouse3");
    launcher_binds_set_button(model_.get(), 1, 10, SDL_SCANCODE_Q);  // no row 10 on this console
    launcher_binds_set_pad_button(model_.get(), 1, 0, 1, 0, 0);      // no pad store
    EXPECT_STREQ(model_->pad_labels[0][0], "");
    EXPECT_NE(read_text(dir_ / "keybinds.ini").find("[player2]"), std::string::npos);
    // The store numbers its buttons in an order of its own: row 9 in the launcher is button 7
    // there.
    EXPECT_EQ(recompui_keybinds_get_button(2, 7), 515);
    launcher_binds_reset_player(model_.get(), 2);
    EXPECT_STREQ(model_->key_labels1[1][9], "Right Shift");
}

TEST_F(BindingBridgeTest, HotkeyLabelsComeFromKeyMapAndCaptureWritesThem) {
    // The file must exist before load(), which reads the labels from it. It mixes the case of
    // section and key names, splits the section in two and adds blanks and a trailing comment; all
    // of that has to be accepted.
    write_text(config_,
               "[Launcher]\nSkip = 0\n[keymap]\n  turbo =  Tab #fast\nPause = none\n[KeyMap]\nReset = Ctrl+T\n");
    load("gba", "keybinds.ini", 10);
    EXPECT_STREQ(model_->hotkey_labels[4], "Tab");
    // A key set to none differs from a missing one. Pause is written as none and shows as unbound,
    // while the absent entries 5 and 0 show their defaults, an empty text and Alt+Return.
    EXPECT_STREQ(model_->hotkey_labels[2], "(unbound)");
    EXPECT_STREQ(model_->hotkey_labels[1], "Ctrl+T");
    EXPECT_STREQ(model_->hotkey_labels[5], "");
    EXPECT_STREQ(model_->hotkey_labels[0], "Alt+Return");
    // Hotkeys take an SDL keycode with modifiers, whereas the button setters take scancodes. The
    // left Ctrl modifier is stored as plain Ctrl.
    EXPECT_TRUE(launcher_binds_set_hotkey(model_.get(), 9, SDLK_F2, KMOD_LCTRL));
    EXPECT_STREQ(model_->hotkey_labels[9], "Ctrl+F2");
    EXPECT_NE(read_text(config_).find("DisplayPerf = Ctrl+F2\n"), std::string::npos);
    // Saving a hotkey must leave the other sections of the shared config file as they were.
    EXPECT_NE(read_text(config_).find("[Launcher]\nSkip = 0\n"), std::string::npos);
}

TEST_F(BindingBridgeTest, NesCameraAndGenesisLimits) {
    load("nes", "nes_keys.ini", 8);
    EXPECT_EQ(model_->zapper_mouse, 1);
    launcher_binds_set_camera(model_.get(), 0, SDL_SCANCODE_K);
    EXPECT_STREQ(model_->camera_labels[0], "K");
    // Code 0 clears the camera binding.
    launcher_binds_set_camera(model_.get(), 0, 0);
    EXPECT_STREQ(model_->camera_labels[0], "(unbound)");
    // Comparing the whole file shows that the out-of-range camera slot 12 writes nothing at all.
    const std::string before = read_text(keybinds_);
    launcher_binds_set_camera(model_.get(), 12, SDL_SCANCODE_K);
    EXPECT_EQ(read_text(keybinds_), before);
    // This setter gets no model, so the new values appear in the model only after the reload
    // below.
    launcher_binds_set_zapper(0, 1);
    load("nes", "nes_keys.ini", 8);
    EXPECT_EQ(model_->zapper_mouse, 0);
    EXPECT_EQ(model_->zapper_crosshair, 1);
    launcher_binds_set_button(model_.get(), 3, 0, SDL_SCANCODE_J);
    EXPECT_STREQ(model_->key_labels1[2][0], "J");

    load("genesis", "settings.ini", 12);
    // Player 3 can be rebound on the NES but not here. The old label is kept for the comparison,
    // so the test does not depend on what the default text is.
    const std::string label = model_->key_labels1[2][0];
    launcher_binds_set_button(model_.get(), 3, 0, SDL_SCANCODE_J);
    EXPECT_EQ(model_->key_labels1[2][0], label);
    // Kind 2 is an axis, and the last argument is its direction, shown as the minus in "leftx-".
    // The second load proves that it reached the file.
    launcher_binds_set_pad_button(model_.get(), 1, 2, 2, SDL_CONTROLLER_AXIS_LEFTX, -1);
    EXPECT_STREQ(model_->pad_labels[0][2], "leftx-");
    load("genesis", "settings.ini", 12);
    EXPECT_STREQ(model_->pad_labels[0][2], "leftx-");
}

TEST_F(BindingBridgeTest, N64KeysAreSharedAndClearsFollowTheSource) {
    load("n64", "input.cfg", 18);
    // The keyboard bindings exist once for all players, so a key set through player 3 shows up for
    // all eight.
    launcher_binds_set_button(model_.get(), 3, 4, SDL_SCANCODE_H);
    for (int p = 0; p < 8; ++p) EXPECT_STREQ(model_->key_labels1[p][4], "H") << p;

    on_pad(0, kGuidA);
    launcher_binds_set_pad_button(model_.get(), 1, 4, 1, SDL_CONTROLLER_BUTTON_Y, 0);
    int32_t kind = 0;
    int32_t code = 0;
    // The second argument picks the device in the store: 1 is the gamepad and 0 the keyboard.
    rui_n64_binds_get(keybinds_.c_str(), 1, 4, 0, &kind, &code);
    EXPECT_EQ(kind, kN64Button);
    EXPECT_EQ(code, SDL_CONTROLLER_BUTTON_Y);
    // The same clearing call removes a different binding depending on the player's source. Player
    // 1 is on a gamepad, so the button goes and the shared key H must survive.
    launcher_binds_set_field(model_.get(), 1, 4, 0, 0, -1);  // clear on the gamepad device
    rui_n64_binds_get(keybinds_.c_str(), 1, 4, 0, &kind, &code);
    EXPECT_EQ(kind, kN64None);
    rui_n64_binds_get(keybinds_.c_str(), 0, 4, 0, &kind, &code);
    EXPECT_EQ(kind, kN64Key);
    // Player 2's source is still the 0 left by SetUp, and the clear lands on the shared key. It
    // therefore vanishes for the others too, as player 6's label shows.
    launcher_binds_set_field(model_.get(), 2, 4, 0, 0, -1);  // player 2 is on the keyboard
    rui_n64_binds_get(keybinds_.c_str(), 0, 4, 0, &kind, &code);
    EXPECT_EQ(kind, kN64None);
    EXPECT_STREQ(model_->key_labels1[5][4], "\u2014") << "the store's text for no binding";
}

TEST_F(BindingBridgeTest, PsxPadBindingsNeedAControllerAndResetOnlyTheProfile) {
    load("psx", "keybinds.ini", 24);
    // Slot 1 is the second key of a row, shown in key_labels2.
    launcher_binds_set_button_slot(model_.get(), 1, 0, 1, SDL_SCANCODE_W);
    EXPECT_STREQ(model_->key_labels2[0][0], "W");
    const std::string label = model_->pad_labels[0][6];
    // Pad bindings are stored per controller, so without a GUID there is no profile to write to:
    // the label stays and no mapping section appears.
    launcher_binds_set_pad_button(model_.get(), 1, 6, 1, SDL_CONTROLLER_BUTTON_Y, 0);
    EXPECT_EQ(model_->pad_labels[0][6], label);
    // The file may exist for another reason, so it is the mapping section that must be missing,
    // not the file.
    EXPECT_FALSE(fs::exists(input_ini()) && read_text(input_ini()).find("[mapping.0") != std::string::npos);

    on_pad(0, kGuidA, "Arcade Stick");
    launcher_binds_set_pad_button(model_.get(), 1, 6, 1, SDL_CONTROLLER_BUTTON_Y, 0);
    EXPECT_STREQ(model_->pad_labels[0][6], "y");
    EXPECT_NE(read_text(input_ini()).find("Arcade Stick"), std::string::npos);
    // What a reset touches follows the player's source. On a gamepad it restores the controller's
    // mapping and leaves W alone; after on_keyboard() the same call restores the keys.
    launcher_binds_reset_player(model_.get(), 1);
    EXPECT_EQ(model_->pad_labels[0][6], label);
    EXPECT_STREQ(model_->key_labels2[0][0], "W") << "the keyboard keys stay";
    on_keyboard(0);
    launcher_binds_reset_player(model_.get(), 1);
    EXPECT_STRNE(model_->key_labels2[0][0], "W");
}

// ---- SNES ----

TEST_F(BindingBridgeTest, SnesPadLabelsAndBindings) {
    load("snes", "keybinds.ini", 12);
    const struct {
        int row;
        const char* label;
    } defaults[] = {{0, "D-Pad Up"}, {4, "B"}, {5, "A"}, {6, "Y"}, {7, "X"}, {8, "L1"}, {10, "Start"}, {11, "Back"}};
    for (const auto& d : defaults) EXPECT_STREQ(model_->pad_labels[0][d.row], d.label) << d.row;

    launcher_binds_set_pad_button(model_.get(), 1, 8, 2, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 1);
    EXPECT_STREQ(model_->pad_labels[0][8], "L2");
    // A trigger moves in one direction only, so a direction of -1 gives the same L2 as 1.
    launcher_binds_set_pad_button(model_.get(), 1, 8, 2, SDL_CONTROLLER_AXIS_TRIGGERLEFT, -1);
    EXPECT_STREQ(model_->pad_labels[0][8], "L2");
    // One button may serve two rows: player 2 now has Lb on rows 8 and 9, and neither is cleared.
    launcher_binds_set_pad_button(model_.get(), 2, 9, 1, SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 0);
    EXPECT_STREQ(model_->pad_labels[1][9], "L1");
    launcher_binds_set_pad_button(model_.get(), 2, 0, 0, 0, 0);
    EXPECT_STREQ(model_->pad_labels[1][0], "(unbound)");
    // The file lists buttons in a different order from the rows. Rows 0 to 3 come first, then 11
    // and 10, then 4 to 9, so the change to row 8 lands in the eleventh entry.
    EXPECT_NE(
        read_text(config_).find("Controls = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, L2, Rb\n"),
        std::string::npos);
    // A cleared binding is written as an empty entry. Its comma has to stay, or the later entries
    // would move up one place.
    EXPECT_NE(
        read_text(config_).find("ControlsP2 = , DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Lb\n"),
        std::string::npos);
    launcher_binds_set_pad_button(model_.get(), 3, 0, 1, 0, 0);  // players 1 and 2 only
    EXPECT_STREQ(model_->pad_labels[2][0], "");
    launcher_binds_reset_player(model_.get(), 2);
    EXPECT_STREQ(model_->pad_labels[1][0], "D-Pad Up");
}

TEST_F(BindingBridgeTest, SnesProfilesSaveRenameDeleteAndApply) {
    load("snes", "keybinds.ini", 12);
    on_pad(0, kGuidA, "Pad A");
    // Above the limit on purpose: the profile must store 100.
    model_->settings.deadzone_pct[0] = 140;
    // This changes player 1's own list. The save that follows copies that list into the section
    // named after the controller's GUID.
    launcher_binds_set_pad_button(model_.get(), 1, 4, 1, SDL_CONTROLLER_BUTTON_X, 0);
    launcher_binds_save_snes_gamepad(model_.get(), 1);
    EXPECT_EQ(launcher_binds_snes_profile_exists(model_.get(), 1), 1);
    EXPECT_EQ(launcher_binds_snes_profile_exists(model_.get(), 2), 0);
    // An empty name is ignored, so the controller keeps the one it has.
    launcher_binds_rename_snes_gamepad(model_.get(), 1, "");
    EXPECT_STREQ(name(0), "Pad A");
    launcher_binds_rename_snes_gamepad(model_.get(), 1, "Left hand");
    EXPECT_STREQ(name(0), "Left hand");
    const std::string section = std::string("[Controller.") + kGuidA + "]\n";
    // The section is searched for as one block, so the order of its lines matters as well as their
    // values.
    EXPECT_NE(read_text(config_).find(
                  section + "Controls = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, X, A, Y, X, Lb, Rb\n"
                            "Deadzone = 100\nName = Left hand\nNameCustom = 1\n"),
              std::string::npos)
        << read_text(config_);

    // Player 2 picks the same controller: the profile's list, deadzone and name come along.
    on_pad(1, kGuidA, "Gamepad");
    launcher_binds_apply_snes_pad_profile(model_.get(), 2);
    EXPECT_EQ(model_->settings.deadzone_pct[1], 100);
    EXPECT_STREQ(name(1), "Left hand");
    EXPECT_STREQ(model_->pad_labels[1][4], "X");

    launcher_binds_delete_snes_gamepad(model_.get(), 1);
    EXPECT_EQ(launcher_binds_snes_profile_exists(model_.get(), 1), 0);
    // Deleting blanks the values and keeps the section header, so a profile counts as existing by
    // its contents and not by its header.
    EXPECT_NE(read_text(config_).find(section + "Controls = \nDeadzone = \nName = \nNameCustom = 0\n"),
              std::string::npos);
    EXPECT_EQ(source(0), 2) << "the player keeps its controller";
    launcher_binds_apply_snes_pad_profile(model_.get(), 2);
    // With the profile blanked, applying it falls back to a deadzone of 10.
    EXPECT_EQ(model_->settings.deadzone_pct[1], 10);

    // The model points at profile_, so this switches the console without a new load().
    profile_.id = "psx";
    launcher_binds_save_snes_gamepad(model_.get(), 2);
    // The search would also match "Deadzone = 100", which the deletion above has already removed
    // from the file.
    EXPECT_EQ(read_text(config_).find("Deadzone = 10"), std::string::npos) << "other consoles do nothing";
}

TEST_F(BindingBridgeTest, SnesWaitingPlayersTakeFreeControllers) {
    load("snes", "keybinds.ini", 12);
    // Written after load(), so the saved name and deadzone can only be found if the matching reads
    // the file again.
    write_text(config_, std::string("[Controller.") + kGuidB + "]\nName = Saved B\nDeadzone = 33\n");
    on_pad(0, "");
    on_pad(1, "");
    // Id 5 has no GUID and cannot be remembered. Ids 7 and 8 share one, so player 1 takes 7, and 8
    // counts as already taken when player 2 looks for a controller.
    const LauncherGamepad same[] = {pad(5, "", ""), pad(7, "Twin", kGuidA), pad(8, "Twin", kGuidA)};
    launcher_binds_hydrate_snes_pad_names(model_.get(), same, 3);
    EXPECT_STREQ(guid(0), kGuidA);
    EXPECT_EQ(model_->pad_instance_ids[0], 7);
    EXPECT_STREQ(guid(1), "") << "the GUID is taken and an empty GUID is never assigned";

    // Player 1 keeps its controller while player 2 gets the newly free one. The saved name "Saved
    // B" wins over the reported "Pad B".
    const LauncherGamepad more[] = {pad(7, "Twin", kGuidA), pad(9, "Pad B", kGuidB)};
    launcher_binds_hydrate_snes_pad_names(model_.get(), more, 2);
    EXPECT_STREQ(guid(1), kGuidB);
    EXPECT_EQ(model_->pad_instance_ids[1], 9);
    EXPECT_STREQ(name(1), "Saved B");
    EXPECT_EQ(model_->settings.deadzone_pct[1], 33);
    EXPECT_STREQ(name(0), "Twin");
}

// ---- PlayStation and Nintendo 64 controller profiles ----

TEST_F(BindingBridgeTest, FallbackNames) {
    EXPECT_EQ(pad_fallback_name(""), "Controller");
    EXPECT_EQ(pad_fallback_name("abcde"), "Controller abcde");
    EXPECT_EQ(pad_fallback_name(kGuidA),
              "Controller \u2026"
              "00000000");
    // Ten characters are shortened to an ellipsis and the last eight, while the five of "abcde"
    // are shown whole.
    EXPECT_EQ(pad_fallback_name("0123456789"),
              "Controller \u2026"
              "23456789");
    // Only the exact spelling "Gamepad" is a placeholder; the lower-case form counts as a real
    // name.
    EXPECT_FALSE(is_proper_pad_name("Gamepad"));
    EXPECT_FALSE(is_proper_pad_name(""));
    EXPECT_TRUE(is_proper_pad_name("gamepad"));
}

TEST_F(BindingBridgeTest, PsxMatchingChoosesControllersByGuid) {
    load("psx", "keybinds.ini", 24);
    // Each case starts with player 1 waiting. Player 2's GUID decides which controllers are free,
    // and sharing one is the last resort while any usable controller is connected.
    struct Case {
        const char* what;
        std::vector<LauncherGamepad> pads;
        const char* player2_guid;  // player 2 on this controller
        const char* expect_guid;   // player 1 afterwards
        int expect_instance;
    } cases[] = {
        {"two pads, the first is player 2's", {pad(3, "Saved A", kGuidA), pad(4, "Pad B", kGuidB)}, kGuidA, kGuidB, 4},
        {"only player 2's pad: shared", {pad(3, "Saved A", kGuidA)}, kGuidA, kGuidA, 3},
        {"a pad without GUID is skipped", {pad(2, "X", ""), pad(3, "Saved A", kGuidA)}, nullptr, kGuidA, 3},
        {"no pads, the one saved profile is player 2's", {}, kGuidA, "", 0},
    };
    // Saved before the loop because the last case needs exactly one known profile, and that one is
    // in player 2's hands.
    rui_psx_pad_binds_save_profile(input_ini().c_str(), kGuidA, "Saved A", 0, 10);
    for (const Case& c : cases) {
        // Puts player 1 back to waiting; otherwise the controller from the previous case would be
        // remembered and nothing would be chosen.
        on_pad(0, "");
        if (c.player2_guid) {
            on_pad(1, c.player2_guid);
        } else {
            // Takes away the GUID that player 2 may still hold from the case before.
            on_keyboard(1);
        }
        launcher_binds_sync_psx_pad_sources(model_.get(), c.pads.data(), int(c.pads.size()));
        EXPECT_STREQ(guid(0), c.expect_guid) << c.what;
        EXPECT_EQ(model_->pad_instance_ids[0], c.expect_instance) << c.what;
    }

    // No pads and a free saved profile: taken with its stored name, instance 0.
    on_keyboard(1);
    // Player 1 is still waiting here, since the last case left its GUID empty. A null array is
    // fine with a count of 0.
    launcher_binds_sync_psx_pad_sources(model_.get(), nullptr, 0);
    EXPECT_STREQ(guid(0), kGuidA);
    EXPECT_STREQ(name(0), "Saved A");

    // The controller comes back: its instance follows; "Gamepad" never replaces a name, a proper
    // name does and is remembered in input.ini.
    LauncherGamepad back[] = {pad(11, "Gamepad", kGuidA)};
    launcher_binds_sync_psx_pad_sources(model_.get(), back, 1);
    EXPECT_EQ(model_->pad_instance_ids[0], 11);
    EXPECT_STREQ(name(0), "Saved A");
    // Same GUID with a new instance id, as after replugging.
    back[0] = pad(12, "Real Name", kGuidA);
    launcher_binds_sync_psx_pad_sources(model_.get(), back, 1);
    EXPECT_STREQ(name(0), "Real Name");
    char stored[64];
    rui_psx_pad_binds_name(input_ini().c_str(), kGuidA, stored, sizeof stored);
    EXPECT_STREQ(stored, "Real Name");
    // A custom name wins over the controller's.
    launcher_binds_rename_psx_gamepad(model_.get(), 1, "Mine");
    launcher_binds_sync_psx_pad_sources(model_.get(), back, 1);
    EXPECT_STREQ(name(0), "Mine");
    // Gone: instance 0, the stored name stays.
    launcher_binds_sync_psx_pad_sources(model_.get(), nullptr, 0);
    EXPECT_EQ(model_->pad_instance_ids[0], 0);
    EXPECT_STREQ(name(0), "Mine");
}

TEST_F(BindingBridgeTest, PsxProfileOperations) {
    load("psx", "keybinds.ini", 24);
    // Players 1, 2 and 5 share controller A and player 3 is on B, so the deletion below can show
    // who is affected and who is not.
    on_pad(0, kGuidA, "Stick");
    on_pad(1, kGuidA, "Stick");
    on_pad(4, kGuidA, "Stick");
    on_pad(2, kGuidB, "Other");
    model_->settings.deadzone_pct[0] = 25;
    launcher_binds_save_psx_gamepad(model_.get(), 1);
    EXPECT_EQ(rui_psx_pad_binds_deadzone(input_ini().c_str(), kGuidA), 25);
    // Only controllers with a saved profile are known; B is in use but was not saved.
    EXPECT_EQ(launcher_binds_psx_known_count(), 1);
    char g[40];
    char n[64];
    ASSERT_EQ(launcher_binds_psx_known_at(0, g, sizeof g, n, sizeof n), 1);
    EXPECT_STREQ(g, kGuidA);
    EXPECT_STREQ(n, "Stick");
    EXPECT_EQ(launcher_binds_psx_name_is_custom(kGuidA), 0);
    // An empty rename must not mark the name as custom either.
    launcher_binds_rename_psx_gamepad(model_.get(), 1, "");
    EXPECT_EQ(launcher_binds_psx_name_is_custom(kGuidA), 0);
    launcher_binds_rename_psx_gamepad(model_.get(), 1, "Renamed");
    EXPECT_EQ(launcher_binds_psx_name_is_custom(kGuidA), 1);
    EXPECT_EQ(launcher_binds_psx_name_is_custom(""), 0);

    // Zeroed first, so the 25 checked below can only come from the profile.
    model_->settings.deadzone_pct[7] = 0;
    on_pad(7, kGuidA, "Gamepad");
    launcher_binds_apply_psx_pad_profile(model_.get(), 9);  // held to player 8
    EXPECT_STREQ(name(7), "Renamed");
    EXPECT_EQ(model_->settings.deadzone_pct[7], 25);

    // Asked for through player 2, but it acts on the GUID: all four players holding A return to
    // the keyboard, and player 3 keeps B. Deleting a SNES profile leaves the player on its
    // controller.
    launcher_binds_delete_psx_gamepad(model_.get(), 2);
    for (int p : {0, 1, 4, 7}) {
        EXPECT_EQ(source(p), 1) << p;
        EXPECT_STREQ(guid(p), "") << p;
    }
    EXPECT_EQ(source(2), 2);
    EXPECT_EQ(launcher_binds_psx_known_count(), 0);

    // Names filled at load: stored name, else the fallback.
    on_pad(3, kGuidA, "Gamepad");
    launcher_binds_hydrate_psx_pad_names(model_.get());
    EXPECT_EQ(std::string(name(3)), pad_fallback_name(kGuidA));
}

TEST_F(BindingBridgeTest, PsxLaunchSavesEveryGamepadPlayersProfile) {
    load("psx", "keybinds.ini", 24);
    on_pad(0, "");
    on_pad(1, "");
    on_pad(2, kGuidB, "Gamepad");  // its controller is gone
    model_->settings.deadzone_pct[0] = 12;
    model_->settings.deadzone_pct[2] = 40;
    // Two controllers of the same model report one GUID, so a profile cannot tell them apart.
    const LauncherGamepad pads[] = {pad(3, "Pad A", kGuidA), pad(4, "Pad A2", kGuidA)};
    launcher_binds_prepare_psx_launch(model_.get(), pads, 2);
    EXPECT_STREQ(guid(0), kGuidA);
    EXPECT_STREQ(guid(1), kGuidA) << "no other controller: the first of the array";
    EXPECT_STREQ(guid(2), kGuidB);
    // The profile is saved for player 3 as well, although its controller is not in the array.
    EXPECT_EQ(rui_psx_pad_binds_deadzone(input_ini().c_str(), kGuidB), 40);
    char stored[64];
    rui_psx_pad_binds_name(input_ini().c_str(), kGuidB, stored, sizeof stored);
    // The placeholder "Gamepad" is not stored; the fallback name takes its place.
    EXPECT_EQ(std::string(stored), pad_fallback_name(kGuidB));
    rui_psx_pad_binds_name(input_ini().c_str(), kGuidA, stored, sizeof stored);
    // Both controllers share one profile, and it keeps the name of the first in the array.
    EXPECT_STREQ(stored, "Pad A");
}

TEST_F(BindingBridgeTest, N64ProfileOperations) {
    load("n64", "input.cfg", 18);
    on_pad(0, kGuidA, "Gamepad");
    on_pad(3, kGuidA, "Gamepad");
    model_->settings.deadzone_pct[0] = 18;
    launcher_binds_save_n64_gamepad(model_.get(), 1);
    // Saving also replaces the placeholder name in the model.
    EXPECT_EQ(std::string(name(0)), pad_fallback_name(kGuidA));
    EXPECT_EQ(rui_n64_pad_binds_deadzone(input_ini().c_str(), kGuidA), 18);
    launcher_binds_rename_n64_gamepad(model_.get(), 1, "N64 Pad");
    EXPECT_EQ(rui_n64_pad_binds_name_is_custom(input_ini().c_str(), kGuidA), 1);
    EXPECT_STREQ(name(0), "N64 Pad");
    launcher_binds_save_psx_gamepad(model_.get(), 1);  // another console's operation: nothing
    // Player 4 shares the GUID, so it returns to the keyboard together with player 1.
    launcher_binds_delete_n64_gamepad(model_.get(), 1);
    EXPECT_EQ(source(0), 1);
    EXPECT_EQ(source(3), 1);
}

// ---- Connected controllers from SDL (virtual joysticks) ----

class VirtualPadsTest : public BindingBridgeTest {
protected:
    void SetUp() override {
        BindingBridgeTest::SetUp();
        // Has to come before SDL_Init, because the joystick drivers read this hint when the
        // subsystem starts.
        SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "0");
        ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    }
    void TearDown() override {
        // Runs in the reverse order of SetUp: the launcher lets go of its controllers while SDL is
        // still up, and the folder and globals are restored last.
        launcher_input_shutdown();
        SDL_Quit();
        BindingBridgeTest::TearDown();
    }
    // Returns the device index, or a negative value on failure. SDL derives the GUID from values
    // such as the product id, so different products stay apart and attaching the same one again
    // gives the same GUID.
    int attach(const char* name, uint16_t product) {
        SDL_VirtualJoystickDesc d{};
        d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        // Six axes and 21 buttons cover SDL's full set for a game controller.
        d.naxes = 6;
        d.nbuttons = 21;
        d.vendor_id = 0x4321;
        d.product_id = product;
        d.name = name;
        return SDL_JoystickAttachVirtualEx(&d);
    }
    int poll() {
        // No event loop runs here, so SDL must be told to look for attached and detached devices
        // before the launcher polls.
        SDL_GameControllerUpdate();
        return launcher_input_poll(pads_, kLauncherMaxGamepads, 0);
    }
    LauncherGamepad pads_[kLauncherMaxGamepads];
};

TEST_F(VirtualPadsTest, RememberedControllersFindTheirPlayersAgain) {
    // The counts below are exact, and a real controller could be handed to a waiting player.
    if (SDL_NumJoysticks() != 0) GTEST_SKIP() << "this machine has controllers of its own";
    load("psx", "keybinds.ini", 24);
    const int first = attach("Left Pad", 1);
    const int second = attach("Right Pad", 2);
    ASSERT_GE(second, 0) << SDL_GetError();
    // The index is good only while the device list stays unchanged, so the GUID and instance id
    // are read before anything is detached.
    char right_guid[40];
    SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(second), right_guid, sizeof right_guid);
    const SDL_JoystickID right_id = SDL_JoystickGetDeviceInstanceID(second);

    // Player 2 remembers the right pad; player 1 waits for any free one.
    on_pad(1, right_guid, "Right Pad");
    on_pad(0, "");
    ASSERT_EQ(poll(), 2);
    // Player 1 comes first in order, yet must not take the right pad that player 2 remembers; it
    // gets the left one.
    launcher_binds_sync_psx_pad_sources(model_.get(), pads_, 2);
    EXPECT_EQ(model_->pad_instance_ids[1], right_id);
    EXPECT_STREQ(name(0), "Left Pad");
    EXPECT_EQ(model_->pad_instance_ids[0], SDL_JoystickGetDeviceInstanceID(first));

    // The right pad goes away and comes back with a new instance id: player 2 follows it.
    SDL_JoystickDetachVirtual(second);
    const int n = poll();
    launcher_binds_sync_psx_pad_sources(model_.get(), pads_, n);
    // The instance drops to 0 but the GUID stays, and that is what lets player 2 be matched again.
    EXPECT_EQ(model_->pad_instance_ids[1], 0);
    EXPECT_STREQ(guid(1), right_guid);
    const int again = attach("Right Pad", 2);
    ASSERT_GE(again, 0);
    launcher_binds_sync_psx_pad_sources(model_.get(), pads_, poll());
    EXPECT_EQ(model_->pad_instance_ids[1], SDL_JoystickGetDeviceInstanceID(again));
    // SDL gives each attachment a new instance id, so the match has to go by GUID.
    EXPECT_NE(model_->pad_instance_ids[1], right_id);
}

TEST_F(VirtualPadsTest, SnesPlayerTakesAConnectedControllerAndItsProfile) {
    if (SDL_NumJoysticks() != 0) GTEST_SKIP() << "this machine has controllers of its own";
    load("snes", "keybinds.ini", 12);
    const int index = attach("Snes Pad", 7);
    ASSERT_GE(index, 0) << SDL_GetError();
    char g[40];
    SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(index), g, sizeof g);
    // The GUID is known only once the pad is attached, so the profile is written after load(). The
    // list has just two entries, which fill rows 0 and 1.
    write_text(config_, std::string("[Controller.") + g + "]\nControls = A, B\nDeadzone = 7\n");
    on_pad(0, "");
    // One call assigns the controller and applies its profile: the deadzone and labels below come
    // from the file, the name from the pad itself.
    launcher_binds_hydrate_snes_pad_names(model_.get(), pads_, poll());
    EXPECT_STREQ(guid(0), g);
    EXPECT_STREQ(name(0), "Snes Pad");
    EXPECT_EQ(model_->settings.deadzone_pct[0], 7);
    EXPECT_STREQ(model_->pad_labels[0][0], "A");
    EXPECT_STREQ(model_->pad_labels[0][1], "B");
}

}  // namespace
