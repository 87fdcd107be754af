// The one process-wide place where touch input meets the game. Every touch event passes through
// it (window fingers, mouse-as-touch, debug commands, scripted sequences): it numbers and keeps
// events and gestures in rings for reports, runs the gesture recogniser, sets aside the gestures
// the host acts on, and hands the game everything new once per frame. One mutex guards it all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "host/touch/gesture.h"

namespace pelmarine {

// Geometry of the presented picture.
struct TouchPresentation {
    struct {
        int32_t width = 960, height = 640;
    } drawable;
    struct {
        int32_t x = 0, y = 0, width = 960, height = 640;
    } layout;
    int32_t scale = 4;
    struct {
        int32_t width = 240, height = 160;
    } view;
    struct {
        uint32_t left = 0, right = 0, top = 0, bottom = 0;
    } margins;
    float px_per_mm = 6.0f;
    struct {
        int32_t left = 0, top = 0, right = 0, bottom = 0;
    } insets;
};

struct KeySynthSample {
    uint64_t frame = 0;
    uint16_t host = 0x3FF;      // keyboard, controllers and pad; active low
    uint16_t synth = 0x3FF;     // keys the game's touch policy made; active low
    uint16_t composed = 0x3FF;  // host AND synth
};

struct TouchScriptStep {
    uint32_t frame = 0;  // frames after the start of the script
    TouchPhase phase = TouchPhase::down;
    int32_t pointer = 0;
    float x = 0, y = 0;
    bool drawable = false;  // x, y in drawable pixels; otherwise view pixels
};

struct TouchDrain {
    std::vector<TouchEvent> events;
    std::vector<Gesture> gestures;
    std::vector<TouchPointSnapshot> points;
    uint32_t clock_ms = 0;
};

// Claim bits: gestures the game handles itself.
constexpr uint32_t kClaimLongPress = 2;
constexpr uint32_t kClaimBack = 32;

class TouchHub {
public:
    static constexpr size_t kEventRing = 8192;
    static constexpr size_t kGestureRing = 4096;
    static constexpr size_t kSynthRing = 16384;
    static constexpr size_t kHostActions = 64;

    static TouchHub& instance();
    TouchHub();

    void set_presentation(const TouchPresentation& p);
    TouchPresentation presentation() const;
    void set_claims(uint32_t claims);
    uint32_t claims() const;
    void set_timing(uint32_t tap_ms, uint32_t long_press_ms);
    GestureConfig gesture_config() const;
    std::vector<TouchPointSnapshot> points() const;
    bool drawable_to_view(float x, float y, float* vx, float* vy) const;
    void view_to_drawable(float vx, float vy, float* x, float* y) const;
    // Whether a view point lies inside the presentation's view.
    bool view_contains(float vx, float vy) const;

    void submit(TouchEvent e);
    void submit_gesture(Gesture g);
    void advance(uint32_t now_ms);
    void cancel_all(uint32_t now_ms);
    std::vector<Gesture> take_host_actions();
    bool script_active() const;
    void record_key_synth(const KeySynthSample& s);
    void queue_script(std::vector<TouchScriptStep> steps);
    TouchDrain drain(uint64_t frame, uint32_t now_ms);
    void reset_for_tests();

    // Reports, compact JSON.
    std::string status_json() const;
    std::string events_json(uint64_t since, uint64_t limit) const;
    std::string gestures_json(uint64_t since, uint64_t limit) const;
    std::string key_synth_json(uint64_t since_frame, uint64_t limit) const;
    std::string diagnostics_json() const;

private:
    void update_config_locked();
    bool drawable_to_view_locked(float x, float y, float* vx, float* vy) const;
    void view_to_drawable_locked(float vx, float vy, float* x, float* y) const;
    void submit_locked(TouchEvent e);
    void push_gestures_locked(std::vector<Gesture>& list);
    void submit_due_script_steps_locked(uint64_t k, uint32_t clock);
    uint32_t script_clock_locked(uint64_t frame, uint32_t now_ms);
    void stamp_frame_locked(uint64_t frame);

    mutable std::mutex mutex_;
    GestureRecognizer recognizer_;
    TouchPresentation presentation_;
    uint32_t claims_ = 0;
    uint64_t next_event_seq_ = 1;
    uint64_t next_gesture_seq_ = 1;
    uint64_t events_total_ = 0;
    uint64_t gestures_total_ = 0;
    uint64_t synth_total_ = 0;
    std::vector<TouchEvent> event_ring_;
    std::vector<Gesture> gesture_ring_;
    std::vector<KeySynthSample> synth_ring_;
    std::vector<TouchEvent> pending_events_;
    std::vector<Gesture> pending_gestures_;
    std::vector<Gesture> host_actions_;
    std::deque<TouchScriptStep> script_;
    bool script_started_ = false;
    uint64_t script_start_frame_ = 0;
    uint32_t script_base_ms_ = 0;
    bool script_clock_ = false;
    uint32_t script_last_ms_ = 0;
};

// Milliseconds since the first call, from the monotonic clock, truncated to 32 bits.
uint32_t touch_clock_ms();

}  // namespace pelmarine
