/*
 * Gives each finger a role by where it first lands, on the pad, on the toggle or elsewhere, and
 * keeps that role in a slot until the finger lifts. A press claims the slot, and later phases find
 * it again by finger id. Pad fingers only update a key mask that pad_keys gathers on request,
 * toggle fingers go through toggle_motion, and the others are sent to the touch hub as events.
 * Mouse clicks and the back key skip the slots and hand the hub finished gestures. The settings
 * behind state_ are read at each call, and a toggle drag writes its new position there.
 */
#include "host/touch/touch_controls.h"

#include <algorithm>
#include <cmath>

#include "host/touch/touch_hub.h"

namespace pelmarine {

bool TouchControls::wanted() const { return state_->touch_controls || state_->game_claims || state_->mouse_touch; }

// The reverse of the overlay's view-to-drawable mapping: with a 240x160 surface shown as 720x480
// at (40, 10), drawable (400, 250) gives (120, 80). Points outside the picture still get
// coordinates, possibly negative, along with a false result. The right and bottom edges count as
// outside.
bool TouchControls::view_position(const TouchFrame& f, float x, float y, float* vx, float* vy) {
    const OverlayRect& l = f.pad.game;
    if (l.w > 0 && l.h > 0 && f.surface_w > 0 && f.surface_h > 0) {
        *vx = (x - static_cast<float>(l.x)) * static_cast<float>(f.surface_w) / static_cast<float>(l.w);
        *vy = (y - static_cast<float>(l.y)) * static_cast<float>(f.surface_h) / static_cast<float>(l.h);
        return *vx >= 0 && *vy >= 0 && *vx < static_cast<float>(f.surface_w) && *vy < static_cast<float>(f.surface_h);
    }
    *vx = *vy = 0;
    return false;
}

TouchControls::Slot* TouchControls::find(int64_t id) {
    for (Slot& s : slots_)
        if (s.active && s.id == id) return &s;
    return nullptr;
}

void TouchControls::submit(FingerPhase phase, const Slot& s, bool from_mouse, const TouchFrame& frame) {
    TouchEvent e;
    e.t_ms = touch_clock_ms();
    // Keeps the low 31 bits, so the pointer is never negative whatever the 64-bit id: -1 becomes
    // 2147483647.
    e.pointer = static_cast<int32_t>(static_cast<uint64_t>(s.id) & 0x7FFFFFFF);
    e.phase = phase == FingerPhase::down ? TouchPhase::down
              : phase == FingerPhase::up ? TouchPhase::up
                                         : TouchPhase::move;
    e.source = from_mouse ? TouchSource::mouse : TouchSource::finger;
    e.dx = s.x;
    e.dy = s.y;
    e.in_view = view_position(frame, s.x, s.y, &e.vx, &e.vy);
    TouchHub::instance().submit(e);
}

void TouchControls::finger(FingerPhase phase, int64_t id, float x, float y, bool from_mouse, const TouchFrame& frame) {
    // Worked out afresh for each event, so hit tests follow a resized window or a moved toggle.
    const PadLayout layout = compute_pad_layout(frame.pad);
    const float mm = frame.pad.px_per_mm;
    if (phase == FingerPhase::down) {
        Slot* s = find(id);
        if (!s) {
            for (Slot& free : slots_) {
                if (!free.active) {
                    free = Slot{};
                    free.active = true;
                    free.id = id;
                    s = &free;
                    break;
                }
            }
        }
        if (!s) return;  // all ten slots in use
        s->x = s->start_x = x;
        s->y = s->start_y = y;
        // Remembers the way from the finger to the toggle's centre, so that a drag doesn't make
        // the toggle jump under the finger. Touching at x = 290 with the centre at 300 stores 10.
        auto grab_toggle = [&] {
            s->on_toggle = true;
            s->grab_dx = layout.toggle.x + layout.toggle.w / 2 - x;
            s->grab_dy = layout.toggle.y + layout.toggle.h / 2 - y;
        };
        // The toggle is tested before the buttons and wins where they overlap. With the pad hidden
        // the buttons aren't tested at all, so touches there go on to the hub.
        if (state_->pad_visible) {
            if (state_->game_claims && pad_toggle_hit(layout, x, y, mm)) return grab_toggle();
            if (uint16_t keys = pad_buttons_at(layout, x, y, mm)) {
                s->on_pad = true;
                s->keys = keys;
                return;
            }
        } else if (state_->game_claims && (state_->touch_controls || state_->mouse_touch) &&
                   pad_toggle_hit(layout, x, y, mm)) {
            return grab_toggle();
        }
        s->forwarded = true;
        submit(phase, *s, from_mouse, frame);
        return;
    }

    Slot* s = find(id);
    // Catches fingers that found no free slot when they landed and those dropped by clear().
    if (!s) return;
    s->x = x;
    s->y = y;
    if (s->on_pad) {
        // The keys follow a finger sliding over the pad. Off the buttons they become 0, but the
        // finger keeps its pad role and doesn't turn into a hub touch.
        s->keys = pad_buttons_at(layout, x, y, mm);
    } else if (s->forwarded) {
        submit(phase, *s, from_mouse, frame);
    } else if (s->on_toggle) {
        toggle_motion(*s, phase, frame);
    }
    // Freed only after the branches above have run, since they still need the slot's position and
    // role.
    if (phase == FingerPhase::up) *s = Slot{};
}

void TouchControls::toggle_motion(Slot& s, FingerPhase phase, const TouchFrame& frame) {
    const float mm = frame.pad.px_per_mm;
    if (!s.dragging) {
        float ddx = s.x - s.start_x, ddy = s.y - s.start_y;
        // Up to 2.5 mm of travel still counts as a tap: at 4 pixels per mm the finger must move
        // more than 10 pixels. Once set, dragging stays set even if the finger returns to its
        // start.
        if (std::sqrt(ddx * ddx + ddy * ddy) > 2.5f * mm) {
            s.dragging = true;
        } else {
            // A tap counts only if the finger lifts while still on the toggle. The visible flag
            // isn't changed here; the callback receives the wanted value.
            if (phase == FingerPhase::up && pad_toggle_hit(compute_pad_layout(frame.pad), s.x, s.y, mm) &&
                on_pad_visible)
                on_pad_visible(!state_->pad_visible);
            return;
        }
    }
    const OverlayInsets& in = frame.pad.insets;
    // The area inside the insets is a divisor below, so it is held to at least 1.
    float w = std::max(static_cast<float>(frame.pad.drawable_w - in.left - in.right), 1.0f);
    float h = std::max(static_cast<float>(frame.pad.drawable_h - in.top - in.bottom), 1.0f);
    // Stored as a fraction of the area inside the insets, so it carries over to other window
    // sizes. With a width of 1000, insets of 50 on each side, a grab offset of 10 and the finger
    // at 490, this is (10 + 490 - 50) / 900 = 0.5.
    state_->toggle_x = std::clamp((s.grab_dx + s.x - static_cast<float>(in.left)) / w, 0.0f, 1.0f);
    state_->toggle_y = std::clamp((s.grab_dy + s.y - static_cast<float>(in.top)) / h, 0.0f, 1.0f);
    state_->toggle_set = true;
    // Motion only updates the state; the callback waits for the end of the drag, so it runs once
    // per drag.
    if (phase == FingerPhase::up && on_toggle_moved) on_toggle_moved();
}

void TouchControls::mouse_click(int button, float x, float y, const TouchFrame& frame) {
    if (!state_->mouse_touch || (button != 2 && button != 3)) return;  // middle 2, right 3
    Gesture g;
    g.kind = button == 3 ? GestureKind::two_finger_tap : GestureKind::three_finger_tap;
    g.fingers = button == 3 ? 2 : 3;
    g.source = TouchSource::mouse;
    g.t_ms = touch_clock_ms();
    // A click has no travel, so the start and the current position are the same point in both
    // spaces.
    g.dx = g.start_dx = x;
    g.dy = g.start_dy = y;
    g.start_in_view = view_position(frame, x, y, &g.x, &g.y);
    g.start_x = g.x;
    g.start_y = g.y;
    TouchHub::instance().submit_gesture(g);
}

void TouchControls::back() {
    Gesture g;
    g.kind = GestureKind::back;
    g.t_ms = touch_clock_ms();
    g.fingers = 1;
    TouchHub::instance().submit_gesture(g);
}

void TouchControls::after_pump() {
    if (!wanted()) return;
    TouchHub& hub = TouchHub::instance();
    hub.advance(touch_clock_ms());
    hub.take_host_actions();  // nothing acts on them yet
}

uint16_t TouchControls::pad_keys() const {
    uint16_t keys = 0;
    for (const Slot& s : slots_)
        if (s.active && s.on_pad) keys |= s.keys;
    return keys;
}

bool TouchControls::toggle_held() const {
    return std::any_of(std::begin(slots_), std::end(slots_), [](const Slot& s) { return s.active && s.on_toggle; });
}

void TouchControls::release_pad_keys() {
    for (Slot& s : slots_)
        if (s.active && s.on_pad) s.keys = 0;
}

void TouchControls::clear() {
    // Fingers still down lose their slots, so their later motion and release are ignored until
    // they press again.
    for (Slot& s : slots_) s = Slot{};
}

bool TouchControls::overlay_wanted(bool game_overlay) const { return game_overlay || wanted(); }

void TouchControls::draw_overlay(HostOverlay& overlay, const TouchFrame& frame,
                                 const std::function<void(HostOverlay*)>& game_overlay) const {
    // The game's overlay is drawn first, so the pad and then the toggle lie on top of it.
    if (game_overlay) game_overlay(&overlay);
    if (state_->pad_visible && state_->touch_controls) draw_touch_pad(frame.pad, pad_keys(), overlay);
    if (state_->game_claims && (state_->touch_controls || state_->mouse_touch))
        draw_touch_toggle(frame.pad, toggle_held(), state_->pad_visible, overlay);
}

}  // namespace pelmarine
