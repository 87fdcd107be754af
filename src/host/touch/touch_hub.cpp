/*
 * Collects touch events, turns them into gestures and hands both to the game in one batch per
 * frame. Events arrive through submit or from a queued script; submit_locked numbers and stores
 * each one before the recogniser sees it, and the resulting gestures go through
 * push_gestures_locked, which also copies some to the host's list. drain moves recogniser time on,
 * stamps the frame number on whatever is pending and empties the pending lists. Methods ending in
 * _locked expect the mutex to be held already, because it is not recursive. While a script runs,
 * its own clock replaces the caller's.
 */
#include "host/touch/touch_hub.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace pelmarine {

namespace {

// Script time per frame. Frame k falls at round(k x 16.7427), so frames 1, 2 and 3 give 17, 33 and
// 50 ms.
constexpr double kScriptFrameMs = 16.7427;
// Step per drain once the script's steps have run out but its clock is still in use.
constexpr uint32_t kScriptIdleStepMs = 17;

// Drops from the front, so the oldest go first: 70 entries with a cap of 64 lose the first 6. The
// size test also keeps the unsigned subtraction from wrapping.
template <typename T>
void keep_newest(std::vector<T>& list, size_t cap) {
    if (list.size() > cap) list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(list.size() - cap));
}

}  // namespace

uint32_t touch_clock_ms() {
    static const auto epoch = std::chrono::steady_clock::now();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - epoch).count();
    // Wraps to zero after 2^32 ms, about 49.7 days; unsigned differences stay right across the
    // wrap.
    return static_cast<uint32_t>(ms);
}

TouchHub& TouchHub::instance() {
    static TouchHub hub;
    return hub;
}

// The rings get their full size here, so an index taken modulo the ring size is valid from the
// first event on.
TouchHub::TouchHub() : event_ring_(kEventRing), gesture_ring_(kGestureRing), synth_ring_(kSynthRing) {
    update_config_locked();
}

// Must run after every change to presentation_, or the recogniser keeps working with the old
// geometry.
void TouchHub::update_config_locked() {
    recognizer_.config.px_per_mm = std::max(0.5f, presentation_.px_per_mm);
    // View pixels per drawable pixel: 240 / 960 = 0.25 with the default presentation. The fallback
    // avoids dividing by a zero width.
    recognizer_.config.view_scale = presentation_.layout.width >= 1 ? static_cast<float>(presentation_.view.width) /
                                                                          static_cast<float>(presentation_.layout.width)
                                                                    : 0.25f;
}

void TouchHub::set_presentation(const TouchPresentation& p) {
    std::lock_guard lock(mutex_);
    presentation_ = p;
    update_config_locked();
}

TouchPresentation TouchHub::presentation() const {
    std::lock_guard lock(mutex_);
    return presentation_;
}

void TouchHub::set_claims(uint32_t claims) {
    std::lock_guard lock(mutex_);
    claims_ = claims;
}

uint32_t TouchHub::claims() const {
    std::lock_guard lock(mutex_);
    return claims_;
}

void TouchHub::set_timing(uint32_t tap_ms, uint32_t long_press_ms) {
    std::lock_guard lock(mutex_);
    recognizer_.config.tap_ms = tap_ms;
    recognizer_.config.long_press_ms = long_press_ms;
    update_config_locked();
}

GestureConfig TouchHub::gesture_config() const {
    std::lock_guard lock(mutex_);
    return recognizer_.config;
}

std::vector<TouchPointSnapshot> TouchHub::points() const {
    std::lock_guard lock(mutex_);
    std::vector<TouchPointSnapshot> out;
    recognizer_.snapshot(out);
    return out;
}

// Subtracts the picture's origin, then scales; with the defaults x = 480 becomes 120. Points
// outside the picture are still converted and only the result says so. The far edge counts as
// outside: x = 960 gives 240, which is not below the width. An empty layout or view gives 0, 0 and
// false. Either output pointer may be null.
bool TouchHub::drawable_to_view_locked(float x, float y, float* vx, float* vy) const {
    const auto& l = presentation_.layout;
    const auto& v = presentation_.view;
    float ox = 0, oy = 0;
    bool inside = false;
    if (l.width >= 1 && l.height >= 1 && v.width >= 1 && v.height >= 1) {
        ox = (x - static_cast<float>(l.x)) * static_cast<float>(v.width) / static_cast<float>(l.width);
        oy = (y - static_cast<float>(l.y)) * static_cast<float>(v.height) / static_cast<float>(l.height);
        inside = ox >= 0 && oy >= 0 && ox < static_cast<float>(v.width) && oy < static_cast<float>(v.height);
    }
    if (vx) *vx = ox;
    if (vy) *vy = oy;
    return inside;
}

// The inverse of drawable_to_view_locked, with no clamping, so a view point off the picture maps
// to a drawable point off it.
void TouchHub::view_to_drawable_locked(float vx, float vy, float* x, float* y) const {
    const auto& l = presentation_.layout;
    const auto& v = presentation_.view;
    float ox = 0, oy = 0;
    if (l.width >= 1 && l.height >= 1 && v.width >= 1 && v.height >= 1) {
        ox = static_cast<float>(l.width) * vx / static_cast<float>(v.width) + static_cast<float>(l.x);
        oy = static_cast<float>(l.height) * vy / static_cast<float>(v.height) + static_cast<float>(l.y);
    }
    if (x) *x = ox;
    if (y) *y = oy;
}

bool TouchHub::drawable_to_view(float x, float y, float* vx, float* vy) const {
    std::lock_guard lock(mutex_);
    return drawable_to_view_locked(x, y, vx, vy);
}

void TouchHub::view_to_drawable(float vx, float vy, float* x, float* y) const {
    std::lock_guard lock(mutex_);
    view_to_drawable_locked(vx, vy, x, y);
}

bool TouchHub::view_contains(float vx, float vy) const {
    std::lock_guard lock(mutex_);
    return vx >= 0 && vy >= 0 && vx < static_cast<float>(presentation_.view.width) &&
           vy < static_cast<float>(presentation_.view.height);
}

void TouchHub::submit_locked(TouchEvent e) {
    e.seq = next_event_seq_++;
    // Numbers start at 1, so number 1 takes slot 0 and number 8193 overwrites it.
    event_ring_[(e.seq - 1) % kEventRing] = e;
    ++events_total_;
    pending_events_.push_back(e);
    // Bounds the list when nobody drains; the oldest undelivered events are lost first.
    keep_newest(pending_events_, kEventRing);
    std::vector<Gesture> made;
    recognizer_.on_event(e, made);
    push_gestures_locked(made);
}

void TouchHub::push_gestures_locked(std::vector<Gesture>& list) {
    for (Gesture& g : list) {
        g.seq = next_gesture_seq_++;
        gesture_ring_[(g.seq - 1) % kGestureRing] = g;
        ++gestures_total_;
        pending_gestures_.push_back(g);
        // A three-finger tap goes to the host whatever the claims; long press and back go there
        // only while the game has not claimed them. The game's pending list receives the gesture
        // in either case.
        bool for_host = g.kind == GestureKind::three_finger_tap ||
                        (g.kind == GestureKind::long_press && !(claims_ & kClaimLongPress)) ||
                        (g.kind == GestureKind::back && !(claims_ & kClaimBack));
        if (for_host) host_actions_.push_back(g);
    }
    keep_newest(pending_gestures_, kGestureRing);
    keep_newest(host_actions_, kHostActions);
}

void TouchHub::submit(TouchEvent e) {
    std::lock_guard lock(mutex_);
    submit_locked(e);
}

// For gestures made outside the recogniser; they get the same numbering and host routing as
// recognised ones.
void TouchHub::submit_gesture(Gesture g) {
    std::lock_guard lock(mutex_);
    std::vector<Gesture> one{g};
    push_gestures_locked(one);
}

void TouchHub::advance(uint32_t now_ms) {
    std::lock_guard lock(mutex_);
    // Caller time must not mix with script time, so a running script clock leaves advancing to
    // drain.
    if (script_clock_ || recognizer_.multi_active()) return;
    std::vector<Gesture> made;
    recognizer_.advance(now_ms, made);
    push_gestures_locked(made);
}

void TouchHub::cancel_all(uint32_t now_ms) {
    std::lock_guard lock(mutex_);
    std::vector<Gesture> made;
    recognizer_.cancel_all(now_ms, made);
    push_gestures_locked(made);
}

std::vector<Gesture> TouchHub::take_host_actions() {
    std::lock_guard lock(mutex_);
    std::vector<Gesture> out;
    // The swap leaves the member empty, so each gesture is handed out once.
    out.swap(host_actions_);
    return out;
}

bool TouchHub::script_active() const {
    std::lock_guard lock(mutex_);
    return !script_.empty() || script_clock_;
}

void TouchHub::record_key_synth(const KeySynthSample& s) {
    std::lock_guard lock(mutex_);
    // The running total doubles as the write position, so it goes up only after the slot is
    // filled.
    synth_ring_[synth_total_ % kSynthRing] = s;
    ++synth_total_;
}

void TouchHub::queue_script(std::vector<TouchScriptStep> steps) {
    // Stable, so steps of the same frame keep their given order and a down stays ahead of its up.
    std::stable_sort(steps.begin(), steps.end(),
                     [](const TouchScriptStep& a, const TouchScriptStep& b) { return a.frame < b.frame; });
    std::lock_guard lock(mutex_);
    // Replaces any steps still waiting from an earlier script. script_clock_ stays as it is, so a
    // script queued while the clock runs continues from the last script time.
    script_.assign(steps.begin(), steps.end());
    script_started_ = false;
}

// The clock of a drain that has script steps pending; k comes back through the start frame.
uint32_t TouchHub::script_clock_locked(uint64_t frame, uint32_t now_ms) {
    // The first drain with steps fixes the start frame and base time. Starting from
    // script_last_ms_ when the clock already runs keeps time from jumping back.
    if (!script_started_) {
        script_started_ = true;
        script_start_frame_ = frame;
        script_base_ms_ = script_clock_ ? script_last_ms_ : now_ms;
        script_clock_ = true;
    }
    uint64_t k = frame - script_start_frame_;
    // Rounding the whole offset keeps errors from adding up: frame 100 gives 1674 ms, where steps
    // of 17 would give 1700.
    double offset = std::round(static_cast<double>(k) * kScriptFrameMs);  // halves away from zero
    uint32_t clock = script_base_ms_ + static_cast<uint32_t>(static_cast<uint64_t>(offset));
    script_last_ms_ = clock;
    return clock;
}

void TouchHub::submit_due_script_steps_locked(uint64_t k, uint32_t clock) {
    // Tests >= and not equality, so steps on frames that were skipped still run at the next drain,
    // all with that drain's clock.
    while (!script_.empty() && k >= script_.front().frame) {
        TouchScriptStep step = script_.front();
        script_.pop_front();
        TouchEvent e;
        e.t_ms = clock;
        e.pointer = step.pointer;
        e.phase = step.phase;
        e.source = TouchSource::tcp;
        if (step.drawable) {
            e.dx = step.x;
            e.dy = step.y;
            e.in_view = drawable_to_view_locked(step.x, step.y, &e.vx, &e.vy);
        } else {
            e.vx = step.x;
            e.vy = step.y;
            view_to_drawable_locked(step.x, step.y, &e.dx, &e.dy);
            // The step is already in view pixels, so it is tested directly and not through a
            // conversion.
            e.in_view = step.x >= 0 && step.y >= 0 && step.x < static_cast<float>(presentation_.view.width) &&
                        step.y < static_cast<float>(presentation_.view.height);
        }
        submit_locked(e);
    }
}

void TouchHub::stamp_frame_locked(uint64_t frame) {
    for (TouchEvent& e : pending_events_) {
        e.frame = frame;
        TouchEvent& ring = event_ring_[(e.seq - 1) % kEventRing];
        // The pending lists are capped at the ring sizes, so the slot still holds this entry; the
        // comparison protects a newer one should those caps ever differ.
        if (ring.seq == e.seq) ring.frame = frame;
    }
    for (Gesture& g : pending_gestures_) {
        g.frame = frame;
        Gesture& ring = gesture_ring_[(g.seq - 1) % kGestureRing];
        if (ring.seq == g.seq) ring.frame = frame;
    }
}

TouchDrain TouchHub::drain(uint64_t frame, uint32_t now_ms) {
    std::lock_guard lock(mutex_);
    uint32_t clock = now_ms;
    if (!script_.empty()) {
        // Must come before the next call, which reads the start frame that this one may set.
        clock = script_clock_locked(frame, now_ms);
        submit_due_script_steps_locked(frame - script_start_frame_, clock);
    } else if (script_clock_) {
        // With the steps used up, script time goes on while a pointer is still active. The drain
        // that finds none still uses script time; the next one returns to now_ms.
        clock = script_last_ms_ + kScriptIdleStepMs;
        script_last_ms_ = clock;
        if (recognizer_.active_count() == 0) script_clock_ = false;
    }
    // Runs after this frame's script steps, so an up due now reaches the recogniser before time
    // moves on.
    if (!recognizer_.multi_active()) {
        std::vector<Gesture> made;
        recognizer_.advance(clock, made);
        push_gestures_locked(made);
    }
    // After the advance, so gestures made there are stamped too, and before the lists are moved
    // out.
    stamp_frame_locked(frame);
    TouchDrain out;
    out.events = std::move(pending_events_);
    out.gestures = std::move(pending_gestures_);
    // A moved-from vector has no guaranteed contents, so it is cleared explicitly.
    pending_events_.clear();
    pending_gestures_.clear();
    recognizer_.snapshot(out.points);
    out.clock_ms = clock;
    return out;
}

void TouchHub::reset_for_tests() {
    std::lock_guard lock(mutex_);
    std::vector<Gesture> discarded;
    // Ends active touches first; the gestures this makes are dropped and never reach the rings.
    // The presentation is kept.
    recognizer_.cancel_all(0, discarded);
    next_event_seq_ = next_gesture_seq_ = 1;
    events_total_ = gestures_total_ = synth_total_ = 0;
    std::fill(event_ring_.begin(), event_ring_.end(), TouchEvent{});
    std::fill(gesture_ring_.begin(), gesture_ring_.end(), Gesture{});
    std::fill(synth_ring_.begin(), synth_ring_.end(), KeySynthSample{});
    pending_events_.clear();
    pending_gestures_.clear();
    host_actions_.clear();
    script_.clear();
    script_started_ = false;
    script_clock_ = false;
    claims_ = 0;
}

}  // namespace pelmarine
