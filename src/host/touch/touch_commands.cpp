/*
 * Decides whether a text line is a touch command and, if it is, carries it out on the touch hub
 * and writes a JSON reply. The entry point at the bottom filters and parses the line, bundles the
 * document, the hub and the common options into a Command, and lets run pick a handler by exact
 * name. Single events and the back gesture go to the hub at once with the current clock, while
 * taps, drags and scripts become lists of steps timed in frames. Handlers check the whole input
 * before they call the hub, so a refused command leaves nothing half queued.
 */
#include "host/touch/touch_commands.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "host/touch/json.h"
#include "host/touch/touch_hub.h"

namespace pelmarine {

namespace {

// Starts well above 0, the default pointer of the other commands, so a multi-finger tap doesn't
// collide with a finger they hold down.
constexpr int32_t kMultiTapFirstPointer = 100;
// Positions beyond this (or not finite) are refused: no window is that large, and an infinity
// would reach the gesture arithmetic and every report.
constexpr double kCoordinateLimit = 1000000.0;
constexpr char kBadCoordinate[] = "touch coordinates must be finite numbers within +-1000000";
constexpr float kMultiTapSpacing = 12.0f;
constexpr uint32_t kMultiTapReleaseFrame = 4;

bool coordinate_ok(double v) { return std::isfinite(v) && std::fabs(v) <= kCoordinateLimit; }

// x and y of an object (0 where absent); false when either is out of bounds.
bool read_position(const json::Value& v, float* x, float* y) {
    const double dx = v.num("x", 0.0), dy = v.num("y", 0.0);
    // Both values are checked as doubles before either output is written, so a refusal leaves the
    // caller's position as it was.
    if (!coordinate_ok(dx) || !coordinate_ok(dy)) return false;
    *x = static_cast<float>(dx);
    *y = static_cast<float>(dy);
    return true;
}

// Holds references to the parsed document and the hub, so it must not outlive the call that built
// it.
struct Command {
    const json::Value& doc;
    TouchHub& hub;
    bool drawable;
    int32_t pointer;
    float x = 0, y = 0;  // the command's position, once position() has accepted it
    bool position() { return read_position(doc, &x, &y); }
    uint32_t frames(const char* name, int64_t def) const {
        auto n = static_cast<uint32_t>(doc.integer(name, def));
        // A count of 0 becomes 1, so that a release lands at least one frame after the press
        // instead of in the same frame.
        return n == 0 ? 1 : n;
    }
    // Stamps the command's coordinate space on the step, so all steps of one command share a
    // space.
    TouchScriptStep step(uint32_t frame, TouchPhase phase, int32_t id, float sx, float sy) const {
        TouchScriptStep s;
        s.frame = frame;
        s.phase = phase;
        s.pointer = id;
        s.x = sx;
        s.y = sy;
        s.drawable = drawable;
        return s;
    }
};

// A cheap text search that spares unrelated lines a JSON parse. It can match a quoted word
// anywhere in the line, so the caller still has to check the cmd field.
bool mentions_touch_command(const std::string& line) {
    return line.find("\"touch_") != std::string::npos || line.find("\"key_synth\"") != std::string::npos;
}

// The fixed text is 27 characters and a 64-bit count adds at most 20 digits, so the buffer can't
// overflow.
std::string queued(size_t count) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "{\"ok\":true,\"queued_steps\":%zu}", count);
    return buf;
}

std::string queue(TouchHub& hub, std::vector<TouchScriptStep> steps) {
    // Counted before the move, which gives the vector's contents away.
    size_t n = steps.size();
    hub.queue_script(std::move(steps));
    return queued(n);
}

// An event carries its position in both spaces. The command supplies one, and the hub's mapping
// fills in the other.
std::string submit_event(Command& c, TouchPhase phase) {
    if (!c.position()) return json::error_reply(kBadCoordinate);
    TouchEvent e;
    e.t_ms = touch_clock_ms();
    e.pointer = c.pointer;
    e.phase = phase;
    e.source = TouchSource::tcp;
    const float x = c.x, y = c.y;
    if (c.drawable) {
        e.dx = x;
        e.dy = y;
        e.in_view = c.hub.drawable_to_view(x, y, &e.vx, &e.vy);
    } else {
        e.vx = x;
        e.vy = y;
        c.hub.view_to_drawable(x, y, &e.dx, &e.dy);
        // Here the point is already in view space, so being inside the view is a separate test; in
        // the branch above, the mapping's own result answers it.
        e.in_view = c.hub.view_contains(x, y);
    }
    c.hub.submit(e);
    return "{\"ok\":true}";
}

std::string submit_back(TouchHub& hub) {
    Gesture g;
    g.kind = GestureKind::back;
    g.t_ms = touch_clock_ms();
    g.fingers = 1;
    g.source = TouchSource::tcp;
    hub.submit_gesture(g);
    return "{\"ok\":true}";
}

// Tap and long press differ only in the default hold: the press is at frame 0 and the release at
// frame 4 or 40, at the same spot, unless hold_frames says otherwise.
std::string press_and_release(Command& c, int64_t default_hold) {
    if (!c.position()) return json::error_reply(kBadCoordinate);
    uint32_t hold = c.frames("hold_frames", default_hold);
    return queue(c.hub,
                 {c.step(0, TouchPhase::down, c.pointer, c.x, c.y), c.step(hold, TouchPhase::up, c.pointer, c.x, c.y)});
}

// All fingers land in frame 0 and lift together in frame 4, side by side from the given position.
// Three fingers at x = 50 become pointers 100, 101 and 102 at x = 50, 62 and 74.
std::string multi_finger_tap(Command& c, int fingers) {
    if (!c.position()) return json::error_reply(kBadCoordinate);
    std::vector<TouchScriptStep> steps;
    for (int i = 0; i < fingers; ++i)
        steps.push_back(c.step(0, TouchPhase::down, kMultiTapFirstPointer + i, c.x + kMultiTapSpacing * i, c.y));
    for (int i = 0; i < fingers; ++i)
        steps.push_back(
            c.step(kMultiTapReleaseFrame, TouchPhase::up, kMultiTapFirstPointer + i, c.x + kMultiTapSpacing * i, c.y));
    return queue(c.hub, std::move(steps));
}

// Presses at the first point, moves through the others at a fixed frame distance and lifts at the
// last one. Three points with the defaults give a press at frame 0, moves at frames 2 and 4 and a
// release at frame 5.
std::string drag(const Command& c) {
    const json::Value* points = c.doc.get("points");
    if (!points || points->kind != json::kArray || points->array.size() < 2)
        return json::error_reply("touch_drag needs points:[[x,y],...] (>=2)");
    uint32_t f = c.frames("frames_per_point", 2);
    uint32_t h = c.frames("hold_end_frames", 1);
    std::vector<TouchScriptStep> steps;
    for (size_t i = 0; i < points->array.size(); ++i) {
        const json::Value& p = points->array[i];
        // Entries beyond the first two are ignored, but both of those must be numbers; one bad
        // point refuses the whole drag.
        if (p.kind != json::kArray || p.array.size() < 2 || p.array[0].kind != json::kNumber ||
            p.array[1].kind != json::kNumber)
            return json::error_reply("touch_drag point must be [x,y]");
        if (!coordinate_ok(p.array[0].number) || !coordinate_ok(p.array[1].number))
            return json::error_reply(kBadCoordinate);
        steps.push_back(c.step(static_cast<uint32_t>(i) * f, i == 0 ? TouchPhase::down : TouchPhase::move, c.pointer,
                               static_cast<float>(p.array[0].number), static_cast<float>(p.array[1].number)));
    }
    const TouchScriptStep last = steps.back();
    uint32_t n = static_cast<uint32_t>(points->array.size());
    // The release repeats the last point's position, so lifting adds no movement of its own.
    steps.push_back(c.step(f * (n - 1) + h, TouchPhase::up, c.pointer, last.x, last.y));
    return queue(c.hub, std::move(steps));
}

bool phase_from_word(const std::string& word, TouchPhase* phase) {
    // The index is cast straight to TouchPhase, so these words must stay in the order of its
    // enumerators.
    static const char* const kWords[] = {"down", "move", "up", "cancel"};
    for (int i = 0; i < 4; ++i) {
        if (word == kWords[i]) {
            *phase = static_cast<TouchPhase>(i);
            return true;
        }
    }
    return false;
}

std::string script(const Command& c) {
    const json::Value* list = c.doc.get("steps");
    if (!list || list->kind != json::kArray)
        return json::error_reply("touch_script needs steps:[{f,phase,pointer,x,y}]");
    std::vector<TouchScriptStep> steps;
    // The first invalid step ends the command with an error and drops those already collected. An
    // empty list is accepted and answers with 0 queued steps.
    for (const json::Value& s : list->array) {
        TouchPhase phase;
        if (s.kind != json::kObject || !phase_from_word(s.str("phase", ""), &phase))
            return json::error_reply("touch_script step needs phase down|move|up|cancel");
        float x = 0, y = 0;
        if (!read_position(s, &x, &y)) return json::error_reply(kBadCoordinate);
        // Frame and pointer default to 0 when absent. The frame is used as given, without the
        // minimum of 1, because several steps may share a frame.
        steps.push_back(c.step(static_cast<uint32_t>(s.integer("f", 0)), phase,
                               static_cast<int32_t>(s.integer("pointer", 0)), x, y));
    }
    return queue(c.hub, std::move(steps));
}

std::string run(const std::string& cmd, Command& c) {
    const json::Value& d = c.doc;
    if (cmd == "touch_status") return c.hub.status_json();
    if (cmd == "touch_events") return c.hub.events_json(d.integer("since", 0), d.integer("limit", 512));
    if (cmd == "touch_gestures") return c.hub.gestures_json(d.integer("since", 0), d.integer("limit", 512));
    if (cmd == "key_synth") return c.hub.key_synth_json(d.integer("since_frame", 0), d.integer("limit", 1024));
    if (cmd == "touch_back") return submit_back(c.hub);
    if (cmd == "touch_down") return submit_event(c, TouchPhase::down);
    if (cmd == "touch_move") return submit_event(c, TouchPhase::move);
    if (cmd == "touch_up") return submit_event(c, TouchPhase::up);
    if (cmd == "touch_cancel") return submit_event(c, TouchPhase::cancel);
    if (cmd == "touch_tap") return press_and_release(c, 4);
    if (cmd == "touch_long_press") return press_and_release(c, 40);
    if (cmd == "touch_two_finger_tap") return multi_finger_tap(c, 2);
    if (cmd == "touch_three_finger_tap") return multi_finger_tap(c, 3);
    if (cmd == "touch_drag") return drag(c);
    if (cmd == "touch_script") return script(c);
    // The line was already claimed by its prefix, so a misspelt name gets an error reply rather
    // than passing to another handler.
    return json::error_reply("unknown touch command");
}

}  // namespace

bool touch_tcp_command(const std::string& line, std::string& reply) {
    // Seven characters is the length of the shorter marker, a quote followed by touch_, so a
    // shorter line can't hold either one.
    if (line.size() < 7 || !mentions_touch_command(line)) return false;
    json::Value doc;
    std::string error;
    // A line that mentions touch but doesn't parse as an object is declined, not answered with an
    // error.
    if (!json::parse(line, doc, error) || doc.kind != json::kObject) return false;
    std::string cmd = doc.str("cmd", "");
    // Searching backwards from position 0 can only match at the start, which makes this a prefix
    // test.
    if (cmd.rfind("touch_", 0) != 0 && cmd != "key_synth") return false;
    TouchHub& hub = TouchHub::instance();
    // Only the exact word drawable selects drawable pixels; any other value of space means view
    // space.
    Command c{doc, hub, doc.str("space", "view") == "drawable", static_cast<int32_t>(doc.integer("pointer", 0))};
    reply = run(cmd, c);
    return true;
}

}  // namespace pelmarine
