/*
 * Turns shape requests into blended triangles and rectangles for SDL's 2D renderer. A public shape
 * either maps its position and its lengths to drawable pixels and then draws, or passes its
 * untouched coordinates and space on to another public shape that does the mapping. The private
 * helpers take drawable values only, so nothing is mapped twice. Outlines of circles and arcs are
 * chains of thick segments, while filled circles are fans of triangles. The blend mode is set
 * before each draw, so no shape depends on state left in the renderer by other drawing.
 */
#include "host/touch/overlay.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace pelmarine {

namespace {

constexpr float kTurn = 6.2831855f;
constexpr float kQuarterTurn = 1.5707964f;

SDL_Color sdl_colour(OverlayColor c) { return SDL_Color{c.r, c.g, c.b, c.a}; }

SDL_Vertex vertex(float x, float y, SDL_Color c) {
    SDL_Vertex v;
    v.position = SDL_FPoint{x, y};
    v.color = c;
    v.tex_coord = SDL_FPoint{0.0f, 0.0f};
    return v;
}

}  // namespace

// Scales each axis by its own picture-to-view ratio, then adds the picture's corner. With a
// 240x160 view shown as 720x480 at (40, 10), view point (120, 80) becomes (120 * 3 + 40, 80 * 3 +
// 10) = (400, 250). Either output pointer may be null.
void OverlayBase::to_drawable(float x, float y, OverlaySpace space, float* out_x, float* out_y) const {
    float ox = x, oy = y;
    if (space != OverlaySpace::drawable) {
        const OverlayRect& g = geometry_->game;
        int vw = geometry_->view_w, vh = geometry_->view_h;
        // The view size is a divisor, so an empty view or picture sends the point to (0, 0)
        // instead.
        if (g.w > 0 && g.h > 0 && vw > 0 && vh > 0) {
            ox = x * static_cast<float>(g.w) / static_cast<float>(vw) + static_cast<float>(g.x);
            oy = y * static_cast<float>(g.h) / static_cast<float>(vh) + static_cast<float>(g.y);
        } else {
            ox = oy = 0.0f;
        }
    }
    if (out_x) *out_x = ox;
    if (out_y) *out_y = oy;
}

// Lengths have no direction, so the horizontal ratio serves for all of them and a circle stays
// round even in a stretched picture. No offset is added: a thickness of 2 in a view shown three
// times as wide is simply 6.
float OverlayBase::to_drawable_length(float length, OverlaySpace space) const {
    if (space == OverlaySpace::drawable || geometry_->view_w <= 0) return length;
    return length * static_cast<float>(geometry_->game.w) / static_cast<float>(geometry_->view_w);
}

// The upper limit bounds the vertex count and the lower one keeps small discs round: radius 10
// gives 8, raised to 12; radius 50 gives 40; radius 100 gives 80, cut to 64.
int SdlOverlay::fill_circle_segments(float radius) { return std::clamp(static_cast<int>(radius * 0.8f), 12, 64); }
int SdlOverlay::stroke_circle_segments(float radius) { return std::clamp(static_cast<int>(radius), 8, 96); }
// The sweep is in turns, so a quarter arc of radius 100 gets 25 pieces. A negative sweep, which
// runs counter-clockwise, gets the minimum of 8.
int SdlOverlay::arc_segments(float radius, float sweep) { return std::clamp(static_cast<int>(radius * sweep), 8, 96); }

// Builds a rectangle around the centre line by pushing both ends out along the unit normal by half
// the thickness. From (0, 0) to (10, 0) with thickness 4 the offset is (0, 2), so the corners lie
// at y = 2 and y = -2.
void SdlOverlay::segment(float x0, float y0, float x1, float y1, float thickness, OverlayColor colour) {
    float ex = x1 - x0, ey = y1 - y0;
    float len = std::sqrt(ex * ex + ey * ey);
    // Written as a negation so that a NaN length is refused along with zero; the normal below
    // divides by it.
    if (!(len > 0.0f)) return;
    // Anything thinner than one pixel is drawn one pixel wide, so fine lines don't vanish in a
    // small picture.
    float half = std::max(thickness, 1.0f) * 0.5f;
    float hx = -ey / len * half, hy = ex / len * half;
    SDL_Color c = sdl_colour(colour);
    SDL_Vertex v[4] = {vertex(x0 + hx, y0 + hy, c), vertex(x1 + hx, y1 + hy, c), vertex(x1 - hx, y1 - hy, c),
                       vertex(x0 - hx, y0 - hy, c)};
    static const int kIndices[6] = {0, 1, 2, 0, 2, 3};
    // Geometry without a texture takes its blend mode from the renderer's draw state, so the alpha
    // in the vertices depends on this call.
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
    SDL_RenderGeometry(renderer_, nullptr, v, 4, kIndices, 6);
}

void SdlOverlay::line(float x0, float y0, float x1, float y1, float thickness, OverlayColor colour,
                      OverlaySpace space) {
    float ax, ay, bx, by;
    to_drawable(x0, y0, space, &ax, &ay);
    to_drawable(x1, y1, space, &bx, &by);
    segment(ax, ay, bx, by, to_drawable_length(thickness, space), colour);
}

void SdlOverlay::polyline(const OverlayPoint* points, size_t count, float thickness, OverlayColor colour,
                          OverlaySpace space) {
    if (!points || count < 2) return;
    for (size_t i = 1; i < count; ++i)
        line(points[i - 1].x, points[i - 1].y, points[i].x, points[i].y, thickness, colour, space);
    // Round discs as wide as the line fill the wedge left open where two segments meet at an
    // angle. The first and last points get none, so the ends stay flat.
    for (size_t i = 1; i + 1 < count; ++i) fill_circle(points[i].x, points[i].y, thickness / 2, colour, space);
}

void SdlOverlay::fill_rect(float x, float y, float w, float h, float /*radius*/, OverlayColor colour,
                           OverlaySpace space) {
    float dx, dy;
    to_drawable(x, y, space, &dx, &dy);
    // Only the corner takes the picture's offset; width and height are sizes and are just scaled.
    SDL_FRect r{dx, dy, to_drawable_length(w, space), to_drawable_length(h, space)};
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawColor(renderer_, colour.r, colour.g, colour.b, colour.a);
    SDL_RenderFillRectF(renderer_, &r);
}

void SdlOverlay::stroke_rect(float x, float y, float w, float h, float /*radius*/, float thickness, OverlayColor colour,
                             OverlaySpace space) {
    // The four edges run round the outline, each starting where the previous one ended. The band
    // straddles the outline, half inside and half outside.
    line(x, y, x + w, y, thickness, colour, space);
    line(x + w, y, x + w, y + h, thickness, colour, space);
    line(x + w, y + h, x, y + h, thickness, colour, space);
    line(x, y + h, x, y, thickness, colour, space);
}

void SdlOverlay::fill_circle(float cx, float cy, float radius, OverlayColor colour, OverlaySpace space) {
    float x, y;
    to_drawable(cx, cy, space, &x, &y);
    float r = to_drawable_length(radius, space);
    int n = fill_circle_segments(r);
    SDL_Color c = sdl_colour(colour);
    std::vector<SDL_Vertex> v;
    v.reserve(static_cast<size_t>(3 * n));
    for (int i = 0; i < n; ++i) {
        float a0 = static_cast<float>(i) * kTurn / static_cast<float>(n);
        // This is the same expression that gives the next triangle its a0, so neighbours share an
        // identical edge and no seam shows.
        float a1 = static_cast<float>(i + 1) * kTurn / static_cast<float>(n);
        v.push_back(vertex(x, y, c));
        v.push_back(vertex(x + r * std::cos(a0), y + r * std::sin(a0), c));
        v.push_back(vertex(x + r * std::cos(a1), y + r * std::sin(a1), c));
    }
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
    // With no index array, each run of three vertices is one triangle, which is why the centre is
    // repeated in the list.
    SDL_RenderGeometry(renderer_, nullptr, v.data(), static_cast<int>(v.size()), nullptr, 0);
}

// Needs n above zero because it divides by it; the segment count functions return at least 8.
void SdlOverlay::ring(float cx, float cy, float r, float thickness, float start_turn, float sweep, int n,
                      OverlayColor colour) {
    auto point = [&](int i, float* px, float* py) {
        // Taking off a quarter turn moves angle 0 from 3 o'clock to 12, and with y pointing down
        // growing angles run clockwise. A start of 0.25 gives angle 0, the point (cx + r, cy) at 3
        // o'clock.
        float a = (static_cast<float>(i) * sweep / static_cast<float>(n) + start_turn) * kTurn - kQuarterTurn;
        *px = cx + r * std::cos(a);
        *py = cy + r * std::sin(a);
    };
    float px, py;
    point(0, &px, &py);
    for (int i = 1; i <= n; ++i) {
        float qx, qy;
        point(i, &qx, &qy);
        segment(px, py, qx, qy, thickness, colour);
        px = qx;
        py = qy;
    }
}

void SdlOverlay::stroke_circle(float cx, float cy, float radius, float thickness, OverlayColor colour,
                               OverlaySpace space) {
    float x, y;
    to_drawable(cx, cy, space, &x, &y);
    float r = to_drawable_length(radius, space);
    // The count comes from the mapped radius, so the smoothness follows the size on screen rather
    // than the view size. A sweep of one full turn brings the last point back to the first.
    ring(x, y, r, to_drawable_length(thickness, space), 0.0f, 1.0f, stroke_circle_segments(r), colour);
}

void SdlOverlay::arc(float cx, float cy, float radius, float thickness, float start_turn, float end_turn,
                     OverlayColor colour, OverlaySpace space) {
    float x, y;
    to_drawable(cx, cy, space, &x, &y);
    float r = to_drawable_length(radius, space);
    float sweep = end_turn - start_turn;
    ring(x, y, r, to_drawable_length(thickness, space), start_turn, sweep, arc_segments(r, sweep), colour);
}

}  // namespace pelmarine
