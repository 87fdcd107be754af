// Launcher controllers against SDL's virtual joysticks: listing, identity by GUID, the slots the
// poll opens and closes, buttons and the dead zone.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <string>

#include "launcher/platform/gamepads.h"

namespace {

// Drives the launcher's controller polling with SDL virtual joysticks and compares its records
// with what SDL itself reports. A test attaches pads, polls, and then asks about single pads by
// instance id; the poll has to come first because it is what opens the controllers. Device indices
// shift when a pad is detached, so instance ids and GUID strings are what gets carried from one
// poll to the next. The launcher shuts its input down before SDL quits.
class LauncherGamepads : public ::testing::Test {
protected:
    void SetUp() override {
        // Has to precede SDL_Init: SDL picks its joystick drivers while the subsystem starts.
        SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "0");
        ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR), 0) << SDL_GetError();
        base = SDL_NumJoysticks();  // real devices of this machine, if any, come first
    }
    void TearDown() override {
        // Runs while SDL is still up, since the controllers it closes belong to SDL.
        launcher_input_shutdown();
        SDL_Quit();
    }
    // A virtual game controller with 6 axes and 21 buttons; returns its device index.
    int attach(const char* name, uint16_t vendor, uint16_t product) {
        // Zeroed first, so the callbacks not set below stay null and SDL calls nothing back.
        SDL_VirtualJoystickDesc d{};
        d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        d.naxes = 6;
        d.nbuttons = 21;
        d.vendor_id = vendor;
        d.product_id = product;
        d.name = name;
        return SDL_JoystickAttachVirtualEx(&d);
    }
    // No event loop runs here, so SDL's state is updated by hand before the launcher reads it.
    int poll(LauncherGamepad* pads, int capacity) {
        SDL_GameControllerUpdate();
        return launcher_input_poll(pads, capacity, 0);
    }
    // The result points into the caller's array, so the next poll into that array changes what it
    // shows. With two pads of one model the earlier one wins.
    const LauncherGamepad* find_by_guid(const LauncherGamepad* pads, int n, const char* guid) {
        for (int i = 0; i < n; ++i)
            if (std::strcmp(pads[i].guid, guid) == 0) return &pads[i];
        return nullptr;
    }
    int base = 0;
};

TEST_F(LauncherGamepads, ControllersAreListedWithNameAndGuidAndFoundAgainByGuid) {
    // The exact counts and the use of pads[0] below hold only when the virtual pads are alone.
    if (base != 0) GTEST_SKIP() << "this machine has controllers of its own";
    const int a = attach("Pad A", 0x1234, 0x0001);
    const int b = attach("Pad B", 0x1234, 0x0002);
    const int c = attach("Pad A", 0x1234, 0x0001);  // a second pad of the same model
    ASSERT_GE(c, 0) << SDL_GetError();
    char guid_b[40];
    // Taken before the detach below, while index b still means Pad B. The text is 32 digits and a
    // NUL, which fits 40.
    SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(b), guid_b, sizeof guid_b);

    LauncherGamepad pads[20];
    // Junk bytes make an unwritten record visible: its instance_id would read 0x7f7f7f7f instead
    // of 0.
    std::memset(pads, 0x7f, sizeof pads);
    ASSERT_EQ(poll(pads, 20), 3);
    EXPECT_STREQ(pads[0].name, "Pad A");
    EXPECT_EQ(std::strlen(pads[0].guid), 32u);
    EXPECT_EQ(pads[0].instance_id, SDL_JoystickGetDeviceInstanceID(a));
    EXPECT_EQ(pads[0].gyro_valid, 0);
    EXPECT_EQ(pads[3].instance_id, 0) << "records past the count are zeroed up to the capacity of 8";
    EXPECT_EQ(std::strcmp(pads[0].guid, pads[2].guid), 0) << "the GUID names the model, not the device";

    // Unplugging the first pad moves B to the front; its GUID still finds it.
    SDL_JoystickDetachVirtual(a);
    ASSERT_EQ(poll(pads, 8), 2);
    const LauncherGamepad* found = find_by_guid(pads, 2, guid_b);
    ASSERT_NE(found, nullptr);
    EXPECT_STREQ(found->name, "Pad B");
    EXPECT_EQ(&pads[0], found);
}

TEST_F(LauncherGamepads, TheCapacityLimitsTheListAndClosesTheRest) {
    if (base != 0) GTEST_SKIP() << "this machine has controllers of its own";
    int ids[3];
    for (int i = 0; i < 3; ++i) ids[i] = SDL_JoystickGetDeviceInstanceID(attach("Pad", 0x2000, uint16_t(i)));
    LauncherGamepad pads[8];
    ASSERT_EQ(poll(pads, 8), 3);
    // SDL finds a controller by instance id only while it is open, which makes this lookup a probe
    // for what the poll opened or closed.
    for (int id : ids) EXPECT_NE(SDL_GameControllerFromInstanceID(id), nullptr) << "opened by the poll";
    ASSERT_EQ(poll(pads, 1), 1);
    EXPECT_EQ(pads[0].instance_id, ids[0]);
    EXPECT_NE(SDL_GameControllerFromInstanceID(ids[0]), nullptr);
    EXPECT_EQ(SDL_GameControllerFromInstanceID(ids[1]), nullptr) << "closed: no longer fits";
    EXPECT_EQ(SDL_GameControllerFromInstanceID(ids[2]), nullptr);
    EXPECT_EQ(launcher_input_poll(nullptr, 4, 0), 0);
    EXPECT_EQ(launcher_input_poll(pads, 0, 0), 0);
    launcher_input_shutdown();
    EXPECT_EQ(SDL_GameControllerFromInstanceID(ids[0]), nullptr);
}

TEST_F(LauncherGamepads, ButtonsAndAxesOutsideTheDeadZoneAreNotAtRest) {
    if (base != 0) GTEST_SKIP() << "this machine has controllers of its own";
    attach("Pad", 0x3000, 1);
    LauncherGamepad pads[8];
    ASSERT_EQ(poll(pads, 8), 1);
    const int id = pads[0].instance_id;
    // Also works only on an opened joystick, so the poll above is needed. The handle is borrowed
    // and is not closed here.
    SDL_Joystick* joy = SDL_JoystickFromInstanceID(id);
    ASSERT_NE(joy, nullptr);
    EXPECT_EQ(launcher_input_gamepad_at_rest(id), 1);
    EXPECT_EQ(launcher_input_gamepad_button_mask(id), 0u);

    // The stick cases sit on both sides of the limit: 7999 and -7999 still rest, 8000 and -8000 do
    // not, so the sign plays no part.
    struct Case {
        int axis;
        int16_t value;
        int at_rest;
    } axes[] = {{SDL_CONTROLLER_AXIS_LEFTX, 7999, 1},
                {SDL_CONTROLLER_AXIS_LEFTX, -7999, 1},
                {SDL_CONTROLLER_AXIS_LEFTX, 8000, 0},
                {SDL_CONTROLLER_AXIS_RIGHTY, -8000, 0},
                {SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 8000, 0}};
    for (const Case& c : axes) {
        SDL_JoystickSetVirtualAxis(joy, c.axis, c.value);
        // SDL holds virtual axis and button values back until the next update; without this call
        // the old state would be tested.
        SDL_GameControllerUpdate();
        EXPECT_EQ(launcher_input_gamepad_at_rest(id), c.at_rest) << c.axis << " " << c.value;
        // Keeps one stick case from deciding the next; it takes effect with the following update.
        SDL_JoystickSetVirtualAxis(joy, c.axis, 0);
    }
    SDL_JoystickSetVirtualButton(joy, SDL_CONTROLLER_BUTTON_A, 1);
    SDL_JoystickSetVirtualButton(joy, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 1);
    SDL_GameControllerUpdate();
    // Mask bits follow SDL's button numbers: A is 0 and D-pad right is 14, giving 0x4001.
    EXPECT_EQ(launcher_input_gamepad_button_mask(id), (1u << 0) | (1u << 14));
    EXPECT_EQ(launcher_input_gamepad_at_rest(id), 0);

    // An id without an open controller.
    EXPECT_EQ(launcher_input_gamepad_button_mask(id + 100), 0u);
    // An unknown id reads as a pad with nothing held, not as an error.
    EXPECT_EQ(launcher_input_gamepad_at_rest(id + 100), 1);
}

}  // namespace
