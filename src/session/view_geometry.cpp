/*
 * Works out how wide and tall the game's picture is, and keeps the picture processor, the
 * widescreen globals, Args and the window agreed on it. setup_view chooses the starting width from
 * the environment or the arguments; update_view later follows the drawable, with the sizes
 * calculated by resized_view. Both set the extra pixels round the 240x160 picture through
 * apply_view_margins. setup_view must run first, as it sets the density_sizing and resize_enabled
 * flags in ViewState that update_view reads.
 */
#include "session/view_geometry.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "gba/ppu/ppu.h"
#include "gba/ppu/wide.h"
#include "host/host_window.h"
#include "session/args.h"
#include "session/run_options.h"

namespace pelmarine {

namespace {

// A whole decimal number; false for anything else, a number out of range included.
bool parse_decimal(const char* text, long long* out) {
    if (!text || !*text) return false;
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(text, &end, 10);
    // strtoll itself skips leading blanks and takes a plus sign, so those are refused by the first
    // character; 12x fails on its unread tail. A minus sign passes, which leaves the lower limit
    // to the caller.
    if (*end != '\0' || errno == ERANGE || text[0] == ' ' || text[0] == '\t' || text[0] == '+') return false;
    *out = v;
    return true;
}

}  // namespace

void env_bool(const char* name, bool& value) {
    const char* v = std::getenv(name);
    if (!v) return;
    // Only the first character counts: an empty value, 0 and 01 mean false, while "no" and "false"
    // mean true. An unset variable leaves the caller's value alone.
    value = v[0] != '\0' && v[0] != '0';
}

bool env_bool_or(const char* name, bool fallback) {
    env_bool(name, fallback);
    return fallback;
}

bool env_port(const char* name, int32_t& port) {
    const char* v = std::getenv(name);
    if (!v) return false;
    // Leading digits read as an integer; text without digits reads as 0.
    const long n = std::strtol(v, nullptr, 10);
    // Text without digits arrives as 0 and is refused with the other out-of-range numbers, leaving
    // port as it was; 8080x gives 8080.
    if (n < 1 || n > 65535) return false;
    port = static_cast<int32_t>(n);
    return true;
}

void apply_view_margins(const RunOptions& options, Args& args, gba::GbaPpu& ppu, ViewState& state, uint32_t left,
                        uint32_t right, uint32_t top, uint32_t bottom) {
    ppu.set_view_margins(left, right, top, bottom);
    // Read back so that the globals and Args describe the margins the picture processor holds,
    // should they differ from those asked for.
    left = ppu.margin_left;
    right = ppu.margin_right;
    g_ws_extra_left = static_cast<int>(left);
    g_ws_extra_right = static_cast<int>(right);
    g_ws_extra = static_cast<int>(std::max(left, right));
    g_ws_view_width = static_cast<int>(240 + left + right);
    args.view_width = static_cast<int32_t>(240 + left + right);
    const bool any = left || right || ppu.margin_top || ppu.margin_bottom;
    g_ws_active = any ? 1 : 0;
    // Runs at the first nonzero margin; once the flag is set, later resizes do not pass their new
    // margins on.
    if (any && options.widescreen_configure && !state.widescreen_configured) {
        options.widescreen_configure(left, right);
        state.widescreen_configured = true;
    }
}

void setup_view(const RunOptions& options, Args& args, gba::GbaPpu& ppu, ViewState& state) {
    state.density_sizing = args.view_density || options.density_view_default == 1;
    env_bool("PELMARINE_WS_WIP", state.ws_wip);

    // 1. The resize-driven request.
    if (args.resize_view) {
        const bool capable = options.resize_view_supported && options.resize_width_max > 240;
        state.resize_enabled = capable && args.window;
        if (!args.quiet) {
            std::fprintf(stderr,
                         "[pelmarine:runtime] resize-driven request: capability=%s window=%s max=%u enabled=%s\n",
                         options.resize_view_supported ? "yes" : "no", args.window ? "yes" : "no",
                         static_cast<unsigned>(options.resize_width_max), state.resize_enabled ? "yes" : "no");
            if (!state.resize_enabled) {
                if (!capable)
                    std::fprintf(stderr,
                                 "[pelmarine:runtime] resize-driven view requested, but this game has not "
                                 "opted in; rendering faithful/fixed view\n");
                else
                    std::fprintf(stderr,
                                 "[pelmarine:runtime] resize-driven view requires a host window; "
                                 "rendering the configured fixed view\n");
            }
        }
    }

    // 2. Requested width.
    long long requested = (state.resize_enabled && args.fullscreen != 0) ? 240 : args.view_width;
    bool have_view_width = false;
    if (const char* vw = std::getenv("PELMARINE_VIEW_WIDTH")) {
        long long n = 0;
        if (parse_decimal(vw, &n) && n >= 240) {
            requested = n;
            have_view_width = true;
        } else if (!args.quiet) {
            std::fprintf(stderr, "[pelmarine:runtime] ignoring invalid PELMARINE_VIEW_WIDTH='%s' (expected >= 240)\n",
                         vw);
        }
    }
    if (!have_view_width) {
        long long n = 0;
        // The value is a margin per side: 40 asks for 320. The upper bound keeps 240 + 2 * n at or
        // below 2147483646, within a signed 32-bit integer.
        if (parse_decimal(std::getenv("PELMARINE_WIDESCREEN"), &n) && n >= 0 && n <= 1073741703)
            requested = 240 + 2 * n;
    }

    // 3. Effective width.
    const long long cap = state.ws_wip ? 576 : std::clamp<long long>(options.view_width_max, 240, 576);
    const long long w = std::clamp<long long>(requested, 240, cap);
    if (!args.quiet) {
        if (w == 240 && requested > 240 && options.view_width_max <= 240) {
            std::fprintf(stderr,
                         "[pelmarine:runtime] extended view requested at %lldx160, but this game has not "
                         "opted in; rendering faithful 240x160\n",
                         requested);
        } else if (w < requested && !state.ws_wip) {
            std::fprintf(stderr,
                         "[pelmarine:runtime] requested view %lldx160 exceeds this game's validated maximum; "
                         "clamping to %ux160\n",
                         requested, static_cast<unsigned>(w));
        }
    }

    // 4-5. Margins and the widescreen configuration.
    const uint32_t left = static_cast<uint32_t>(w / 2 - 120);
    // An odd width puts the spare pixel on the right: 427 gives 93 and 94.
    const uint32_t right = static_cast<uint32_t>(w - 240) - left;
    apply_view_margins(options, args, ppu, state, left, right, 0, 0);
    if (g_ws_active && !args.quiet && (ppu.margin_left || ppu.margin_right)) {
        std::fprintf(stderr,
                     "[pelmarine:runtime] extended view ON: requested=%lldx160 effective=%ux%u margins=%u/%u; %s\n",
                     requested, ppu.frame_width(), ppu.frame_height(), ppu.margin_left, ppu.margin_right,
                     "set --view-width 240 for the faithful view");
    }
}

ResizedView resized_view(const RunOptions& options, const Args& args, bool density_sizing, bool keep_fixed_view, int w,
                         int h, float px_per_mm) {
    ResizedView v;
    if (keep_fixed_view || w <= 0 || h <= 0) return v;
    const long mw = std::clamp<long>(options.resize_width_max, 240, 576);
    const long mh = std::clamp<long>(options.resize_height_max, 160, 864);
    long width = 240, height = 160;
    if (density_sizing) {
        // s is drawable pixels per game pixel; the floors keep it above zero when an input is zero
        // or tiny.
        double s = std::max<double>(options.min_pixel_mm, 0.05) * std::max<double>(px_per_mm, 0.25) *
                   std::max<double>(args.view_zoom, 0.25);
        s = std::max(s, static_cast<double>(w) / static_cast<double>(mw));
        // The scale has been raised until the width fits mw and is raised here until the height
        // fits mh, but e stops where 240x160 just fills one side. With limits of 576x864, a
        // 1920x1080 drawable, 0.3 mm, 4 pixels per millimetre and zoom 1, s goes from 1.2 to 3.33
        // and the view is 576x324.
        const double e = std::min({static_cast<double>(h) / 160.0, static_cast<double>(w) / 240.0,
                                   std::max(s, static_cast<double>(h) / static_cast<double>(mh))});
        width = std::min(mw, std::max(240L, static_cast<long>(std::floor(w / e + 0.5))));
        height = std::min(mh, std::max(160L, static_cast<long>(std::floor(h / e + 0.5))));
    } else {
        // The width follows the drawable's shape at height 160, rounded by adding half the
        // divisor: 1920x1080 gives 284x160 if the limits allow. When the width comes out at 240,
        // the height grows instead: 1080x1920 gives 240x427.
        width = std::min(mw, std::max(240L, (static_cast<long>(w) * 160 + h / 2) / h));
        height = width == 240 ? std::min(mh, std::max(160L, (static_cast<long>(h) * 240 + w / 2) / w)) : 160;
    }
    v.width = static_cast<uint32_t>(width);
    v.height = static_cast<uint32_t>(height);
    v.left = (v.width - 240) / 2;
    v.right = v.width - 240 - v.left;
    v.top = (v.height - 160) / 2;
    v.bottom = v.height - 160 - v.top;
    return v;
}

bool update_view(const RunOptions& options, Args& args, gba::GbaPpu& ppu, ViewState& state, HostWindow& window,
                 std::vector<uint8_t>& framebuffer, const std::function<void()>& frame_start) {
    // 1. The game's presentation policy.
    PresentationChoice choice{};
    if (options.presentation_policy) options.presentation_policy(&choice);
    // Set on every call, ahead of the early returns, so that a changed anchor reaches the window
    // without a change of size.
    window.set_presentation_anchor_top(choice.anchor_top != 0);

    // 2-4. The target size; nothing to do when it is the current one.
    int w = 0, h = 0;
    if (!state.resize_enabled || !window.drawable_size(&w, &h)) return false;
    const ResizedView v =
        resized_view(options, args, state.density_sizing, choice.keep_fixed_view != 0, w, h, window.px_per_mm());
    if (v.width == ppu.frame_width() && v.height == ppu.frame_height()) return false;

    // 5-7. Surface, margins, globals, the frame-start notice and the framebuffer.
    if (!window.set_surface_size(static_cast<int>(v.width), static_cast<int>(v.height))) return false;
    // Reached only once the window has taken the new surface size. A refusal leaves the picture
    // processor as it was, so its size still differs and the next call tries again.
    apply_view_margins(options, args, ppu, state, v.left, v.right, v.top, v.bottom);
    window.set_view_margins(ppu.margin_left, ppu.margin_right, ppu.margin_top, ppu.margin_bottom);
    if (frame_start) frame_start();
    // Must come after apply_view_margins, so that frame_bytes is asked of the resized picture
    // processor; the old picture is replaced by zeros.
    framebuffer.assign(ppu.frame_bytes(), 0);

    // 8. The report.
    if (!args.quiet) {
        std::fprintf(stderr, "[pelmarine:runtime] resize-driven view: drawable=%dx%d logical=%ux%u margins=%u/%u\n", w,
                     h, ppu.frame_width(), ppu.frame_height(), ppu.margin_left, ppu.margin_right);
    }
    return true;
}

}  // namespace pelmarine
