// Touch in a host window: the window's finger and mouse events reach the on-screen pad and the
// touch hub, every presentation reaches the hub, the pad's keys join the window's keys, and the
// overlay pass draws the game's overlay, the pad and its toggle over the picture.
#pragma once

#include <cstdint>
#include <functional>

#include "host/host_window.h"
#include "host/touch/overlay.h"
#include "host/touch/touch_controls.h"

namespace pelmarine {

class WindowTouch {
public:
    explicit WindowTouch(HostWindow& window);
    WindowTouch(const WindowTouch&) = delete;
    WindowTouch& operator=(const WindowTouch&) = delete;

    // The touch policy: whether the game handles touch, its gesture claims, the pad's default mode
    // (above 0: shown), and the mouse acting as a finger. Prints the policy line.
    void configure(bool game_claims, uint32_t claims, int pad_default, bool mouse_touch);
    void set_host_overlay(std::function<void(HostOverlay*)> overlay) { game_overlay_ = std::move(overlay); }
    // Hands the window its hooks; the window calls back until it closes or gets other hooks.
    void attach();

    const TouchControls& controls() const { return controls_; }

private:
    void sync_from_window();
    TouchFrame frame() const;
    void on_event(const void* sdl_event);
    void on_presentation(const HostPresentation& p);
    void draw_overlay(void* sdl_renderer, const HostPresentation& p);
    void log_pad_layout() const;

    HostWindow& window_;
    TouchPadState state_;
    TouchControls controls_;
    HostPresentation presentation_;
    std::function<void(HostOverlay*)> game_overlay_;
};

}  // namespace pelmarine
