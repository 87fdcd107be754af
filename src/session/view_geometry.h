// The view size and its margins, decided once at start-up from the run options, the arguments
// and the environment.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace gba {
class GbaPpu;
}

namespace pelmarine {

class HostWindow;
struct Args;
struct RunOptions;

struct ViewState {
    bool resize_enabled = false;
    bool density_sizing = false;
    bool widescreen_configured = false;
    bool ws_wip = false;
};

// Start-up view set-up: resize-driven request, requested and effective width, margins, the
// widescreen globals and the game's widescreen callback. Messages go to standard error unless quiet.
void setup_view(const RunOptions& options, Args& args, gba::GbaPpu& ppu, ViewState& state);

// Applies margins to the picture processor and the widescreen globals; calls the game's
// widescreen callback the first time the view has margins.
void apply_view_margins(const RunOptions& options, Args& args, gba::GbaPpu& ppu, ViewState& state, uint32_t left,
                        uint32_t right, uint32_t top, uint32_t bottom);

// The logical size a resize-driven view takes in a drawable of w x h pixels (aspect or density
// sizing), with its margins. Pure: the window's density and the run options come as arguments.
struct ResizedView {
    uint32_t width = 240, height = 160;
    uint32_t left = 0, right = 0, top = 0, bottom = 0;
};
ResizedView resized_view(const RunOptions& options, const Args& args, bool density_sizing, bool keep_fixed_view, int w,
                         int h, float px_per_mm);

// Windowed play, before each frame is rendered: lets the view follow the window when the
// resize-driven view is on. Resizes the window's surface, the margins and the framebuffer;
// calls frame_start after a change. True when the view size changed.
bool update_view(const RunOptions& options, Args& args, gba::GbaPpu& ppu, ViewState& state, HostWindow& window,
                 std::vector<uint8_t>& framebuffer, const std::function<void()>& frame_start);

// The boolean rule of the session's environment switches: unset leaves `value` as it is; set
// means true when non-empty and not beginning with '0'.
void env_bool(const char* name, bool& value);
bool env_bool_or(const char* name, bool fallback);

// A port number from the environment: its leading digits, taken only when they give 1..65535.
// True when `port` was replaced.
bool env_port(const char* name, int32_t& port);

}  // namespace pelmarine
