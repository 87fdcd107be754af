/*
 * Checks the on-screen pad without opening a window: where its controls land, which keys a point
 * presses and what gets drawn. Each test builds a PadGeometry with geometry(). The layout and hit
 * tests pass it to compute_pad_layout() and compare the result, or hand that layout to
 * pad_buttons_at() and pad_toggle_hit(). The drawing tests give the geometry to draw_touch_pad()
 * or draw_touch_toggle() along with a RecordingOverlay, then read its list of calls by index, so
 * the drawing order is fixed too. Many expected numbers are millimetres times density: a d-pad
 * radius of 11.5 mm at 4 pixels per mm is 46.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/touch/touch_pad.h"

namespace pelmarine {
namespace {

// Insets and the toggle's own position keep PadGeometry's defaults; tests that need them set the
// fields afterwards.
PadGeometry geometry(int w, int h, OverlayRect game, float px_per_mm = 4.0f) {
    PadGeometry g;
    g.drawable_w = w;
    g.drawable_h = h;
    g.game = game;
    g.px_per_mm = px_per_mm;
    return g;
}

// The tolerance of 0.01 pixel absorbs float rounding in values such as 684.96.
void expect_rect(const PadRect& r, float x, float y, float w, float h) {
    EXPECT_NEAR(r.x, x, 0.01);
    EXPECT_NEAR(r.y, y, 0.01);
    EXPECT_NEAR(r.w, w, 0.01);
    EXPECT_NEAR(r.h, h, 0.01);
}

TEST(TouchPadLayout, LandscapeBesideThePicture) {
    // The picture spans x 160 to 1120, leaving a band of 160 pixels on either side. The d-pad sits
    // in the middle of the left one, at 80; A and B lie around the middle of the right one,
    // (1229.9 + 1170.1) / 2 = 1200.
    PadLayout p = compute_pad_layout(geometry(1280, 720, {160, 0, 960, 640, 4}));
    EXPECT_NEAR(p.dpad_x, 80, 0.01);
    EXPECT_NEAR(p.dpad_y, 634, 0.01);
    EXPECT_NEAR(p.dpad_radius, 46, 0.01);
    EXPECT_NEAR(p.dpad_arm, 36, 0.01);
    // A and B mirror each other through the cluster's centre (1200, 634), offset by 1.15 x 26 =
    // 29.9 across and 0.9 x 26 = 23.4 in height.
    EXPECT_NEAR(p.a_x, 1229.9, 0.01);
    EXPECT_NEAR(p.a_y, 610.6, 0.01);
    EXPECT_NEAR(p.b_x, 1170.1, 0.01);
    EXPECT_NEAR(p.b_y, 657.4, 0.01);
    EXPECT_NEAR(p.a_radius, 26, 0.01);
    EXPECT_NEAR(p.b_radius, 26, 0.01);
    expect_rect(p.l, 16, 16, 72, 30);
    expect_rect(p.r, 1192, 16, 72, 30);
    expect_rect(p.select, 584, 686, 44, 18);
    expect_rect(p.start, 652, 686, 44, 18);
    // The height is 32 x 0.72 = 23.04. The far edges, 1268 and 708, are both 12 pixels from the
    // window's.
    expect_rect(p.toggle, 1236, 684.96f, 32, 23.04f);
}

TEST(TouchPadLayout, LandscapeWithoutRoomBesideThePictureAndWithInsets) {
    PadGeometry g = geometry(1280, 720, {0, 0, 1280, 720, 0});
    // The order is left, top, right, bottom, so the safe area runs from (10, 20) to (1250, 680).
    g.insets = {10, 20, 30, 40};
    PadLayout p = compute_pad_layout(g);
    // No side room: the d-pad and the cluster keep their margins from the safe edges.
    EXPECT_NEAR(p.dpad_x, 10 + 16 + 46, 0.01);
    EXPECT_NEAR(p.dpad_y, 680 - 16 - 46 - 24, 0.01);
    // 13.975 mm is half the cluster's width, (1.15 + 1) x 6.5. A's centre is thus 1208 and its
    // right rim 1234, 16 pixels short of the safe edge.
    EXPECT_NEAR(p.a_x, 1250 - 16 - 13.975 * 4 + 1.15 * 26, 0.01);
    expect_rect(p.l, 26, 36, 72, 30);
    expect_rect(p.r, 1250 - 16 - 72, 36, 72, 30);
    // SELECT and START are centred in the safe area, at 630, not in the window, at 640.
    const float cx = (10 + 1250) / 2.0f;
    expect_rect(p.select, cx - 44 - 12, 680 - 16 - 18, 44, 18);
}

TEST(TouchPadLayout, PortraitBelowThePicture) {
    // The picture ends at y = 640. L and R start right there, and the d-pad and cluster are
    // centred in the space below: (640 + 1280) / 2 = 960.
    PadLayout p = compute_pad_layout(geometry(720, 1280, {0, 160, 720, 480, 3}));
    expect_rect(p.l, 16, 640, 72, 30);
    expect_rect(p.r, 632, 640, 72, 30);
    expect_rect(p.select, 304, 1250, 44, 18);
    expect_rect(p.start, 372, 1250, 44, 18);
    EXPECT_NEAR(p.dpad_x, 62, 0.01);
    EXPECT_NEAR(p.dpad_y, 960, 0.01);
    EXPECT_NEAR(p.a_x, 678, 0.01);
    EXPECT_NEAR(p.a_y, 936.6, 0.01);
    EXPECT_NEAR(p.b_x, 618.2, 0.01);
    EXPECT_NEAR(p.b_y, 983.4, 0.01);
}

TEST(TouchPadLayout, PortraitSizeFactor) {
    struct Case {
        const char* name;
        PadGeometry g;
        // The expected size factor. With 0.8 the d-pad radius is 11.5 x 0.8 x 4 = 36.8 pixels.
        float b;
        float l_y;
    };
    const Case cases[] = {
        // 40 mm wide: 40 / 63.95 is under the floor of 0.65.
        {"narrow", geometry(160, 1280, {0, 0, 160, 107, 0}), 0.65f, 107},
        // Full width, 40 mm below the picture: 40 / 50.
        {"40 mm below", geometry(720, 1280, {0, 0, 720, 1120, 0}), 0.8f, 1120},
        // 30 mm below: no shrinking; the pad's 50 mm overlap the picture.
        {"30 mm below", geometry(720, 1280, {0, 0, 720, 1160, 0}), 1.0f, 1280 - 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PadLayout p = compute_pad_layout(c.g);
        EXPECT_NEAR(p.dpad_radius, 11.5f * c.b * 4, 0.01);
        EXPECT_NEAR(p.a_radius, 6.5f * c.b * 4, 0.01);
        EXPECT_NEAR(p.l.y, c.l_y, 0.01);
        EXPECT_NEAR(p.select.w, 11 * c.b * 4, 0.01);
        EXPECT_NEAR(p.toggle.w, 32, 0.01);  // the toggle is not scaled
    }
}

TEST(TouchPadLayout, ToggleCustomPositionsClampToTheSafeArea) {
    PadGeometry g = geometry(1280, 720, {160, 0, 960, 640, 4});
    g.insets = {10, 20, 30, 40};
    g.toggle_set = true;
    // This asks for the window's far corner, (1280, 720). Clamping must bring the whole toggle
    // back, so its right and bottom edges are compared.
    g.toggle_x = 1.0f;
    g.toggle_y = 1.0f;
    PadLayout p = compute_pad_layout(g);
    EXPECT_NEAR(p.toggle.x + p.toggle.w, 1250, 0.01);
    EXPECT_NEAR(p.toggle.y + p.toggle.h, 680, 0.01);
    g.toggle_x = 0.0f;
    g.toggle_y = 0.0f;
    p = compute_pad_layout(g);
    EXPECT_NEAR(p.toggle.x, 10, 0.01);
    EXPECT_NEAR(p.toggle.y, 20, 0.01);
    // A tiny window still gives a toggle of full size at the safe area's top left.
    p = compute_pad_layout(geometry(20, 10, {0, 0, 20, 10, 0}));
    EXPECT_NEAR(p.toggle.x, 0, 0.01);
    EXPECT_NEAR(p.toggle.y, 0, 0.01);
    EXPECT_NEAR(p.toggle.w, 32, 0.01);
    // The toggle answers up to 2 mm outside its rectangle, which is 8 pixels here, so the limit on
    // the left is x = -8.
    EXPECT_TRUE(pad_toggle_hit(p, -7.9f, 5, 4));
    EXPECT_FALSE(pad_toggle_hit(p, -8.1f, 5, 4));
}

TEST(TouchPadLayout, LayoutsForSeveralWindowSizesStayInside) {
    const int sizes[][2] = {{240, 160}, {640, 480}, {1920, 1080}, {1080, 1920}, {3840, 2160}, {400, 1000}};
    const float densities[] = {1.0f, 3.78f, 10.0f};
    for (const auto& s : sizes) {
        for (float ppm : densities) {
            SCOPED_TRACE(std::to_string(s[0]) + "x" + std::to_string(s[1]) + " @" + std::to_string(ppm));
            // The largest whole scale at which 240x160 fits, but at least 1: 640x480 gives min(2,
            // 3) = 2, a picture 480 wide with 80 pixels on either side.
            int scale = std::max(1, std::min(s[0] / 240, s[1] / 160));
            OverlayRect game{(s[0] - 240 * scale) / 2, 0, 240 * scale, 160 * scale, scale};
            PadLayout p = compute_pad_layout(geometry(s[0], s[1], game, ppm));
            // At 10 pixels per mm the windows 240 and 400 wide are just 24 and 40 mm across and
            // skip the bounds check. The order and touch checks below still apply to them.
            if (s[0] / ppm >= 60) {  // a pad fits across at least 60 mm
                for (const PadRect* r : {&p.l, &p.r, &p.select, &p.start, &p.toggle}) {
                    EXPECT_GE(r->x, -0.01f);
                    EXPECT_GE(r->y, -0.01f);
                    EXPECT_LE(r->x + r->w, s[0] + 0.01f);
                    EXPECT_LE(r->y + r->h, s[1] + 0.01f);
                }
            }
            EXPECT_LT(p.select.x + p.select.w, p.start.x);
            EXPECT_LT(p.b_x, p.a_x);
            // Every control answers to a touch at its centre.
            EXPECT_EQ(pad_buttons_at(p, p.a_x, p.a_y, ppm) & kPadA, kPadA);
            // Masked because controls may overlap in a small window, and a point then reports more
            // than one key.
            EXPECT_EQ(pad_buttons_at(p, p.b_x, p.b_y, ppm) & kPadB, kPadB);
            EXPECT_EQ(pad_buttons_at(p, p.dpad_x, p.dpad_y - p.dpad_radius, ppm) & 0xF0, kPadUp);
            EXPECT_EQ(pad_buttons_at(p, p.start.x + p.start.w / 2, p.start.y + p.start.h / 2, ppm) & kPadStart,
                      kPadStart);
        }
    }
}

TEST(TouchPadHitTest, KeysUnderPoints) {
    PadLayout p = compute_pad_layout(geometry(1280, 720, {160, 0, 960, 640, 4}));
    struct Case {
        const char* name;
        float x, y;
        uint16_t keys;
    };
    // The d-pad's centre is (80, 634). Its square reaches 1.35 x 46 = 62.1 pixels and A's disc 1.3
    // x 26 = 33.8, so the cases stand just inside and just outside. (110, 604) is 30 right and 30
    // up, a tie that goes to Up. Rectangles gain 2 mm, or 8 pixels, with the limit included:
    // SELECT starts at 584, so 576 counts, and START ends at (696, 704), so (704, 712) does.
    const Case cases[] = {
        {"straight above the d-pad centre", 80, 594, kPadUp},
        {"below", 80, 674, kPadDown},
        {"left", 40, 634, kPadLeft},
        {"right, near the square's edge", 80 + 62.0f, 634, kPadRight},
        {"past the square (1.35 x radius)", 80 + 62.3f, 634, 0},
        {"diagonal tie goes vertical", 110, 604, kPadUp},
        {"diagonal tie below", 50, 664, kPadDown},
        {"dead zone", 88, 634, 0},
        {"A centre", 1229.9f, 610.6f, kPadA},
        {"A rim at 1.3 radius", 1229.9f + 33.7f, 610.6f, kPadA},
        {"outside A", 1229.9f + 34, 610.6f, 0},
        {"SELECT", 600, 690, kPadSelect},
        {"2 mm left of SELECT", 576, 690, kPadSelect},
        {"just past 2 mm", 575.9f, 690, 0},
        {"START right edge margin", 704, 712, kPadStart},
        {"L", 20, 20, kPadL},
        {"R", 1260, 40, kPadR},
        {"picture centre", 640, 320, 0},
        {"toggle is not a key", 1252, 696, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(pad_buttons_at(p, c.x, c.y, 4.0f), c.keys) << c.name;
    // Overlapping controls report all of them.
    PadLayout close = p;
    // B's centre is now 10 pixels from A's, well within its reach of 33.8, so A's centre belongs
    // to both discs.
    close.b_x = p.a_x + 10;
    close.b_y = p.a_y;
    EXPECT_EQ(pad_buttons_at(close, p.a_x, p.a_y, 4.0f), kPadA | kPadB);
}

// Records the calls of the pad drawing.
class RecordingOverlay : public OverlayBase {
public:
    // a to d take the numeric arguments a test may compare, with 0 in unused places; text takes a
    // label or, for stroke_rect, the line thickness.
    struct Call {
        std::string op;
        float a, b, c, d;
        OverlayColor colour;
        std::string text;
    };
    explicit RecordingOverlay(const OverlayGeometry* g, bool text) : OverlayBase(g, 0), text_(text) {}
    void line(float x0, float y0, float x1, float y1, float, OverlayColor c, OverlaySpace) override {
        calls.push_back({"line", x0, y0, x1, y1, c, ""});
    }
    void polyline(const OverlayPoint*, size_t, float, OverlayColor c, OverlaySpace) override {
        calls.push_back({"polyline", 0, 0, 0, 0, c, ""});
    }
    void fill_rect(float x, float y, float w, float h, float, OverlayColor c, OverlaySpace s) override {
        // The pad is laid out in drawable pixels, so a fill in another space would land elsewhere.
        EXPECT_EQ(s, OverlaySpace::drawable);
        calls.push_back({"fill_rect", x, y, w, h, c, ""});
    }
    void stroke_rect(float x, float y, float w, float h, float, float t, OverlayColor c, OverlaySpace) override {
        calls.push_back({"stroke_rect", x, y, w, h, c, std::to_string(t)});
    }
    void fill_circle(float cx, float cy, float r, OverlayColor c, OverlaySpace) override {
        calls.push_back({"fill_circle", cx, cy, r, 0, c, ""});
    }
    void stroke_circle(float cx, float cy, float r, float, OverlayColor c, OverlaySpace) override {
        calls.push_back({"stroke_circle", cx, cy, r, 0, c, ""});
    }
    void arc(float, float, float, float, float, float, OverlayColor c, OverlaySpace) override {
        calls.push_back({"arc", 0, 0, 0, 0, c, ""});
    }
    bool text_supported() const override { return text_; }
    void text(float x, float y, float size, OverlayColor c, const char* t, OverlayAlign, OverlaySpace) override {
        calls.push_back({"text", x, y, size, 0, c, t});
    }
    float text_width(const char*, float, OverlaySpace) const override { return 0; }
    std::vector<Call> calls;

private:
    bool text_;
};

bool same(OverlayColor a, OverlayColor b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }

TEST(TouchPadDrawing, PressedControlsLightAndLabelsNeedText) {
    PadGeometry g = geometry(1280, 720, {160, 0, 960, 640, 4});
    OverlayGeometry og;
    const OverlayColor pressed{255, 214, 74, 230};
    const OverlayColor rest{12, 16, 28, 150};

    RecordingOverlay plain(&og, false);
    draw_touch_pad(g, 0, plain);
    std::vector<std::string> ops;
    for (const auto& c : plain.calls) ops.push_back(c.op);
    // The d-pad's two bars are filled before either is outlined; two discs and four rectangles
    // follow. No text appears, since this overlay reports no support for it.
    EXPECT_EQ(ops, (std::vector<std::string>{"fill_rect", "fill_rect", "stroke_rect", "stroke_rect", "fill_circle",
                                             "stroke_circle", "fill_circle", "stroke_circle", "fill_rect",
                                             "stroke_rect", "fill_rect", "stroke_rect", "fill_rect", "stroke_rect",
                                             "fill_rect", "stroke_rect"}));
    // 0.45 mm is 1.8 pixels here, so the floor of 2 applies.
    EXPECT_EQ(plain.calls[2].text, std::to_string(2.0f));  // outline: max(2, 0.45 mm)

    RecordingOverlay lit(&og, true);
    draw_touch_pad(g, kPadUp | kPadRight | kPadA | kPadStart, lit);
    // Up arm (x - 18, y - 46, 36, 28), then the Right arm, each in the pressed colour.
    ASSERT_GE(lit.calls.size(), 4u);
    // The lit arms go between the d-pad's fills and its outlines and shift later calls by two: A's
    // disc is call 6 here, call 4 in the plain run.
    EXPECT_EQ(lit.calls[2].op, "fill_rect");
    EXPECT_TRUE(same(lit.calls[2].colour, pressed));
    EXPECT_NEAR(lit.calls[2].a, 62, 0.01);
    EXPECT_NEAR(lit.calls[2].b, 588, 0.01);
    EXPECT_NEAR(lit.calls[2].d, 28, 0.01);
    EXPECT_NEAR(lit.calls[3].a, 98, 0.01);            // Right arm starts past the centre square
    EXPECT_TRUE(same(lit.calls[6].colour, pressed));  // A disc
    std::vector<std::string> labels;
    for (const auto& c : lit.calls) {
        if (c.op != "text") continue;
        labels.push_back(c.text);
        // Labels take 0.62 of the control's height, capped at 13.6. L and R, 30 high, would get
        // 18.6 and are capped; SELECT and START, 18 high, get 11.16.
        EXPECT_NEAR(c.c, std::min(13.6f, 0.62f * (c.text.size() > 1 ? 18 : 30)), 0.01);
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"L", "R", "SELECT", "START"}));
    // START's fill is lit, SELECT's is not.
    int fills = 0;
    for (const auto& c : lit.calls) {
        // A width of 44 picks out SELECT and START, as L and R are 72 wide. SELECT is drawn first.
        if (c.op == "fill_rect" && c.c == 44) {
            EXPECT_TRUE(same(c.colour, ++fills == 1 ? rest : pressed));
        }
    }
    // Without this count, a loop that matched no call would pass unnoticed.
    EXPECT_EQ(fills, 2);
}

TEST(TouchPadDrawing, ToggleColoursAndIcon) {
    PadGeometry g = geometry(1280, 720, {160, 0, 960, 640, 4});
    OverlayGeometry og;
    struct Case {
        bool held, visible;
        OverlayColor fill;
    };
    // The pad is visible in the first two rows, so they show that holding the toggle overrides its
    // usual colour.
    const Case cases[] = {
        {true, true, {80, 210, 255, 170}}, {false, true, {255, 214, 74, 120}}, {false, false, {20, 26, 38, 110}}};
    for (const Case& c : cases) {
        RecordingOverlay o(&og, false);
        draw_touch_toggle(g, c.held, c.visible, o);
        ASSERT_EQ(o.calls.size(), 6u);
        EXPECT_TRUE(same(o.calls[0].colour, c.fill));
        EXPECT_NEAR(o.calls[0].a, 1236, 0.01);
        EXPECT_EQ(o.calls[1].text, std::to_string(1.5f));
        EXPECT_EQ(o.calls[4].op, "fill_circle");
        // The dot's radius follows the toggle's height: 0.55 x 0.18 x 23.04 is about 2.28 pixels.
        EXPECT_NEAR(o.calls[4].c, 0.55f * 0.18f * 23.04f, 0.001);
    }
}

}  // namespace
}  // namespace pelmarine
