// Input sources, pad types, the analog/mouse/gyro clamps, and the capture state machine of the
// controller views (player buttons, assist actions, hotkeys, camera actions, map-all).

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "launcher/model/model_ops.h"

namespace {

// make_unique value-initialises the model. The tests rely on settings they have not touched, such
// as bindings and pad modes, reading 0.
std::unique_ptr<LauncherModel> fresh_model() { return std::make_unique<LauncherModel>(); }

// Both flags are needed: with pad_mode_offered alone, launcher_model_set_pad_mode stores nothing.
// With both set, a keyboard source gives pad mode 2 and a controller gives 1.
void pad_mode_follows_source(LauncherModel& m) {
    m.pad_mode_offered = 1;
    m.pad_mode_from_profile = 1;
}

// The first number is the id kept in pad_mode, not an array index, and the last is the button
// count: pad mode 3 gives 8 buttons, pad mode 6 gives 12.
const LauncherPadType kGenesisPads[] = {{3, "3 buttons", 8}, {6, "6 buttons", 12}};

// The remaining fields stay zero or null, so a profile has no pad types until a test adds them.
// The id pointer is kept as it is, so its text must outlive the profile.
LauncherSystemProfile profile_with(const char* id, int32_t buttons) {
    LauncherSystemProfile p{};
    p.id = id;
    p.button_count = buttons;
    return p;
}

TEST(LauncherInputSources, SetSourceFillsTheDeviceOnlyForAController) {
    auto m = fresh_model();
    pad_mode_follows_source(*m);
    // The stored slot is the instance id plus one, here 4 + 1 = 5, which leaves 0 free to mean
    // that there is no device.
    launcher_model_set_source(m.get(), 1, 2, 4, "Arcade Stick", "0300abcd");
    EXPECT_EQ(m->settings.player_source[1], 2);
    EXPECT_EQ(m->pad_instance_ids[1], 4);
    EXPECT_EQ(m->settings.pad_slot[1], 5);
    EXPECT_STREQ(m->pad_names[1], "Arcade Stick");
    EXPECT_STREQ(m->settings.pad_guid[1], "0300abcd");
    EXPECT_EQ(m->settings.pad_mode[1], 1);
    EXPECT_STREQ(launcher_model_player_src_label(m.get(), 1), "Arcade Stick");

    // A source above 2 is a controller, but without a device.
    launcher_model_set_source(m.get(), 1, 5, 4, "Arcade Stick", "0300abcd");
    // The source is held to 2, but the request was not exactly 2, so the device arguments are
    // dropped and the slot, name and GUID of the first call are cleared.
    EXPECT_EQ(m->settings.player_source[1], 2);
    EXPECT_EQ(m->pad_instance_ids[1], 0);
    EXPECT_EQ(m->settings.pad_slot[1], 0);
    EXPECT_STREQ(m->pad_names[1], "");
    EXPECT_STREQ(m->settings.pad_guid[1], "");

    // Index 9 lands on 7, the last of eight players. A null name becomes the generic "Gamepad" and
    // a null GUID becomes empty text.
    launcher_model_set_source(m.get(), 9, 2, 0, nullptr, nullptr);  // player held to 8
    EXPECT_STREQ(m->pad_names[7], "Gamepad");
    EXPECT_STREQ(m->settings.pad_guid[7], "");
    // A keyboard source changes pad mode from the controller's 1 to 2.
    launcher_model_set_source(m.get(), 7, 1, 3, "x", "y");
    EXPECT_EQ(m->settings.player_source[7], 1);
    EXPECT_EQ(m->settings.pad_mode[7], 2);
    // A negative source is held to 0, and the name is emptied although one was passed.
    launcher_model_set_source(m.get(), 7, -4, 3, "x", "y");
    EXPECT_EQ(m->settings.player_source[7], 0);
    EXPECT_STREQ(m->pad_names[7], "");

    // Both texts are longer than their fields: the name keeps 63 characters and the GUID 39,
    // leaving room for the terminator.
    const std::string long_name(100, 'n');
    launcher_model_set_source(m.get(), 0, 2, 1, long_name.c_str(), long_name.c_str());
    EXPECT_EQ(std::string(m->pad_names[0]), long_name.substr(0, 63));
    EXPECT_EQ(std::string(m->settings.pad_guid[0]), long_name.substr(0, 39));
}

TEST(LauncherInputSources, CyclingTheSourceSetsThePadTypeWhereItFollowsTheSource) {
    auto m = fresh_model();
    pad_mode_follows_source(*m);
    // The source runs 0, 1, 2 and back to 0, and the pad mode is rewritten on the steps that reach
    // a keyboard or a controller.
    launcher_model_cycle_player_src(m.get(), 2);
    EXPECT_EQ(m->settings.player_source[2], 1);
    EXPECT_EQ(m->settings.pad_mode[2], 2);
    launcher_model_cycle_player_src(m.get(), 2);
    EXPECT_EQ(m->settings.player_source[2], 2);
    EXPECT_EQ(m->settings.pad_mode[2], 1);
    launcher_model_cycle_player_src(m.get(), 2);
    EXPECT_EQ(m->settings.player_source[2], 0);
    EXPECT_EQ(m->settings.pad_mode[2], 1);  // no source: the pad type stays
    // A stored source past the last one restarts at 0 instead of growing to 10.
    m->settings.player_source[2] = 9;
    launcher_model_cycle_player_src(m.get(), 2);
    EXPECT_EQ(m->settings.player_source[2], 0);

    // A console with its own pad types keeps the player's choice.
    LauncherSystemProfile genesis = profile_with("genesis", 12);
    genesis.pad_types = kGenesisPads;
    genesis.pad_type_count = 2;
    m->profile = &genesis;
    // Here 6 is a pad type id. The step from source 0 to 1 would overwrite it with 2 if the
    // profile had no pad types.
    m->settings.pad_mode[3] = 6;
    launcher_model_cycle_player_src(m.get(), 3);
    EXPECT_EQ(m->settings.pad_mode[3], 6);
}

// Without pad types a request is held to 1..2, so 7 becomes 2 and -3 becomes 1, and a keyboard
// player refuses 1 and keeps the old value. With pad types the request must be an id from the
// table: 6 is stored, while 4 is unknown and leaves 0.
TEST(LauncherInputSources, PadModeRequestsFollowTheSourceAndThePadTypes) {
    const struct {
        const char* name;
        bool pad_types;
        int32_t source;
        int mode;
        int32_t stored;  // start value 0
    } cases[] = {
        {"keyboard asks analog", false, 1, 1, 0},
        {"keyboard asks digital", false, 1, 2, 2},
        {"controller asks 7", false, 2, 7, 2},
        {"controller asks 0", false, 2, 0, 1},
        {"controller asks negative", false, 2, -3, 1},
        {"no source asks 2", false, 0, 2, 2},
        {"pad type id", true, 1, 6, 6},
        {"unknown pad type id", true, 2, 4, 0},
    };
    LauncherSystemProfile genesis = profile_with("genesis", 12);
    genesis.pad_types = kGenesisPads;
    genesis.pad_type_count = 2;
    for (const auto& c : cases) {
        for (int player : {0, 5}) {  // every player has its own pad type
            auto m = fresh_model();
            pad_mode_follows_source(*m);
            if (c.pad_types) m->profile = &genesis;
            m->settings.player_source[player] = c.source;
            // The setter hands back the model it was given, even when it refuses the mode.
            EXPECT_EQ(launcher_model_set_pad_mode(m.get(), player, c.mode), m.get());
            EXPECT_EQ(m->settings.pad_mode[player], c.stored) << c.name << " player " << player;
        }
    }
    auto m = fresh_model();
    m->pad_mode_offered = 1;  // the pad type is not chosen on the player card
    // Mode 2 is accepted for source 0 when both flags are set, so the 0 that remains shows the
    // effect of the missing pad_mode_from_profile.
    launcher_model_set_pad_mode(m.get(), 0, 2);
    EXPECT_EQ(m->settings.pad_mode[0], 0);
    EXPECT_EQ(launcher_model_set_pad_mode(nullptr, 0, 2), nullptr);
}

TEST(LauncherInputSources, ActiveButtonCountComesFromThePadTypeOrTheProfile) {
    LauncherSystemProfile genesis = profile_with("genesis", 12);
    genesis.pad_types = kGenesisPads;
    genesis.pad_type_count = 2;
    LauncherSystemProfile psx = profile_with("psx", 24);
    LauncherSystemProfile odd = profile_with("odd", 40);
    auto m = fresh_model();
    // Without a profile the count falls back to 12; without a model it is 0.
    EXPECT_EQ(launcher_model_active_button_count(m.get(), 0), 12);
    m->profile = &genesis;
    m->settings.pad_mode[6] = 3;
    EXPECT_EQ(launcher_model_active_button_count(m.get(), 6), 8);
    // No pad type has id 9, so the profile's own count of 12 applies.
    m->settings.pad_mode[6] = 9;
    EXPECT_EQ(launcher_model_active_button_count(m.get(), 6), 12);
    m->profile = &psx;
    EXPECT_EQ(launcher_model_active_button_count(m.get(), 2), 24);
    // The profile claims 40 buttons, but the result is capped at 24.
    m->profile = &odd;
    EXPECT_EQ(launcher_model_active_button_count(m.get(), 2), 24);
    EXPECT_EQ(launcher_model_active_button_count(nullptr, 0), 0);
}

// A controller's label is its device name unless that is empty or the generic "Gamepad"; then
// comes the GUID, and "Gamepad" is the last resort. Sources of 0 and below read "None".
TEST(LauncherInputSources, SourceLabels) {
    auto m = fresh_model();
    EXPECT_STREQ(launcher_model_player_src_label(m.get(), 0), "None");
    m->settings.player_source[0] = -2;
    EXPECT_STREQ(launcher_model_player_src_label(m.get(), 0), "None");
    m->settings.player_source[0] = 1;
    // The mouse source alone does not change the label; mouse_offered must be set too, and even
    // then the suffix belongs to player one.
    m->settings.mouse_source = 1;
    EXPECT_STREQ(launcher_model_player_src_label(m.get(), 0), "Keyboard");
    m->mouse_offered = 1;
    EXPECT_STREQ(launcher_model_player_src_label(m.get(), 0), "Keyboard + Mouse");
    m->settings.player_source[1] = 1;
    EXPECT_STREQ(launcher_model_player_src_label(m.get(), 1), "Keyboard");
    m->settings.player_source[2] = 2;
    EXPECT_STREQ(launcher_model_player_src_label(m.get(), 2), "Gamepad");
    launcher_copy_text(m->settings.pad_guid[2], "03001234");
    EXPECT_STREQ(launcher_model_player_src_label(m.get(), 2), "03001234");
    // "Gamepad" is what launcher_model_set_source stores for a null name, so it says less than the
    // GUID and must not hide it.
    launcher_copy_text(m->pad_names[2], "Gamepad");
    EXPECT_STREQ(launcher_model_player_src_label(m.get(), 2), "03001234");
    launcher_copy_text(m->pad_names[2], "Pro Controller");
    // Index -5 is held to 0, which gives player one's label.
    EXPECT_STREQ(launcher_model_player_src_label(m.get(), -5), "Keyboard + Mouse");
    EXPECT_STREQ(launcher_model_player_src_label(m.get(), 2), "Pro Controller");
    EXPECT_STREQ(launcher_model_player_src_label(nullptr, 2), "");
}

TEST(LauncherInputSources, DeadzoneMouseAndGyroAreClamped) {
    auto m = fresh_model();
    launcher_model_set_deadzone(m.get(), 3, 140);
    EXPECT_EQ(m->settings.deadzone_pct[3], 100);
    // The result goes far below zero and has to stop at 0; the setter above stops at 100.
    launcher_model_deadzone_delta(m.get(), 3, INT_MIN);
    EXPECT_EQ(m->settings.deadzone_pct[3], 0);
    // Player 12 is held to index 7, where the deadzone starts at 0, so adding 15 gives 15.
    launcher_model_deadzone_delta(m.get(), 12, 15);
    EXPECT_EQ(m->settings.deadzone_pct[7], 15);

    // The same input goes to both setters, which have different ranges: 0.01 to 0.5 for the mouse
    // and 0.25 to 4 for the gyro. NaN compares false with any number, so it needs its own row; it
    // must end at the lower bound.
    const struct {
        float in, mouse, gyro;
    } floats[] = {{0.0f, 0.01f, 0.25f}, {0.2f, 0.2f, 0.25f},   {2.0f, 0.5f, 2.0f},
                  {9.0f, 0.5f, 4.0f},   {-1.0f, 0.01f, 0.25f}, {NAN, 0.01f, 0.25f}};
    for (const auto& f : floats) {
        launcher_model_set_mouse_sensitivity(m.get(), f.in);
        EXPECT_FLOAT_EQ(m->settings.mouse_sensitivity, f.mouse) << f.in;
        m->gyro_offered = 1;
        launcher_model_set_gyro_sensitivity(m.get(), f.in);
        EXPECT_FLOAT_EQ(m->settings.gyro_sensitivity, f.gyro) << f.in;
    }
    m->gyro_offered = 0;
    // 3.0 lies inside the gyro range, so the 0.25 left by the NaN row shows that the missing offer
    // blocks the write.
    launcher_model_set_gyro_sensitivity(m.get(), 3.0f);
    EXPECT_FLOAT_EQ(m->settings.gyro_sensitivity, 0.25f);

    // Unlike a player number, a bind index past the end is not held to the last entry: entry 2
    // stays 0.
    launcher_model_set_mouse_bind(m.get(), 3, 5);
    EXPECT_EQ(m->settings.mouse_bind[0], 0);
    EXPECT_EQ(m->settings.mouse_bind[2], 0);
    // Negative codes collapse to -1.
    launcher_model_set_mouse_bind(m.get(), 0, -7);
    EXPECT_EQ(m->settings.mouse_bind[0], -1);
    launcher_model_set_mouse_bind(m.get(), 2, 4);
    EXPECT_EQ(m->settings.mouse_bind[2], 4);
    launcher_model_toggle_mouse_invert_x(m.get());
    launcher_model_toggle_mouse_invert_y(m.get());
    launcher_model_toggle_mouse_invert_y(m.get());
    EXPECT_EQ(m->settings.mouse_invert_x, 1);
    EXPECT_EQ(m->settings.mouse_invert_y, 0);
}

TEST(LauncherInputSources, MouseSourcePutsPlayerOneOnTheKeyboard) {
    auto m = fresh_model();
    pad_mode_follows_source(*m);
    launcher_model_set_source(m.get(), 0, 2, 3, "Pad", "guid");
    // Ignored as a whole while the mouse is not offered, so the controller stays assigned.
    launcher_model_set_mouse_source(m.get(), 1);
    EXPECT_EQ(m->settings.player_source[0], 2);  // not offered
    m->mouse_offered = 1;
    // Any nonzero value tested here is stored as 1. Turning the mouse on moves player one to the
    // keyboard with pad mode 2 and clears the controller's id, slot, name and GUID.
    launcher_model_set_mouse_source(m.get(), 7);
    EXPECT_EQ(m->settings.player_source[0], 1);
    EXPECT_EQ(m->settings.mouse_source, 1);
    EXPECT_EQ(m->settings.pad_mode[0], 2);
    EXPECT_EQ(m->pad_instance_ids[0], 0);
    EXPECT_EQ(m->settings.pad_slot[0], 0);
    EXPECT_STREQ(m->pad_names[0], "");
    EXPECT_STREQ(m->settings.pad_guid[0], "");
    // Turning the mouse off does not bring the controller back; player one stays on the keyboard.
    launcher_model_set_mouse_source(m.get(), 0);
    EXPECT_EQ(m->settings.mouse_source, 0);
    EXPECT_EQ(m->settings.player_source[0], 1);
}

// ---- captures ----

TEST(LauncherCapture, KeyCaptureStoresCodesUntilTheGuiEndsIt) {
    auto m = fresh_model();
    m->selected_player = 1;
    // Pretends that two other captures are open, because a successful begin must close them.
    m->hotkey_capturing = 1;
    m->camera_capturing = 1;
    // The return value has two meanings: 1 when the capture starts, and the button count when the
    // index is refused. Index 12 is the first one past the end, and -1 is refused in the same way.
    EXPECT_EQ(launcher_model_begin_capture(m.get(), 12), 12);  // 12 buttons without a profile
    EXPECT_FALSE(m->capturing);
    EXPECT_EQ(launcher_model_begin_capture(m.get(), -1), 12);
    EXPECT_EQ(launcher_model_begin_capture(m.get(), 4), 1);
    EXPECT_TRUE(m->capturing);
    EXPECT_EQ(m->capture_index, 4);
    EXPECT_EQ(m->capture_slot, 0);
    EXPECT_TRUE(m->capture_allow_mouse);
    EXPECT_FALSE(m->capture_pad);
    EXPECT_FALSE(m->hotkey_capturing);
    EXPECT_FALSE(m->camera_capturing);

    launcher_model_set_captured_pad(m.get(), 77);  // waiting for a key, not a button
    EXPECT_EQ(m->settings.pad_binds[1][4], 0);
    launcher_model_set_captured_key(m.get(), 40);
    EXPECT_EQ(m->settings.key_binds[1][4], 40);
    EXPECT_TRUE(m->capturing);  // still open
    // A second code overwrites the first, so the caller has to end the capture with
    // launcher_model_cancel_capture; codes that arrive after that are dropped.
    launcher_model_set_captured_key(m.get(), 41);
    EXPECT_EQ(m->settings.key_binds[1][4], 41);

    launcher_model_cancel_capture(m.get());
    EXPECT_FALSE(m->capturing);
    launcher_model_set_captured_key(m.get(), 42);
    EXPECT_EQ(m->settings.key_binds[1][4], 41);

    launcher_model_begin_capture_slot(m.get(), 2, 1);
    EXPECT_EQ(m->capture_slot, 1);
    // Slot 5 does not exist and becomes slot 0, while the button is still accepted.
    launcher_model_begin_capture_slot(m.get(), 2, 5);
    EXPECT_EQ(m->capture_slot, 0);
    // Set back to 1 by hand, so that a refused call which still reset the slot to 0 would be
    // noticed.
    m->capture_slot = 1;
    launcher_model_begin_capture_slot(m.get(), 30, 1);  // out of range: nothing
    EXPECT_EQ(m->capture_slot, 1);
}

TEST(LauncherCapture, PadCaptureAndThePlayersButtonCount) {
    LauncherSystemProfile genesis = profile_with("genesis", 12);
    genesis.pad_types = kGenesisPads;
    genesis.pad_type_count = 2;
    auto m = fresh_model();
    m->profile = &genesis;
    m->selected_player = 9;       // held to player 8
    m->settings.pad_mode[7] = 3;  // 8 buttons
    // Index 10 is accepted here although the active pad type has 8 buttons: starting checks
    // against the profile's 12, and the pad type is checked when a code is stored.
    EXPECT_EQ(launcher_model_begin_pad_capture(m.get(), 10), 1);
    EXPECT_TRUE(m->capture_pad);
    // Dropped because the capture waits for a controller button; the key table is checked below.
    launcher_model_set_captured_key(m.get(), 5);
    launcher_model_set_captured_pad(m.get(), 5);  // button 10 is beyond this pad type
    EXPECT_EQ(m->settings.pad_binds[7][10], 0);
    // The capture is still open, and the limit is read again for each stored code: with 12
    // buttons, index 10 now fits.
    m->settings.pad_mode[7] = 6;
    launcher_model_set_captured_pad(m.get(), 5);
    EXPECT_EQ(m->settings.pad_binds[7][10], 5);
    EXPECT_EQ(m->settings.key_binds[7][10], 0);

    // Out of range: an open key capture switches to the controller, no capture stays closed.
    launcher_model_begin_capture(m.get(), 3);
    // Index 12 is refused, so the capture stays on button 3 and just its device changes.
    EXPECT_EQ(launcher_model_begin_pad_capture(m.get(), 12), 12);
    EXPECT_TRUE(m->capturing);
    EXPECT_TRUE(m->capture_pad);
    EXPECT_EQ(m->capture_index, 3);
    launcher_model_cancel_capture(m.get());
    launcher_model_begin_pad_capture(m.get(), 40);
    EXPECT_FALSE(m->capturing);
    EXPECT_FALSE(m->capture_pad);
}

TEST(LauncherCapture, AssistCaptureWritesTheAssistTable) {
    auto m = fresh_model();
    m->assist_action_count = 3;
    // Two gates apply: assist controls must be offered, and the action must be below the count of
    // 3.
    launcher_model_begin_assist_capture(m.get(), 1, 0);
    EXPECT_FALSE(m->capturing);  // not offered
    m->assist_controls_offered = 1;
    launcher_model_begin_assist_capture(m.get(), 3, 0);
    EXPECT_FALSE(m->capturing);
    m->hotkey_capturing = 1;
    m->capture_allow_mouse = 0;
    // The last argument picks the device: 1 waits for a controller button, 0 for a key.
    launcher_model_begin_assist_capture(m.get(), 2, 1);
    EXPECT_TRUE(m->capturing);
    EXPECT_TRUE(m->capture_assist);
    EXPECT_TRUE(m->capture_pad);
    EXPECT_FALSE(m->hotkey_capturing);
    EXPECT_FALSE(m->capture_allow_mouse);  // left as it was
    EXPECT_EQ(m->capture_index, 2);
    launcher_model_set_captured_pad(m.get(), 9);
    EXPECT_EQ(m->settings.assist_pads[2], 9);
    // Player one's button 2 shares the index, so this shows that capture_assist chooses the table.
    EXPECT_EQ(m->settings.pad_binds[0][2], 0);
    launcher_model_begin_assist_capture(m.get(), 0, 0);
    launcher_model_set_captured_key(m.get(), 44);
    EXPECT_EQ(m->settings.assist_keys[0], 44);

    // A product count above the table never writes past it.
    m->assist_action_count = 20;
    // Action 8 is below the count of 20 but past the eight table entries. It is refused, and the
    // index stays at 0 from the capture that is still open.
    launcher_model_begin_assist_capture(m.get(), 8, 0);
    EXPECT_EQ(m->capture_index, 0);
    launcher_model_cancel_capture(m.get());
    EXPECT_FALSE(m->capture_assist);
}

TEST(LauncherCapture, HotkeyAndCameraCapturesCloseThePlayerCapture) {
    auto m = fresh_model();
    launcher_model_begin_capture(m.get(), 2);
    // Hotkeys run from 0 to 17. A refused begin must leave the open player capture alone, so the
    // index is checked before anything is closed.
    launcher_model_begin_hk_capture(m.get(), 18);
    EXPECT_FALSE(m->hotkey_capturing);
    EXPECT_TRUE(m->capturing);
    launcher_model_begin_camera_capture(m.get(), 4);
    EXPECT_TRUE(m->camera_capturing);
    // A valid hotkey closes both the player capture and the camera capture.
    launcher_model_begin_hk_capture(m.get(), 17);
    EXPECT_TRUE(m->hotkey_capturing);
    EXPECT_EQ(m->hotkey_index, 17);
    EXPECT_FALSE(m->capturing);
    EXPECT_FALSE(m->camera_capturing);

    launcher_model_cancel_capture(m.get());  // does not end a hotkey capture
    EXPECT_TRUE(m->hotkey_capturing);
    // Camera actions run from 0 to 11, and refusing 12 leaves the hotkey capture open.
    launcher_model_begin_camera_capture(m.get(), 12);
    EXPECT_FALSE(m->camera_capturing);
    // A leftover controller flag: starting a camera capture has to clear it.
    m->capture_pad = 1;
    launcher_model_begin_camera_capture(m.get(), 11);
    EXPECT_TRUE(m->camera_capturing);
    EXPECT_EQ(m->camera_index, 11);
    EXPECT_FALSE(m->hotkey_capturing);
    EXPECT_FALSE(m->capture_pad);
    launcher_model_cancel_hk_capture(m.get());
    launcher_model_cancel_camera_capture(m.get());
    EXPECT_FALSE(m->camera_capturing);
    launcher_model_begin_camera_capture(nullptr, 1);
    launcher_model_cancel_camera_capture(nullptr);
}

// What the model showed at one step, copied before the next advance overwrites it.
struct MapAllStep {
    bool capturing;
    bool pad;
    int32_t index;
};

// Beginning opens the first step, and each round records the model before advancing it. The bound
// of 30 lies above the 24 expected steps, so a run that fails to end gives a wrong size instead of
// a hang.
std::vector<MapAllStep> run_map_all(LauncherModel* m) {
    std::vector<MapAllStep> steps;
    launcher_model_begin_map_all(m);
    while (m->map_all_active && steps.size() < 30) {
        steps.push_back({m->capturing, m->capture_pad, m->capture_index});
        launcher_model_map_all_advance(m);
    }
    return steps;
}

TEST(LauncherCapture, MapAllAsksEveryPlayStationButtonInItsOrder) {
    const LauncherSystemProfile psx = profile_with("psx", 24);
    // Binding indices in the order they are asked: the fifth step captures index 16, not 4. All of
    // 0 to 23 occur once.
    const int32_t order[] = {0, 1, 2, 3, 16, 17, 18, 19, 6, 5, 7, 4, 20, 21, 22, 23, 8, 9, 10, 11, 14, 15, 12, 13};
    for (bool controller : {false, true}) {
        auto m = fresh_model();
        m->profile = &psx;
        m->selected_player = 1;
        m->settings.player_source[1] = controller ? 2 : 1;
        // Source 2 is not enough to map from the controller; the player's GUID must be known as
        // well.
        if (controller) launcher_copy_text(m->settings.pad_guid[1], "0300beef");
        const std::vector<MapAllStep> steps = run_map_all(m.get());
        ASSERT_EQ(steps.size(), 24u) << controller;
        for (size_t i = 0; i < 24; ++i) {
            EXPECT_TRUE(steps[i].capturing) << i;
            EXPECT_EQ(steps[i].pad, controller) << i;
            EXPECT_EQ(steps[i].index, order[i]) << i;
        }
        // The advance after the last step closes the capture and resets the step and both device
        // flags.
        EXPECT_FALSE(m->capturing);
        EXPECT_FALSE(m->capture_pad);
        EXPECT_FALSE(m->map_all_pad);
        EXPECT_EQ(m->map_all_step, 0);
    }
}

TEST(LauncherCapture, MapAllSkipsButtonsBeyondTheProfileAndOtherConsolesHaveNone) {
    const LauncherSystemProfile psx16 = profile_with("psx", 16);
    auto m = fresh_model();
    m->profile = &psx16;
    m->settings.player_source[0] = 1;
    const std::vector<MapAllStep> steps = run_map_all(m.get());
    // A button beyond the profile still uses up its step, so 16 buttons also take 24 rounds.
    ASSERT_EQ(steps.size(), 24u);
    // Steps 4..7 ask for stick buttons 16..19: the capture of step 3 is left as it was.
    for (size_t i = 4; i < 8; ++i) EXPECT_EQ(steps[i].index, 3) << i;
    EXPECT_EQ(steps[8].index, 6);
    EXPECT_EQ(steps[12].index, 4);  // 20..23 skipped after button 4
    EXPECT_FALSE(m->map_all_active);

    // A controller player whose GUID is unknown maps from the keyboard.
    auto no_guid = fresh_model();
    no_guid->profile = &psx16;
    no_guid->settings.player_source[0] = 2;
    EXPECT_FALSE(run_map_all(no_guid.get())[0].pad);

    const LauncherSystemProfile snes = profile_with("snes", 12);
    auto other = fresh_model();
    other->profile = &snes;
    // Map-all does not start for this profile, and an advance without a running map-all leaves the
    // step at 0.
    launcher_model_begin_map_all(other.get());
    EXPECT_FALSE(other->map_all_active);
    EXPECT_FALSE(other->capturing);
    launcher_model_map_all_advance(other.get());
    EXPECT_EQ(other->map_all_step, 0);

    // Cancelling ends map-all.
    auto cancelled = fresh_model();
    cancelled->profile = &psx16;
    launcher_model_begin_map_all(cancelled.get());
    // Moves on first, so that the cancel has a step to reset.
    launcher_model_map_all_advance(cancelled.get());
    launcher_model_cancel_capture(cancelled.get());
    EXPECT_FALSE(cancelled->map_all_active);
    EXPECT_EQ(cancelled->map_all_step, 0);
}

TEST(LauncherCapture, ResetsCopyDefaultsOnlyWhereTheProductKeepsBindings) {
    auto m = fresh_model();
    m->settings.key_binds[2][5] = 9;
    m->settings.pad_binds[2][23] = 9;
    m->defaults.key_binds[2][5] = 4;
    m->defaults.pad_binds[2][23] = 7;
    m->has_defaults = 1;
    // Defaults exist, but assist controls are not offered, so the binding keeps 9. Both conditions
    // must hold for a reset.
    launcher_model_reset_player_bindings(m.get(), 2);
    EXPECT_EQ(m->settings.key_binds[2][5], 9);
    m->assist_controls_offered = 1;
    launcher_model_reset_player_bindings(m.get(), 2);
    EXPECT_EQ(m->settings.key_binds[2][5], 4);
    EXPECT_EQ(m->settings.pad_binds[2][23], 7);
    m->settings.key_binds[7][0] = 3;
    // Player 40 is held to index 7, whose default is 0, so the 3 is replaced.
    launcher_model_reset_player_bindings(m.get(), 40);
    EXPECT_EQ(m->settings.key_binds[7][0], 0);

    for (int i = 0; i < 8; ++i) {
        m->assist_default_keys[i] = 100 + i;
        m->assist_default_pads[i] = 200 + i;
    }
    // Takes its values from the model's own assist default tables, not from m->defaults.
    launcher_model_reset_assist_bindings(m.get());
    EXPECT_EQ(m->settings.assist_keys[7], 107);
    EXPECT_EQ(m->settings.assist_pads[0], 200);
    // Now the other condition fails: the default is 4, but the 1 stays.
    m->has_defaults = 0;
    m->settings.key_binds[2][5] = 1;
    launcher_model_reset_player_bindings(m.get(), 2);
    EXPECT_EQ(m->settings.key_binds[2][5], 1);
}

TEST(LauncherCapture, ButtonAndHotkeyNames) {
    const char* const buttons[] = {"Up", "Down", "Left", "Right", "A", "B", "X", "Y", "L", "R", "Start", "Select"};
    for (unsigned i = 0; i < 12; ++i) EXPECT_STREQ(launcher_button_name(i), buttons[i]);
    // The first index past the table gives "?" and not a null pointer; hotkey names do the same at
    // 18, the index launcher_model_begin_hk_capture refuses.
    EXPECT_STREQ(launcher_button_name(12), "?");
    EXPECT_STREQ(launcher_hotkey_name(0), "Fullscreen");
    EXPECT_STREQ(launcher_hotkey_name(3), "Pause (dimmed)");
    EXPECT_STREQ(launcher_hotkey_name(13), "Resume live solar");
    EXPECT_STREQ(launcher_hotkey_name(17), "Fast-forward toggle");
    EXPECT_STREQ(launcher_hotkey_name(18), "?");
}

// The three calls that return a value must give 0, which differs from the 1 of a started capture.
// The others pass by returning, since a null dereference would end the test program.
TEST(LauncherCapture, NullModelIsIgnored) {
    EXPECT_EQ(launcher_model_begin_capture(nullptr, 0), 0);
    EXPECT_EQ(launcher_model_begin_capture_slot(nullptr, 0, 1), 0);
    EXPECT_EQ(launcher_model_begin_pad_capture(nullptr, 0), 0);
    launcher_model_begin_assist_capture(nullptr, 0, 0);
    launcher_model_set_captured_key(nullptr, 1);
    launcher_model_set_captured_pad(nullptr, 1);
    launcher_model_cancel_capture(nullptr);
    launcher_model_begin_hk_capture(nullptr, 1);
    launcher_model_cancel_hk_capture(nullptr);
    launcher_model_begin_map_all(nullptr);
    launcher_model_map_all_advance(nullptr);
    launcher_model_reset_player_bindings(nullptr, 0);
    launcher_model_reset_assist_bindings(nullptr);
    launcher_model_set_source(nullptr, 0, 2, 1, "a", "b");
    launcher_model_cycle_player_src(nullptr, 0);
    launcher_model_deadzone_delta(nullptr, 0, 1);
    launcher_model_set_deadzone(nullptr, 0, 1);
    launcher_model_set_mouse_source(nullptr, 1);
    launcher_model_set_mouse_sensitivity(nullptr, 0.1f);
    launcher_model_toggle_mouse_invert_x(nullptr);
    launcher_model_toggle_mouse_invert_y(nullptr);
    launcher_model_set_mouse_bind(nullptr, 0, 1);
    launcher_model_set_gyro_sensitivity(nullptr, 1.0f);
}

}  // namespace
