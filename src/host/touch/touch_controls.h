// Touch input of the host window: fingers (and the mouse in touch-emulation mode) on the
// on-screen pad become console keys, on the toggle show, hide or move the pad, and anywhere else
// go to the touch hub as touch events. Also the overlay pass that draws the game's overlay, the
// pad and the toggle over the picture. Window-system free: the window passes plain values.
#pragma once

#include <cstdint>
#include <functional>

#include "host/touch/overlay.h"
#include "host/touch/touch_pad.h"

namespace pelmarine {

// The touch settings the window keeps (pad visibility and toggle position live in "config.ini").
struct TouchPadState {
    bool touch_controls = false;
    bool pad_visible = false;
    bool game_claims = false;  // the game handles touch itself
    bool mouse_touch = false;  // the mouse acts as a finger
    bool toggle_set = false;
    float toggle_x = 0, toggle_y = 0;
};

// What positions are measured against in one pump or presentation.
struct TouchFrame {
    PadGeometry pad;      // drawable size, insets, picture rectangle, density, toggle position
    int surface_w = 240;  // view size the picture was made at
    int surface_h = 160;
};

enum class FingerPhase : uint8_t { down, motion, up };

class TouchControls {
public:
    static constexpr int kSlots = 10;

    struct Slot {
        bool active = false;
        int64_t id = 0;
        float x = 0, y = 0, start_x = 0, start_y = 0;
        bool on_pad = false;
        uint16_t keys = 0;  // active high
        bool on_toggle = false;
        bool dragging = false;
        float grab_dx = 0, grab_dy = 0;
        bool forwarded = false;
    };

    explicit TouchControls(TouchPadState* state) : state_(state) {}

    // Called when a tap on the toggle asks to flip the pad, and when a toggle drag ends.
    std::function<void(bool visible)> on_pad_visible;
    std::function<void()> on_toggle_moved;

    // Whether touch input is taken at all: touch controls, a game that handles touch, or emulation.
    bool wanted() const;
    void finger(FingerPhase phase, int64_t id, float x, float y, bool from_mouse, const TouchFrame& frame);
    // A real mouse click in emulation mode: right makes a two-finger tap, middle a three-finger tap.
    void mouse_click(int button, float x, float y, const TouchFrame& frame);
    // The back key (or Backspace in emulation mode).
    void back();
    // Once per pump: long presses fall due, host actions are taken (and dropped).
    void after_pump();

    uint16_t pad_keys() const;  // union of the keys held on the pad, active high
    bool toggle_held() const;
    void release_pad_keys();  // the pad was hidden: its touches press nothing any more
    void clear();             // the window went to the background
    const Slot& slot(int i) const { return slots_[i]; }

    // Drawable to view mapping of the input pump; false when outside the view.
    static bool view_position(const TouchFrame& frame, float x, float y, float* vx, float* vy);

    // The overlay pass after the picture: the game's overlay callback, the pad, the toggle.
    bool overlay_wanted(bool game_overlay) const;
    void draw_overlay(HostOverlay& overlay, const TouchFrame& frame,
                      const std::function<void(HostOverlay*)>& game_overlay) const;

private:
    Slot* find(int64_t id);
    void submit(FingerPhase phase, const Slot& s, bool from_mouse, const TouchFrame& frame);
    void toggle_motion(Slot& s, FingerPhase phase, const TouchFrame& frame);

    TouchPadState* state_;
    Slot slots_[kSlots];
};

}  // namespace pelmarine
