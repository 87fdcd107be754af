/*
 * Drives TouchControls with raw finger and mouse input and checks where each finger ends up. A
 * finger belongs to whatever it landed on: a pad finger turns into key bits, a toggle finger flips
 * or moves the pad's toggle, and others become events in the shared TouchHub. The controls work on
 * a TouchPadState given by pointer, while the current geometry comes in as a TouchFrame with each
 * finger or click. Draining the hub shows either those events or that nothing leaked into it.
 */
#include <gtest/gtest.h>

#include "host/touch/touch_controls.h"
#include "host/touch/touch_hub.h"

namespace pelmarine {
namespace {

// 1280 x 720 drawable, picture at (160, 0, 960, 640), 4 px per mm: the pad's landscape example.
TouchFrame landscape() {
    TouchFrame f;
    f.pad.drawable_w = 1280;
    f.pad.drawable_h = 720;
    f.pad.game = {160, 0, 960, 640, 4};
    f.pad.px_per_mm = 4.0f;
    return f;
}

class TouchControlsTest : public ::testing::Test {
protected:
    void SetUp() override { TouchHub::instance().reset_for_tests(); }
    // Draining empties the pending list, so a second call counts only what came after the first.
    uint64_t hub_events() { return TouchHub::instance().drain(0, 0).events.size(); }
};

TEST_F(TouchControlsTest, PadFingerSlidesBetweenKeysAndNeverReachesTheHub) {
    TouchPadState state{true, true, false, false, false, 0, 0};
    TouchControls c(&state);
    TouchFrame f = landscape();
    f.pad.toggle_set = state.toggle_set;
    // The cross is centred near (80, 634), so this press is 40 px to its right, and the motion to
    // y 594 below is 40 px above it.
    c.finger(FingerPhase::down, 5, 80 + 40, 634, false, f);
    EXPECT_EQ(c.pad_keys(), kPadRight);
    c.finger(FingerPhase::motion, 5, 82, 634, false, f);  // centre dead zone
    EXPECT_EQ(c.pad_keys(), 0);
    // The finger keeps its slot in the dead zone, which lets the next motion press another
    // direction without a new touch.
    EXPECT_TRUE(c.slot(0).active);
    c.finger(FingerPhase::motion, 5, 80, 594, false, f);
    EXPECT_EQ(c.pad_keys(), kPadUp);
    // A second finger adds its key to the first one's, so a direction and a button can be held
    // together.
    c.finger(FingerPhase::down, 6, 1229.9f, 610.6f, false, f);
    EXPECT_EQ(c.pad_keys(), kPadUp | kPadA);
    c.release_pad_keys();  // the pad was hidden
    EXPECT_EQ(c.pad_keys(), 0);
    // Both fingers are lifted after their keys were dropped, and even then nothing may reach the
    // hub.
    c.finger(FingerPhase::up, 5, 80, 594, false, f);
    c.finger(FingerPhase::up, 6, 80, 594, false, f);
    EXPECT_FALSE(c.slot(0).active);
    EXPECT_EQ(hub_events(), 0u);
}

TEST_F(TouchControlsTest, OtherFingersBecomeHubEvents) {
    TouchPadState state{true, true, false, false, false, 0, 0};
    TouchControls c(&state);
    TouchFrame f = landscape();
    // The low 32 bits are 0x80000003, which would be negative as an int32_t. Bit 31 is cleared as
    // well, which leaves 3.
    const int64_t id = 0x1'8000'0003;  // top bits cleared for the pointer
    c.finger(FingerPhase::down, id, 640, 320, false, f);
    c.finger(FingerPhase::motion, id, 700, 320, true, f);
    c.finger(FingerPhase::up, id, 700, 320, false, f);
    c.finger(FingerPhase::motion, 99, 1, 1, false, f);  // unknown: ignored
    TouchDrain d = TouchHub::instance().drain(1, 0);
    ASSERT_EQ(d.events.size(), 3u);
    EXPECT_EQ(d.events[0].pointer, 3);
    // (640 - 160) / 960 * 240 = 120, and 320 / 640 * 160 = 80.
    EXPECT_FLOAT_EQ(d.events[0].vx, 120);
    EXPECT_FLOAT_EQ(d.events[0].vy, 80);
    EXPECT_TRUE(d.events[0].in_view);
    // The source follows the flag of each call, not the one the finger was pressed with.
    EXPECT_EQ(d.events[1].source, TouchSource::mouse);
    EXPECT_EQ(d.events[2].phase, TouchPhase::up);
    EXPECT_EQ(c.pad_keys(), 0);
}

TEST_F(TouchControlsTest, ToggleTapFlipsThePadAndADragMovesIt) {
    TouchPadState state{true, true, true, false, false, 0, 0};
    TouchControls c(&state);
    int flips = 0, moves = 0;
    // The callback receives the wanted visibility, and the test stores it in the state shared with
    // the controls.
    c.on_pad_visible = [&](bool visible) {
        ++flips;
        state.pad_visible = visible;
    };
    c.on_toggle_moved = [&] { ++moves; };
    TouchFrame f = landscape();
    // Toggle (1236, 684.96, 32, 23.04): centre (1252, 696.48).
    c.finger(FingerPhase::down, 1, 1252, 696, false, f);
    EXPECT_TRUE(c.toggle_held());
    // At 4 px per mm this is too short for a drag, so the lift counts as a tap. The 12 px further
    // down are enough to start one.
    c.finger(FingerPhase::motion, 1, 1252 - 8, 696, false, f);  // 2 mm
    c.finger(FingerPhase::up, 1, 1252 - 8, 696, false, f);
    EXPECT_EQ(flips, 1);
    EXPECT_FALSE(state.pad_visible);
    EXPECT_FALSE(state.toggle_set);

    // Hidden pad: the toggle still answers when the game handles touch.
    c.finger(FingerPhase::down, 2, 1252, 696, false, f);
    c.finger(FingerPhase::motion, 2, 1252 - 12, 696, false, f);  // 3 mm: a drag
    // Set as soon as the finger has gone far enough, before the lift.
    EXPECT_TRUE(state.toggle_set);
    c.finger(FingerPhase::up, 2, 600, 400, false, f);
    EXPECT_EQ(flips, 1);
    EXPECT_EQ(moves, 1);
    // The toggle's centre is stored as fractions of the drawable. The finger took hold 0.48 px
    // above the centre, hence 400.48 of 720 for y.
    EXPECT_FLOAT_EQ(state.toggle_x, 600.0f / 1280);  // grabbed at the centre
    EXPECT_NEAR(state.toggle_y, (0.48f + 400) / 720, 1e-5);
    EXPECT_EQ(hub_events(), 0u);
}

TEST_F(TouchControlsTest, ToggleDragStoresItsGrabOffset) {
    // A finger grabbed 5 px left and 3 px below the toggle's centre, lifted at (600, 400).
    TouchPadState state{true, false, true, false, false, 0, 0};
    TouchControls c(&state);
    TouchFrame f = landscape();
    c.finger(FingerPhase::down, 1, 1252 - 5, 696.48f + 3, false, f);
    c.finger(FingerPhase::up, 1, 600, 400, false, f);
    // The centre keeps its distance from the finger: 600 + 5 and 400 - 3. No motion was sent, so
    // the lift alone has to count as the drag.
    EXPECT_FLOAT_EQ(state.toggle_x, 605.0f / 1280);
    EXPECT_NEAR(state.toggle_y, 397.0f / 720, 1e-5);
}

TEST_F(TouchControlsTest, EleventhFingerIsIgnoredEntirely) {
    TouchPadState state{false, false, true, false, false, 0, 0};
    TouchControls c(&state);
    TouchFrame f = landscape();
    // Ten fingers fit. The eleventh, id 10, loses its press and its lift, which leaves the ten
    // presses.
    for (int i = 0; i < 11; ++i) c.finger(FingerPhase::down, i, 400 + i, 300, false, f);
    c.finger(FingerPhase::up, 10, 400, 300, false, f);
    EXPECT_EQ(hub_events(), 10u);
}

TEST_F(TouchControlsTest, MouseClicksAndBackMakeGestures) {
    TouchPadState state{false, false, false, true, false, 0, 0};
    TouchControls c(&state);
    TouchFrame f = landscape();
    // Button 3 gives a two-finger tap and button 2 a three-finger tap, while button 1 gives no
    // gesture.
    c.mouse_click(3, 640, 360, f);
    c.mouse_click(2, 100, 100, f);
    c.mouse_click(1, 100, 100, f);
    c.back();
    TouchDrain d = TouchHub::instance().drain(1, 0);
    ASSERT_EQ(d.gestures.size(), 3u);
    EXPECT_EQ(d.gestures[0].kind, GestureKind::two_finger_tap);
    EXPECT_EQ(d.gestures[0].fingers, 2);
    EXPECT_FLOAT_EQ(d.gestures[0].start_dx, 640);
    EXPECT_FLOAT_EQ(d.gestures[0].x, 120);
    EXPECT_TRUE(d.gestures[0].start_in_view);
    EXPECT_EQ(d.gestures[0].source, TouchSource::mouse);
    EXPECT_EQ(d.gestures[1].kind, GestureKind::three_finger_tap);
    EXPECT_FALSE(d.gestures[1].start_in_view);  // left of the picture
    EXPECT_EQ(d.gestures[2].kind, GestureKind::back);
    EXPECT_EQ(d.gestures[2].source, TouchSource::finger);

    // The state is read through the pointer, so the change counts from the next click.
    state.mouse_touch = false;
    c.mouse_click(3, 640, 360, f);
    EXPECT_TRUE(TouchHub::instance().drain(2, 0).gestures.empty());
}

TEST_F(TouchControlsTest, ViewMappingOfThePump) {
    TouchFrame f;
    f.pad.game = {100, 0, 1080, 720, 0};
    float vx, vy;
    // (640 - 100) / 1080 * 240 = 120, and 360 / 720 * 160 = 80.
    EXPECT_TRUE(TouchControls::view_position(f, 640, 360, &vx, &vy));
    EXPECT_FLOAT_EQ(vx, 120);
    EXPECT_FLOAT_EQ(vy, 80);
    EXPECT_FALSE(TouchControls::view_position(f, 50, 360, &vx, &vy));
    // Outside the picture the position is still written and not clamped: (50 - 100) / 1080 * 240 =
    // -11.11.
    EXPECT_NEAR(vx, -11.11, 0.01);
    f.pad.game.w = 0;
    // Without a picture width there is nothing to divide by, so both outputs are set to 0.
    EXPECT_FALSE(TouchControls::view_position(f, 640, 360, &vx, &vy));
    EXPECT_EQ(vx, 0);
    EXPECT_EQ(vy, 0);
}

}  // namespace
}  // namespace pelmarine
