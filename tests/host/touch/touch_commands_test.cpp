/*
 * Exercises touch_tcp_command, which takes one JSON line, acts on the process-wide TouchHub and
 * writes a JSON reply. The tests send lines through take() and then look at the effect where it
 * lands: in events and gestures handed out by drain(), or in the hub's own reports. Direct
 * commands such as touch_down put an event in the hub at once, while taps, drags and scripts queue
 * steps that appear only as later frames are drained. The hub is one shared instance, so the
 * fixture resets it before each test, and tests that run several scripts give each one its own
 * later range of frames.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture/strict_json.h"
#include "host/touch/json.h"
#include "host/touch/touch_commands.h"
#include "host/touch/touch_hub.h"

namespace pelmarine {
namespace {

using json::Value;

class TouchCommands : public ::testing::Test {
protected:
    void SetUp() override {
        // The reset leaves the presentation as it was, so a default one is set as well. The
        // expected numbers rest on its 960 x 640 drawable over a 240 x 160 view, four drawable
        // pixels to one view pixel.
        hub().reset_for_tests();
        hub().set_presentation(TouchPresentation{});
    }
    static TouchHub& hub() { return TouchHub::instance(); }

    // Expects the line to be claimed as a touch command. One that returns true without writing an
    // answer shows up as the text "untouched".
    std::string take(const std::string& line) {
        std::string reply = "untouched";
        EXPECT_TRUE(touch_tcp_command(line, reply)) << line;
        return reply;
    }
    // A parse failure marks the test as failed but does not stop the caller, so callers pass num()
    // a fallback that differs from the expected figure.
    Value parsed_status() {
        Value status;
        std::string error;
        EXPECT_TRUE(json::parse(take(R"({"cmd":"touch_status"})"), status, error)) << error;
        return status;
    }
    // Drains frames from..to and gathers the events in order.
    std::vector<TouchEvent> drain_frames(uint64_t from, uint64_t to) {
        // Frames are drained one by one, since a script step comes out in the drain of its own
        // frame and is stamped with it. The clock argument can stay at 1000 because a running
        // script keeps its own time.
        std::vector<TouchEvent> out;
        for (uint64_t f = from; f <= to; ++f) {
            TouchDrain d = hub().drain(f, 1000);
            out.insert(out.end(), d.events.begin(), d.events.end());
        }
        return out;
    }
};

TEST_F(TouchCommands, DeclinedLinesLeaveTheReplyAlone) {
    const char* lines[] = {
        "",
        "{\"a\"}",                                          // shorter than 7 bytes
        "{\"cmd\":\"regs\"}",                               // no touch word
        "{\"cmd\":\"touch_tap\"",                           // malformed JSON
        "{\"cmd\":\"touch_tap\"} x",                        // trailing text
        "[\"touch_tap\"]",                                  // not an object
        "{\"cmd\":\"read\",\"note\":\"touch_tap\"}",        // mentions it only in a string
        "{\"cmd\":\"key_synthesis\",\"x\":\"key_synth\"}",  // neither touch_ nor key_synth
        "{\"cmd\":7,\"n\":\"touch_x\"}",                    // cmd of the wrong kind
    };
    for (const char* line : lines) {
        std::string reply = "untouched";
        EXPECT_FALSE(touch_tcp_command(line, reply)) << line;
        EXPECT_EQ(reply, "untouched") << line;
    }
    // A cmd under the touch_ prefix is claimed even when its name is unknown, so this line gets an
    // error reply where the ones above get none.
    EXPECT_EQ(take("{\"cmd\":\"touch_nothing\"}"), "{\"ok\":false,\"error\":\"unknown touch command\"}");
}

TEST_F(TouchCommands, EventsInViewAndDrawableSpace) {
    // The pointer may be a hex string or a number, whose fraction is cut off: "0x10", 16 and 16.9
    // all name pointer 16. Without a space field x and y are view pixels, so 240 becomes 240 * 4 =
    // 960 drawable pixels.
    EXPECT_EQ(take(R"({"cmd":"touch_down","pointer":"0x10","x":240,"y":10})"), "{\"ok\":true}");
    EXPECT_EQ(take(R"({"cmd":"touch_move","pointer":16,"x":40,"y":20,"space":"drawable"})"), "{\"ok\":true}");
    EXPECT_EQ(take(R"({"cmd":"touch_up","pointer":16.9,"x":12,"y":8})"), "{\"ok\":true}");
    EXPECT_EQ(take(R"({"cmd":"touch_cancel","pointer":3})"), "{\"ok\":true}");
    TouchDrain d = hub().drain(5, 0);
    ASSERT_EQ(d.events.size(), 4u);
    const TouchEvent& down = d.events[0];
    EXPECT_EQ(down.pointer, 16);
    EXPECT_EQ(down.source, TouchSource::tcp);
    EXPECT_FALSE(down.in_view);  // x 240 is past the 240-pixel view
    EXPECT_FLOAT_EQ(down.dx, 960);
    EXPECT_FLOAT_EQ(down.dy, 40);
    const TouchEvent& move = d.events[1];
    EXPECT_EQ(move.phase, TouchPhase::move);
    // This move was given in drawable pixels, so 40 and 20 are divided by 4 to get the view
    // position.
    EXPECT_FLOAT_EQ(move.vx, 10);
    EXPECT_FLOAT_EQ(move.vy, 5);
    EXPECT_TRUE(move.in_view);
    EXPECT_EQ(d.events[2].phase, TouchPhase::up);
    EXPECT_EQ(d.events[2].pointer, 16);
    EXPECT_TRUE(d.events[2].in_view);
    EXPECT_EQ(d.events[3].phase, TouchPhase::cancel);
}

TEST_F(TouchCommands, TapAndLongPressQueuePressAndRelease) {
    struct Case {
        std::string line;
        // Frames from the press to the release, counted from the first drain after the command.
        uint64_t release_frame;
    };
    // Without hold_frames a tap is released after 4 frames and a long press after 40. A hold of 0
    // is raised to 1, so the release still comes a frame after the press. At about 16.7 ms a
    // frame, 16 frames are some 268 ms and still a tap, while 40 frames are some 670 ms and long
    // enough for a long press.
    const Case cases[] = {
        {R"({"cmd":"touch_tap","x":10,"y":10})", 4},
        {R"({"cmd":"touch_tap","x":10,"y":10,"hold_frames":0})", 1},
        {R"({"cmd":"touch_tap","x":10,"y":10,"hold_frames":"0x10"})", 16},
        {R"({"cmd":"touch_long_press","x":10,"y":10})", 40},
    };
    uint64_t frame = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(take(c.line), "{\"ok\":true,\"queued_steps\":2}");
        frame += 100;
        // Stops one frame short of the release, so a single event here proves that the release
        // does not come early. For the first case these are frames 100 to 103, with the release in
        // 104.
        std::vector<TouchEvent> down = drain_frames(frame, frame + c.release_frame - 1);
        ASSERT_EQ(down.size(), 1u);
        EXPECT_EQ(down[0].phase, TouchPhase::down);
        std::vector<TouchEvent> up = drain_frames(frame + c.release_frame, frame + c.release_frame);
        ASSERT_EQ(up.size(), 1u);
        EXPECT_EQ(up[0].phase, TouchPhase::up);
        // A script stays active until the drain after its last step. Without this extra drain the
        // next case would continue the old clock instead of starting from 1000.
        drain_frames(frame + c.release_frame + 1, frame + c.release_frame + 1);  // script clock off
    }
    Value g;
    std::string error;
    ASSERT_TRUE(json::parse(take(R"({"cmd":"touch_gestures","since":0})"), g, error)) << error;
    std::vector<std::string> kinds;
    for (const Value& v : g.get("gestures")->array) kinds.push_back(v.str("kind", ""));
    EXPECT_EQ(kinds, (std::vector<std::string>{"tap", "tap", "tap", "long_press"}));
}

TEST_F(TouchCommands, MultiFingerTapsAndDragsBuildTheirScripts) {
    EXPECT_EQ(take(R"({"cmd":"touch_two_finger_tap","x":20,"y":30})"), "{\"ok\":true,\"queued_steps\":4}");
    // The steps lie in frames 0 to 4; frame 5 ends the script.
    std::vector<TouchEvent> e = drain_frames(0, 5);
    ASSERT_EQ(e.size(), 4u);
    // Further fingers take the next pointer numbers and stand 12 view pixels apart: 20 + 12 = 32
    // here, and 20 + 24 = 44 for the third finger below.
    EXPECT_EQ(e[1].pointer, 101);
    EXPECT_FLOAT_EQ(e[1].vx, 32);
    EXPECT_EQ(e[2].phase, TouchPhase::up);
    EXPECT_EQ(e[2].frame, 4u);

    EXPECT_EQ(take(R"({"cmd":"touch_three_finger_tap","x":20,"y":30})"), "{\"ok\":true,\"queued_steps\":6}");
    e = drain_frames(10, 15);
    ASSERT_EQ(e.size(), 6u);
    EXPECT_EQ(e[2].pointer, 102);
    EXPECT_FLOAT_EQ(e[2].vx, 44);

    // A drag puts its points two frames apart and lifts one frame after the last, so three points
    // give steps at 0, 2, 4 and 5, drained here from frame 20. Values after x and y, like the 99,
    // are ignored.
    EXPECT_EQ(take(R"({"cmd":"touch_drag","pointer":4,"points":[[0,0],[10,0,99],[30,0]],"space":"drawable"})"),
              "{\"ok\":true,\"queued_steps\":4}");
    e = drain_frames(20, 26);
    ASSERT_EQ(e.size(), 4u);
    const std::pair<uint64_t, TouchPhase> expected[] = {
        {20, TouchPhase::down}, {22, TouchPhase::move}, {24, TouchPhase::move}, {25, TouchPhase::up}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(e[i].frame, expected[i].first);
        EXPECT_EQ(e[i].phase, expected[i].second);
        EXPECT_EQ(e[i].pointer, 4);
    }
    // The release repeats the last point of the list.
    EXPECT_FLOAT_EQ(e[3].dx, 30);

    Value g;
    std::string error;
    ASSERT_TRUE(json::parse(hub().gestures_json(0, 0), g, error));
    std::vector<std::string> kinds;
    for (const Value& v : g.get("gestures")->array) kinds.push_back(v.str("kind", "") + "/" + v.str("source", ""));
    EXPECT_EQ(kinds, (std::vector<std::string>{"two_finger_tap/tcp", "three_finger_tap/tcp", "drag_begin/tcp",
                                               "drag_end/tcp"}));  // 10 px is within the slop
}

TEST_F(TouchCommands, ScriptStepsAndTheirErrors) {
    // The steps are out of order and the second has no f, which counts as frame 0. They are sorted
    // by frame, so the press still comes first.
    EXPECT_EQ(take(R"({"cmd":"touch_script","steps":[{"f":3,"phase":"up","pointer":2,"x":5,"y":6},)"
                   R"({"phase":"down","pointer":2,"x":5,"y":6}]})"),
              "{\"ok\":true,\"queued_steps\":2}");
    std::vector<TouchEvent> e = drain_frames(0, 3);
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].phase, TouchPhase::down);
    EXPECT_EQ(e[1].frame, 3u);

    struct Case {
        const char* line;
        const char* error;
    };
    // Phase names must match in case, a step must be an object and steps an array. Where a list
    // has two entries the first is good, which shows that one bad entry fails the whole command.
    const Case errors[] = {
        {R"({"cmd":"touch_script","steps":[{"phase":"Down"}]})", "touch_script step needs phase down|move|up|cancel"},
        {R"({"cmd":"touch_script","steps":[{"phase":"down"},3]})", "touch_script step needs phase down|move|up|cancel"},
        {R"({"cmd":"touch_script","steps":{}})", "touch_script needs steps:[{f,phase,pointer,x,y}]"},
        {R"({"cmd":"touch_script"})", "touch_script needs steps:[{f,phase,pointer,x,y}]"},
        {R"({"cmd":"touch_drag","points":[[1,2]]})", "touch_drag needs points:[[x,y],...] (>=2)"},
        {R"({"cmd":"touch_drag","points":"no"})", "touch_drag needs points:[[x,y],...] (>=2)"},
        {R"({"cmd":"touch_drag","points":[[1,2],[3]]})", "touch_drag point must be [x,y]"},
        {R"({"cmd":"touch_drag","points":[[1,2],["3",4]]})", "touch_drag point must be [x,y]"},
    };
    // Queueing replaces whatever is pending, so this waiting step would be lost if a failing
    // command queued even an empty script.
    hub().queue_script({{50, TouchPhase::down, 9, 0, 0, false}});
    for (const Case& c : errors) EXPECT_EQ(take(c.line), json::error_reply(c.error)) << c.line;
    Value status;
    std::string error;
    ASSERT_TRUE(json::parse(take(R"({"cmd":"touch_status"})"), status, error));
    EXPECT_EQ(status.num("script_pending", 0), 1);  // nothing of a failed command reached the hub

    // An empty steps array is valid, unlike a missing one, and still replaces the script, so it
    // can be used to cancel one.
    EXPECT_EQ(take(R"({"cmd":"touch_script","steps":[]})"), "{\"ok\":true,\"queued_steps\":0}");
    ASSERT_TRUE(json::parse(take(R"({"cmd":"touch_status"})"), status, error));
    // The fallback is 1 here so that a missing field cannot pass as 0.
    EXPECT_EQ(status.num("script_pending", 1), 0);  // the pending step was discarded
}

TEST_F(TouchCommands, ReportsAndBack) {
    EXPECT_EQ(take(R"({"cmd":"touch_back"})"), "{\"ok\":true}");
    Value g;
    std::string error;
    // The gesture is listed at once, before any drain.
    ASSERT_TRUE(json::parse(take(R"({"cmd":"touch_gestures"})"), g, error)) << error;
    ASSERT_EQ(g.get("gestures")->array.size(), 1u);
    EXPECT_EQ(g.get("gestures")->array[0].str("kind", ""), "back");
    EXPECT_EQ(g.get("gestures")->array[0].str("source", ""), "tcp");

    // Moves without x and y are accepted and take the sequence numbers 1 to 5. The number given as
    // since is itself excluded, so since 2 with a limit of 2 lists 3 and 4.
    for (int i = 0; i < 5; ++i) take(R"({"cmd":"touch_move","pointer":1})");
    Value ev;
    ASSERT_TRUE(json::parse(take(R"({"cmd":"touch_events","since":"2","limit":2})"), ev, error)) << error;
    ASSERT_EQ(ev.get("events")->array.size(), 2u);
    EXPECT_EQ(ev.get("events")->array[0].num("seq", 0), 3);

    hub().record_key_synth({7, 0x3FF, 0x3FE, 0x3FE});
    hub().record_key_synth({9, 0x3FF, 0x3FF, 0x3FF});
    // The filter works on frame numbers, not sequence numbers. The total still counts both samples
    // although only frame 9 passes.
    EXPECT_EQ(take(R"({"cmd":"key_synth","since_frame":8})"),
              R"({"ok":true,"total":2,"samples":[{"frame":9,"host":1023,"synth":1023,"composed":1023}]})");
    EXPECT_EQ(take(R"({"cmd":"touch_status"})"), hub().status_json());
}

TEST_F(TouchCommands, PositionsThatAreNotFiniteOrBeyondAnyScreenAreRefused) {
    const std::string refused = json::error_reply("touch coordinates must be finite numbers within +-1000000");
    // 1e999 does not fit a finite double, and 1000000.5 and -1000001 lie just past the limit. The
    // limit holds in either space and for cancel too, and one bad point or step refuses the whole
    // command.
    const char* lines[] = {
        R"({"cmd":"touch_down","x":1e999})",
        R"({"cmd":"touch_move","y":-1e999})",
        R"({"cmd":"touch_up","x":1000000.5})",
        R"({"cmd":"touch_cancel","y":-1000001,"space":"drawable"})",
        R"({"cmd":"touch_tap","x":1e300})",
        R"({"cmd":"touch_long_press","y":1e999})",
        R"({"cmd":"touch_two_finger_tap","x":-2e6})",
        R"({"cmd":"touch_three_finger_tap","y":1e999})",
        R"({"cmd":"touch_drag","points":[[0,0],[1,1e999]]})",
        R"({"cmd":"touch_drag","points":[[-1e7,0],[1,1]]})",
        R"({"cmd":"touch_script","steps":[{"phase":"down"},{"phase":"up","x":1e999}]})",
    };
    hub().queue_script({{50, TouchPhase::down, 9, 0, 0, false}});
    for (const char* line : lines) EXPECT_EQ(take(line), refused) << line;
    EXPECT_EQ(hub().events_json(0, 0), R"({"ok":true,"total":0,"oldest":0,"newest":0,"events":[]})")
        << "nothing of a refused command reached the hub";
    // Taps, drags and scripts would leave no event until a drain, so it is this waiting step that
    // shows none of them queued anything.
    EXPECT_EQ(parsed_status().num("script_pending", 0), 1) << "the pending script stays";

    // The limits themselves are positions like any other.
    EXPECT_EQ(take(R"({"cmd":"touch_down","x":1000000,"y":-1000000})"), "{\"ok\":true}");
    EXPECT_EQ(take(R"({"cmd":"touch_up","x":-1000000,"y":1000000,"space":"drawable"})"), "{\"ok\":true}");
    // The press at view x 1000000 lies at 4000000 drawable pixels, and the reports must stay well
    // formed with such figures. They are read by the fixture's parser, not json::parse.
    for (const char* report : {R"({"cmd":"touch_events"})", R"({"cmd":"touch_gestures"})", R"({"cmd":"touch_status"})"})
        EXPECT_TRUE(pelmarine::test::parse_json(take(report))) << report;
    EXPECT_TRUE(pelmarine::test::parse_json(hub().diagnostics_json()));
}

}  // namespace
}  // namespace pelmarine
