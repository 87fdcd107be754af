// The session's share of touch: the touch hub set up at start (claims, a presentation while no
// window shows the picture), the per-frame step that hands the drained touch input to the game's
// touch policy and applies the keys it makes, and touch commands ahead of the game's own.
#pragma once

#include <functional>
#include <string>

namespace gba {
class GbaPpu;
}

namespace pelmarine {

struct Loop;

// The view with its margins at four times its size, scale 4, 16 pixels per millimetre.
void set_headless_touch_presentation(const gba::GbaPpu& ppu);
// With a touch policy: claims to the hub, the headless presentation, the per-frame step at each
// frame start (the session's frame-start hook runs it, as the line counter wraps to 0) and the
// status line.
void install_session_touch(Loop& loop);
// Drains the hub for this frame and applies the policy's keys beside the host's.
void synthesize_touch_keys(Loop& loop);

using CommandHandler = std::function<bool(const std::string& line, std::string& reply)>;
// A handler that offers each line to the touch commands first, then to next (may be empty).
CommandHandler touch_commands_then(CommandHandler next);

}  // namespace pelmarine
