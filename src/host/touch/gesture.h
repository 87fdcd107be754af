// Touch events and the gestures made from them: tap, long press, drag, swipe, multi-finger taps
// and cancellation, over up to ten pointers. Thresholds are physical (millimetres, millimetres
// per second); event times come with the events, and long presses fall due through advance().
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pelmarine {

enum class TouchPhase : uint8_t { down = 0, move = 1, up = 2, cancel = 3 };
enum class TouchSource : uint8_t { finger = 0, mouse = 1, tcp = 2 };
// The values index the name table in gesture_kind_name, so a new kind needs its entry there, in
// the same order, and a larger bound.
enum class GestureKind : uint8_t {
    tap = 0,
    long_press = 1,
    drag_begin = 2,
    drag_move = 3,
    drag_end = 4,
    swipe = 5,
    two_finger_tap = 6,
    three_finger_tap = 7,
    back = 8,
    cancel = 9,
};
// Unscoped, so that a direction converts directly to the uint8_t in Gesture::swipe; swipe_name
// uses the value as an index.
enum SwipeDirection : uint8_t { swipe_none = 0, swipe_left = 1, swipe_right = 2, swipe_up = 3, swipe_down = 4 };

const char* touch_phase_name(TouchPhase phase);
const char* touch_source_name(TouchSource source);
const char* gesture_kind_name(GestureKind kind);
const char* swipe_name(uint8_t direction);

// Carries one position in two spaces: the recognizer measures slop, distance and speed on dx and
// dy, and passes vx and vy through to the gesture.
struct TouchEvent {
    uint64_t seq = 0;
    uint32_t t_ms = 0;
    uint64_t frame = 0;
    int32_t pointer = 0;
    TouchPhase phase = TouchPhase::down;
    TouchSource source = TouchSource::finger;
    float dx = 0, dy = 0;  // drawable pixels
    float vx = 0, vy = 0;  // view pixels
    bool in_view = false;
};

struct Gesture {
    // The recognizer leaves seq and frame at 0 in the gestures it makes.
    uint64_t seq = 0;
    GestureKind kind = GestureKind::tap;
    int32_t pointer = 0;
    uint32_t t_ms = 0;
    uint64_t frame = 0;
    float x = 0, y = 0, start_x = 0, start_y = 0;      // view pixels
    float dx = 0, dy = 0, start_dx = 0, start_dy = 0;  // drawable pixels
    float velocity_x = 0, velocity_y = 0;              // view pixels per second
    uint32_t duration_ms = 0;
    // Differs from swipe_none only when kind is swipe.
    uint8_t swipe = swipe_none;
    uint8_t fingers = 1;
    bool start_in_view = false;
    TouchSource source = TouchSource::finger;
};

struct TouchPointSnapshot {
    int32_t pointer = 0;
    float x = 0, y = 0;
    float dx = 0, dy = 0;
    float start_x = 0, start_y = 0;
    uint32_t down_ms = 0;
    bool moved = false;
    bool long_pressed = false;
};

// The millimetre thresholds are multiplied by px_per_mm at each use, so a changed density takes
// effect with the next event.
struct GestureConfig {
    float px_per_mm = 6.0f;
    float view_scale = 0.25f;
    float slop_mm = 2.5f;
    uint32_t tap_ms = 350;  // kept and reported; the long press decides what is no tap
    uint32_t long_press_ms = 450;
    float swipe_min_mm = 8.0f;
    float swipe_min_speed = 120.0f;  // millimetres per second
    // The latest a second finger may land after the first for a multi-finger tap to remain
    // possible.
    uint32_t multi_start_ms = 200;
    uint32_t multi_tap_ms = 450;
};

// The event methods append to out and never clear it, so one vector can collect gestures over
// several calls; snapshot does clear its vector.
class GestureRecognizer {
public:
    static constexpr int kSlots = 10;
    static constexpr int kHistory = 6;

    struct Pointer {
        bool active = false;
        int32_t id = 0;
        TouchSource source = TouchSource::finger;
        float start_dx = 0, start_dy = 0;
        float start_vx = 0, start_vy = 0;
        float dx = 0, dy = 0;
        float vx = 0, vy = 0;
        bool start_in_view = false;
        uint32_t down_ms = 0;
        uint32_t last_ms = 0;
        // Latched once the slop is exceeded; it rules out both a tap and a long press.
        bool moved = false;
        bool dragging = false;
        bool long_pressed = false;
        float hist_x[kHistory] = {};
        float hist_y[kHistory] = {};
        uint32_t hist_t[kHistory] = {};
        int32_t history_count = 0;
        // Index of the newest sample in the hist arrays; older ones lie backwards from it, modulo
        // kHistory.
        int32_t history_head = 0;
    };

    GestureConfig config;

    void on_event(const TouchEvent& e, std::vector<Gesture>& out);
    void advance(uint32_t now_ms, std::vector<Gesture>& out);
    void cancel_all(uint32_t now_ms, std::vector<Gesture>& out);
    // The pointer refers into slots, and its contents are replaced when a freed slot is allocated
    // again.
    Pointer* find(int id);
    Pointer* allocate(int id);
    size_t active_count() const;
    void snapshot(std::vector<TouchPointSnapshot>& out) const;
    Gesture make(const Pointer& p, GestureKind kind, uint32_t t_ms) const;
    bool multi_active() const { return multi; }

private:
    void on_down(const TouchEvent& e, std::vector<Gesture>& out);
    void on_move_or_up(const TouchEvent& e, std::vector<Gesture>& out);
    void on_cancel(const TouchEvent& e, std::vector<Gesture>& out);
    void end_single_pointer(Pointer& p, uint32_t t_ms, std::vector<Gesture>& out);
    void release(Pointer& p, uint32_t t_ms, std::vector<Gesture>& out);
    void release_velocity(const Pointer& p, uint32_t t_ms, float* vx, float* vy) const;

    Pointer slots[kSlots];
    bool sequence_active = false;
    uint32_t sequence_start_ms = 0;
    // The highest number of fingers down at once in this sequence, so lifting them one by one does
    // not lower it.
    int32_t max_fingers = 0;
    // Set when any finger passes the slop or joins too late; it excludes a multi-finger tap.
    bool sequence_moved = false;
    // Stays set until no pointer is active, so the finger left over from a pair cannot begin a
    // drag or long press.
    bool multi = false;
};

}  // namespace pelmarine
