// What a game's touch policy receives once per frame: the frame and touch clock, the host keys,
// the view and presentation geometry, and the touch input drained for this frame.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/touch/gesture.h"

namespace pelmarine {

struct TouchPolicyInput {
    uint64_t frame = 0;
    uint32_t clock_ms = 0;
    uint16_t host_keys = 0x3FF;  // KEYINPUT from keyboard, controllers and pad, active low
    uint8_t reserved[2] = {};
    uint32_t view_width = 0, view_height = 0;
    uint32_t margin_left = 0, margin_right = 0, margin_top = 0, margin_bottom = 0;
    int32_t drawable_width = 0, drawable_height = 0;
    int32_t layout_x = 0, layout_y = 0, layout_width = 0, layout_height = 0;
    int32_t scale = 0;
    float px_per_mm = 0;
    float game_px_per_mm = 0;  // view pixels per millimetre
    int32_t inset_left = 0, inset_top = 0, inset_right = 0, inset_bottom = 0;
    uint8_t touch_pad_visible = 0;
    const TouchEvent* events = nullptr;
    size_t event_count = 0;
    const Gesture* gestures = nullptr;
    size_t gesture_count = 0;
    const TouchPointSnapshot* points = nullptr;
    size_t point_count = 0;
};

}  // namespace pelmarine
