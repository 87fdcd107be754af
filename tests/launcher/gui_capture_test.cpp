// The frame loop's event routing while a binding, hotkey or camera capture runs: the event goes
// to the capture (and through the binding bridge into the files), never to ImGui.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <functional>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "fixture/imgui_frame.h"
#include "fixture/test_folder.h"
#include "launcher/bindings/binding_bridge.h"
#include "launcher/gui/backend.h"
#include "launcher/gui/frame_state.h"
#include "launcher/gui/registry.h"
#include "launcher/model/model.h"
#include "launcher/model/model_ops.h"
#include "launcher/platform/gamepads.h"
#include "launcher/platform/platform.h"

namespace {

namespace fs = std::filesystem;

// SDL's key map exists only with its video part running, so each key names its scancode.
SDL_Event key_down(SDL_Keycode key, SDL_Scancode scancode, uint16_t mod = 0, bool repeat = false) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = key;
    e.key.keysym.scancode = scancode;
    e.key.keysym.mod = mod;
    e.key.repeat = repeat ? 1 : 0;
    return e;
}

// The `which` field is the controller's instance id. The default 7 matches nothing until a test
// puts 7 into pad_instance_ids, so the same press can stand for an unassigned or an assigned
// controller.
SDL_Event pad_button(int button, int which = 7) {
    SDL_Event e{};
    e.type = SDL_CONTROLLERBUTTONDOWN;
    e.cbutton.which = which;
    e.cbutton.button = uint8_t(button);
    return e;
}

SDL_Event pad_axis(int axis, int value, int which = 7) {
    SDL_Event e{};
    e.type = SDL_CONTROLLERAXISMOTION;
    e.caxis.which = which;
    e.caxis.axis = uint8_t(axis);
    e.caxis.value = int16_t(value);
    return e;
}

// A file that is missing or cannot be opened reads as an empty string, not as an error. The before
// and after comparison in the Escape test therefore also holds when the bindings file does not
// exist.
std::string read_text(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

LauncherSystemProfile profile(const char* id, int key_slots) {
    LauncherSystemProfile p{};
    p.id = id;
    p.button_count = 24;
    p.key_slots = key_slots;
    p.dashboard_panels = kPanelsDashboardCommon;
    return p;
}

// Gives each test its own folder, a zeroed model with the gba profile, and bindings loaded from
// two files in that folder. A test begins a capture on the model, sends one event at a time
// through route() and then reads the model's flags and labels, or the files. A test for another
// console swaps the profile itself.
class CaptureRouting : public ::testing::Test {
protected:
    void SetUp() override {
        dir = pelmarine::test::fresh_test_folder("gui_capture");
        m = std::make_unique<LauncherModel>();
        // Zeroing after construction also wipes default member values, so a test starts with no
        // capture running and no controller assigned.
        std::memset(m.get(), 0, sizeof *m);
        m->profile = &gba;
        config = (dir / "config.ini").string();
        keybinds = (dir / "keybinds.ini").string();
        launcher_binds_load(m.get(), config.c_str(), keybinds.c_str());
    }
    // Routes the event; true when it reached ImGui.
    bool route(SDL_Event e) { return launcher_route_event(nullptr, m.get(), &e); }

    // The model keeps only a pointer to its profile, so both profiles are fixture members. They
    // are declared before `m` and so are destroyed after it.
    LauncherSystemProfile gba = profile("gba", 1);
    LauncherSystemProfile psx = profile("psx", 2);
    fs::path dir;
    std::string config, keybinds;
    std::unique_ptr<LauncherModel> m;
};

// A modifier by itself must not end the capture, or no combination could be entered: Shift goes
// down first, and F5 arrives as a second event with KMOD_LSHIFT among its modifiers. The left
// Shift is stored as plain "Shift".
TEST_F(CaptureRouting, HotkeyCaptureIgnoresLoneModifiersAndStoresKeyWithModifiers) {
    launcher_model_begin_hk_capture(m.get(), 3);
    EXPECT_FALSE(route(key_down(SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, KMOD_LSHIFT)));
    EXPECT_TRUE(m->hotkey_capturing);
    EXPECT_FALSE(route(key_down(SDLK_F5, SDL_SCANCODE_F5, KMOD_LSHIFT)));
    EXPECT_FALSE(m->hotkey_capturing);
    EXPECT_STREQ(m->hotkey_labels[3], "Shift+F5");
    EXPECT_NE(read_text(config).find("Shift+F5"), std::string::npos) << read_text(config);
}

TEST_F(CaptureRouting, EscapeCancelsEveryCaptureAndWritesNothing) {
    launcher_model_begin_capture(m.get(), 2);
    const std::string before = read_text(keybinds);
    EXPECT_FALSE(route(key_down(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE)));
    EXPECT_FALSE(m->capturing);
    EXPECT_EQ(read_text(keybinds), before);
    launcher_model_begin_hk_capture(m.get(), 1);
    const std::string label = m->hotkey_labels[1];
    EXPECT_FALSE(route(key_down(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE)));
    EXPECT_FALSE(m->hotkey_capturing);
    EXPECT_EQ(label, m->hotkey_labels[1]);
}

TEST_F(CaptureRouting, KeyCaptureBindsTheScancodeAndBackspaceClearsIt) {
    launcher_model_begin_capture(m.get(), 0);
    EXPECT_FALSE(route(key_down(SDLK_j, SDL_SCANCODE_J)));
    EXPECT_FALSE(m->capturing);
    EXPECT_STREQ(m->key_labels1[0][0], "J");
    launcher_model_begin_capture(m.get(), 0);
    EXPECT_FALSE(route(key_down(SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE)));
    EXPECT_FALSE(m->capturing);
    EXPECT_STREQ(m->key_labels1[0][0], "(unbound)");
}

TEST_F(CaptureRouting, MapAllIgnoresHeldKeysAndMovesToTheNextButton) {
    m->profile = &psx;
    launcher_model_begin_map_all(m.get());
    ASSERT_TRUE(m->map_all_active);
    const int first = m->capture_index;
    EXPECT_FALSE(route(key_down(SDLK_k, SDL_SCANCODE_K, 0, true)));  // a held key repeats nothing
    EXPECT_EQ(m->capture_index, first);
    EXPECT_FALSE(route(key_down(SDLK_k, SDL_SCANCODE_K)));
    EXPECT_TRUE(m->capturing);
    // Only a change of index is checked, since the order of the steps belongs to the model. The
    // step count of 1 shows that the repeated K was not counted.
    EXPECT_NE(m->capture_index, first);
    EXPECT_EQ(m->map_all_step, 1);
}

// In SDL's numbering button 11 is d-pad up and 12 is d-pad down, axis 1 is the left stick's
// vertical and axis 4 the left trigger. A refused event still returns false, so it is swallowed,
// and the capture stays open for the next one.
TEST_F(CaptureRouting, PlayStationDpadIndicesTakeOnlyTheirDirectionAndSticksOnlyStickIndices) {
    m->profile = &psx;
    launcher_model_begin_pad_capture(m.get(), 0);  // d-pad up
    EXPECT_FALSE(route(pad_button(11)));           // no controller assigned: PlayStation listens to none
    EXPECT_TRUE(m->capturing);
    m->pad_instance_ids[0] = 7;
    EXPECT_FALSE(route(pad_button(11, 8)));  // another controller
    EXPECT_TRUE(m->capturing);
    EXPECT_FALSE(route(pad_button(12)));  // down: refused
    EXPECT_TRUE(m->capturing);
    EXPECT_FALSE(route(pad_button(11)));  // up
    EXPECT_FALSE(m->capturing);
    launcher_model_begin_pad_capture(m.get(), 5);
    EXPECT_FALSE(route(pad_axis(1, -30000)));  // a stick for a button index: refused
    EXPECT_TRUE(m->capturing);
    EXPECT_FALSE(route(pad_axis(4, 19999)));  // below the threshold
    EXPECT_TRUE(m->capturing);
    EXPECT_FALSE(route(pad_axis(4, 32767)));  // a trigger serves any index
    EXPECT_FALSE(m->capturing);
}

TEST_F(CaptureRouting, AssistPadCaptureStoresButtonOrAxisCodes) {
    m->assist_controls_offered = 1;
    m->assist_action_count = 2;
    launcher_model_begin_assist_capture(m.get(), 1, 1);
    ASSERT_TRUE(m->capturing);
    EXPECT_FALSE(route(pad_button(SDL_CONTROLLER_BUTTON_BACK)));  // Select alone is ignored
    EXPECT_TRUE(m->capturing);
    EXPECT_FALSE(route(pad_button(SDL_CONTROLLER_BUTTON_A)));
    EXPECT_FALSE(m->capturing);
    // Stored one higher than SDL's number. A is 0 in SDL, so it becomes 1 and differs from the 0
    // of an untouched entry.
    EXPECT_EQ(m->settings.assist_pads[1], SDL_CONTROLLER_BUTTON_A + 1);
    launcher_model_begin_assist_capture(m.get(), 0, 1);
    EXPECT_FALSE(route(pad_axis(2, 25000)));
    // Axis codes start at 100 with two per axis: axis 2 moved to the positive side gives 100 + 4 +
    // 1 = 105.
    EXPECT_EQ(m->settings.assist_pads[0], 100 + 2 * 2 + 1);
}

TEST_F(CaptureRouting, KeyboardCaptureOfTwoSlotConsolesTakesMouseButtons) {
    m->profile = &psx;
    launcher_model_begin_capture_slot(m.get(), 4, 1);
    // A release binds nothing. Otherwise the capture could be ended by letting go of the very
    // click that started it.
    SDL_Event up{};
    up.type = SDL_MOUSEBUTTONUP;
    up.button.button = 1;
    EXPECT_FALSE(route(up));
    EXPECT_TRUE(m->capturing);
    SDL_Event down = up;
    down.type = SDL_MOUSEBUTTONDOWN;
    down.button.button = 3;
    EXPECT_FALSE(route(down));
    EXPECT_FALSE(m->capturing);
}

// Outside any capture the events go on to ImGui and a controller press arms gamepad
// navigation; while a capture runs nothing reaches ImGui and nothing arms it.
TEST_F(CaptureRouting, OnlyEventsOutsideACaptureReachImGuiAndArmPadNavigation) {
    ImGuiFrameFixture fx;  // ImGui takes the keys that reach it
    struct Case {
        const char* name;
        std::function<void(LauncherModel*)> begin;
        SDL_Event event;
        bool reaches_imgui;
        bool arms;
    } cases[] = {
        {"key, no capture", [](LauncherModel*) {}, key_down(SDLK_a, SDL_SCANCODE_A), true, false},
        {"pad button, no capture", [](LauncherModel*) {}, pad_button(SDL_CONTROLLER_BUTTON_A), true, true},
        {"pad button, key capture", [](LauncherModel* m) { launcher_model_begin_capture(m, 1); },
         pad_button(SDL_CONTROLLER_BUTTON_A), false, false},
        {"pad button, hotkey capture", [](LauncherModel* m) { launcher_model_begin_hk_capture(m, 2); },
         pad_button(SDL_CONTROLLER_BUTTON_A), false, false},
        {"key up, hotkey capture", [](LauncherModel* m) { launcher_model_begin_hk_capture(m, 2); },
         [] {
             SDL_Event e = key_down(SDLK_a, SDL_SCANCODE_A);
             e.type = SDL_KEYUP;
             return e;
         }(),
         false, false},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The flag is global and would carry over: the case that arms it would make the later ones
        // fail.
        s_pad_nav_armed = false;
        c.begin(m.get());
        // Taken after begin, so the checks below compare the state before and after the one event.
        // Both are false in the cases without a capture.
        const bool hotkey = m->hotkey_capturing, key = m->capturing;
        EXPECT_EQ(route(c.event), c.reaches_imgui);
        EXPECT_EQ(s_pad_nav_armed, c.arms);
        EXPECT_EQ(m->hotkey_capturing, hotkey) << "the capture goes on";
        EXPECT_EQ(m->capturing, key) << "the capture goes on";
        launcher_model_cancel_capture(m.get());
        launcher_model_cancel_hk_capture(m.get());
    }
    s_pad_nav_armed = false;
}

TEST_F(CaptureRouting, QuitIsSeenEvenDuringACaptureAndMouseFollowsTheWindowScale) {
    LauncherPlatform platform{};
    platform.window_scale = 2.0f;
    // The capture stays open through the whole test, which keeps the mouse events from reaching
    // ImGui; no ImGui frame fixture is set up here.
    launcher_model_begin_hk_capture(m.get(), 0);
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    // Called directly and not through route(), which passes a null platform and a copy of the
    // event. This test needs the close request and, further down, the rewritten coordinates.
    EXPECT_FALSE(launcher_route_event(&platform, m.get(), &quit));
    EXPECT_TRUE(platform.close_requested);
    EXPECT_TRUE(m->hotkey_capturing);

    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.x = 301;
    motion.motion.y = 200;
    motion.motion.xrel = -7;
    motion.motion.yrel = 4;
    launcher_route_event(&platform, m.get(), &motion);
    // The event is rewritten in place, divided by the scale and cut toward zero: 301 / 2 = 150.5
    // becomes 150, and -7 / 2 = -3.5 becomes -3, where rounding down would give -4.
    EXPECT_EQ(motion.motion.x, 150);
    EXPECT_EQ(motion.motion.y, 100);
    EXPECT_EQ(motion.motion.xrel, -3);
    EXPECT_EQ(motion.motion.yrel, 2);
    SDL_Event click{};
    click.type = SDL_MOUSEBUTTONDOWN;
    click.button.button = 1;
    click.button.x = 99;
    click.button.y = 40;
    EXPECT_FALSE(launcher_route_event(&platform, m.get(), &click));
    EXPECT_EQ(click.button.x, 49);
    EXPECT_EQ(click.button.y, 20);
    EXPECT_TRUE(m->hotkey_capturing) << "a click does not end a hotkey capture";
}

// The NES camera keys: a key binds its scancode, Backspace clears it, Escape leaves it.
TEST_F(CaptureRouting, CameraCaptureBindsClearsOrCancels) {
    LauncherSystemProfile nes = profile("nes", 1);
    m->profile = &nes;
    // Loaded again because SetUp loaded the bindings under the gba profile, before the profile was
    // changed.
    launcher_binds_load(m.get(), config.c_str(), keybinds.c_str());
    launcher_model_begin_camera_capture(m.get(), 2);
    ASSERT_TRUE(m->camera_capturing);
    SDL_Event click{};
    click.type = SDL_MOUSEBUTTONDOWN;
    click.button.button = 1;
    EXPECT_FALSE(route(click));
    EXPECT_TRUE(m->camera_capturing);
    EXPECT_FALSE(route(key_down(SDLK_u, SDL_SCANCODE_U)));
    EXPECT_FALSE(m->camera_capturing);
    EXPECT_STREQ(m->camera_labels[2], "U");
    launcher_model_begin_camera_capture(m.get(), 2);
    EXPECT_FALSE(route(key_down(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE)));
    EXPECT_FALSE(m->camera_capturing);
    EXPECT_STREQ(m->camera_labels[2], "U");
    launcher_model_begin_camera_capture(m.get(), 2);
    EXPECT_FALSE(route(key_down(SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE)));
    EXPECT_FALSE(m->camera_capturing);
    EXPECT_STREQ(m->camera_labels[2], "(unbound)");
}

// A held Backspace binds like any other key; only its first press clears.
TEST_F(CaptureRouting, RepeatedBackspaceIsAKeyLikeAnyOther) {
    launcher_model_begin_hk_capture(m.get(), 4);
    EXPECT_FALSE(route(key_down(SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, 0, true)));
    EXPECT_FALSE(m->hotkey_capturing);
    EXPECT_STREQ(m->hotkey_labels[4], "Backspace");
    launcher_model_begin_hk_capture(m.get(), 4);
    EXPECT_FALSE(route(key_down(SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE)));
    EXPECT_FALSE(m->hotkey_capturing);
    EXPECT_STRNE(m->hotkey_labels[4], "Backspace");
}

// Captures against SDL's virtual controllers, whose held buttons the capture reads.
class PadCaptureRouting : public CaptureRouting {
protected:
    // The base SetUp comes last, so after a failed SDL start or a skip `m` is still null.
    // GoogleTest runs TearDown in those cases too, which is why TearDown touches only globals and
    // SDL.
    void SetUp() override {
        SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "0");
        ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
        // The tests address g_pads by position, so a real controller in the list would shift the
        // virtual ones.
        if (SDL_NumJoysticks() != 0) GTEST_SKIP() << "this machine has controllers of its own";
        CaptureRouting::SetUp();
    }
    void TearDown() override {
        g_pad_count = 0;
        launcher_input_shutdown();
        SDL_Quit();
    }
    // Attaches a virtual controller and lists the connected ones in g_pads; returns its instance id.
    int attach(uint16_t product) {
        // Six axes and 21 buttons cover SDL's game controller layout. The product number goes into
        // the joystick's GUID, so pads attached with different products can be told apart by it.
        SDL_VirtualJoystickDesc d{};
        d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        d.naxes = 6;
        d.nbuttons = 21;
        d.vendor_id = 0x3000;
        d.product_id = product;
        d.name = "Pad";
        SDL_JoystickAttachVirtualEx(&d);
        SDL_GameControllerUpdate();
        g_pad_count = launcher_input_poll(g_pads, 8, 0);
        return g_pad_count > 0 ? g_pads[g_pad_count - 1].instance_id : -1;
    }
    // Changes the state that SDL reports and sends nothing through route(). The update is needed
    // because SDL applies virtual input on its next update. Tests pass the matching event
    // separately, and so choose whether state and event agree.
    void hold(int id, int button, bool down) {
        SDL_JoystickSetVirtualButton(SDL_JoystickFromInstanceID(id), button, down ? 1 : 0);
        SDL_GameControllerUpdate();
    }
    SDL_Event pad_button_up(int button, int which) {
        SDL_Event e = pad_button(button, which);
        e.type = SDL_CONTROLLERBUTTONUP;
        return e;
    }
};

// A press while another button is held binds the chord: 1000 + both buttons' bits.
TEST_F(PadCaptureRouting, AssistChordOfTwoButtons) {
    const int id = attach(1);
    ASSERT_GE(id, 0);
    m->assist_controls_offered = 1;
    m->assist_action_count = 2;
    launcher_model_begin_assist_capture(m.get(), 0, 1);
    // Only the shoulder button is held in SDL's state; A comes from the event alone. The stored
    // value joins both: bits 9 and 0 give 1000 + 512 + 1 = 1513.
    hold(id, SDL_CONTROLLER_BUTTON_LEFTSHOULDER, true);
    EXPECT_FALSE(route(pad_button(SDL_CONTROLLER_BUTTON_A, id)));
    EXPECT_FALSE(m->capturing);
    EXPECT_EQ(m->settings.assist_pads[0],
              1000 + ((1 << SDL_CONTROLLER_BUTTON_LEFTSHOULDER) | (1 << SDL_CONTROLLER_BUTTON_A)));
}

// A map-all step that waits for the controller binds nothing until the pad is at rest.
TEST_F(PadCaptureRouting, WaitForRestEndsOnlyWhenThePadIsReleased) {
    const int id = attach(2);
    ASSERT_GE(id, 0);
    m->pad_instance_ids[0] = id;
    launcher_model_begin_pad_capture(m.get(), 4);
    // Set by hand after the capture has begun, to enter the waiting state without going through a
    // whole map-all run.
    m->map_all_pad = true;
    hold(id, SDL_CONTROLLER_BUTTON_A, true);
    EXPECT_FALSE(route(pad_button(SDL_CONTROLLER_BUTTON_A, id)));
    EXPECT_TRUE(m->map_all_pad) << "still held";
    EXPECT_TRUE(m->capturing);
    // The state changes before the release event is routed, because the wait ends by what SDL
    // reports as held at that moment.
    hold(id, SDL_CONTROLLER_BUTTON_A, false);
    EXPECT_FALSE(route(pad_button_up(SDL_CONTROLLER_BUTTON_A, id)));
    EXPECT_FALSE(m->map_all_pad);
    EXPECT_TRUE(m->capturing) << "the release binds nothing";
    EXPECT_FALSE(route(pad_button(SDL_CONTROLLER_BUTTON_B, id)));
    EXPECT_FALSE(m->capturing);
}

// Without an assigned controller, a player who plays on a remembered controller is listened to
// on that controller only, found by its GUID.
TEST_F(PadCaptureRouting, RememberedControllerIsFoundByGuid) {
    const int first = attach(3);
    const int second = attach(4);
    ASSERT_GE(second, 0);
    ASSERT_NE(first, second);
    // Source 2 together with a stored GUID makes a remembered controller. This test leaves
    // pad_instance_ids untouched, so the GUID decides.
    m->settings.player_source[0] = 2;
    std::strcpy(m->settings.pad_guid[0], g_pads[1].guid);
    // With equal GUIDs the first pad would match as well, and the refusal checked below could not
    // be expected.
    ASSERT_STRNE(g_pads[0].guid, g_pads[1].guid);
    launcher_model_begin_pad_capture(m.get(), 4);
    EXPECT_FALSE(route(pad_button(SDL_CONTROLLER_BUTTON_X, first)));
    EXPECT_TRUE(m->capturing) << "another controller";
    EXPECT_FALSE(route(pad_button(SDL_CONTROLLER_BUTTON_X, second)));
    EXPECT_FALSE(m->capturing);
}

}  // namespace
