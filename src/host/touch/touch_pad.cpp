/*
 * Lays out an on-screen game pad, draws it, and works out which keys a touch point presses.
 * compute_pad_layout turns screen size, insets, game rectangle and density into shapes in drawable
 * pixels; the hit tests take such a layout, while the drawing functions compute it afresh. No
 * state is kept, so what is drawn and what responds agree only when both start from the same
 * geometry. Sizes are written in millimetres and multiplied by the pixels per millimetre.
 */
#include "host/touch/touch_pad.h"

#include <algorithm>
#include <cmath>

namespace pelmarine {

namespace {

constexpr OverlayColor kRest{12, 16, 28, 150};
constexpr OverlayColor kPressed{255, 214, 74, 230};
constexpr OverlayColor kOutline{240, 244, 252, 210};
constexpr OverlayColor kLabel{255, 255, 255, 235};
constexpr OverlayColor kDiscA{196, 52, 64, 190};
constexpr OverlayColor kDiscB{40, 120, 200, 190};
constexpr OverlayColor kToggleHeld{80, 210, 255, 170};
constexpr OverlayColor kToggleShown{255, 214, 74, 120};
constexpr OverlayColor kToggleHidden{20, 26, 38, 110};
constexpr OverlayColor kToggleOutline{230, 238, 248, 150};
constexpr OverlayColor kToggleIcon{230, 238, 248, 190};
constexpr OverlaySpace kDrawable = OverlaySpace::drawable;

// Half the width of the A/B cluster, in millimetres: 1.15 x 6.5 + 6.5.
constexpr float kClusterHalfMm = 13.975f;

// The screen inside the insets, in drawable pixels; right and bottom are coordinates, not sizes.
struct SafeArea {
    float left, top, right, bottom;
};

// The toggle is 8 mm wide and 0.72 of that high, so 0.36 t is half its height. A position set by
// the user is a fraction of the safe area and names the centre.
void place_toggle(const PadGeometry& g, const SafeArea& s, float P, PadLayout& out) {
    float t = 8.0f * P;
    float cx, cy;
    if (g.toggle_set) {
        cx = s.left + (s.right - s.left) * g.toggle_x;
        cy = s.top + (s.bottom - s.top) * g.toggle_y;
    } else {
        // Default place: 3 mm in from the lower right corner. At 6 pixels per mm, t is 48 and the
        // centre lies 18 + 24 = 42 pixels left of the edge.
        cx = s.right - 3.0f * P - t / 2;
        cy = s.bottom - 3.0f * P - 0.36f * t;
    }
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp
    // requires. In an area narrower than the toggle it sits against the left edge.
    cx = std::clamp(cx, s.left + t / 2, std::max(s.right - t / 2, s.left + t / 2));
    cy = std::clamp(cy, s.top + 0.36f * t, std::max(s.bottom - 0.36f * t, s.top + 0.36f * t));
    out.toggle = PadRect{cx - t / 2, cy - 0.36f * t, t, 0.72f * t};
}

bool in_rect_with_margin(const PadRect& r, float x, float y, float m) {
    return x >= r.x - m && x <= r.x + r.w + m && y >= r.y - m && y <= r.y + r.h + m;
}

}  // namespace

PadLayout compute_pad_layout(const PadGeometry& g) {
    PadLayout out;
    const float P = std::max(1.0f, g.px_per_mm);
    const SafeArea s{static_cast<float>(g.insets.left), static_cast<float>(g.insets.top),
                     static_cast<float>(g.drawable_w - g.insets.right),
                     static_cast<float>(g.drawable_h - g.insets.bottom)};
    const float safe_w = s.right - s.left;
    // Room under the game picture; negative when the picture reaches below the safe area.
    const float below = s.bottom - static_cast<float>(g.game.y + g.game.h);
    // A square screen is laid out as landscape.
    const bool portrait = g.drawable_h > g.drawable_w;

    float b = 1.0f;
    if (portrait) {
        // At full size the d-pad, the A/B pair and the outer margins take 58.95 mm across, so
        // 63.95 leaves 5 mm between the two groups. A safe width of 50 mm gives a scale of about
        // 0.78.
        b = std::clamp(safe_w / P / 63.95f, 0.65f, 1.0f);
        // Shrinks the pad to fit under the picture: 40 mm of room gives 0.8. Since 32.5 / 50 is
        // 0.65, this cannot go below the lower limit above; with less room the pad covers part of
        // the picture instead.
        if (below / P >= 32.5f) b = std::min(b, below / P / 50.0f);
    }

    out.dpad_radius = 11.5f * b * P;
    out.dpad_arm = 9.0f * b * P;
    const float R = 6.5f * b * P;
    out.a_radius = out.b_radius = R;
    const float M = 4.0f * b * P;
    const float shoulder_w = 18.0f * b * P, shoulder_h = 7.5f * b * P;
    const float small_w = 11.0f * b * P, small_h = 4.5f * b * P;
    float small_top;

    if (!portrait) {
        // Width of the free bar on each side of the picture, zero when the picture reaches past
        // the safe edge.
        float LS = std::max(static_cast<float>(g.game.x) - s.left, 0.0f);
        float RS = std::max(s.right - static_cast<float>(g.game.x + g.game.w), 0.0f);
        // Centred in the side bar if that holds the d-pad with a margin on both sides, 31 mm in
        // all; otherwise it keeps to the screen edge and may overlap the picture. The A/B cluster
        // follows the same rule with 35.95 mm.
        out.dpad_x = LS >= 2 * (M + out.dpad_radius) ? s.left + LS / 2 : s.left + M + out.dpad_radius;
        float H = RS >= 2 * (kClusterHalfMm * P + M) ? s.right - RS / 2 : s.right - M - kClusterHalfMm * P;
        out.dpad_y = s.bottom - M - out.dpad_radius - 6.0f * P;
        out.a_x = H + 1.15f * R;
        out.a_y = out.dpad_y - 0.9f * R;
        out.b_x = H - 1.15f * R;
        out.b_y = out.dpad_y + 0.9f * R;
        out.l = PadRect{s.left + M, s.top + M, shoulder_w, shoulder_h};
        out.r = PadRect{s.right - M - shoulder_w, s.top + M, shoulder_w, shoulder_h};
        small_top = s.bottom - M - small_h;
    } else {
        float N = 50.0f * b * P;
        // With less than N below the picture, the pad starts N above the safe bottom and overlaps
        // the picture; otherwise it starts right at the picture's lower edge.
        float pad_top = below < N ? s.bottom - N : static_cast<float>(g.game.y + g.game.h);
        out.l = PadRect{s.left + M, pad_top, shoulder_w, shoulder_h};
        out.r = PadRect{s.right - M - shoulder_w, pad_top, shoulder_w, shoulder_h};
        small_top = s.bottom - 0.75f * M - small_h;
        // Halfway between the bottom of the shoulder buttons and the top of SELECT and START.
        float CY = (pad_top + shoulder_h + small_top) / 2;
        out.dpad_x = s.left + M + out.dpad_radius;
        out.dpad_y = CY;
        out.a_x = s.right - M - R;
        out.a_y = CY - 0.9f * R;
        // 2.3 R is twice the 1.15 R used in landscape, so A and B keep the same spacing.
        out.b_x = out.a_x - 2.3f * R;
        out.b_y = CY + 0.9f * R;
    }

    const float CX = (s.left + s.right) / 2;
    out.select = PadRect{CX - small_w - 3.0f * P, small_top, small_w, small_h};
    out.start = PadRect{CX + 3.0f * P, small_top, small_w, small_h};
    // Takes P and not the scale b, so the toggle keeps its size when the pad shrinks.
    place_toggle(g, s, P, out);
    return out;
}

// Set bits mean pressed. The areas are tested independently, so one point can return several keys
// where enlarged areas overlap.
uint16_t pad_buttons_at(const PadLayout& p, float x, float y, float px_per_mm) {
    uint16_t keys = 0;
    float dx = x - p.dpad_x, dy = y - p.dpad_y;
    // The d-pad responds in a square somewhat larger than its drawing.
    float reach = 1.35f * p.dpad_radius;
    if (std::fabs(dx) <= reach && std::fabs(dy) <= reach) {
        float dead = 0.18f * p.dpad_radius;
        // The larger offset wins, so one point never gives a diagonal, and a tie counts as
        // vertical. With a radius of 69 the dead zone is 12.42: an offset of (20, -30) is up, and
        // (5, 4) is nothing.
        if (std::fabs(dx) > std::fabs(dy)) {
            if (dx > dead) keys |= kPadRight;
            else if (dx < -dead) keys |= kPadLeft;
        } else {
            if (dy < -dead) keys |= kPadUp;
            else if (dy > dead) keys |= kPadDown;
        }
    }
    auto in_disc = [&](float cx, float cy, float r) {
        // Compares squares to avoid a root. The enlarged discs of A and B do not meet: their
        // centres are about 2.9 R apart and the two reaches add up to 2.6 R.
        float ex = x - cx, ey = y - cy, rr = 1.3f * r;
        return ex * ex + ey * ey <= rr * rr;
    };
    if (in_disc(p.a_x, p.a_y, p.a_radius)) keys |= kPadA;
    if (in_disc(p.b_x, p.b_y, p.b_radius)) keys |= kPadB;
    float m = 2.0f * px_per_mm;
    if (in_rect_with_margin(p.select, x, y, m)) keys |= kPadSelect;
    if (in_rect_with_margin(p.start, x, y, m)) keys |= kPadStart;
    if (in_rect_with_margin(p.r, x, y, m)) keys |= kPadR;
    if (in_rect_with_margin(p.l, x, y, m)) keys |= kPadL;
    return keys;
}

// Separate from pad_buttons_at, which does not test the toggle.
bool pad_toggle_hit(const PadLayout& layout, float x, float y, float px_per_mm) {
    return in_rect_with_margin(layout.toggle, x, y, 2.0f * px_per_mm);
}

void draw_touch_pad(const PadGeometry& g, uint16_t pressed, HostOverlay& o) {
    const PadLayout p = compute_pad_layout(g);
    const float mm = g.px_per_mm;
    const float sw = std::max(2.0f, 0.45f * mm);
    const float arm = p.dpad_arm, rad = p.dpad_radius;

    // D-pad: both bars at rest, the pressed arms lit, then the outlines.
    PadRect vbar{p.dpad_x - arm / 2, p.dpad_y - rad, arm, 2 * rad};
    PadRect hbar{p.dpad_x - rad, p.dpad_y - arm / 2, 2 * rad, arm};
    o.fill_rect(vbar.x, vbar.y, vbar.w, vbar.h, 0, kRest, kDrawable);
    o.fill_rect(hbar.x, hbar.y, hbar.w, hbar.h, 0, kRest, kDrawable);
    // Lit arms stop at the edge of the middle square, hence the length rad - arm / 2.
    if (pressed & kPadUp) o.fill_rect(p.dpad_x - arm / 2, p.dpad_y - rad, arm, rad - arm / 2, 0, kPressed, kDrawable);
    if (pressed & kPadDown)
        o.fill_rect(p.dpad_x - arm / 2, p.dpad_y + arm / 2, arm, rad - arm / 2, 0, kPressed, kDrawable);
    if (pressed & kPadLeft) o.fill_rect(p.dpad_x - rad, p.dpad_y - arm / 2, rad - arm / 2, arm, 0, kPressed, kDrawable);
    if (pressed & kPadRight)
        o.fill_rect(p.dpad_x + arm / 2, p.dpad_y - arm / 2, rad - arm / 2, arm, 0, kPressed, kDrawable);
    o.stroke_rect(vbar.x, vbar.y, vbar.w, vbar.h, 0, sw, kOutline, kDrawable);
    o.stroke_rect(hbar.x, hbar.y, hbar.w, hbar.h, 0, sw, kOutline, kDrawable);

    // Discs.
    o.fill_circle(p.a_x, p.a_y, p.a_radius, (pressed & kPadA) ? kPressed : kDiscA, kDrawable);
    o.stroke_circle(p.a_x, p.a_y, p.a_radius, sw, kOutline, kDrawable);
    o.fill_circle(p.b_x, p.b_y, p.b_radius, (pressed & kPadB) ? kPressed : kDiscB, kDrawable);
    o.stroke_circle(p.b_x, p.b_y, p.b_radius, sw, kOutline, kDrawable);

    // Buttons.
    struct Button {
        // Refers into the layout p, which must outlive the array.
        const PadRect& rect;
        uint16_t key;
        const char* label;
        float radius;
    };
    // A radius of half the height gives SELECT and START fully round ends.
    const Button buttons[] = {{p.l, kPadL, "L", 2 * mm},
                              {p.r, kPadR, "R", 2 * mm},
                              {p.select, kPadSelect, "SELECT", p.select.h / 2},
                              {p.start, kPadStart, "START", p.start.h / 2}};
    for (const Button& b : buttons) {
        const PadRect& r = b.rect;
        o.fill_rect(r.x, r.y, r.w, r.h, b.radius, (pressed & b.key) ? kPressed : kRest, kDrawable);
        o.stroke_rect(r.x, r.y, r.w, r.h, b.radius, sw, kOutline, kDrawable);
        if (o.text_supported()) {
            // The smaller of the two sizes wins: at 6 pixels per mm and full scale, the shoulder
            // labels get 20.4 and the lower SELECT and START 16.74.
            float size = std::min(3.4f * mm, 0.62f * r.h);
            o.text(r.x + r.w / 2, r.y + (r.h - size) / 2, size, kLabel, b.label, OverlayAlign::center, kDrawable);
        }
    }
}

void draw_touch_toggle(const PadGeometry& g, bool held, bool pad_visible, HostOverlay& o) {
    const PadRect t = compute_pad_layout(g).toggle;
    // Held takes precedence over the pad's visibility.
    OverlayColor fill = held ? kToggleHeld : pad_visible ? kToggleShown : kToggleHidden;
    o.fill_rect(t.x, t.y, t.w, t.h, 0, fill, kDrawable);
    o.stroke_rect(t.x, t.y, t.w, t.h, 0, 1.5f, kToggleOutline, kDrawable);

    // The icon is a small pad, a cross and two dots, sized in units of s so that it scales with
    // the toggle.
    const float s = 0.18f * t.h;
    const float cy = t.y + t.h / 2;
    const float px = t.x + 0.32f * t.w;
    o.fill_rect(px - 0.4f * s, cy - 1.2f * s, 0.8f * s, 2.4f * s, 0, kToggleIcon, kDrawable);
    o.fill_rect(px - 1.2f * s, cy - 0.4f * s, 2.4f * s, 0.8f * s, 0, kToggleIcon, kDrawable);
    o.fill_circle(t.x + 0.68f * t.w, cy - 0.5f * s, 0.55f * s, kToggleIcon, kDrawable);
    o.fill_circle(t.x + 0.8f * t.w, cy + 0.5f * s, 0.55f * s, kToggleIcon, kDrawable);
}

}  // namespace pelmarine
