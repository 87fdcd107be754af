// Where the console picture goes inside the window's drawable area.
#pragma once

#include <cstdint>

namespace pelmarine {

struct PresentLayout {
    int32_t x = 0, y = 0, w = 0, h = 0;
    int32_t scale = 0;  // whole-number magnification, 0 when the picture is not an exact multiple
    bool operator==(const PresentLayout&) const = default;
};

struct LayoutInput {
    int32_t out_w = 0, out_h = 0;  // drawable size
    int32_t surface_w = 0, surface_h = 0;
    bool resize_driven = false;
    bool anchor_top = false;
    int32_t top_inset = 0;
};

// Resize-driven views fill the drawable keeping the aspect; other non-console surfaces grow in
// whole aspect units; the console surface is letterboxed like SDL's logical size does it.
PresentLayout compute_layout(const LayoutInput& in);

}  // namespace pelmarine
