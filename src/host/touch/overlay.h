// The drawing interface for shapes over the presented picture: the game's overlay callback and the
// on-screen pad draw through it. Geometry is in drawable pixels (origin top left, y down) unless a
// call asks for view space, which maps through the picture rectangle.
#pragma once

#include <cstddef>
#include <cstdint>

struct SDL_Renderer;

namespace pelmarine {

struct OverlayColor {
    uint8_t r = 0, g = 0, b = 0, a = 0;
};
enum class OverlaySpace : uint8_t { view = 0, drawable = 1 };
struct OverlayPoint {
    float x = 0, y = 0;
};
enum class OverlayAlign : uint8_t { left = 0, center = 1 };
struct OverlayRect {
    int32_t x = 0, y = 0, w = 0, h = 0;
    int32_t scale = 0;  // whole-number magnification of the picture, 0 when not laid out so
};
struct OverlayInsets {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

class HostOverlay {
public:
    virtual ~HostOverlay() = default;
    virtual int drawable_width() const = 0;
    virtual int drawable_height() const = 0;
    virtual OverlayRect game_rect() const = 0;
    virtual int view_width() const = 0;
    virtual int view_height() const = 0;
    virtual float drawable_px_per_mm() const = 0;
    virtual OverlayInsets safe_insets() const = 0;
    virtual uint32_t host_ms() const = 0;
    virtual void to_drawable(float x, float y, OverlaySpace space, float* out_x, float* out_y) const = 0;
    virtual void line(float x0, float y0, float x1, float y1, float thickness, OverlayColor colour,
                      OverlaySpace space) = 0;
    virtual void polyline(const OverlayPoint* points, size_t count, float thickness, OverlayColor colour,
                          OverlaySpace space) = 0;
    virtual void fill_rect(float x, float y, float w, float h, float radius, OverlayColor colour,
                           OverlaySpace space) = 0;
    virtual void stroke_rect(float x, float y, float w, float h, float radius, float thickness, OverlayColor colour,
                             OverlaySpace space) = 0;
    virtual void fill_circle(float cx, float cy, float radius, OverlayColor colour, OverlaySpace space) = 0;
    virtual void stroke_circle(float cx, float cy, float radius, float thickness, OverlayColor colour,
                               OverlaySpace space) = 0;
    // Angles in turns (1.0 = full circle), 0 at 12 o'clock, clockwise on screen.
    virtual void arc(float cx, float cy, float radius, float thickness, float start_turn, float end_turn,
                     OverlayColor colour, OverlaySpace space) = 0;
    virtual bool text_supported() const = 0;
    virtual void text(float x, float y, float size, OverlayColor colour, const char* text, OverlayAlign align,
                      OverlaySpace space) = 0;
    virtual float text_width(const char* text, float size, OverlaySpace space) const = 0;
};

// What the overlay's accessors report: the presentation of the current frame.
struct OverlayGeometry {
    int drawable_w = 0, drawable_h = 0;
    OverlayRect game;
    int view_w = 0, view_h = 0;
    float px_per_mm = 3.7795277f;
    OverlayInsets insets;
};

// Accessors and the view-to-drawable mapping; the geometry is read at each call.
class OverlayBase : public HostOverlay {
public:
    OverlayBase(const OverlayGeometry* geometry, uint32_t host_ms) : geometry_(geometry), host_ms_(host_ms) {}
    int drawable_width() const override { return geometry_->drawable_w; }
    int drawable_height() const override { return geometry_->drawable_h; }
    OverlayRect game_rect() const override { return geometry_->game; }
    int view_width() const override { return geometry_->view_w; }
    int view_height() const override { return geometry_->view_h; }
    float drawable_px_per_mm() const override { return geometry_->px_per_mm; }
    OverlayInsets safe_insets() const override { return geometry_->insets; }
    uint32_t host_ms() const override { return host_ms_; }
    void to_drawable(float x, float y, OverlaySpace space, float* out_x, float* out_y) const override;

protected:
    // A length (radius, thickness, width) in drawable pixels.
    float to_drawable_length(float length, OverlaySpace space) const;

private:
    const OverlayGeometry* geometry_;
    uint32_t host_ms_;
};

// Every primitive through SDL's 2D renderer, blended over the target; no text.
class SdlOverlay : public OverlayBase {
public:
    SdlOverlay(const OverlayGeometry* geometry, uint32_t host_ms, SDL_Renderer* renderer)
        : OverlayBase(geometry, host_ms), renderer_(renderer) {}
    void line(float x0, float y0, float x1, float y1, float thickness, OverlayColor colour,
              OverlaySpace space) override;
    void polyline(const OverlayPoint* points, size_t count, float thickness, OverlayColor colour,
                  OverlaySpace space) override;
    void fill_rect(float x, float y, float w, float h, float radius, OverlayColor colour, OverlaySpace space) override;
    void stroke_rect(float x, float y, float w, float h, float radius, float thickness, OverlayColor colour,
                     OverlaySpace space) override;
    void fill_circle(float cx, float cy, float radius, OverlayColor colour, OverlaySpace space) override;
    void stroke_circle(float cx, float cy, float radius, float thickness, OverlayColor colour,
                       OverlaySpace space) override;
    void arc(float cx, float cy, float radius, float thickness, float start_turn, float end_turn, OverlayColor colour,
             OverlaySpace space) override;
    bool text_supported() const override { return false; }
    void text(float, float, float, OverlayColor, const char*, OverlayAlign, OverlaySpace) override {}
    float text_width(const char*, float, OverlaySpace) const override { return 0.0f; }

    // Segment counts of the round shapes for a drawable radius (and sweep in turns).
    static int fill_circle_segments(float radius);
    static int stroke_circle_segments(float radius);
    static int arc_segments(float radius, float sweep);

private:
    // One thick segment between drawable points; nothing when the points coincide.
    void segment(float x0, float y0, float x1, float y1, float thickness, OverlayColor colour);
    // Thick segments along points q(i) of a circle of drawable centre and radius.
    void ring(float cx, float cy, float r, float thickness, float start_turn, float sweep, int n, OverlayColor colour);

    SDL_Renderer* renderer_;
};

}  // namespace pelmarine
