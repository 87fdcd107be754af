/*
 * Turns touch input into game keys. At start, the gesture claims and a four-times-size
 * presentation go to the shared TouchHub, and the Loop is flagged for key synthesis. The frame
 * step then drains the hub, fills a TouchPolicyInput from the hub's presentation and the picture
 * processor's margins, and hands the policy's ten key bits to GbaIo. Touch commands take a
 * separate path, through a handler wrapped round another.
 */
#include "session/session_touch.h"

#include <cstdio>

#include "gba/ppu/ppu.h"
#include "host/touch/touch_commands.h"
#include "host/touch/touch_hub.h"
#include "runtime/runtime.h"
#include "session/run_options.h"
#include "session/session_steps.h"
#include "session/touch_policy.h"

namespace pelmarine {

void set_headless_touch_presentation(const gba::GbaPpu& ppu) {
    const auto w = static_cast<int32_t>(ppu.frame_width());
    const auto h = static_cast<int32_t>(ppu.frame_height());
    TouchPresentation p;
    // A 240x160 frame gives a 960x640 drawable that the layout fills from 0,0, and 240 * 16 / 960
    // makes 4 view pixels per millimetre in the frame step.
    p.drawable = {4 * w, 4 * h};
    p.layout = {0, 0, 4 * w, 4 * h};
    p.scale = 4;
    p.view = {w, h};
    p.margins = {ppu.margin_left, ppu.margin_right, ppu.margin_top, ppu.margin_bottom};
    p.px_per_mm = 16.0f;
    p.insets = {0, 0, 0, 0};
    TouchHub::instance().set_presentation(p);
}

void install_session_touch(Loop& loop) {
    const RunOptions& options = loop.options;
    if (!options.touch_policy) return;
    TouchHub::instance().set_claims(options.gesture_claims);
    set_headless_touch_presentation(loop.ppu);
    loop.touch_keys = true;
    if (!loop.args.quiet) {
        std::printf("touch_policy=ENABLED claims=0x%x%s\n", options.gesture_claims,
                    loop.replaying ? " (suspended: input replay)" : "");
    }
}

void synthesize_touch_keys(Loop& loop) {
    TouchHub& hub = TouchHub::instance();
    const uint64_t frame = loop.ppu.frame_count;
    // Drained before the policy is considered, so input that arrives during a replay is taken from
    // the hub and dropped.
    TouchDrain drained = hub.drain(frame, touch_clock_ms());
    gba::GbaIo& io = loop.bus.io;
    const uint16_t host = static_cast<uint16_t>(io.host_keys & 0x3FF);
    // Active low: all ten bits set means no key held, which is what a replay or an absent policy
    // leaves.
    uint16_t keys = 0x3FF;
    if (!loop.replaying && loop.options.touch_policy) {
        const TouchPresentation p = hub.presentation();
        TouchPolicyInput in;
        in.frame = frame;
        in.clock_ms = drained.clock_ms;
        in.host_keys = host;
        in.view_width = static_cast<uint32_t>(p.view.width);
        in.view_height = static_cast<uint32_t>(p.view.height);
        in.margin_left = loop.ppu.margin_left;
        in.margin_right = loop.ppu.margin_right;
        in.margin_top = loop.ppu.margin_top;
        in.margin_bottom = loop.ppu.margin_bottom;
        in.drawable_width = p.drawable.width;
        in.drawable_height = p.drawable.height;
        in.layout_x = p.layout.x;
        in.layout_y = p.layout.y;
        in.layout_width = p.layout.width;
        in.layout_height = p.layout.height;
        in.scale = p.scale;
        in.px_per_mm = p.px_per_mm;
        // Drawable pixels per millimetre divided by the layout's enlargement; a layout width of
        // zero cannot be divided by, so an enlargement of 4 is assumed.
        in.game_px_per_mm = p.layout.width > 0
                                ? static_cast<float>(p.view.width) * p.px_per_mm / static_cast<float>(p.layout.width)
                                : p.px_per_mm * 0.25f;
        in.inset_left = p.insets.left;
        in.inset_top = p.insets.top;
        in.inset_right = p.insets.right;
        in.inset_bottom = p.insets.bottom;
        in.touch_pad_visible = loop.window && loop.window->touch_pad_visible() ? 1 : 0;
        // These pointers borrow from drained, so they are good only until this step returns.
        in.events = drained.events.data();
        in.event_count = drained.events.size();
        in.gestures = drained.gestures.data();
        in.gesture_count = drained.gestures.size();
        in.points = drained.points.data();
        in.point_count = drained.points.size();
        keys = static_cast<uint16_t>(loop.options.touch_policy(&in) & 0x3FF);
    }
    io.set_synthesized_keyinput(keys);
    // With active-low bits, AND holds a key if either side does: 0x3FE and 0x3FD give 0x3FC, two
    // keys held.
    hub.record_key_synth({frame, host, keys, static_cast<uint16_t>(host & keys & 0x3FF)});
}

CommandHandler touch_commands_then(CommandHandler next) {
    return [next = std::move(next)](const std::string& line, std::string& reply) {
        if (touch_tcp_command(line, reply)) return true;
        return next ? next(line, reply) : false;
    };
}

}  // namespace pelmarine
