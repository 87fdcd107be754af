/*
 * Draws overlay shapes with SDL's software renderer into a memory surface and checks single
 * pixels, columns or totals. Each test fills an OverlayGeometry, creates a target, builds an
 * SdlOverlay over both and reads the painted pixels back. Painting adds up on a target, so tests
 * that need a clean picture open a new one in its own block. Shapes are drawn in a colour with red
 * in it, because red on black is what counts as painted.
 */
#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>
#include <vector>

#include "host/touch/overlay.h"

namespace pelmarine {
namespace {

constexpr OverlayColor kRed{255, 0, 0, 255};
constexpr OverlaySpace kDrawable = OverlaySpace::drawable;
constexpr OverlaySpace kView = OverlaySpace::view;

// A software renderer drawing into a black surface: no window or display needed.
class OffscreenTarget {
public:
    OffscreenTarget(int w, int h) {
        surface_ = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
        renderer_ = surface_ ? SDL_CreateSoftwareRenderer(surface_) : nullptr;
        if (renderer_) {
            // The black start matters: painted() takes a red value above 0 as drawn, so leftover
            // colour would count as a shape.
            SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
            SDL_RenderClear(renderer_);
        }
    }
    ~OffscreenTarget() {
        // The renderer goes first because it draws into the surface and must not outlive it.
        if (renderer_) SDL_DestroyRenderer(renderer_);
        if (surface_) SDL_FreeSurface(surface_);
    }
    SDL_Renderer* renderer() const { return renderer_; }
    SDL_Color at(int x, int y) const {
        // Pitch is the row length in bytes and may include padding, so the row is found on a byte
        // pointer before the cast to 32-bit pixels.
        const auto* row = static_cast<const uint8_t*>(surface_->pixels) + y * surface_->pitch;
        uint32_t px = reinterpret_cast<const uint32_t*>(row)[x];
        SDL_Color c;
        SDL_GetRGBA(px, surface_->format, &c.r, &c.g, &c.b, &c.a);
        return c;
    }
    bool painted(int x, int y) const { return at(x, y).r > 0; }
    int painted_in_column(int x) const {
        int n = 0;
        for (int y = 0; y < surface_->h; ++y) n += painted(x, y);
        return n;
    }
    int painted_total() const {
        int n = 0;
        for (int y = 0; y < surface_->h; ++y)
            for (int x = 0; x < surface_->w; ++x) n += painted(x, y);
        return n;
    }

private:
    SDL_Surface* surface_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
};

OverlayGeometry plain_geometry(int w, int h) {
    OverlayGeometry g;
    g.drawable_w = w;
    g.drawable_h = h;
    // The picture fills the drawable at scale 1, so view and drawable coordinates are the same.
    g.game = {0, 0, w, h, 1};
    g.view_w = w;
    g.view_h = h;
    return g;
}

TEST(Overlay, ViewSpaceMapsThroughThePictureRectangle) {
    OverlayGeometry g;
    g.drawable_w = 1280;
    g.drawable_h = 720;
    g.game = {160, 0, 960, 640, 4};
    g.view_w = 240;
    g.view_h = 160;
    g.px_per_mm = 5.0f;
    g.insets = {1, 2, 3, 4};
    OffscreenTarget t(1280, 720);
    ASSERT_NE(t.renderer(), nullptr) << SDL_GetError();
    // The overlay is given a pointer to the geometry and sees later changes to it, which the end
    // of this test relies on.
    SdlOverlay o(&g, 1234, t.renderer());
    float x = -1, y = -1;
    // The picture is 960 wide for a view of 240, a factor of 4, and starts at 160: 160 + 120 * 4 =
    // 640 and 80 * 4 = 320.
    o.to_drawable(120, 80, kView, &x, &y);
    EXPECT_FLOAT_EQ(x, 640);
    EXPECT_FLOAT_EQ(y, 320);
    o.to_drawable(120, 80, static_cast<OverlaySpace>(7), &x, nullptr);  // any other value is view space
    EXPECT_FLOAT_EQ(x, 640);
    o.to_drawable(120, 80, kDrawable, &x, &y);
    EXPECT_FLOAT_EQ(x, 120);
    EXPECT_EQ(o.host_ms(), 1234u);
    EXPECT_EQ(o.game_rect().scale, 4);
    EXPECT_EQ(o.safe_insets().bottom, 4);
    EXPECT_FLOAT_EQ(o.drawable_px_per_mm(), 5.0f);
    EXPECT_FALSE(o.text_supported());
    EXPECT_EQ(o.text_width("abc", 10, kDrawable), 0.0f);

    // A disc of view radius 10 is 40 drawable pixels across its radius.
    o.fill_circle(120, 80, 10, kRed, kView);
    EXPECT_TRUE(t.painted(640, 320));
    // The radius is 40 here; probing at 37 and 42 leaves room for the flat sides of the polygon
    // and for rounding.
    EXPECT_TRUE(t.painted(640 + 37, 320));
    EXPECT_FALSE(t.painted(640 + 42, 320));
    EXPECT_TRUE(t.painted(640, 320 - 37));
    EXPECT_FALSE(t.painted(640, 320 - 42));

    // Without a picture area every view point lands on the origin.
    g.game.w = 0;
    o.to_drawable(120, 80, kView, &x, &y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
}

TEST(Overlay, RectanglesHaveSquareCornersWhateverTheRadius) {
    OverlayGeometry g = plain_geometry(100, 100);
    OffscreenTarget t(100, 100);
    SdlOverlay o(&g, 0, t.renderer());
    // The radius of 8 has no effect on the shape. Edges are half-open: columns 10 to 29 and rows
    // 10 to 19 are painted.
    o.fill_rect(10, 10, 20, 10, 8, kRed, kDrawable);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            EXPECT_EQ(t.painted(x, y), x >= 10 && x < 30 && y >= 10 && y < 20) << x << "," << y;

    // The last two numbers are the corner radius, 10, and the line thickness, 4.
    o.stroke_rect(50, 50, 40, 30, 10, 4, kRed, kDrawable);
    EXPECT_TRUE(t.painted(50, 50));  // the corner is square
    EXPECT_TRUE(t.painted(89, 79));
    EXPECT_FALSE(t.painted(48, 48));        // sides end flush, no caps
    EXPECT_FALSE(t.painted(70, 65));        // hollow
    EXPECT_EQ(t.painted_in_column(70), 8);  // top and bottom sides, 4 pixels each
}

TEST(Overlay, ThickSegmentsAndBlending) {
    OverlayGeometry g = plain_geometry(100, 100);
    OffscreenTarget t(100, 100);
    SdlOverlay o(&g, 0, t.renderer());
    o.line(10, 20, 60, 20, 0.3f, kRed, kDrawable);  // under one pixel: drawn one pixel thick
    EXPECT_EQ(t.painted_in_column(30), 1);
    o.line(10, 50, 60, 50, 6, kRed, kDrawable);
    // The thin line above is still in this column, hence 1 + 6.
    EXPECT_EQ(t.painted_in_column(30), 1 + 6);
    EXPECT_EQ(t.painted_in_column(8), 0);  // flush ends
    int before = t.painted_total();
    o.line(70, 70, 70, 70, 5, kRed, kDrawable);  // zero length: nothing
    EXPECT_EQ(t.painted_total(), before);

    // White at alpha 128 over black gives about 255 * 128 / 255 = 128; the tolerance of 2 allows
    // for blend rounding.
    o.fill_rect(80, 0, 10, 10, 0, OverlayColor{255, 255, 255, 128}, kDrawable);
    SDL_Color half = t.at(85, 5);
    EXPECT_NEAR(half.r, 128, 2);
    EXPECT_NEAR(half.g, 128, 2);
}

TEST(Overlay, PolylinesJoinInteriorPointsOnly) {
    OverlayGeometry g = plain_geometry(120, 120);
    // A right-angled corner, drawn 10 thick. Each segment reaches 5 to either side but ends flush
    // at (50, 50), leaving a gap on the outer side that only a join can fill.
    const OverlayPoint corner[] = {{10, 50}, {50, 50}, {50, 90}};
    {
        OffscreenTarget t(120, 120);
        SdlOverlay o(&g, 0, t.renderer());
        // A single point makes no segment and paints nothing, so the same target can be used for
        // the full line.
        o.polyline(corner, 1, 10, kRed, kDrawable);
        EXPECT_EQ(t.painted_total(), 0);
        o.polyline(corner, 3, 10, kRed, kDrawable);
        // (52, 47) is about 3.6 from the corner, inside the join's radius of 5; (54, 45) is about
        // 6.4 away and stays black.
        EXPECT_TRUE(t.painted(52, 47));   // the round join fills the outer corner
        EXPECT_FALSE(t.painted(54, 45));  // but stays a disc
        EXPECT_FALSE(t.painted(7, 50));   // no end caps
    }
    {
        OffscreenTarget t(120, 120);
        SdlOverlay o(&g, 0, t.renderer());
        o.polyline(corner, 2, 10, kRed, kDrawable);  // one segment, no join
        EXPECT_TRUE(t.painted(30, 50));
        EXPECT_FALSE(t.painted(52, 47));
        EXPECT_EQ(t.painted_in_column(52), 0);
    }
}

TEST(Overlay, CirclesAndArcs) {
    // The segment count does not grow in step with the radius: from 40 to 100 the radius grows 2.5
    // times but the count only doubles.
    EXPECT_EQ(SdlOverlay::fill_circle_segments(10), 12);
    EXPECT_EQ(SdlOverlay::fill_circle_segments(100), 64);
    EXPECT_EQ(SdlOverlay::fill_circle_segments(40), 32);
    EXPECT_EQ(SdlOverlay::stroke_circle_segments(5), 8);
    EXPECT_EQ(SdlOverlay::stroke_circle_segments(200), 96);
    // The sign of the sweep matters to the count: a quarter turn backwards gets 8 segments where a
    // forward one gets 10.
    EXPECT_EQ(SdlOverlay::arc_segments(40, 0.25f), 10);
    EXPECT_EQ(SdlOverlay::arc_segments(40, -0.25f), 8);

    OverlayGeometry g = plain_geometry(200, 200);
    {
        OffscreenTarget t(200, 200);
        SdlOverlay o(&g, 0, t.renderer());
        o.stroke_circle(100, 100, 40, 4, kRed, kDrawable);
        EXPECT_TRUE(t.painted(140, 100));
        EXPECT_TRUE(t.painted(100, 60));
        EXPECT_TRUE(t.painted(59, 100));
        EXPECT_FALSE(t.painted(100, 100));
        EXPECT_FALSE(t.painted(100, 146));
    }
    {
        OffscreenTarget t(200, 200);
        SdlOverlay o(&g, 0, t.renderer());
        // Angles are fractions of a turn starting at the top. (128, 71) lies about 40 from the
        // centre, halfway along the upper right quarter, and (71, 71) is its counterpart on the
        // left.
        o.arc(100, 100, 40, 4, 0.0f, 0.25f, kRed, kDrawable);  // 12 o'clock to 3 o'clock, clockwise
        EXPECT_TRUE(t.painted(128, 71));
        EXPECT_FALSE(t.painted(71, 71));
        EXPECT_FALSE(t.painted(100, 140));
    }
    {
        OffscreenTarget t(200, 200);
        SdlOverlay o(&g, 0, t.renderer());
        o.arc(100, 100, 40, 4, 0.0f, -0.25f, kRed, kDrawable);  // a negative sweep runs the other way
        EXPECT_TRUE(t.painted(71, 71));
        EXPECT_FALSE(t.painted(128, 71));
    }
}

}  // namespace
}  // namespace pelmarine
