// Picture settings: window scale and size, fullscreen, filters, the view mode and aspect ratio,
// screen layout and model, supersampling, antialiasing, scanlines, frame interpolation, VSync.
// Labels that carry a number are formatted into one static buffer per label function.

#include <algorithm>
#include <cstdio>

#include "launcher/model/model_ops.h"
#include "launcher/settings/value_steps.h"

using launcher_settings::clamp_wide;
using launcher_settings::flip;
using launcher_settings::list_entry;
using launcher_settings::next_in_cycle;
using launcher_settings::next_index;

namespace {

const char* const kFullscreenNames[] = {"Off", "Borderless", "Exclusive"};
// The position is the aspect kind used throughout: the same number indexes this table, is stored
// in aspect_index and selects the bit in aspect_mask.
const char* const kAspectNames[] = {"4:3 (Native)", "16:9 (Widescreen)", "21:9 (Ultrawide)"};
// Used when the profile brings no screen kinds of its own. The length is repeated as the count 4
// in launcher_model_cycle_screen_kind and as the limit 3 in its label, so all three have to change
// together.
const char* const kScreenKindNames[] = {"Raw", "CRT", "Composite", "Trinitron"};

constexpr int32_t kWindowWidths[] = {960, 1280, 1600, 1920};
constexpr int32_t kAntialiasing[] = {0, 2, 4, 8};
constexpr int32_t kFmvFilters[] = {1, 2, 3, 4};
constexpr int32_t kInterpFps[] = {0, 90, 120, 144, 165, 240};
constexpr int32_t kVsyncModes[] = {1, 2, 3};
// Off is mode 2, not 0; 1 is on and 3 is adaptive, so the mode cannot be tested as a boolean.
constexpr int32_t kVsyncOff = 2;

bool has_aspect_list(const LauncherModel& m) { return m.aspect_list && m.aspect_count > 0; }
bool has_layout_list(const LauncherModel& m) { return m.layout_list && m.layout_count > 0; }
bool aspect_bit(const LauncherModel& m, int kind) { return (m.aspect_mask >> kind) & 1; }
// A stored adaptive_view counts only where the product offers it, so a setting carried over from
// elsewhere does not change labels or lock the aspect.
bool adaptive_on(const LauncherModel& m) { return m.adaptive_view_offered && m.settings.adaptive_view; }

// Past the last fixed view: the adaptive view when the product offers it, else back to the first.
void wrap_view_mode(LauncherModel& m) {
    // The aspect index keeps the last fixed view while adaptive is on;
    // launcher_model_cycle_view_mode resets it to 0 on the step that leaves adaptive.
    if (m.adaptive_view_offered) {
        m.settings.adaptive_view = 1;
    } else {
        m.settings.aspect_index = 0;
    }
}

void cycle_view_mode_in_list(LauncherModel& m) {
    RecompLauncherCSettings& s = m.settings;
    // Widened so that an index at the int32 limit can be stepped without overflow. With three
    // entries the walk is 0, 1, 2, then wrap_view_mode; an index below -1 also goes to the wrap,
    // since its successor is still negative.
    const int64_t next = int64_t(s.aspect_index) + 1;
    if (next >= 0 && next < m.aspect_count) {
        s.aspect_index = int32_t(next);
    } else {
        wrap_view_mode(m);
    }
}

void cycle_view_mode_in_mask(LauncherModel& m) {
    RecompLauncherCSettings& s = m.settings;
    const int64_t next = int64_t(s.aspect_index) + 1;
    if (next <= 0) {  // a negative index climbs to 4:3, which is always offered
        s.aspect_index = 0;
        return;
    }
    // Looks for the next offered kind and skips the gaps. With only bit 2 set, index 0 passes over
    // 16:9 and lands on 2; from 2 the loop starts at 3, does not run, and the wrap follows.
    for (int64_t kind = next; kind <= 2; ++kind) {
        if (aspect_bit(m, int(kind))) {
            s.aspect_index = int32_t(kind);
            return;
        }
    }
    wrap_view_mode(m);
}

// Native -> 16:9 fixed -> Adaptive -> Native, each step only where the product offers it.
void cycle_view_mode_builtin(LauncherModel& m) {
    RecompLauncherCSettings& s = m.settings;
    if (!s.adaptive_view) {
        // Without a widescreen offer this is skipped and Native goes straight to Adaptive. With
        // neither offered, the else branch just clears a leftover widescreen_fixed.
        if (m.widescreen_offered && s.widescreen_fixed == 0) {
            s.widescreen_fixed = 1;
        } else {
            s.widescreen_fixed = 0;
            if (m.adaptive_view_offered) s.adaptive_view = 1;
        }
    } else if (m.adaptive_view_offered) {
        s.adaptive_view = 0;
        s.widescreen_fixed = 0;
    } else if (m.widescreen_offered) {
        // Reached when adaptive_view is set in the settings but not offered. That flag is left
        // alone, and the button switches between Native and 16:9, which is what the view mode
        // label shows in this case.
        flip(s.widescreen_fixed);
    } else {
        s.widescreen_fixed = 0;
    }
}

}  // namespace

// --- window scale, size and fullscreen -----------------------------------------------------

void launcher_model_cycle_scale(LauncherModel* m) {
    if (!m) return;
    int32_t& scale = m->settings.window_scale;
    // The limit is tested before the addition, so a huge stored scale goes to 1 instead of
    // overflowing. 6 wraps to 1, and the next line lifts what is still zero or negative: -3
    // becomes -2, then 1.
    scale = scale <= 5 ? scale + 1 : 1;
    if (scale <= 0) scale = 1;
}

void launcher_model_set_scale(LauncherModel* m, int scale) {
    if (m) m->settings.window_scale = std::clamp(scale, 1, 6);
}

const char* launcher_model_scale_label(LauncherModel* m) {
    static char label[16];
    if (!m) return "";
    std::snprintf(label, sizeof label, "%dx", std::max(m->settings.window_scale, 1));
    return label;
}

void launcher_model_cycle_window_size(LauncherModel* m) {
    if (m) m->settings.window_width = next_in_cycle(kWindowWidths, m->settings.window_width, 1280);
}

const char* launcher_model_window_size_label(LauncherModel* m) {
    static char label[32];
    if (!m) return "";
    // A missing or negative width is shown as 960 but not stored. 64 bits keep the multiplication
    // by 9 below from overflowing.
    const int64_t width = m->settings.window_width > 0 ? m->settings.window_width : 960;
    const int32_t aspect = m->settings.aspect_index;
    // The height follows from the aspect index by integer division, rounding down: a width of 1280
    // gives 960 at 4:3, 720 at 16:9 and 548 at 21:9.
    const int64_t height = aspect == 1 ? width * 9 / 16 : aspect >= 2 ? width * 9 / 21 : width * 3 / 4;
    // The two escaped bytes are the UTF-8 multiplication sign. A hex escape runs on over following
    // hex digits, so the space after it also ends the escape.
    std::snprintf(label, sizeof label, "%lld \xC3\x97 %lld", static_cast<long long>(width),
                  static_cast<long long>(height));
    return label;
}

void launcher_model_cycle_fullscreen(LauncherModel* m) {
    // Clamping first keeps the remainder in 0 to 2 for a damaged setting too: 7 counts as 2 and
    // wraps to 0, -1 counts as 0 and becomes 1.
    if (m) m->settings.fullscreen_mode = (std::clamp(m->settings.fullscreen_mode, 0, 2) + 1) % 3;
}

void launcher_model_set_fullscreen(LauncherModel* m, int mode) {
    if (m) m->settings.fullscreen_mode = std::clamp(mode, 0, 2);
}

void launcher_model_toggle_fullscreen(LauncherModel* m) {
    // Switching on goes to borderless whatever was used before, so exclusive mode is lost after
    // two toggles: 2, 0, 1.
    if (m) m->settings.fullscreen_mode = m->settings.fullscreen_mode == 0 ? 1 : 0;
}

const char* launcher_model_fullscreen_label(LauncherModel* m) {
    if (!m) return "";
    return kFullscreenNames[std::clamp(m->settings.fullscreen_mode, 0, 2)];
}

// --- scaling filters ------------------------------------------------------------------------

void launcher_model_toggle_filter(LauncherModel* m) {
    if (!m) return;
    flip(m->settings.linear_filtering);
    // Sharp fractional wins over linear in the label, so it has to be cleared here for the newly
    // chosen linear filter to show.
    if (m->settings.linear_filtering && m->filter_offered) m->settings.sharp_fractional = 0;
}

// Nearest -> Linear -> Sharp fractional -> Nearest.
void launcher_model_cycle_scaling_filter(LauncherModel* m) {
    if (!m || !m->filter_offered) return;
    RecompLauncherCSettings& s = m->settings;
    // Sharp is tested first, in the same order as the label. If both flags are set, the label
    // reads "Sharp fractional" and this step clears both, which ends at Nearest as the user
    // expects.
    if (s.sharp_fractional) {
        s.sharp_fractional = 0;
        s.linear_filtering = 0;
    } else if (s.linear_filtering) {
        s.linear_filtering = 0;
        s.sharp_fractional = 1;
    } else {
        s.linear_filtering = 1;
    }
}

const char* launcher_model_scaling_filter_label(LauncherModel* m) {
    if (m && m->settings.sharp_fractional) return "Sharp fractional";
    if (m && m->settings.linear_filtering) return "Linear";
    return "Nearest";
}

void launcher_model_toggle_affine_filter(LauncherModel* m) {
    if (m && m->affine_filter_offered) flip(m->settings.affine_filter);
}

void launcher_model_toggle_frame_blend(LauncherModel* m) {
    if (m && m->frame_blend_offered) flip(m->settings.frame_blend);
}

void launcher_model_set_run_ahead(LauncherModel* m, int frames) {
    if (m && m->run_ahead_offered) m->settings.run_ahead = std::clamp(frames, 0, 4);
}

void launcher_model_toggle_integer_scale(LauncherModel* m) {
    if (m && m->integer_scale_offered) flip(m->settings.integer_scale);
}

void launcher_model_toggle_texture_filter(LauncherModel* m) {
    if (m) flip(m->settings.texture_filter);
}

const char* launcher_model_texture_filter_label(LauncherModel* m) {
    if (!m) return "";
    return m->settings.texture_filter ? "Bilinear" : "Nearest";
}

void launcher_model_cycle_fmv_filter(LauncherModel* m) {
    if (m && m->fmv_filter_offered) m->settings.fmv_filter = next_in_cycle(kFmvFilters, m->settings.fmv_filter, 1);
}

const char* launcher_model_fmv_filter_label(LauncherModel* m) {
    // A null model is mapped to 0 and shares the default with mode 4 and unknown values, so all of
    // them read "Bicubic".
    switch (m ? m->settings.fmv_filter : 0) {
        case 1: return "Nearest";
        case 2: return "Bilinear";
        case 3: return "Sharp";
        default: return "Bicubic";
    }
}

// --- view mode, aspect ratio, layouts and widescreen cells ----------------------------------

void launcher_model_toggle_widescreen(LauncherModel* m) {
    if (m && m->widescreen_offered) flip(m->settings.widescreen_fixed);
}

void launcher_model_toggle_adaptive_view(LauncherModel* m) {
    if (m && m->adaptive_view_offered) flip(m->settings.adaptive_view);
}

void launcher_model_cycle_view_mode(LauncherModel* m) {
    if (!m) return;
    // With a list or a mask, leaving adaptive restarts at the first fixed view. The built-in cycle
    // is left out of this test because it handles its own adaptive step and uses widescreen_fixed
    // instead of the aspect index.
    if ((has_aspect_list(*m) || m->aspect_mask != 0) && adaptive_on(*m)) {
        m->settings.adaptive_view = 0;
        m->settings.aspect_index = 0;
    } else if (has_aspect_list(*m)) {
        cycle_view_mode_in_list(*m);
    } else if (m->aspect_mask != 0) {
        cycle_view_mode_in_mask(*m);
    } else {
        cycle_view_mode_builtin(*m);
    }
}

const char* launcher_model_view_mode_label(LauncherModel* m) {
    if (!m) return "Native";
    // The checks follow the order of launcher_model_cycle_view_mode: adaptive, list, mask,
    // built-in. Both must keep the same order, or the button would change a setting the label does
    // not show.
    if (adaptive_on(*m)) return "Adaptive";
    if (has_aspect_list(*m)) return list_entry(m->aspect_list, m->aspect_count, m->settings.aspect_index);
    if (m->aspect_mask != 0) return kAspectNames[std::clamp(m->settings.aspect_index, 0, 2)];
    return m->settings.widescreen_fixed ? "16:9 fixed" : "Native";
}

bool launcher_model_aspect_offered(LauncherModel* m, int kind) {
    if (!m) return false;
    // 4:3 counts as offered whatever the mask says. The search loop in launcher_model_cycle_aspect
    // relies on this to end.
    if (kind == 0) return true;
    return (kind == 1 || kind == 2) && aspect_bit(*m, kind);
}

void launcher_model_cycle_aspect(LauncherModel* m) {
    if (!m) return;
    // In adaptive fullscreen the aspect follows the screen.
    if (adaptive_on(*m) && m->settings.fullscreen_mode != 0) return;
    int32_t& index = m->settings.aspect_index;
    if (has_aspect_list(*m)) {
        index = next_index(index, m->aspect_count);
    } else if (m->aspect_mask != 0) {
        int32_t kind = std::clamp(index, 0, 2);
        // Steps at least once, then on to the next offered kind. With only bit 2 set, 0 skips 1
        // and stops at 2, and 2 goes back to 0. A mask with neither bit 1 nor bit 2 comes round to
        // 0 and stops there.
        do {
            kind = (kind + 1) % 3;
        } while (!launcher_model_aspect_offered(m, kind));
        index = kind;
    }
}

const char* launcher_model_aspect_label(LauncherModel* m) {
    if (!m) return "";
    if (has_aspect_list(*m)) return list_entry(m->aspect_list, m->aspect_count, m->settings.aspect_index);
    return kAspectNames[std::clamp(m->settings.aspect_index, 0, 2)];
}

void launcher_model_cycle_display_layout(LauncherModel* m) {
    if (m && has_layout_list(*m)) {
        m->settings.display_layout_index = next_index(m->settings.display_layout_index, m->layout_count);
    }
}

const char* launcher_model_display_layout_label(LauncherModel* m) {
    if (!m || !has_layout_list(*m)) return "Default";
    return list_entry(m->layout_list, m->layout_count, m->settings.display_layout_index);
}

void launcher_model_ws_cells_delta(LauncherModel* m, int delta) {
    if (!m || !m->profile || !m->profile->ws_cells_offered) return;
    // A stored 0 means the default of 8 cells, so a delta of 1 from 0 leads to 9, not 1. The lower
    // bound of 1 keeps the result from turning into that default marker again.
    const int32_t cells = m->settings.ws_cells == 0 ? 8 : m->settings.ws_cells;
    m->settings.ws_cells = clamp_wide(int64_t(cells) + delta, 1, 16);
}

const char* launcher_model_ws_cells_label(LauncherModel* m) {
    static char label[16];
    if (!m) return "";
    const int32_t cells = m->settings.ws_cells == 0 ? 8 : std::clamp(m->settings.ws_cells, 1, 16);
    std::snprintf(label, sizeof label, "%d cells", cells);
    return label;
}

// --- supersampling, antialiasing, geometry, screen model ------------------------------------

void launcher_model_cycle_supersampling(LauncherModel* m) {
    if (!m) return;
    int32_t& factor = m->settings.supersampling;
    // Zero and negative values count as 1, as in the label, so the first press visibly moves from
    // 1x to 2x. Then 3 and 4 follow, and 4 or more returns to 1.
    factor = factor <= 0 ? 2 : factor >= 4 ? 1 : factor + 1;
}

const char* launcher_model_supersampling_label(LauncherModel* m) {
    static char label[24];
    if (!m) return "";
    std::snprintf(label, sizeof label, "%dx", std::clamp(m->settings.supersampling, 1, 4));
    return label;
}

void launcher_model_cycle_aa(LauncherModel* m) {
    if (m) m->settings.msaa = next_in_cycle(kAntialiasing, m->settings.msaa, 0);
}

const char* launcher_model_aa_label(LauncherModel* m) {
    if (!m) return "";
    switch (m->settings.msaa) {
        case 0: return "Off";
        case 2: return "2x";
        case 4: return "4x";
        case 8: return "8x";
        // Sample counts outside the cycle, such as 16, are still antialiasing, so they read "On"
        // instead of a wrong number.
        default: return "On";
    }
}

void launcher_model_toggle_geometry_correction(LauncherModel* m) {
    if (m) flip(m->settings.geometry_correction);
}

void launcher_model_toggle_perspective_texturing(LauncherModel* m) {
    if (m) flip(m->settings.perspective_texturing);
}

// Geometry correction has nothing to correct without supersampling.
bool launcher_model_geometry_correction_inert(LauncherModel* m) {
    return m && m->settings.geometry_correction && m->settings.supersampling <= 1;
}

namespace {
bool has_screen_kinds(const LauncherModel& m) {
    return m.profile && m.profile->screen_kinds && m.profile->screen_kind_count > 0;
}
}  // namespace

int launcher_model_cycle_screen_kind(LauncherModel* m) {
    if (!m) return 0;
    const int32_t count = has_screen_kinds(*m) ? m->profile->screen_kind_count : 4;
    m->settings.screen_kind = next_index(m->settings.screen_kind, count);
    // The result is 1 when the step arrived at the first kind, not a sign of success; a null model
    // gives 0 like the other kinds.
    return m->settings.screen_kind == 0 ? 1 : 0;
}

const char* launcher_model_screen_kind_label(LauncherModel* m) {
    if (!m) return "";
    if (has_screen_kinds(*m)) {
        return list_entry(m->profile->screen_kinds, m->profile->screen_kind_count, m->settings.screen_kind);
    }
    return kScreenKindNames[std::clamp(m->settings.screen_kind, 0, 3)];
}

// --- scanlines, frame interpolation, HD packs, VSync ----------------------------------------

void launcher_model_toggle_scanlines(LauncherModel* m) {
    if (!m || !m->scanlines_offered) return;
    flip(m->settings.scanlines);
    // Zero is no usable strength, as the setter starts at 1, so switching scanlines on replaces it
    // with 50. A strength chosen earlier survives switching off and on.
    if (m->settings.scanlines && m->settings.scanline_strength_pct == 0) m->settings.scanline_strength_pct = 50;
}

void launcher_model_set_scanline_strength_pct(LauncherModel* m, int pct) {
    if (m && m->scanlines_offered) m->settings.scanline_strength_pct = std::clamp(pct, 1, 100);
}

int launcher_model_scanline_strength_pct(LauncherModel* m) {
    if (!m) return 50;
    const int32_t pct = m->settings.scanline_strength_pct;
    // Out-of-range values fall back to 50 and are not clamped: a stored 150 reads as 50, whereas
    // passing 150 to the setter stores 100.
    return pct >= 1 && pct <= 100 ? pct : 50;
}

int launcher_model_toggle_frame_interp(LauncherModel* m) {
    if (!m) return 0;
    flip(m->settings.frame_interp);
    return m->settings.frame_interp;
}

void launcher_model_cycle_interp_fps(LauncherModel* m) {
    if (m) m->settings.interp_fps = next_in_cycle(kInterpFps, m->settings.interp_fps, 90);
}

const char* launcher_model_interp_fps_label(LauncherModel* m) {
    static char label[24];
    if (!m) return "";
    // 0 is a real entry of kInterpFps and means the display's own rate, so it needs a name in
    // place of "0 fps".
    if (m->settings.interp_fps == 0) return "Display refresh";
    std::snprintf(label, sizeof label, "%d fps", m->settings.interp_fps);
    return label;
}

void launcher_model_toggle_hdpack(LauncherModel* m) {
    if (m && m->hdpack_offered) flip(m->settings.hdpack_enabled);
}

void launcher_model_set_hdpack_dir(LauncherModel* m, const char* dir) {
    if (m) launcher_copy_text(m->settings.hdpack_dir, dir);
}

void launcher_model_set_vsync(LauncherModel* m, unsigned mode) {
    // A mode outside 1 to 3 is ignored, not clamped. As the parameter is unsigned, a negative
    // argument arrives as a large number and is refused as well.
    if (m && m->vsync_offered && mode >= 1 && mode <= 3) m->settings.vsync_mode = int32_t(mode);
}

void launcher_model_cycle_vsync(LauncherModel* m) {
    if (m && m->vsync_offered) m->settings.vsync_mode = next_in_cycle(kVsyncModes, m->settings.vsync_mode, kVsyncOff);
}

void launcher_model_toggle_vsync(LauncherModel* m) {
    // Both on and adaptive switch to off, but off returns to plain on, so adaptive is not
    // restored.
    if (m && m->vsync_offered) m->settings.vsync_mode = m->settings.vsync_mode == kVsyncOff ? 1 : kVsyncOff;
}

const char* launcher_model_vsync_label(LauncherModel* m) {
    // A null model, 0 and unknown values all read "On".
    switch (m ? m->settings.vsync_mode : 1) {
        case 2: return "Off";
        case 3: return "Adaptive";
        default: return "On";
    }
}
