// The on-screen game pad: d-pad, A and B discs, L and R, SELECT and START, and the small toggle
// that shows or hides the pad. Sized in millimetres so it has the same physical size on every
// screen; laid out for portrait and landscape windows; hit-tested into console key bits.
#pragma once

#include <cstdint>

#include "host/touch/overlay.h"

namespace pelmarine {

struct PadRect {
    float x = 0, y = 0, w = 0, h = 0;
};

struct PadLayout {
    float dpad_x = 0, dpad_y = 0, dpad_radius = 0, dpad_arm = 0;
    float a_x = 0, a_y = 0, a_radius = 0;
    float b_x = 0, b_y = 0, b_radius = 0;
    PadRect l, r, select, start, toggle;
};

// What the layout is computed from: the host window's current presentation and touch settings.
struct PadGeometry {
    int drawable_w = 0, drawable_h = 0;
    OverlayInsets insets;
    OverlayRect game;  // picture rectangle in drawable pixels
    float px_per_mm = 3.7795277f;
    bool toggle_set = false;  // custom toggle position, fractions of the safe area
    float toggle_x = 0, toggle_y = 0;
};

// Console key bits, key-input register order.
enum PadKey : uint16_t {
    kPadA = 1 << 0,
    kPadB = 1 << 1,
    kPadSelect = 1 << 2,
    kPadStart = 1 << 3,
    kPadRight = 1 << 4,
    kPadLeft = 1 << 5,
    kPadUp = 1 << 6,
    kPadDown = 1 << 7,
    kPadR = 1 << 8,
    kPadL = 1 << 9,
};

PadLayout compute_pad_layout(const PadGeometry& g);
// Keys of the pad controls under a drawable point, 1 meaning pressed; the toggle is not tested.
uint16_t pad_buttons_at(const PadLayout& layout, float x, float y, float px_per_mm);
// Whether a drawable point lies on the toggle's hit area (its rectangle grown by 2 mm).
bool pad_toggle_hit(const PadLayout& layout, float x, float y, float px_per_mm);

// The pad, with `pressed` (active high) lit, in drawable space.
void draw_touch_pad(const PadGeometry& g, uint16_t pressed, HostOverlay& overlay);
// The toggle: held while a finger is on it, else showing whether the pad is visible.
void draw_touch_toggle(const PadGeometry& g, bool held, bool pad_visible, HostOverlay& overlay);

}  // namespace pelmarine
