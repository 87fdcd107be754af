/*
 * Replays synthetic touch streams through the gesture recognizer and compares the gestures that
 * come out. Each scenario is a list of steps with their own timestamps, so time passes only as the
 * steps say and long presses appear when advance is called. The run helper turns steps into events
 * for a fresh recognizer and returns everything it appended, in order. Further tests look at the
 * positions carried in both pixel spaces, the pointer slots and snapshots, and the names of the
 * enum values.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/touch/gesture.h"

namespace pelmarine {
namespace {

// One step of a synthetic stream: an event, or (phase advance) a call of advance at t.
struct Step {
    char what;  // 'd' down, 'm' move, 'u' up, 'c' cancel, 'a' advance, 'x' cancel_all
    int32_t pointer;
    float x, y;  // drawable pixels
    uint32_t t;
};

// Kind and time are compared for every gesture; the other fields default to a marker that skips
// the check, so a scenario states just what it is about.
struct Expect {
    GestureKind kind;
    uint32_t t_ms;
    int32_t pointer = -1;     // -1: not checked
    // Negative values mean unchecked, so a leftward speed cannot be expected here; the left swipe
    // is checked through its direction instead.
    float velocity_x = -1;    // -1: not checked
    uint8_t swipe = 0xFF;     // 0xFF: not checked
    uint32_t duration = ~0u;  // ~0: not checked
    // Counts the fingers of the whole sequence, which can exceed the kind's name: four fingers
    // give a three-finger tap with 4 here.
    uint8_t fingers = 0;      // 0: not checked
};

struct Scenario {
    const char* name;
    std::vector<Step> steps;
    std::vector<Expect> expected;
};

std::vector<Gesture> run(const std::vector<Step>& steps) {
    // A new recognizer for each stream keeps pressed pointers and half-finished sequences from
    // leaking into the next scenario. At 6 px per mm, the 2.5 mm slop is 15 px and the 8 mm swipe
    // travel is 48 px.
    GestureRecognizer r;  // 6 px per mm, view scale 0.25: the hub's defaults
    std::vector<Gesture> out;
    for (const Step& s : steps) {
        TouchEvent e;
        e.pointer = s.pointer;
        e.dx = s.x;
        e.dy = s.y;
        // View positions are a plain quarter of the drawable ones with no offset, so expected view
        // velocities are a quarter of the drawable speed.
        e.vx = s.x * 0.25f;
        e.vy = s.y * 0.25f;
        e.in_view = true;
        e.t_ms = s.t;
        switch (s.what) {
            case 'd': e.phase = TouchPhase::down; break;
            case 'm': e.phase = TouchPhase::move; break;
            case 'u': e.phase = TouchPhase::up; break;
            case 'c': e.phase = TouchPhase::cancel; break;
            // These two steps are calls, not events: continue skips on_event below, which would
            // otherwise deliver an event with a phase nobody set.
            case 'a': r.advance(s.t, out); continue;
            case 'x': r.cancel_all(s.t, out); continue;
        }
        r.on_event(e, out);
    }
    return out;
}

constexpr auto tap = GestureKind::tap;
constexpr auto long_press = GestureKind::long_press;
constexpr auto drag_begin = GestureKind::drag_begin;
constexpr auto drag_move = GestureKind::drag_move;
constexpr auto drag_end = GestureKind::drag_end;
constexpr auto swipe = GestureKind::swipe;
constexpr auto two = GestureKind::two_finger_tap;
constexpr auto three = GestureKind::three_finger_tap;
constexpr auto cancel = GestureKind::cancel;

TEST(GestureRecognizer, ScenariosAtTheThresholds) {
    // Velocity is in view pixels per second: 60 px in 60 ms is 1000 px/s, so 250. That is about
    // 167 mm/s and swipes, while 60 px in 90 ms is 111 mm/s and does not. A lift far from its
    // press yields drag_begin, drag_end and swipe from one event, in that order. A multi-finger
    // tap is reported at the last lift, with that finger's pointer and the time since the first
    // press. Once a second finger lands, single-finger gestures stay silent until all fingers are
    // up.
    const Scenario scenarios[] = {
        {"tap 1 mm apart, 200 ms", {{'d', 1, 0, 0, 0}, {'u', 1, 6, 0, 200}}, {{tap, 200, 1, 0, 0, 200, 1}}},
        {"slop is exclusive: 2.5 mm exactly still taps",
         {{'d', 1, 0, 0, 0}, {'m', 1, 15, 0, 10}, {'u', 1, 15, 0, 20}},
         {{tap, 20}}},
        {"long press due at 450 not 449, no tap after it",
         {{'d', 1, 0, 0, 1000}, {'a', 0, 0, 0, 1449}, {'a', 0, 0, 0, 1450}, {'a', 0, 0, 0, 1600}, {'u', 1, 0, 0, 1700}},
         {{long_press, 1450, 1, -1, 0xFF, 450}}},
        {"moving within the slop keeps the long press",
         {{'d', 1, 0, 0, 0}, {'m', 1, 10, 0, 100}, {'a', 0, 0, 0, 500}, {'m', 1, 40, 0, 600}, {'u', 1, 40, 0, 700}},
         {{long_press, 500}}},
        {"moving beyond the slop prevents the long press",
         {{'d', 1, 0, 0, 0}, {'m', 1, 18, 0, 100}, {'a', 0, 0, 0, 500}, {'u', 1, 18, 0, 2000}},
         {{drag_begin, 100}, {drag_end, 2000, -1, 0}}},
        {"fast drag to the right swipes",
         {{'d', 1, 0, 0, 0}, {'m', 1, 18, 0, 20}, {'m', 1, 60, 0, 40}, {'u', 1, 60, 0, 60}},
         {{drag_begin, 20}, {drag_move, 40}, {drag_end, 60, 1, 250, swipe_none}, {swipe, 60, 1, 250, swipe_right, 60}}},
        {"slower drag: 111 mm/s is no swipe",
         {{'d', 1, 0, 0, 0}, {'m', 1, 18, 0, 50}, {'m', 1, 60, 0, 80}, {'u', 1, 60, 0, 90}},
         {{drag_begin, 50}, {drag_move, 80}, {drag_end, 90, 1, 166.66667f}}},
        {"single up far from the down",
         {{'d', 1, 0, 0, 0}, {'u', 1, 80, 0, 50}},
         {{drag_begin, 50, 1, 0, 0xFF, 50}, {drag_end, 50, 1, 400, 0xFF, 50}, {swipe, 50, 1, 400, swipe_right, 50}}},
        {"swipe up and left",
         {{'d', 1, 100, 100, 0}, {'u', 1, 100, 20, 50}, {'d', 2, 100, 100, 100}, {'u', 2, 20, 110, 150}},
         {{drag_begin, 50},
          {drag_end, 50},
          {swipe, 50, 1, -1, swipe_up},
          {drag_begin, 150},
          {drag_end, 150},
          {swipe, 150, 2, -1, swipe_left}}},
        {"diagonal flick is no swipe", {{'d', 1, 0, 0, 0}, {'u', 1, 80, 80, 50}}, {{drag_begin, 50}, {drag_end, 50}}},
        {"travel under 8 mm is no swipe", {{'d', 1, 0, 0, 0}, {'u', 1, 47, 0, 10}}, {{drag_begin, 10}, {drag_end, 10}}},
        {"pause before lifting: velocity 0, no swipe",
         {{'d', 1, 0, 0, 0}, {'m', 1, 100, 0, 50}, {'u', 1, 100, 0, 300}},
         {{drag_begin, 50}, {drag_end, 300, 1, 0}}},
        {"two fingers 100 ms apart",
         {{'d', 1, 0, 0, 0}, {'d', 2, 60, 0, 100}, {'u', 1, 0, 0, 300}, {'u', 2, 60, 0, 400}},
         {{two, 400, 2, 0, 0xFF, 400, 2}}},
        {"second finger after 250 ms: no multi tap",
         {{'d', 1, 0, 0, 0}, {'d', 2, 60, 0, 250}, {'u', 1, 0, 0, 300}, {'u', 2, 60, 0, 400}},
         {}},
        {"two fingers held past 450 ms: no multi tap",
         {{'d', 1, 0, 0, 0}, {'d', 2, 60, 0, 100}, {'u', 1, 0, 0, 300}, {'u', 2, 60, 0, 451}},
         {}},
        {"three fingers",
         {{'d', 1, 0, 0, 0},
          {'d', 2, 60, 0, 10},
          {'d', 3, 120, 0, 20},
          {'u', 3, 120, 0, 100},
          {'u', 2, 60, 0, 110},
          {'u', 1, 0, 0, 120}},
         {{three, 120, 1, -1, 0xFF, 120, 3}}},
        {"four fingers report a three-finger tap with four fingers",
         {{'d', 1, 0, 0, 0},
          {'d', 2, 60, 0, 10},
          {'d', 3, 120, 0, 20},
          {'d', 4, 180, 0, 30},
          {'u', 1, 0, 0, 100},
          {'u', 2, 60, 0, 110},
          {'u', 3, 120, 0, 120},
          {'u', 4, 180, 0, 130}},
         {{three, 130, 4, -1, 0xFF, 130, 4}}},
        {"multi-finger moved beyond slop: nothing",
         {{'d', 1, 0, 0, 0}, {'d', 2, 60, 0, 50}, {'m', 2, 120, 0, 100}, {'u', 1, 0, 0, 200}, {'u', 2, 120, 0, 210}},
         {}},
        {"second finger cancels a drag; no drag gestures until the end",
         {{'d', 1, 0, 0, 0},
          {'m', 1, 30, 0, 50},
          {'d', 2, 200, 0, 100},
          {'m', 1, 90, 0, 150},
          {'u', 1, 90, 0, 200},
          {'u', 2, 200, 0, 210},
          {'d', 3, 0, 0, 300},
          {'u', 3, 0, 0, 310}},
         {{drag_begin, 50, 1}, {cancel, 100, 1}, {tap, 310, 3}}},
        {"second finger cancels a long press",
         {{'d', 1, 0, 0, 0}, {'a', 0, 0, 0, 450}, {'d', 2, 50, 0, 500}},
         {{long_press, 450, 1}, {cancel, 500, 1}}},
        {"eleventh pointer ignored",
         {{'d', 0, 0, 0, 0},
          {'d', 1, 0, 0, 1},
          {'d', 2, 0, 0, 2},
          {'d', 3, 0, 0, 3},
          {'d', 4, 0, 0, 4},
          {'d', 5, 0, 0, 5},
          {'d', 6, 0, 0, 6},
          {'d', 7, 0, 0, 7},
          {'d', 8, 0, 0, 8},
          {'d', 9, 0, 0, 9},
          {'d', 10, 0, 0, 10},
          {'u', 10, 0, 0, 11},
          {'c', 10, 0, 0, 12}},
         {}},
        {"unknown pointer ignored", {{'m', 5, 10, 10, 0}, {'u', 5, 10, 10, 10}, {'c', 5, 0, 0, 20}}, {}},
        {"cancel of a plain press is silent", {{'d', 1, 0, 0, 0}, {'c', 1, 0, 0, 10}}, {}},
        {"cancel of a drag reports it",
         {{'d', 1, 0, 0, 0}, {'m', 1, 30, 0, 10}, {'c', 1, 30, 0, 20}},
         {{drag_begin, 10}, {cancel, 20}}},
        {"cancel_all ends drags and long presses in slot order",
         {{'d', 1, 0, 0, 0},
          {'a', 0, 0, 0, 450},
          {'x', 0, 0, 0, 500},
          {'d', 2, 0, 0, 600},
          {'m', 2, 40, 0, 610},
          {'x', 0, 0, 0, 700},
          {'d', 3, 0, 0, 800},
          {'u', 3, 0, 0, 810}},
         {{long_press, 450, 1}, {cancel, 500, 1}, {drag_begin, 610, 2}, {cancel, 700, 2}, {tap, 810, 3}}},
        {"no long press during a multi-finger sequence",
         {{'d', 1, 0, 0, 0}, {'d', 2, 60, 0, 10}, {'a', 0, 0, 0, 2000}},
         {}},
    };
    for (const Scenario& s : scenarios) {
        SCOPED_TRACE(s.name);
        std::vector<Gesture> got = run(s.steps);
        // This must be an ASSERT because the loop indexes both lists with one counter. A wrong
        // count ends the whole test, so later scenarios do not run.
        ASSERT_EQ(got.size(), s.expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
            const Gesture& g = got[i];
            const Expect& e = s.expected[i];
            SCOPED_TRACE(i);
            // Comparing names instead of enum values makes a failure print readable gesture kinds.
            EXPECT_STREQ(gesture_kind_name(g.kind), gesture_kind_name(e.kind));
            EXPECT_EQ(g.t_ms, e.t_ms);
            // The recognizer itself leaves the sequence number at 0 in every gesture checked here.
            EXPECT_EQ(g.seq, 0u);
            // Pointer 0 is a valid id and is checked; only negative values skip the comparison.
            if (e.pointer >= 0) {
                EXPECT_EQ(g.pointer, e.pointer);
            }
            if (e.velocity_x >= 0) {
                EXPECT_NEAR(g.velocity_x, e.velocity_x, 0.01);
            }
            if (e.swipe != 0xFF) {
                EXPECT_EQ(g.swipe, e.swipe);
            }
            if (e.duration != ~0u) {
                EXPECT_EQ(g.duration_ms, e.duration);
            }
            if (e.fingers) {
                EXPECT_EQ(g.fingers, e.fingers);
            }
        }
    }
}

TEST(GestureRecognizer, GesturesCarryPositionsInBothSpaces) {
    // The first move covers 60 px, well past the 15 px slop, so it begins the drag. The lift moves
    // on another 100 px and yields both the end and the swipe, without a drag_move between them.
    std::vector<Gesture> got = run({{'d', 3, 40, 80, 100}, {'m', 3, 100, 80, 120}, {'u', 3, 200, 80, 140}});
    ASSERT_EQ(got.size(), 3u);  // drag_begin, drag_end, swipe
    const Gesture& end = got[1];
    EXPECT_EQ(end.pointer, 3);
    // The start stays at the press, 40 px or 10 in view pixels, not at the point where the slop
    // was passed. The duration also counts from the press: 140 - 100 = 40 ms.
    EXPECT_FLOAT_EQ(end.start_dx, 40);
    EXPECT_FLOAT_EQ(end.start_x, 10);
    EXPECT_FLOAT_EQ(end.dx, 200);
    EXPECT_FLOAT_EQ(end.x, 50);
    EXPECT_FLOAT_EQ(end.y, 20);
    EXPECT_EQ(end.duration_ms, 40u);
    EXPECT_TRUE(end.start_in_view);
    // 160 px over 40 ms = 4000 px/s, a quarter of it in view pixels.
    EXPECT_NEAR(end.velocity_x, 1000.0f, 0.01);
    // A drag begins with velocity 0, although the finger has already moved 60 px in 20 ms.
    EXPECT_FLOAT_EQ(got[0].velocity_x, 0);
}

TEST(GestureRecognizer, SlotsAndSnapshots) {
    GestureRecognizer r;
    EXPECT_EQ(r.find(4), nullptr);
    GestureRecognizer::Pointer* p = r.allocate(4);
    ASSERT_NE(p, nullptr);
    // Allocating an id that already has a slot returns the same slot and does not raise the active
    // count.
    EXPECT_EQ(r.allocate(4), p);
    EXPECT_EQ(r.active_count(), 1u);
    // Ids 10 to 18 take nine more slots, ten with pointer 4, so the next new id gets null.
    for (int id = 10; id < 19; ++id) ASSERT_NE(r.allocate(id), nullptr);
    EXPECT_EQ(r.allocate(99), nullptr);

    GestureRecognizer s;
    std::vector<Gesture> out;
    TouchEvent e;
    e.pointer = 7;
    e.dx = 12;
    e.vx = 3;
    e.t_ms = 40;
    // The phase was left at its default, which has to act as a press: a move or lift of an unknown
    // pointer would be ignored and leave no slot.
    s.on_event(e, out);
    // Two leftover entries go in and one comes out, so snapshot replaces the vector's contents
    // instead of appending to them.
    std::vector<TouchPointSnapshot> points{TouchPointSnapshot{}, TouchPointSnapshot{}};
    s.snapshot(points);
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(points[0].pointer, 7);
    EXPECT_FLOAT_EQ(points[0].dx, 12);
    EXPECT_FLOAT_EQ(points[0].x, 3);
    EXPECT_EQ(points[0].down_ms, 40u);
    EXPECT_FALSE(points[0].moved);
}

TEST(GestureNames, EveryValueHasAName) {
    EXPECT_STREQ(gesture_kind_name(GestureKind::back), "back");
    // Casts to values outside the enums show that the name functions fall back to a fixed string
    // and never return null for them.
    EXPECT_STREQ(gesture_kind_name(static_cast<GestureKind>(10)), "unknown");
    EXPECT_STREQ(touch_phase_name(TouchPhase::cancel), "cancel");
    EXPECT_STREQ(touch_phase_name(static_cast<TouchPhase>(4)), "unknown");
    EXPECT_STREQ(touch_source_name(TouchSource::tcp), "tcp");
    EXPECT_STREQ(touch_source_name(static_cast<TouchSource>(3)), "unknown");
    EXPECT_STREQ(swipe_name(swipe_down), "down");
    // Unlike the other names, an out-of-range swipe direction reads as "none".
    EXPECT_STREQ(swipe_name(9), "none");
}

}  // namespace
}  // namespace pelmarine
