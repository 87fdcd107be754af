// Event routing of the frame loop.
#include <SDL.h>
#include <backends/imgui_impl_sdl.h>

#include "launcher/gui/backend.h"
#include "launcher/gui/frame_state.h"
#include "launcher/model/model.h"
#include "launcher/platform/platform.h"

namespace {

// Mouse positions in window pixels become layout units.
void unscale_mouse(const LauncherPlatform* p, SDL_Event* e) {
    const float s = p->window_scale;
    // A scale of 1 changes nothing, and zero or less would divide by zero or flip the position.
    if (s == 1.0f || s <= 0.0f) return;
    if (e->type == SDL_MOUSEMOTION) {
        e->motion.x = int(float(e->motion.x) / s);
        e->motion.y = int(float(e->motion.y) / s);
        e->motion.xrel = int(float(e->motion.xrel) / s);
        e->motion.yrel = int(float(e->motion.yrel) / s);
    } else if (e->type == SDL_MOUSEBUTTONDOWN || e->type == SDL_MOUSEBUTTONUP) {
        e->button.x = int(float(e->button.x) / s);
        e->button.y = int(float(e->button.y) / s);
    }
}

}  // namespace

// The event is rescaled in place before ImGui_ImplSDL2_ProcessEvent gets it, so at a scale of 2 a
// click at pixel 300 is passed on as 150. A null platform skips both the scaling and the quit
// flag. The result is true for every event.
bool launcher_route_event(LauncherPlatform* platform, LauncherModel* model, SDL_Event* e) {
    if (platform) unscale_mouse(platform, e);
    if (e->type == SDL_QUIT && platform) platform->close_requested = true;
    (void)model;
    if (e->type == SDL_CONTROLLERBUTTONDOWN || e->type == SDL_JOYBUTTONDOWN) s_pad_nav_armed = true;
    ImGui_ImplSDL2_ProcessEvent(e);
    return true;
}
