/*
 * Turns a stream of touch events into gestures with a fixed table of pointer slots and a state
 * shared by all fingers of one sequence, which runs from the first finger down until no pointer is
 * active. on_event dispatches by phase, while advance must be called with the current time for
 * long presses to appear. One finger can tap, long-press, drag or swipe; once a second joins,
 * single-finger gestures stop and only a multi-finger tap can follow, decided when the last finger
 * lifts. Distances are measured in drawable pixels, and view coordinates are carried along for the
 * receiver.
 */
#include "host/touch/gesture.h"

#include <algorithm>
#include <cmath>

namespace pelmarine {

const char* touch_phase_name(TouchPhase phase) {
    switch (phase) {
        case TouchPhase::down: return "down";
        case TouchPhase::move: return "move";
        case TouchPhase::up: return "up";
        case TouchPhase::cancel: return "cancel";
    }
    return "unknown";
}

const char* touch_source_name(TouchSource source) {
    switch (source) {
        case TouchSource::finger: return "finger";
        case TouchSource::mouse: return "mouse";
        case TouchSource::tcp: return "tcp";
    }
    return "unknown";
}

const char* gesture_kind_name(GestureKind kind) {
    static const char* const kNames[] = {"tap",   "long_press",     "drag_begin",       "drag_move", "drag_end",
                                         "swipe", "two_finger_tap", "three_finger_tap", "back",      "cancel"};
    auto i = static_cast<unsigned>(kind);
    return i < 10 ? kNames[i] : "unknown";
}

const char* swipe_name(uint8_t direction) {
    static const char* const kNames[] = {"none", "left", "right", "up", "down"};
    return direction < 5 ? kNames[direction] : "none";
}

// Inactive slots keep their old id, so the active test is what stops a released pointer from being
// found again.
GestureRecognizer::Pointer* GestureRecognizer::find(int id) {
    for (Pointer& p : slots)
        if (p.active && p.id == id) return &p;
    return nullptr;
}

// An id that is already active gets its slot back without a reset; null means that all slots are
// taken, and on_down then drops the touch.
GestureRecognizer::Pointer* GestureRecognizer::allocate(int id) {
    if (Pointer* p = find(id)) return p;
    for (Pointer& p : slots) {
        if (!p.active) {
            p = Pointer{};
            p.active = true;
            p.id = id;
            return &p;
        }
    }
    return nullptr;
}

size_t GestureRecognizer::active_count() const {
    return static_cast<size_t>(
        std::count_if(std::begin(slots), std::end(slots), [](const Pointer& p) { return p.active; }));
}

// Points come out in slot order, which need not be the order of touching, because freed slots are
// reused first.
void GestureRecognizer::snapshot(std::vector<TouchPointSnapshot>& out) const {
    out.clear();
    for (const Pointer& p : slots) {
        if (!p.active) continue;
        TouchPointSnapshot s;
        s.pointer = p.id;
        s.x = p.vx;
        s.y = p.vy;
        s.dx = p.dx;
        s.dy = p.dy;
        s.start_x = p.start_vx;
        s.start_y = p.start_vy;
        s.down_ms = p.down_ms;
        s.moved = p.moved;
        s.long_pressed = p.long_pressed;
        out.push_back(s);
    }
}

Gesture GestureRecognizer::make(const Pointer& p, GestureKind kind, uint32_t t_ms) const {
    Gesture g;
    g.kind = kind;
    g.pointer = p.id;
    g.t_ms = t_ms;
    g.x = p.vx;
    g.y = p.vy;
    g.start_x = p.start_vx;
    g.start_y = p.start_vy;
    g.dx = p.dx;
    g.dy = p.dy;
    g.start_dx = p.start_dx;
    g.start_dy = p.start_dy;
    // Unsigned subtraction keeps the duration right when the millisecond counter wraps between
    // down and now.
    g.duration_ms = t_ms - p.down_ms;
    g.fingers = 1;
    g.start_in_view = p.start_in_view;
    g.source = p.source;
    return g;
}

void GestureRecognizer::on_event(const TouchEvent& e, std::vector<Gesture>& out) {
    switch (e.phase) {
        case TouchPhase::down: on_down(e, out); break;
        case TouchPhase::move:
        case TouchPhase::up: on_move_or_up(e, out); break;
        case TouchPhase::cancel: on_cancel(e, out); break;
        default: break;  // unknown phases are ignored
    }
}

void GestureRecognizer::on_down(const TouchEvent& e, std::vector<Gesture>& out) {
    Pointer* p = allocate(e.pointer);
    if (!p) return;
    p->source = e.source;
    p->start_dx = p->dx = e.dx;
    p->start_dy = p->dy = e.dy;
    p->start_vx = p->vx = e.vx;
    p->start_vy = p->vy = e.vy;
    p->start_in_view = e.in_view;
    p->down_ms = p->last_ms = e.t_ms;
    // The down position is the first history sample, so release_velocity has a reference even
    // after a single further event.
    p->hist_x[0] = e.dx;
    p->hist_y[0] = e.dy;
    p->hist_t[0] = e.t_ms;
    p->history_count = 1;
    p->history_head = 0;

    // Counted after allocate, so the new finger is included.
    int n = static_cast<int>(active_count());
    if (!sequence_active) {
        sequence_active = true;
        sequence_start_ms = e.t_ms;
        sequence_moved = false;
        multi = false;
        max_fingers = std::max(1, n);
        return;
    }
    if (n > 1) {
        if (!multi) {
            for (Pointer& other : slots) {
                if (!other.active || &other == p) continue;
                // Only a gesture the receiver has already been told about needs a cancel; a finger
                // still waiting to become a tap is dropped silently.
                if (other.dragging || other.long_pressed) out.push_back(make(other, GestureKind::cancel, e.t_ms));
                other.dragging = false;
            }
        }
        multi = true;
        // A finger joining late spoils the multi-finger tap by counting as movement: with the
        // default 200 ms, one that lands 201 ms after the first does so.
        if (e.t_ms - sequence_start_ms > config.multi_start_ms) sequence_moved = true;
    }
    max_fingers = std::max(max_fingers, n);
}

void GestureRecognizer::on_move_or_up(const TouchEvent& e, std::vector<Gesture>& out) {
    Pointer* p = find(e.pointer);
    if (!p) return;
    const bool up = e.phase == TouchPhase::up;

    // Record the sample.
    p->history_head = (p->history_head + 1) % kHistory;
    p->hist_x[p->history_head] = e.dx;
    p->hist_y[p->history_head] = e.dy;
    p->hist_t[p->history_head] = e.t_ms;
    // The count stops at kHistory while the head keeps wrapping, so a seventh sample overwrites
    // the oldest.
    p->history_count = std::min(p->history_count + 1, kHistory);
    p->dx = e.dx;
    p->dy = e.dy;
    p->vx = e.vx;
    p->vy = e.vy;
    p->last_ms = e.t_ms;

    // Slop, in drawable pixels.
    if (!p->moved) {
        float ddx = p->dx - p->start_dx, ddy = p->dy - p->start_dy;
        float slop = config.slop_mm * config.px_per_mm;
        // Squared lengths avoid a root. With the defaults the slop is 2.5 * 6 = 15 pixels: an
        // offset of (12, 9) is exactly 15 and still no movement. Once set, moved stays set even if
        // the finger returns.
        if (ddx * ddx + ddy * ddy > slop * slop) {
            p->moved = true;
            sequence_moved = true;
        }
    }

    if (multi) {
        if (up) release(*p, e.t_ms, out);
        return;
    }
    // A finger that has long-pressed never starts a drag, however far it moves afterwards.
    if (p->moved && !p->long_pressed) {
        if (!p->dragging) {
            p->dragging = true;
            out.push_back(make(*p, GestureKind::drag_begin, e.t_ms));
            // If the up itself is the first sample beyond the slop, control falls through, so
            // drag_begin is still followed by its drag_end.
            if (!up) return;
        } else if (!up) {
            out.push_back(make(*p, GestureKind::drag_move, e.t_ms));
            return;
        }
    }
    if (!up) return;
    // Must run before release, which may end the sequence.
    end_single_pointer(*p, e.t_ms, out);
    release(*p, e.t_ms, out);
}

void GestureRecognizer::end_single_pointer(Pointer& p, uint32_t t_ms, std::vector<Gesture>& out) {
    if (p.dragging) {
        float vx = 0, vy = 0;
        release_velocity(p, t_ms, &vx, &vy);
        Gesture end = make(p, GestureKind::drag_end, t_ms);
        // Velocity is measured in drawable pixels per second; view_scale converts it for the
        // gesture, while the swipe test below uses the unscaled values.
        end.velocity_x = vx * config.view_scale;
        end.velocity_y = vy * config.view_scale;
        out.push_back(end);

        float ddx = p.dx - p.start_dx, ddy = p.dy - p.start_dy;
        // With the defaults a swipe needs 8 * 6 = 48 pixels of travel and 120 * 6 = 720 pixels per
        // second, with one axis at least twice the other: (60, 30) passes, (60, 31) does not.
        bool far = std::sqrt(ddx * ddx + ddy * ddy) >= config.swipe_min_mm * config.px_per_mm;
        bool fast = std::sqrt(vx * vx + vy * vy) >= config.swipe_min_speed * config.px_per_mm;
        bool straight = std::fabs(ddx) >= 2 * std::fabs(ddy) || std::fabs(ddy) >= 2 * std::fabs(ddx);
        if (far && fast && straight) {
            Gesture swipe = end;
            swipe.kind = GestureKind::swipe;
            if (std::fabs(ddx) > std::fabs(ddy)) swipe.swipe = ddx < 0 ? swipe_left : swipe_right;
            else swipe.swipe = ddy < 0 ? swipe_up : swipe_down;
            // The swipe follows its drag_end and copies its fields, so a receiver sees both for
            // one flick.
            out.push_back(swipe);
        }
    } else if (!p.moved && !p.long_pressed) {
        out.push_back(make(p, GestureKind::tap, t_ms));
    }
}

void GestureRecognizer::release(Pointer& p, uint32_t t_ms, std::vector<Gesture>& out) {
    // Cleared before counting, so the last finger up sees zero and closes the sequence.
    p.active = false;
    if (active_count() > 0) return;
    // Time runs from the first finger down to the last one up. Four or more fingers also report
    // three_finger_tap, with the real number in fingers.
    if (multi && !sequence_moved && t_ms - sequence_start_ms <= config.multi_tap_ms) {
        Gesture g = make(p, max_fingers <= 2 ? GestureKind::two_finger_tap : GestureKind::three_finger_tap, t_ms);
        g.duration_ms = t_ms - sequence_start_ms;
        g.fingers = static_cast<uint8_t>(max_fingers);
        out.push_back(g);
    }
    sequence_active = false;
    multi = false;
}

// Walks back from the newest sample and measures from the oldest one no more than 100 ms old. With
// samples at 0, 40, 80 and 120 ms and a release at 120, the one at 0 is too old, so the reference
// is 40 and dt is 80; 40 pixels in that time give 500 per second.
void GestureRecognizer::release_velocity(const Pointer& p, uint32_t t_ms, float* vx, float* vy) const {
    int ref = p.history_head;
    if (p.history_count >= 2) {
        int visited = p.history_head;
        bool found_old = false;
        for (int k = 1; k < p.history_count; ++k) {
            int idx = (p.history_head - k + kHistory) % kHistory;
            if (t_ms - p.hist_t[idx] > 100) {
                ref = visited;
                found_old = true;
                break;
            }
            visited = idx;
        }
        if (!found_old) ref = visited;  // the oldest sample
    }
    uint32_t dt = t_ms - p.hist_t[ref];
    // Reached when the finger rested for over 100 ms before lifting, as the reference is then the
    // release sample itself. The zero speed keeps such a drag from becoming a swipe.
    if (dt == 0) {
        *vx = *vy = 0;
        return;
    }
    *vx = (p.dx - p.hist_x[ref]) * 1000.0f / static_cast<float>(dt);
    *vy = (p.dy - p.hist_y[ref]) * 1000.0f / static_cast<float>(dt);
}

// Bypasses release, so a sequence whose last pointer is cancelled yields no multi-finger tap.
void GestureRecognizer::on_cancel(const TouchEvent& e, std::vector<Gesture>& out) {
    Pointer* p = find(e.pointer);
    if (!p) return;
    if (!multi && (p->dragging || p->long_pressed)) out.push_back(make(*p, GestureKind::cancel, e.t_ms));
    p->active = false;
    if (active_count() == 0) {
        sequence_active = false;
        multi = false;
    }
}

void GestureRecognizer::advance(uint32_t now_ms, std::vector<Gesture>& out) {
    if (multi) return;
    for (Pointer& p : slots) {
        if (!p.active || p.moved || p.long_pressed) continue;
        uint32_t elapsed = now_ms - p.down_ms;
        // The signed test rejects a clock behind the down time: now 990 against down 1000 wraps to
        // a huge elapsed value, which is -10 when read as signed.
        if (elapsed >= config.long_press_ms && static_cast<int32_t>(elapsed) >= 0) {
            p.long_pressed = true;
            Gesture g = make(p, GestureKind::long_press, now_ms);
            g.duration_ms = elapsed;
            out.push_back(g);
        }
    }
}

// With several fingers down nothing is reported, because on_down already sent the cancels when the
// second one joined.
void GestureRecognizer::cancel_all(uint32_t now_ms, std::vector<Gesture>& out) {
    for (Pointer& p : slots) {
        if (!p.active) continue;
        if (!multi && (p.dragging || p.long_pressed)) out.push_back(make(p, GestureKind::cancel, now_ms));
        p.active = false;
    }
    sequence_active = false;
    multi = false;
}

}  // namespace pelmarine
