/*
 * Turns a drawable size and a surface size into the rectangle the picture is drawn in.
 * compute_layout picks one of three strategies from the surface size and the resize flag, and may
 * afterwards move the rectangle vertically for a portrait drawable. Sizes of zero or less give an
 * all-zero layout from each strategy.
 */
#include "host/presentation_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numeric>

namespace pelmarine {

namespace {

// For a 1000x700 drawable and a 240x160 surface, 168000 is not below 160000, so the width is
// filled: h = 160120 / 240 = 667 and y = 16.
PresentLayout resize_driven_layout(const LayoutInput& in) {
    PresentLayout l;
    const int64_t ow = in.out_w, oh = in.out_h, sw = in.surface_w, sh = in.surface_h;
    if (ow <= 0 || oh <= 0 || sw <= 0 || sh <= 0) return l;
    // Cross-multiplying in 64 bits compares the aspects without rounding or 32-bit overflow.
    if (oh * sw < ow * sh) {
        l.w = static_cast<int32_t>(std::max<int64_t>(1, (oh * sw + sh / 2) / sh));
        l.h = in.out_h;
        l.x = (in.out_w - l.w) / 2;
    } else {
        l.w = in.out_w;
        l.h = static_cast<int32_t>(std::max<int64_t>(1, (ow * sh + sw / 2) / sw));
        l.y = (in.out_h - l.h) / 2;
    }
    if (l.w % in.surface_w == 0 && l.h % in.surface_h == 0 && l.w / in.surface_w == l.h / in.surface_h)
        l.scale = l.w / in.surface_w;
    return l;
}

// A 256x224 surface has the unit 8x7 (g = 32). In 1000x700, k = min(100, 125) = 100, giving
// 800x700 at x = 100; 100 is no multiple of 32, so scale stays 0.
PresentLayout aspect_unit_layout(const LayoutInput& in) {
    PresentLayout l;
    if (in.out_w <= 0 || in.out_h <= 0 || in.surface_w <= 0 || in.surface_h <= 0) return l;
    const int32_t g = std::gcd(in.surface_w, in.surface_h);
    const int32_t uw = in.surface_w / g, uh = in.surface_h / g;
    const int32_t k = std::min(in.out_h / uh, in.out_w / uw);
    if (k <= 0) return l;
    l.w = uw * k;
    l.h = uh * k;
    l.x = (in.out_w - l.w) / 2;
    l.y = (in.out_h - l.h) / 2;
    l.scale = k % g == 0 ? k / g : 0;
    return l;
}

PresentLayout letterbox_layout(const LayoutInput& in) {
    PresentLayout l;
    if (in.out_w < 1 || in.out_h < 1 || in.surface_w <= 0 || in.surface_h <= 0) return l;
    const float a = static_cast<float>(in.surface_w) / static_cast<float>(in.surface_h);
    const float b = static_cast<float>(in.out_w) / static_cast<float>(in.out_h);
    if (std::fabs(a - b) < 0.0001f) {
        l.w = in.out_w;
        l.h = in.out_h;
    } else if (b < a) {
        l.w = in.out_w;
        l.h = static_cast<int32_t>(std::floor(static_cast<float>(in.out_w) / in.surface_w * in.surface_h));
        l.y = (in.out_h - l.h) / 2;
    } else {
        l.w = static_cast<int32_t>(std::floor(static_cast<float>(in.out_h) / in.surface_h * in.surface_w));
        l.h = in.out_h;
        l.x = (in.out_w - l.w) / 2;
    }
    return l;
}

}  // namespace

PresentLayout compute_layout(const LayoutInput& in) {
    const bool foreign = in.surface_w != 240 || in.surface_h != 160;
    if (!foreign && !in.resize_driven) return letterbox_layout(in);
    PresentLayout l = in.resize_driven ? resize_driven_layout(in) : aspect_unit_layout(in);
    // The inset is capped at the free height, so a large one cannot push the picture past the
    // bottom edge. The letterbox path has already returned and is never anchored.
    if (in.anchor_top && in.out_w < in.out_h && l.h > 0 && l.h < in.out_h) l.y = std::min(in.top_inset, in.out_h - l.h);
    return l;
}

}  // namespace pelmarine
