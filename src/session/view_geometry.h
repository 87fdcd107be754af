// The view size and its margins, decided once at start-up from the run options, the arguments
// and the environment.
#pragma once

#include <cstdint>

namespace gba {
class GbaPpu;
}

namespace pelmarine {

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
void apply_view_margins(const RunOptions& options, Args& args, gba::GbaPpu& ppu, ViewState& state,
                        uint32_t left, uint32_t right, uint32_t top, uint32_t bottom);

// The boolean rule of the session's environment switches: unset leaves `value` as it is; set
// means true when non-empty and not beginning with '0'.
void env_bool(const char* name, bool& value);
bool env_bool_or(const char* name, bool fallback);

// A port number from the environment: its leading digits, taken only when they give 1..65535.
// True when `port` was replaced.
bool env_port(const char* name, int32_t& port);

}  // namespace pelmarine
