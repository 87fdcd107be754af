/*
 * Tests TouchHub, the buffer between whatever produces touch input and the game that drains it
 * frame by frame. submit() numbers an event, feeds the gesture recogniser and keeps the event both
 * in a pending list for the next drain() and in a ring for the JSON reports. Gestures are kept in
 * the same two ways, and some also go to a list of host actions. A queued script is a further
 * source, played by drain() on a clock of its own. The expected sequence numbers, frames and times
 * follow from fixed capacities and defaults, so a change to one of those shows up here.
 */
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "fixture/strict_json.h"
#include "host/touch/json.h"
#include "host/touch/touch_hub.h"

namespace pelmarine {
namespace {

using json::Value;

// The hub's rings take a few megabytes: tests keep one on the heap.
std::unique_ptr<TouchHub> fresh_hub() { return std::make_unique<TouchHub>(); }

// Leaves the view position, in_view and source at their defaults. The hub does not work out a view
// position from dx and dy on submit, so reports show 0 for it.
TouchEvent event(int32_t pointer, TouchPhase phase, float dx, float dy, uint32_t t) {
    TouchEvent e;
    e.pointer = pointer;
    e.phase = phase;
    e.dx = dx;
    e.dy = dy;
    e.t_ms = t;
    return e;
}

// A failed parse marks the test as failed and still returns a Value. The message quotes only 200
// characters, since a report can list hundreds of entries.
Value parsed(const std::string& text) {
    Value v;
    std::string error;
    EXPECT_TRUE(json::parse(text, v, error)) << error << " in " << text.substr(0, 200);
    return v;
}

// An entry without a seq turns into 0, a number the hub does not give out.
std::vector<uint64_t> seqs(const Value& list) {
    std::vector<uint64_t> out;
    for (const Value& e : list.array) out.push_back(static_cast<uint64_t>(e.num("seq", 0)));
    return out;
}

TEST(TouchHub, ConversionsFollowThePresentation) {
    auto hub = fresh_hub();
    float vx = -1, vy = -1;
    // The default layout fills 960 x 640 and the view is 240 x 160, so both axes are divided by 4.
    EXPECT_TRUE(hub->drawable_to_view(480, 320, &vx, &vy));
    EXPECT_FLOAT_EQ(vx, 120);
    EXPECT_FLOAT_EQ(vy, 80);
    // The outputs may be null when only the inside test is wanted.
    EXPECT_FALSE(hub->drawable_to_view(960, 10, nullptr, nullptr));  // right edge is outside
    float x = 0, y = 0;
    hub->view_to_drawable(120, 80, &x, &y);
    EXPECT_FLOAT_EQ(x, 480);
    EXPECT_FLOAT_EQ(y, 320);

    TouchPresentation p;
    // With a layout width of 0 both directions give 0 instead of dividing by it, and overwrite
    // what the outputs held before.
    p.layout = {100, 20, 0, 640};
    hub->set_presentation(p);
    EXPECT_FALSE(hub->drawable_to_view(480, 320, &vx, &vy));
    EXPECT_EQ(vx, 0);
    EXPECT_EQ(vy, 0);
    hub->view_to_drawable(10, 10, &x, &y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_FLOAT_EQ(hub->gesture_config().view_scale, 0.25f);  // no layout width: the default

    p.layout = {160, 0, 960, 640};
    // This is below the lowest density the recogniser works with, so it is raised to 0.5 there.
    p.px_per_mm = 0.2f;
    hub->set_presentation(p);
    EXPECT_FLOAT_EQ(hub->gesture_config().px_per_mm, 0.5f);
    EXPECT_FLOAT_EQ(hub->gesture_config().view_scale, 0.25f);
    // view_scale is the view width over the layout width: 480 / 960 = 0.5, where 240 / 960 gave
    // 0.25.
    p.view.width = 480;
    hub->set_presentation(p);
    EXPECT_FLOAT_EQ(hub->gesture_config().view_scale, 0.5f);
    // The tap time comes first, then the long-press time. The density taken from the presentation
    // must survive this call.
    hub->set_timing(300, 650);
    EXPECT_EQ(hub->gesture_config().long_press_ms, 650u);
    EXPECT_EQ(hub->gesture_config().tap_ms, 300u);
    EXPECT_FLOAT_EQ(hub->gesture_config().px_per_mm, 0.5f);
}

TEST(TouchHub, PendingListsKeepTheNewestAndDrainStampsFrames) {
    auto hub = fresh_hub();
    // Moves of a pointer that was never pressed make no gesture, so the tap of pointer 2 is the
    // only one in the result.
    for (int i = 0; i < 9000; ++i) hub->submit(event(1, TouchPhase::move, 0, 0, 0));
    hub->submit(event(2, TouchPhase::down, 10, 10, 5));
    hub->submit(event(2, TouchPhase::up, 10, 10, 6));  // a tap
    TouchDrain d = hub->drain(77, 1000);
    ASSERT_EQ(d.events.size(), 8192u);
    // 9002 events were submitted and the newest 8192 are kept, so the first one left is 9002 -
    // 8192 + 1 = 811.
    EXPECT_EQ(d.events.front().seq, 811u);
    EXPECT_EQ(d.events.back().seq, 9002u);
    EXPECT_EQ(d.events.back().frame, 77u);
    ASSERT_EQ(d.gestures.size(), 1u);
    EXPECT_EQ(d.gestures[0].kind, GestureKind::tap);
    EXPECT_EQ(d.gestures[0].seq, 1u);
    EXPECT_EQ(d.gestures[0].frame, 77u);
    EXPECT_EQ(d.clock_ms, 1000u);
    // The ring copies carry the frame too.
    Value events = parsed(hub->events_json(9000, 0));
    ASSERT_EQ(events.get("events")->array.size(), 2u);
    EXPECT_EQ(events.get("events")->array[0].num("frame", -1), 77);
    Value gestures = parsed(hub->gestures_json(0, 0));
    EXPECT_EQ(gestures.get("gestures")->array[0].num("frame", -1), 77);
    // The next drain has nothing new.
    TouchDrain again = hub->drain(78, 1001);
    EXPECT_TRUE(again.events.empty());
    EXPECT_TRUE(again.gestures.empty());
}

TEST(TouchHub, HostActionsTakeUnclaimedLongPressesAndBacksAndEveryThreeFingerTap) {
    auto hub = fresh_hub();
    // The long press is recognised by advance() while the finger is still down. The release at t +
    // 500 then adds no gesture of its own.
    auto long_press = [&](uint32_t t) {
        hub->submit(event(1, TouchPhase::down, 0, 0, t));
        hub->advance(t + 450);
        hub->submit(event(1, TouchPhase::up, 0, 0, t + 500));
    };
    Gesture back;
    back.kind = GestureKind::back;
    Gesture three;
    three.kind = GestureKind::three_finger_tap;

    long_press(0);
    hub->submit_gesture(back);
    hub->submit_gesture(three);
    std::vector<Gesture> actions = hub->take_host_actions();
    ASSERT_EQ(actions.size(), 3u);
    EXPECT_EQ(actions[0].kind, GestureKind::long_press);
    EXPECT_EQ(actions[1].kind, GestureKind::back);
    // Recognised and submitted gestures share one numbering: long press 1, back 2, three-finger
    // tap 3.
    EXPECT_EQ(actions[2].seq, 3u);
    // Taking the host actions empties their list but not the game's, as the drain further down
    // shows.
    EXPECT_TRUE(hub->take_host_actions().empty());

    // Claimed kinds are left to the game, so of the same three gestures the host now gets only the
    // last.
    hub->set_claims(kClaimLongPress | kClaimBack);
    long_press(1000);
    hub->submit_gesture(back);
    hub->submit_gesture(three);
    actions = hub->take_host_actions();
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0].kind, GestureKind::three_finger_tap);
    // The game still gets all of them.
    EXPECT_EQ(hub->drain(1, 0).gestures.size(), 6u);

    // These gestures get the numbers 7 to 76. The list holds the newest 64, so 13 to 76 remain.
    for (int i = 0; i < 70; ++i) hub->submit_gesture(three);
    actions = hub->take_host_actions();
    ASSERT_EQ(actions.size(), 64u);
    EXPECT_EQ(actions.back().seq, 76u);
}

TEST(TouchHub, ScriptRunsOnTheScriptClock) {
    auto hub = fresh_hub();
    // The first field is a frame offset from the drain that starts the script. The last flag says
    // whether x and y are drawable pixels; with false they are view pixels, so 50 becomes 50 * 4 =
    // 200.
    TouchScriptStep down{0, TouchPhase::down, 7, 50, 50, false};
    TouchScriptStep up{30, TouchPhase::up, 7, 50, 50, false};
    hub->queue_script({up, down});  // sorted by frame
    EXPECT_TRUE(hub->script_active());

    // This drain starts the script: frame 100 becomes its frame 0, and 5000 its starting time.
    // After that a frame adds about 16.7 ms, whatever time the caller passes, which puts frame 101
    // at 5017.
    TouchDrain d = hub->drain(100, 5000);
    EXPECT_EQ(d.clock_ms, 5000u);
    ASSERT_EQ(d.events.size(), 1u);
    const TouchEvent& e = d.events[0];
    EXPECT_EQ(e.phase, TouchPhase::down);
    EXPECT_EQ(e.t_ms, 5000u);
    EXPECT_EQ(e.frame, 100u);
    EXPECT_EQ(e.source, TouchSource::tcp);
    EXPECT_FLOAT_EQ(e.dx, 200);
    EXPECT_FLOAT_EQ(e.dy, 200);
    EXPECT_TRUE(e.in_view);
    ASSERT_EQ(d.points.size(), 1u);
    EXPECT_EQ(d.points[0].pointer, 7);

    // Were this time taken, the long press would fire at once.
    hub->advance(999999);  // the pump's clock is ignored while a script runs
    EXPECT_EQ(hub->drain(101, 0).clock_ms, 5017u);
    // The long press is due 450 ms after the press at 5000. Frame 126 at 5435 is still short of
    // that, and frame 127 at 5452 is past it.
    for (uint64_t f = 102; f < 126; ++f) EXPECT_TRUE(hub->drain(f, 0).gestures.empty());
    EXPECT_EQ(hub->drain(126, 0).clock_ms, 5435u);
    d = hub->drain(127, 0);
    EXPECT_EQ(d.clock_ms, 5452u);
    ASSERT_EQ(d.gestures.size(), 1u);
    EXPECT_EQ(d.gestures[0].kind, GestureKind::long_press);
    hub->drain(128, 0);
    hub->drain(129, 0);
    // Frame 130 is 100 + 30, the offset of the release.
    d = hub->drain(130, 0);
    EXPECT_EQ(d.clock_ms, 5502u);
    ASSERT_EQ(d.events.size(), 1u);
    EXPECT_EQ(d.events[0].phase, TouchPhase::up);
    EXPECT_TRUE(d.gestures.empty());  // no tap after the long press
    // The script stays active through the drain that plays its last step and ends in the next one.
    // From then on the caller's clock counts again.
    EXPECT_TRUE(hub->script_active());
    EXPECT_EQ(hub->drain(131, 0).clock_ms, 5519u);
    EXPECT_FALSE(hub->script_active());
    EXPECT_EQ(hub->drain(132, 6000).clock_ms, 6000u);
}

TEST(TouchHub, ScriptStepsOfOneFrameShareTheirTimeAndANewScriptReplacesTheOld) {
    auto hub = fresh_hub();
    hub->queue_script({{0, TouchPhase::down, 1, 10, 10, true},
                       {0, TouchPhase::down, 2, 30, 10, true},
                       {5, TouchPhase::up, 1, 10, 10, true}});
    TouchDrain d = hub->drain(10, 300);
    ASSERT_EQ(d.events.size(), 2u);
    EXPECT_EQ(d.events[0].pointer, 1);
    EXPECT_EQ(d.events[1].pointer, 2);
    EXPECT_EQ(d.events[0].t_ms, d.events[1].t_ms);
    EXPECT_FLOAT_EQ(d.events[1].vx, 7.5f);  // drawable step: view position converted
    // A new script drops the old one's pending up; its frames count from the next drain and its
    // clock continues where the old one stopped.
    hub->queue_script({{1, TouchPhase::up, 2, 30, 10, true}});
    // The second script was queued while the first was still active, so the clock stays at 300 and
    // does not jump to 99999. Offset 1 counts from frame 50, so nothing is due yet.
    d = hub->drain(50, 99999);
    EXPECT_TRUE(d.events.empty());
    EXPECT_EQ(d.clock_ms, 300u);
    d = hub->drain(51, 99999);
    // Only the new step arrives, one frame after 300, which is 317. The old release would have had
    // pointer 1.
    ASSERT_EQ(d.events.size(), 1u);
    EXPECT_EQ(d.events[0].pointer, 2);
    EXPECT_EQ(d.events[0].t_ms, 317u);
}

TEST(TouchHub, StatusAndListReports) {
    auto hub = fresh_hub();
    // With nothing stored, oldest and newest are 0, which cannot be mistaken for an entry because
    // numbering starts at 1.
    EXPECT_EQ(hub->events_json(0, 0), R"({"ok":true,"total":0,"oldest":0,"newest":0,"events":[]})");
    EXPECT_EQ(hub->gestures_json(0, 0), R"({"ok":true,"total":0,"oldest":0,"newest":0,"gestures":[]})");
    EXPECT_EQ(hub->key_synth_json(0, 0), R"({"ok":true,"total":0,"samples":[]})");
    EXPECT_EQ(hub->status_json(),
              R"({"ok":true,"claims":0,"active_pointers":0,"script_pending":0,"script_clock":false,"events":0,)"
              R"("gestures":0,"synth_frames":0,"drawable":[960,640],"layout":[0,0,960,640],"view":[240,160],)"
              R"("margins":[0,0,0,0],"px_per_mm":6.000,"insets":[0,0,0,0]})");

    // Drawable positions are printed with one decimal, so 100.25 comes out as 100.2. View
    // positions get two, so 25.0625 comes out as 25.06.
    TouchEvent e = event(3, TouchPhase::down, 100.25f, 40, 12);
    e.vx = 25.0625f;
    e.vy = 10;
    e.in_view = true;
    e.source = TouchSource::mouse;
    hub->submit(e);
    EXPECT_EQ(hub->events_json(0, 0),
              R"({"ok":true,"total":1,"oldest":1,"newest":1,"events":[{"seq":1,"t_ms":12,"frame":0,"pointer":3,)"
              R"("phase":"down","source":"mouse","dx":100.2,"dy":40.0,"vx":25.06,"vy":10.00,"in_view":true}]})");
    hub->submit(event(3, TouchPhase::up, 200, 40, 40));  // drag and a swipe to the right
    Value g = parsed(hub->gestures_json(0, 0));
    // The drag accounts for two gestures, its begin and its end, and the swipe comes third.
    ASSERT_EQ(g.get("gestures")->array.size(), 3u);
    const Value& swipe = g.get("gestures")->array[2];
    EXPECT_EQ(swipe.str("kind", ""), "swipe");
    EXPECT_EQ(swipe.str("swipe", ""), "right");
    // Only the press was given the mouse as its source, and the swipe reports it.
    EXPECT_EQ(swipe.str("source", ""), "mouse");
    EXPECT_EQ(swipe.num("frame", -1), 0);  // not drained yet
    EXPECT_EQ(swipe.num("duration_ms", 0), 28);
    EXPECT_EQ(swipe.num("x", 0), 0);                      // view positions were not given: 0
    // 99.75 * 0.25 = 24.9375 view pixels in 0.028 s are 890.625 a second, printed with one
    // decimal.
    EXPECT_DOUBLE_EQ(swipe.num("velocity_x", 0), 890.6);  // 99.75 px in 28 ms, a quarter in view pixels
    EXPECT_EQ(swipe.get("start_in_view")->kind, json::kBoolean);
    EXPECT_TRUE(swipe.get("start_in_view")->boolean);

    // The claims are a bit mask, here 32 + 2, and the report gives it as one plain number.
    hub->set_claims(34);
    hub->queue_script({{3, TouchPhase::down, 0, 0, 0, false}});
    TouchPresentation p;
    p.margins = {8, 9, 1, 2};
    p.insets = {1, 2, 3, 4};
    p.px_per_mm = 0.25f;
    hub->set_presentation(p);
    Value s = parsed(hub->status_json());
    EXPECT_EQ(s.num("claims", 0), 34);
    EXPECT_EQ(s.num("script_pending", 0), 1);
    EXPECT_EQ(s.num("events", 0), 2);
    EXPECT_EQ(s.num("gestures", 0), 3);
    EXPECT_EQ(s.num("px_per_mm", 0), 0.25);  // the presentation's, not the recogniser's 0.5
    EXPECT_EQ(s.get("margins")->array[1].number, 9);
    EXPECT_EQ(s.get("insets")->array[3].number, 4);
}

TEST(TouchHub, EventReportsWindowOverTheRing) {
    auto hub = fresh_hub();
    for (int i = 0; i < 10000; ++i) hub->submit(event(1, TouchPhase::move, 0, 0, 0));
    Value all = parsed(hub->events_json(0, 0));
    EXPECT_EQ(all.num("total", 0), 10000);
    // The ring holds 8192 events, so the oldest one left is 10000 - 8192 + 1 = 1809.
    EXPECT_EQ(all.num("oldest", 0), 1809);
    EXPECT_EQ(all.num("newest", 0), 10000);
    std::vector<uint64_t> listed = seqs(*all.get("events"));
    // A limit of 0 means the default of 512. The list starts at the old end, 1809 to 1809 + 511 =
    // 2320, so a reader can page forward by passing the last number it saw as since.
    ASSERT_EQ(listed.size(), 512u);
    EXPECT_EQ(listed.front(), 1809u);
    EXPECT_EQ(listed.back(), 2320u);
    listed = seqs(*parsed(hub->events_json(9990, 0)).get("events"));
    ASSERT_EQ(listed.size(), 10u);
    EXPECT_EQ(listed.front(), 9991u);
    EXPECT_TRUE(parsed(hub->events_json(10000, 0)).get("events")->array.empty());
    EXPECT_EQ(seqs(*parsed(hub->events_json(9000, 3)).get("events")), (std::vector<uint64_t>{9001, 9002, 9003}));

    Gesture g;
    // The gesture ring holds 4096 entries. Of 4100 the first four are gone, which makes 5 the
    // oldest, and a limit of 4096 returns the whole ring.
    for (int i = 0; i < 4100; ++i) hub->submit_gesture(g);
    Value gestures = parsed(hub->gestures_json(0, 4096));
    EXPECT_EQ(gestures.num("oldest", 0), 5);
    EXPECT_EQ(gestures.get("gestures")->array.size(), 4096u);
}

TEST(TouchHub, KeySynthReportFiltersByFrame) {
    auto hub = fresh_hub();
    for (uint64_t f = 0; f < 20000; ++f) {
        uint16_t synth = f % 2 ? 0x3FE : 0x3FF;
        // The caller computes composed as the AND of the two masks, and the hub only stores it. On
        // odd frames that is 0x3F7 & 0x3FE = 0x3F6.
        hub->record_key_synth({f, 0x3F7, synth, static_cast<uint16_t>(0x3F7 & synth)});
    }
    Value first = parsed(hub->key_synth_json(0, 1));
    EXPECT_EQ(first.num("total", 0), 20000);
    ASSERT_EQ(first.get("samples")->array.size(), 1u);
    // The ring holds 16384 samples and frames start at 0, so the oldest one left is frame 3616.
    EXPECT_EQ(first.get("samples")->array[0].num("frame", 0), 20000 - 16384);
    // Unlike since in the event report, the frame named here is included.
    Value at = parsed(hub->key_synth_json(19001, 1));
    const Value& sample = at.get("samples")->array.at(0);
    EXPECT_EQ(sample.num("frame", 0), 19001);
    EXPECT_EQ(sample.num("host", 0), 0x3F7);
    EXPECT_EQ(sample.num("synth", 0), 0x3FE);
    EXPECT_EQ(sample.num("composed", 0), 0x3F6);
    EXPECT_EQ(parsed(hub->key_synth_json(19990, 0)).get("samples")->array.size(), 10u);
    // A limit of 0 means 1024 samples in this report.
    EXPECT_EQ(parsed(hub->key_synth_json(0, 0)).get("samples")->array.size(), 1024u);
}

TEST(TouchHub, DiagnosticsCombineTheFullReportsAndResetClearsAll) {
    auto hub = fresh_hub();
    hub->submit(event(1, TouchPhase::down, 0, 0, 0));
    hub->record_key_synth({5, 0x3FF, 0x3FF, 0x3FF});
    hub->set_claims(2);
    Value d = parsed(hub->diagnostics_json());
    // Each member is a complete report of its own, so the lists sit one level deeper, as in
    // events.events.
    EXPECT_EQ(d.get("status")->num("events", 0), 1);
    EXPECT_EQ(d.get("events")->get("events")->array.size(), 1u);
    EXPECT_TRUE(d.get("gestures")->get("gestures")->array.empty());
    EXPECT_EQ(d.get("key_synth")->get("samples")->array.size(), 1u);

    TouchPresentation p;
    p.view.width = 480;
    hub->set_presentation(p);
    hub->queue_script({{0, TouchPhase::down, 0, 0, 0, false}});
    // A pointer is down, a step is queued and claims are set at this point, and the reset has to
    // drop them all.
    hub->reset_for_tests();
    EXPECT_TRUE(hub->points().empty());
    EXPECT_FALSE(hub->script_active());
    EXPECT_EQ(hub->claims(), 0u);
    EXPECT_EQ(hub->events_json(0, 0), R"({"ok":true,"total":0,"oldest":0,"newest":0,"events":[]})");
    EXPECT_TRUE(hub->drain(1, 0).gestures.empty());  // the pointer's cancel was discarded
    // A test that relies on the default presentation therefore has to set it again after a reset.
    EXPECT_EQ(hub->presentation().view.width, 480);  // presentation stays
    hub->submit(event(1, TouchPhase::down, 0, 0, 0));
    EXPECT_EQ(parsed(hub->events_json(0, 0)).get("events")->array[0].num("seq", 0), 1);
}

// Whatever fed the hub, its reports are JSON: a position that is not finite is written as 0.
TEST(TouchHub, ReportsStayJsonWhenAPositionIsNotFinite) {
    auto hub = fresh_hub();
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    TouchEvent e = event(1, TouchPhase::down, inf, nan, 0);
    e.vx = -inf;
    hub->submit(e);
    // The release is not finite either, so whatever the recogniser derives from the two positions
    // is covered too.
    hub->submit(event(1, TouchPhase::up, nan, inf, 80));
    // JSON has no form for infinity or NaN, so a single raw one would make a whole report
    // unreadable.
    for (const std::string& report :
         {hub->events_json(0, 0), hub->gestures_json(0, 0), hub->status_json(), hub->diagnostics_json()})
        EXPECT_TRUE(pelmarine::test::parse_json(report)) << report.substr(0, 300);
    // The fallback of -1 tells a written 0 from a missing field.
    EXPECT_EQ(parsed(hub->events_json(0, 0)).get("events")->array[0].num("dx", -1), 0);
}

}  // namespace
}  // namespace pelmarine
