/*
 * Carries a window's touch input to the on-screen controls and draws them over the picture.
 * attach() gives the window callbacks that capture this object, so it must outlive their use. The
 * window's TouchConfig is the master copy of the settings; state_ mirrors it, is refreshed before
 * events and drawing, and is what the controls were given a pointer to. Positions are handled in
 * drawable pixels, scaled by the last stored presentation_, which frame() joins with state_ for
 * each call into the controls. Presentations also go on to the shared TouchHub.
 */
#include "host/touch/window_touch.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>

#include "host/input_config.h"
#include "host/touch/touch_hub.h"

namespace pelmarine {

namespace {

OverlayRect picture_rect(const HostPresentation& p) {
    return OverlayRect{p.layout.x, p.layout.y, p.layout.w, p.layout.h, p.layout.scale};
}

OverlayInsets insets_of(const HostPresentation& p) {
    return OverlayInsets{p.safe_insets[0], p.safe_insets[1], p.safe_insets[2], p.safe_insets[3]};
}

}  // namespace

// state_ is declared before controls_, so it already exists when controls_ is handed its address.
// The callbacks below capture this, which is one reason the class cannot be copied.
WindowTouch::WindowTouch(HostWindow& window) : window_(window), controls_(&state_) {
    presentation_ = window_.presentation();
    // The window may turn a request to show the pad into hidden when touch controls are off, so
    // the outcome is read back before it is tested. Hiding the pad releases its keys, or one could
    // stay held with nothing left to lift it from.
    controls_.on_pad_visible = [this](bool visible) {
        window_.set_touch_pad_visible(visible);
        sync_from_window();
        if (!state_.pad_visible) controls_.release_pad_keys();
    };
    // Here the new position is in state_ first and goes out to the config. Without this copy the
    // next sync_from_window() would put the old position back.
    controls_.on_toggle_moved = [this] {
        if (TouchConfig* t = window_.touch_config()) {
            t->toggle_set = state_.toggle_set;
            t->toggle_x = state_.toggle_x;
            t->toggle_y = state_.toggle_y;
            save_touch_config(*t);
        }
    };
}

// Leaves game_claims and mouse_touch alone, since they come from configure(). With a closed window
// there is no config and state_ keeps its last values.
void WindowTouch::sync_from_window() {
    const TouchConfig* t = window_.touch_config();
    if (!t) return;
    state_.touch_controls = t->touch_controls;
    state_.pad_visible = t->pad_visible;
    state_.toggle_set = t->toggle_set;
    state_.toggle_x = t->toggle_x;
    state_.toggle_y = t->toggle_y;
}

void WindowTouch::configure(bool game_claims, uint32_t claims, int pad_default, bool mouse_touch) {
    TouchConfig* t = window_.touch_config();
    if (!t) return;
    state_.game_claims = game_claims;
    state_.mouse_touch = mouse_touch;
    // The hint makes SDL send finger events for the mouse, and touch controls are switched on to
    // receive them. This has to precede the pad default below, which depends on touch_controls.
    if (mouse_touch) {
        SDL_SetHint("SDL_MOUSE_TOUCH_EVENTS", "1");
        t->touch_controls = true;
    }
    // The default counts only until a visibility has been saved: with pad_default 1 and touch
    // controls on the pad shows, but a pad saved as hidden stays hidden.
    if (!t->pad_state_saved) t->pad_visible = pad_default > 0 && t->touch_controls;
    TouchHub& hub = TouchHub::instance();
    hub.set_claims(game_claims ? claims : 0);
    // The condition groups as (game_claims && long press claimed), so 450 needs both; a game that
    // does not handle touch gets 650 whatever its claims say.
    hub.set_timing(350, game_claims && (claims & kClaimLongPress) ? 450 : 650);
    sync_from_window();
    const HostPresentation p = window_.presentation();
    std::fprintf(
        stderr, "host_window: touch policy=%s claims=0x%x pad=%s(%s) emulation=%s px_per_mm=%.2f insets=%d,%d,%d,%d\n",
        game_claims ? "game" : "none", claims, t->pad_visible ? "visible" : "hidden",
        t->pad_state_saved ? "saved" : "default", mouse_touch ? "on" : "off", static_cast<double>(window_.px_per_mm()),
        p.safe_insets[0], p.safe_insets[1], p.safe_insets[2], p.safe_insets[3]);
    std::fflush(stderr);
}

void WindowTouch::attach() {
    sync_from_window();
    HostTouchHooks hooks;
    // Asked once, after the sync. The window's pump() tests this stored value before passing
    // events on, so configure() should run before attach().
    hooks.active = controls_.wanted();
    hooks.on_event = [this](const void* e) { on_event(e); };
    hooks.on_presentation = [this](const HostPresentation& p) { on_presentation(p); };
    hooks.pad_keys = [this] { return controls_.pad_keys(); };
    hooks.after_pump = [this] { controls_.after_pump(); };
    hooks.draw_overlay = [this](void* renderer, const HostPresentation& p) { draw_overlay(renderer, p); };
    window_.set_touch_hooks(std::move(hooks));
}

TouchFrame WindowTouch::frame() const {
    TouchFrame f;
    f.pad.drawable_w = presentation_.drawable_w;
    f.pad.drawable_h = presentation_.drawable_h;
    f.pad.insets = insets_of(presentation_);
    f.pad.game = picture_rect(presentation_);
    f.pad.px_per_mm = presentation_.px_per_mm;
    f.pad.toggle_set = state_.toggle_set;
    f.pad.toggle_x = state_.toggle_x;
    f.pad.toggle_y = state_.toggle_y;
    f.surface_w = presentation_.view_w;
    f.surface_h = presentation_.view_h;
    return f;
}

void WindowTouch::on_event(const void* sdl_event) {
    const SDL_Event& e = *static_cast<const SDL_Event*>(sdl_event);
    sync_from_window();
    switch (e.type) {
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP: {
            const FingerPhase phase = e.type == SDL_FINGERDOWN ? FingerPhase::down
                                      : e.type == SDL_FINGERUP ? FingerPhase::up
                                                               : FingerPhase::motion;
            // SDL gives finger positions as fractions of the window: 0.25 on a drawable 1920 wide
            // becomes 480.
            const float x = e.tfinger.x * static_cast<float>(presentation_.drawable_w);
            const float y = e.tfinger.y * static_cast<float>(presentation_.drawable_h);
            controls_.finger(phase, static_cast<int64_t>(e.tfinger.fingerId), x, y,
                             e.tfinger.touchId == SDL_MOUSE_TOUCHID, frame());
            break;
        }
        case SDL_KEYDOWN:
            // Backspace stands in for the Android back key while the mouse plays the finger.
            if (e.key.keysym.sym == SDLK_AC_BACK || (e.key.keysym.sym == SDLK_BACKSPACE && state_.mouse_touch))
                controls_.back();
            break;
        case SDL_APP_WILLENTERBACKGROUND:
        case SDL_APP_DIDENTERBACKGROUND:
            // Fingers lifted while away never send their ups.
            TouchHub::instance().cancel_all(touch_clock_ms());
            controls_.clear();
            break;
        case SDL_MOUSEBUTTONDOWN: {
            // The finger event already delivered this touch; taking the mouse copy too would count
            // it twice.
            if (e.button.which == SDL_TOUCH_MOUSEID) break;  // made by SDL from a touch
            int ww = 0, wh = 0;
            if (SDL_Window* w = SDL_GetWindowFromID(e.button.windowID)) SDL_GetWindowSize(w, &ww, &wh);
            // Mouse positions are in window units, which differ from drawable pixels on
            // high-density screens: 100 in a window 400 wide with an 800 wide drawable becomes
            // 200. If the window is not found, the size stays 0 and so does the position.
            const float x = ww > 0 ? static_cast<float>(e.button.x) * presentation_.drawable_w / ww : 0.0f;
            const float y = wh > 0 ? static_cast<float>(e.button.y) * presentation_.drawable_h / wh : 0.0f;
            controls_.mouse_click(e.button.button == SDL_BUTTON_RIGHT    ? 3
                                  : e.button.button == SDL_BUTTON_MIDDLE ? 2
                                                                         : 1,
                                  x, y, frame());
            break;
        }
        default: break;
    }
}

void WindowTouch::on_presentation(const HostPresentation& p) {
    // Compared before presentation_ is overwritten, and logged after, because log_pad_layout()
    // reads the stored copy. The hub is updated even when nothing changed.
    const bool changed = p.drawable_w != presentation_.drawable_w || p.drawable_h != presentation_.drawable_h ||
                         !(p.layout == presentation_.layout) || p.px_per_mm != presentation_.px_per_mm ||
                         !std::equal(std::begin(p.safe_insets), std::end(p.safe_insets), presentation_.safe_insets);
    presentation_ = p;
    if (changed && state_.touch_controls) log_pad_layout();
    TouchPresentation t;
    t.drawable = {p.drawable_w, p.drawable_h};
    t.layout = {p.layout.x, p.layout.y, p.layout.w, p.layout.h};
    t.scale = p.layout.scale;
    t.view = {p.view_w, p.view_h};
    t.margins = {p.margins[0], p.margins[1], p.margins[2], p.margins[3]};
    t.px_per_mm = p.px_per_mm;
    t.insets = {p.safe_insets[0], p.safe_insets[1], p.safe_insets[2], p.safe_insets[3]};
    TouchHub::instance().set_presentation(t);
}

void WindowTouch::log_pad_layout() const {
    const PadLayout l = compute_pad_layout(frame().pad);
    const int* in = presentation_.safe_insets;
    std::fprintf(stderr,
                 "host_window: pad insets=%d,%d,%d,%d dpad=%.0f,%.0f r=%.0f a=%.0f,%.0f b=%.0f,%.0f r=%.0f "
                 "select=%.0f,%.0f start=%.0f,%.0f\n",
                 in[0], in[1], in[2], in[3], l.dpad_x, l.dpad_y, l.dpad_radius, l.a_x, l.a_y, l.b_x, l.b_y, l.a_radius,
                 l.select.x + l.select.w / 2, l.select.y + l.select.h / 2, l.start.x + l.start.w / 2,
                 l.start.y + l.start.h / 2);
}

void WindowTouch::draw_overlay(void* sdl_renderer, const HostPresentation& p) {
    sync_from_window();
    if (!controls_.overlay_wanted(static_cast<bool>(game_overlay_))) return;
    // Stored so that frame() below describes the same presentation as the geometry built from p.
    presentation_ = p;
    auto* renderer = static_cast<SDL_Renderer*>(sdl_renderer);
    // The overlay draws in drawable pixels, so the renderer's logical size and viewport are
    // remembered and switched off for the time of the drawing.
    int logical_w = 0, logical_h = 0;
    SDL_RenderGetLogicalSize(renderer, &logical_w, &logical_h);
    SDL_Rect viewport;
    SDL_RenderGetViewport(renderer, &viewport);
    SDL_RenderSetLogicalSize(renderer, 0, 0);
    SDL_RenderSetViewport(renderer, nullptr);

    OverlayGeometry g;
    g.drawable_w = p.drawable_w;
    g.drawable_h = p.drawable_h;
    g.game = picture_rect(p);
    g.view_w = p.view_w;
    g.view_h = p.view_h;
    g.px_per_mm = p.px_per_mm;
    g.insets = insets_of(p);
    SdlOverlay overlay(&g, touch_clock_ms(), renderer);
    controls_.draw_overlay(overlay, frame(), game_overlay_);

    // The logical size goes back first because setting it makes SDL reset the viewport; the other
    // order would lose the restored viewport. A size of 0 means none was set.
    if (logical_w > 0 && logical_h > 0) SDL_RenderSetLogicalSize(renderer, logical_w, logical_h);
    SDL_RenderSetViewport(renderer, &viewport);
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
}

}  // namespace pelmarine
