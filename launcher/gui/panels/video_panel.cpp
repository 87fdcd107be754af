// The display panel of the settings page ("DISPLAY") and the shader preset list read from
// assets/shaders.
#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "launcher/gui/panels/panel_rows.h"
#include "launcher/gui/panels/panels.h"

using namespace panel_rows;
namespace fs = std::filesystem;

// Rebuilt from scratch by refresh_shader_presets(), which draw_shader_row() calls on each frame it
// draws, so a reference, pointer or index into this list must not be kept across a refresh. Each
// entry pairs the shown name with the preset's path, written with forward slashes. The list is
// sorted by name.
std::vector<ShaderPresetEntry> g_shader_presets;

namespace {

// One entry of a combo list. The value is the number kept in the settings, and the label is the
// English text that goes through launcher_i18n_text() when it is drawn. The order in a table is
// the order on screen.
struct Choice {
    int value;
    const char* label;
};

constexpr Choice kScaleChoices[] = {{1, "1x"}, {2, "2x"}, {3, "3x"}, {4, "4x"}, {5, "5x"}, {6, "6x"}};
// These values are compared directly with settings.fullscreen_mode, so renumbering them changes
// what an already stored setting means.
constexpr Choice kFullscreenChoices[] = {{0, "Off"}, {1, "Borderless"}, {2, "Exclusive"}};
constexpr Choice kRunAheadChoices[] = {{0, "Off"}, {1, "1 frame"}, {2, "2 frames"}, {3, "3 frames"}, {4, "4 frames"}};
// Off is 2 here, not 0, so vsync_mode must not be tested as a plain true or false.
// vsync_checkbox_row() relies on the same numbering.
constexpr Choice kVsync[] = {{2, "Off"}, {1, "On"}, {3, "Adaptive"}};

constexpr const char* kTipFrameBlend =
    "Average each frame with the previous one.\nSteadies alternate-frame flicker transparency\n(thrusters, "
    "explosions) as a CRT would; costs a\nlittle motion ghosting.";
// Goes with the checkbox form of VSync in the compact layout. kTipVsyncMode is the variant for the
// combo, which also has to explain Adaptive.
constexpr const char* kTipVsyncToggle =
    "On: the swap waits for the panel — no tearing.\nOff: swap immediately — lowest display latency, may "
    "tear.\n\nThe runtime still paces frames to the console's own rate either way, so Off does not run the "
    "game fast.";
constexpr const char* kTipSupersampling =
    "Internal-resolution SSAA.\nOffline: full software/GL supersampling.\nNetplay (OpenGL): present quality "
    "via GPU FBO;\nCPU VRAM authority stays at 1x for snaps/digests.";
constexpr const char* kTipPerspective =
    "Interpolates textures with perspective, which stops large floors and walls from warping as the camera "
    "moves.\n\nApplied only to polygons the runtime can prove came from the 3D pipeline, so 2D art and menus "
    "are left alone.";
constexpr const char* kTipVsyncMode =
    "On: the swap waits for the panel — no tearing.\nOff: swap immediately — lowest display latency, may "
    "tear.\nAdaptive: vsync while the game keeps up, immediate when it drops below the refresh rate.\n\nThe "
    "runtime still paces frames to the console's own rate either way, so Off does not run the game fast.";
constexpr const char* kTipRewind =
    "Rewind the last few seconds of play (F8, or Select+R3).\nOff by default: it keeps whole-machine "
    "snapshots in memory,\nwhich costs hundreds of MB and a capture every few frames.\nTurning it off frees "
    "that immediately.";
constexpr const char* kTipRewindDepth =
    "How many local rewind snapshots to keep (50 / 100 / 150 / 200).\nEach one is a few MB of machine "
    "state.\nTakes effect on the next launch.";
// The interval list matches the control's values, 30 included.
constexpr const char* kTipRewindInterval =
    "Frames between rewind snapshots (1 / 4 / 8 / 12 / 15 / 30).\nFMV still densifies toward 4 when this is "
    "sparser.\nTakes effect on the next launch.";
constexpr const char* kTipScanlines =
    "Darkens the gaps between display lines for a CRT look.\nApplied at the console's own scanline pitch; "
    "cleanest when the\nwindow is at least twice the console's line count tall.";
constexpr const char* kTipRunAhead =
    "Emulate ahead and show a frame from the future, so\nthe game's own input lag is hidden. Each frame of "
    "depth\ncosts one extra emulated frame -- start at 1.\n\nLocal only: the runtime turns it off during "
    "netplay,\nwhere a peer's input cannot be predicted.";

template <size_t N>
const char* choice_label(const Choice (&table)[N], int value) {
    for (const Choice& c : table)
        if (c.value == value) return launcher_i18n_text(c.label);
    // A value outside the table gives an empty preview instead of failing, for example a stored
    // window scale of 8 against a table that ends at 6.
    return "";
}

// A labelled combo over a choice table; returns the value chosen this frame, or `current`.
template <size_t N>
int choice_combo(const char* label, const char* combo_id, const Choice (&table)[N], int current, const char* preview,
                 const LauncherTheme& theme) {
    row_label(label, theme);
    to_right_edge(150, theme);
    ImGui::SetNextItemWidth(150);
    // Starting from the current value means that a frame without a click returns it unchanged,
    // even when it is not in the table. Callers can therefore pass the result straight to a setter
    // without losing an unusual stored value.
    int chosen = current;
    // The preview is drawn as given, so the caller must pass text that is already translated.
    // EndCombo() may only be called when BeginCombo() returned true.
    if (ImGui::BeginCombo(combo_id, preview)) {
        for (const Choice& c : table)
            if (ImGui::Selectable(launcher_i18n_text(c.label), c.value == current)) chosen = c.value;
        ImGui::EndCombo();
    }
    return chosen;
}

// Picks the layout for draw_display_controls(). Each flag tested here belongs to a row that only
// draw_full_layout() draws. Options that both layouts can draw, such as VSync, run-ahead, shaders
// or the HD pack, are left out on purpose of this test, since they do not need the full layout. A
// new row that exists only in the full layout needs its flag here, or a system offering nothing
// else would never show it.
bool offers_full_layout(LauncherModel* m) {
    return m->window_size_offered || launcher_model_renderer_offered(m) || m->supersampling_offered || m->aa_offered ||
           m->texture_filter_offered || m->screen_kind_offered || m->scanlines_offered || m->fmv_filter_offered ||
           m->interp_fps_offered || m->offers_skip_fmv || m->offers_perspective || m->rewind_offered;
}

// True when the panel comes down to window scale, fullscreen and linear filtering, the rows that
// need no offer. Everything that makes offers_full_layout() true also makes this false, so a true
// result implies the compact layout. panel_video_draw() uses it to decide whether the panel can do
// without scrolling, so the flag of any new optional row belongs here too.
bool offers_only_basics(LauncherModel* m) {
    bool flags = m->window_size_offered || m->supersampling_offered || m->aa_offered || m->texture_filter_offered ||
                 m->fmv_filter_offered || m->screen_kind_offered || m->scanlines_offered || m->interp_fps_offered ||
                 m->vsync_offered || m->offers_skip_fmv || m->rewind_offered || m->offers_perspective ||
                 m->integer_scale_offered || m->hdpack_offered || m->filter_offered || m->affine_filter_offered ||
                 m->frame_blend_offered || m->run_ahead_offered || m->shader_offered;
    // Repeats the conditions under which draw_aspect_row() and display_layout_row() draw
    // something; the three places have to stay in step.
    bool lists = (m->aspect_list && m->aspect_count > 0) || m->aspect_mask != 0 || m->layout_count > 0;
    return !flags && !launcher_model_renderer_offered(m) && !lists;
}

void display_layout_row(LauncherModel* m, const LauncherTheme& theme) {
    if (m->layout_count <= 0) return;
    if (button_row("Screen layout", launcher_model_display_layout_label(m), 180, theme, "screen_layout"))
        launcher_model_cycle_display_layout(m);
}

void linear_filter_row(LauncherModel* m, const LauncherTheme& theme) {
    if (checkbox_row("Linear filtering", "##filter", m->settings.linear_filtering != 0, theme))
        launcher_model_toggle_filter(m);
}

void affine_row(LauncherModel* m, const LauncherTheme& theme) {
    // The offer must be tested first: checkbox_row() draws the row as a side effect, and the short
    // circuit is what keeps it off the screen when the option is not offered.
    if (m->affine_filter_offered &&
        checkbox_row("Affine background smoothing", "##affine_filter", m->settings.affine_filter != 0, theme))
        launcher_model_toggle_affine_filter(m);
}

void frame_blend_row(LauncherModel* m, const LauncherTheme& theme) {
    if (!m->frame_blend_offered) return;
    if (checkbox_row("Frame blending", "##frame_blend", m->settings.frame_blend != 0, theme))
        launcher_model_toggle_frame_blend(m);
    tooltip_on_hover(kTipFrameBlend);
}

void integer_scale_row(LauncherModel* m, const LauncherTheme& theme) {
    if (m->integer_scale_offered &&
        checkbox_row("Integer scaling", "##intscale", m->settings.integer_scale != 0, theme))
        launcher_model_toggle_integer_scale(m);
}

// The compact layout's HD pack row: checkbox, folder and Browse.
void hd_pack_compact_row(LauncherModel* m, const LauncherTheme& theme) {
    bool on = m->settings.hdpack_enabled != 0;
    if (ImGui::Checkbox(launcher_i18n_text("HD texture pack"), &on)) launcher_model_toggle_hdpack(m);
    ImGui::SameLine(0, 14);
    // Leaves space for the 78 pixel Browse button and a gap. With 400 pixels available and a pad_y
    // of 8, the path gets 314. The floor of 50 keeps the width positive in a very narrow panel.
    float room = std::max(50.0f, ImGui::GetContentRegionAvail().x - 78 - theme.pad_y);
    char shown[192];
    elide_left(m->settings.hdpack_dir[0] ? m->settings.hdpack_dir : "(not set)", room, shown, sizeof shown);
    text_colored(theme.text_dim, shown);
    ImGui::SameLine();
    // Pushes the button to the right edge. The clamp to zero stops it from moving left over the
    // path when less than 78 pixels remain.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, ImGui::GetContentRegionAvail().x - 78));
    if (ImGui::Button(launcher_i18n_text("Browse"), ImVec2(78, 30)))
        ui_pick_folder(m, "Select HD pack folder (contains hires.txt)", [m](const char* path) {
            if (path) launcher_model_set_hdpack_dir(m, path);
        });
}

// The last folder name of the HD pack path: text after the last separator that is not the final
// character (so a trailing separator stays on the shown name).
std::string hd_pack_shown_name(const char* dir) {
    size_t n = std::strlen(dir);
    size_t cut = std::string::npos;
    // Stopping one short of the end is what ignores a trailing separator. For "/packs/hd/" the
    // length is 10, so index 9 is never looked at, the cut stays at index 6 and the result is
    // "hd/". Both slash kinds count, and a path without any separator is returned whole.
    for (size_t i = 0; i + 1 < n; ++i)
        if (dir[i] == '/' || dir[i] == '\\') cut = i;
    return cut == std::string::npos ? std::string(dir) : std::string(dir + cut + 1);
}

void hd_pack_full_row(LauncherModel* m, const LauncherTheme& theme) {
    // The checkbox edits only this local copy. The model is changed through the toggle call, and
    // the copy is read anew from the settings on the next frame.
    bool on = m->settings.hdpack_enabled != 0;
    if (ImGui::Checkbox(launcher_i18n_text("HD textures"), &on)) launcher_model_toggle_hdpack(m);
    ImGui::SameLine(0, 14);
    const char* dir = m->settings.hdpack_dir;
    std::string name = dir[0] ? hd_pack_shown_name(dir) : std::string("(none selected)");
    char shown[192];
    elide_left(name.c_str(), ImGui::GetContentRegionAvail().x, shown, sizeof shown);
    text_colored(theme.text_dim, shown);
    // Only the last folder name is on the row, so the tooltip carries the complete path. With no
    // folder chosen there is nothing to add.
    if (dir[0]) tooltip_on_hover(dir, true);
}

void renderer_row(LauncherModel* m, const LauncherTheme& theme) {
    row_label("Renderer", theme);
    to_right_edge(150, theme);
    ImGui::SetNextItemWidth(150);
    const char* current = launcher_model_renderer_label(m);
    if (ImGui::BeginCombo("##renderer", launcher_i18n_text(current))) {
        int count = launcher_model_renderer_count(m);
        for (int i = 0; i < count; ++i) {
            const char* label = launcher_model_renderer_label_at(m, i);
            // Unnamed renderers are skipped but still use up their index, so i remains the model's
            // own renderer number and can be compared with renderer_index and passed to the
            // setter.
            if (!label || !*label) continue;
            // The index goes into the ID so that two renderers with the same label remain separate
            // items.
            ImGui::PushID(i);
            if (ImGui::Selectable(launcher_i18n_text(label), i == m->settings.renderer_index))
                launcher_model_set_renderer(m, i);
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    tooltip_on_hover(current);
    const char* note = launcher_model_renderer_note(m);
    if (note && *note) text_colored(theme.text_dim, note);
}

void fmv_filter_row(LauncherModel* m, const LauncherTheme& theme) {
    // The choice is open when antialiasing is not offered at all or is switched on. Otherwise the
    // row shows a greyed "Nearest" button, while the stored FMV filter is left untouched and comes
    // back once msaa is nonzero again.
    if (!m->aa_offered || m->settings.msaa != 0) {
        if (button_row("FMV filtering", launcher_model_fmv_filter_label(m), 150, theme, "fmv_filter"))
            launcher_model_cycle_fmv_filter(m);
        return;
    }
    row_label("FMV filtering", theme);
    to_right_edge(150, theme);
    ImGui::PushID("fmv_filter");
    ImGui::BeginDisabled();
    ImGui::Button(launcher_i18n_text("Nearest"), ImVec2(150, 30));
    ImGui::EndDisabled();
    ImGui::PopID();
    tooltip_on_hover("Antialiasing is off, so video is presented with hard pixels.");
}

void scanline_rows(LauncherModel* m, const LauncherTheme& theme) {
    row_label("Scanlines", theme);
    ImGui::SameLine(0, theme.pad_x);
    bool on = m->settings.scanlines != 0;
    if (ImGui::Checkbox("##scanlines", &on)) launcher_model_toggle_scanlines(m);
    tooltip_on_hover(kTipScanlines);
    // Tests the setting itself and not the local copy, so the strength row follows whatever the
    // toggle call left in the model.
    if (!m->settings.scanlines) return;
    row_label("Scanline strength", theme);
    ImGui::SameLine(0, theme.pad_x);
    ImGui::PushID("scanline_strength");
    ImGui::SetNextItemWidth(150);
    int pct = launcher_model_scanline_strength_pct(m);
    // The range begins at 1 because turning the effect off is the job of the checkbox above.
    if (ImGui::SliderInt("##scanline_strength", &pct, 1, 100, "%d%%")) launcher_model_set_scanline_strength_pct(m, pct);
    ImGui::PopID();
}

void vsync_combo_row(LauncherModel* m, const LauncherTheme& theme) {
    // The preview comes from the model and not from kVsync, so a mode missing from the table can
    // still have a label, although no list entry is then highlighted.
    int chosen = choice_combo("VSync", "##vsync_mode", kVsync, m->settings.vsync_mode,
                              launcher_i18n_text(launcher_model_vsync_label(m)), theme);
    tooltip_on_hover(kTipVsyncMode);
    if (chosen != m->settings.vsync_mode) launcher_model_set_vsync(m, chosen);
}

void vsync_checkbox_row(LauncherModel* m, const LauncherTheme& theme) {
    // Any mode other than 2 counts as on, so a stored Adaptive (3) shows as ticked.
    if (checkbox_row("VSync", "##vsync", m->settings.vsync_mode != 2, theme)) launcher_model_toggle_vsync(m);
    tooltip_on_hover(kTipVsyncToggle);
}

void rewind_rows(LauncherModel* m, const LauncherTheme& theme) {
    if (checkbox_row("Rewind", "##rewind_enabled", m->settings.rewind_enabled != 0, theme))
        launcher_model_toggle_rewind_enabled(m);
    tooltip_on_hover(kTipRewind);
    // With rewind off, the depth and interval rows stay visible but greyed, so the layout does not
    // jump. BeginDisabled() pushes state even when its argument is false, which is why
    // EndDisabled() below is called unconditionally.
    ImGui::BeginDisabled(m->settings.rewind_enabled == 0);
    if (button_row("Rewind buffer", launcher_model_rewind_depth_label(m), 150, theme))
        launcher_model_cycle_rewind_depth(m);
    tooltip_on_hover(kTipRewindDepth);
    if (button_row("Rewind interval", launcher_model_rewind_interval_label(m), 150, theme))
        launcher_model_cycle_rewind_interval(m);
    tooltip_on_hover(kTipRewindInterval);
    ImGui::EndDisabled();
}

// The short form for systems that offer none of the options in offers_full_layout(). Window scale
// and fullscreen are drawn unconditionally; the remaining rows either check their own offer or are
// guarded here, with linear filtering standing in when no scaling filter is offered.
void draw_compact_layout(LauncherModel* m, const LauncherTheme& theme) {
    row_window_scale(m, theme);
    row_fullscreen(m, theme);
    display_layout_row(m, theme);
    draw_aspect_row(m, theme);
    integer_scale_row(m, theme);
    if (m->filter_offered) {
        if (button_row("Scaling filter", launcher_model_scaling_filter_label(m), 180, theme))
            launcher_model_cycle_scaling_filter(m);
    } else {
        linear_filter_row(m, theme);
    }
    affine_row(m, theme);
    frame_blend_row(m, theme);
    if (m->run_ahead_offered) row_run_ahead(m, theme);
    if (m->vsync_offered) vsync_checkbox_row(m, theme);
    draw_shader_row(m, theme);
    if (m->hdpack_offered) hd_pack_compact_row(m, theme);
}

void draw_full_layout(LauncherModel* m, const LauncherTheme& theme) {
    // Exactly one window sizing control is drawn: the model's own list of sizes when it has one,
    // the 1x to 6x scale otherwise.
    if (m->window_size_offered) {
        if (button_row("Window size", launcher_model_window_size_label(m), 150, theme))
            launcher_model_cycle_window_size(m);
    } else {
        row_window_scale(m, theme);
    }
    integer_scale_row(m, theme);
    if (launcher_model_renderer_offered(m)) renderer_row(m, theme);
    if (m->supersampling_offered) {
        if (button_row("Supersampling", launcher_model_supersampling_label(m), 150, theme, "supersampling"))
            launcher_model_cycle_supersampling(m);
        tooltip_on_hover(kTipSupersampling);
    }
    row_fullscreen(m, theme);
    display_layout_row(m, theme);
    draw_aspect_row(m, theme);
    // One filter row is drawn, by priority: scaling filter first, then texture filtering, then the
    // plain linear switch. A system offering the first two shows only the scaling filter.
    if (m->filter_offered) {
        if (button_row("Scaling filter", launcher_model_scaling_filter_label(m), 150, theme))
            launcher_model_cycle_scaling_filter(m);
    } else if (m->texture_filter_offered) {
        if (button_row("Texture filtering", launcher_model_texture_filter_label(m), 150, theme))
            launcher_model_toggle_texture_filter(m);
    } else {
        linear_filter_row(m, theme);
    }
    frame_blend_row(m, theme);
    if (m->aa_offered && button_row("Antialiasing", launcher_model_aa_label(m), 150, theme, "antialiasing"))
        launcher_model_cycle_aa(m);
    if (m->fmv_filter_offered) fmv_filter_row(m, theme);
    affine_row(m, theme);
    draw_shader_row(m, theme);
    if (m->offers_perspective) {
        if (checkbox_row("Perspective textures", "##persptex", m->settings.perspective_texturing != 0, theme))
            launcher_model_toggle_perspective_texturing(m);
        tooltip_on_hover(kTipPerspective, true);
    }
    if (m->screen_kind_offered && button_row("Screen model", launcher_model_screen_kind_label(m), 220, theme))
        launcher_model_cycle_screen_kind(m);
    if (m->scanlines_offered) scanline_rows(m, theme);
    // Frame interpolation is hidden while renderer_index is 0, even if it is offered. The stored
    // frame_interp value is not changed by hiding the row.
    if (m->interp_fps_offered && m->settings.renderer_index != 0) {
        if (checkbox_row("Frame interpolation", "##fi", m->settings.frame_interp != 0, theme))
            launcher_model_toggle_frame_interp(m);
        if (m->settings.frame_interp &&
            button_row("Presentation target", launcher_model_interp_fps_label(m), 150, theme))
            launcher_model_cycle_interp_fps(m);
    }
    if (m->vsync_offered) vsync_combo_row(m, theme);
    if (m->offers_skip_fmv && checkbox_row("Skip FMVs", "##skipfmv", m->settings.skip_fmv != 0, theme))
        launcher_model_toggle_skip_fmv(m);
    if (m->rewind_offered) rewind_rows(m, theme);
    if (m->run_ahead_offered) row_run_ahead(m, theme);
    if (m->hdpack_offered) hd_pack_full_row(m, theme);
}

std::string lower_ascii(std::string s) {
    // The cast to unsigned char is required, because std::tolower() has undefined behaviour for
    // negative values, which bytes above 127 would be where char is signed.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// "crt/crt-soft" -> "Crt Crt Soft": separators become spaces, each word's first letter upper-cased.
std::string preset_display_name(const fs::path& relative) {
    fs::path stem = relative;
    // Drops only the last extension, so "crt.soft.glsl" still contains "crt.soft". As a result
    // "crt.glsl" and "crt.glslp" share the name "Crt".
    stem.replace_extension();
    std::string name = stem.generic_string();
    // Separators have to become spaces before the next loop, which finds word starts by looking
    // for white space. generic_string() has already turned native separators into '/', so no
    // backslash test is needed on Windows.
    for (char& c : name)
        if (c == '-' || c == '/' || c == '_') c = ' ';
    bool word_start = true;
    for (char& c : name) {
        if (word_start) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        word_start = std::isspace(static_cast<unsigned char>(c)) != 0;
    }
    return name;
}

// Checks each folder on the way as well as the file name, so "_shared/blur.glsl" and
// "crt/.draft.glsl" are both kept out of the list. The path must be relative to the shader folder,
// or a dot folder higher up would hide every preset.
bool hidden_component(const fs::path& relative) {
    for (const fs::path& part : relative) {
        std::string s = part.string();
        if (!s.empty() && (s[0] == '_' || s[0] == '.')) return true;
    }
    return false;
}

const fs::path& shader_root() {
    // Resolved once on first use and then fixed for the life of the process, which also makes it
    // valid to return a reference.
    static const fs::path root = asset("assets/shaders");
    return root;
}

bool same_file(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    // Compares the files on disk and not the spelling, so a relative path, an absolute path or a
    // link to one file all match. A path that cannot be resolved sets the error code and counts as
    // no match.
    bool same = fs::equivalent(a, b, ec);
    return !ec && same;
}

// The path a chosen preset is stored as: below the working folder, or for the SNES product
// "assets/shaders/" and the path below the shader folder.
std::string stored_preset_path(const LauncherModel* m, const std::string& preset_path) {
    std::error_code ec;
    bool snes = m->system_name && std::strcmp(m->system_name, "SUPER NINTENDO") == 0;
    fs::path relative;
    if (snes) {
        // For a preset at crt/soft.glsl below the shader folder this gives "crt/soft.glsl", stored
        // as "assets/shaders/crt/soft.glsl". The result does not depend on the working folder.
        relative = fs::relative(fs::path(preset_path), shader_root(), ec);
        if (ec || relative.empty()) return preset_path;
        return (fs::path("assets/shaders") / relative).generic_string();
    }
    fs::path cwd = fs::current_path(ec);
    if (ec) return preset_path;
    // With a working folder of /opt/app, /opt/app/assets/shaders/a.glsl is stored as
    // "assets/shaders/a.glsl". A preset outside the working folder gets a path with leading ".."
    // parts. If no relative path exists, as between two Windows drives, the path is stored
    // unchanged.
    relative = fs::relative(fs::path(preset_path), cwd, ec);
    if (ec || relative.empty()) return preset_path;
    return relative.generic_string();
}

}  // namespace

void row_window_scale(LauncherModel* m, const LauncherTheme& theme) {
    // A scale of zero or less is treated as 1, and since the setter below receives the result,
    // such a value is replaced in the model as soon as the row is drawn.
    int scale = m->settings.window_scale <= 0 ? 1 : m->settings.window_scale;
    const char* preview = choice_label(kScaleChoices, scale < 2 ? 1 : scale);
    int chosen = choice_combo("Window scale", "##window_scale", kScaleChoices, scale, preview, theme);
    launcher_model_set_scale(m, chosen);
}

void row_fullscreen(LauncherModel* m, const LauncherTheme& theme) {
    int mode = m->settings.fullscreen_mode;
    int chosen = choice_combo("Fullscreen", "##fullscreen", kFullscreenChoices, mode,
                              choice_label(kFullscreenChoices, mode), theme);
    // The setter runs on each frame the row is drawn, not just after a click, so it has to cope
    // with being handed the current value. row_window_scale() and row_run_ahead() work the same
    // way; vsync_combo_row() calls its setter only on a change.
    launcher_model_set_fullscreen(m, chosen);
}

void row_run_ahead(LauncherModel* m, const LauncherTheme& theme) {
    int frames = m->settings.run_ahead;
    int chosen = choice_combo("Run-ahead", "##run_ahead", kRunAheadChoices, frames,
                              choice_label(kRunAheadChoices, frames), theme);
    tooltip_on_hover(kTipRunAhead);
    launcher_model_set_run_ahead(m, chosen);
}

void draw_aspect_row(LauncherModel* m, const LauncherTheme& theme) {
    bool listed = m->aspect_list && m->aspect_count > 0;
    // Without a usable list or a mask there is nothing to cycle through, so no row appears.
    if (!listed && m->aspect_mask == 0) return;
    const char* label = (m->aspect_row_label && *m->aspect_row_label) ? m->aspect_row_label : "Aspect ratio";
    row_label(label, theme);
    float reserve = 180;
    const char* tag = launcher_i18n_text("EXPERIMENTAL");
    // The tag sits to the right of the button, so its width and the 8 pixel gap are added to the
    // reserve. A tag 90 pixels wide makes it 278. Measuring the translated text keeps this right
    // in other languages.
    if (m->has_aspect_list) reserve += ImGui::CalcTextSize(tag).x + 8;
    to_right_edge(reserve, theme);
    ImGui::PushID("aspect_ratio");
    std::string text = std::string(launcher_i18n_text(launcher_model_aspect_label(m))) + "##aspect";
    if (ImGui::Button(text.c_str(), ImVec2(180, 30))) launcher_model_cycle_aspect(m);
    ImGui::PopID();
    if (m->has_aspect_list) {
        ImGui::SameLine(0, 8);
        ImGui::AlignTextToFramePadding();
        text_colored(theme.warn, tag);
    }
    if (m->aspect_tooltip && *m->aspect_tooltip) tooltip_on_hover(m->aspect_tooltip);
}

// Walks the shader folder and its subfolders and rebuilds g_shader_presets. Errors are reported
// through error codes and never shown: a missing or unreadable folder leaves the list empty, and
// an error midway ends the walk but keeps and sorts what was found so far.
void refresh_shader_presets() {
    g_shader_presets.clear();
    const fs::path& root = shader_root();
    std::error_code ec;
    fs::file_status status = fs::status(root, ec);
    if (ec && status.type() != fs::file_type::not_found) return;
    if (!fs::exists(status)) return;
    fs::recursive_directory_iterator it(root, fs::directory_options::none, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const fs::directory_entry& entry = *it;
        // A separate error code per entry, so that one unreadable file is skipped without ending
        // the loop, whose condition tests ec.
        std::error_code file_ec;
        if (!entry.is_regular_file(file_ec) || file_ec) continue;
        std::string ext = lower_ascii(entry.path().extension().string());
        if (ext != ".glsl" && ext != ".glslp") continue;
        std::error_code rel_ec;
        // Works on the text of the paths alone, which is enough because the iterator builds every
        // entry path from root.
        fs::path relative = entry.path().lexically_relative(root);
        if (relative.empty() || rel_ec || hidden_component(relative)) continue;
        g_shader_presets.push_back({preset_display_name(relative), entry.path().generic_string()});
    }
    std::sort(g_shader_presets.begin(), g_shader_presets.end(),
              [](const ShaderPresetEntry& a, const ShaderPresetEntry& b) { return a.name < b.name; });
}

// Tries the stored path as it stands, which resolves against the working folder, and then through
// asset(), the way shader_root() is found. Together these cover both forms written by
// stored_preset_path(). An empty or null path matches nothing. The test touches the disk, up to
// twice per preset.
bool shader_path_matches(const std::string& preset_path, const char* stored_path) {
    if (!stored_path || !*stored_path) return false;
    if (same_file(preset_path, stored_path)) return true;
    return same_file(preset_path, asset(stored_path));
}

void draw_shader_row(LauncherModel* m, const LauncherTheme& theme) {
    if (!m->shader_offered) return;
    row_label("Shader", theme);
    ImGui::SameLine(0, theme.pad_x);
    // The folder is read again on each frame, so presets added or removed while the launcher runs
    // show up without a restart.
    refresh_shader_presets();
    const char* stored = m->settings.shader_path;
    // Assumes "Custom" for a stored path until the loop finds a preset it belongs to, so a file
    // picked from elsewhere keeps that label.
    std::string preview = stored[0] ? "Custom" : "None";
    for (const ShaderPresetEntry& e : g_shader_presets)
        if (shader_path_matches(e.path, stored)) {
            // Has to be a copy: the refresh inside the open combo clears the list that e refers
            // to.
            preview = e.name;
            break;
        }
    bool custom = stored[0] && preview == "Custom";
    // What is left after the Browse (78), Folder (72) and Clear (64) buttons and the three gaps
    // between them. With 600 pixels available and a pad_y of 8 the combo is 362 wide, and it never
    // goes below 120.
    ImGui::SetNextItemWidth(std::max(120.0f, ImGui::GetContentRegionAvail().x - 78 - 72 - 64 - 3 * theme.pad_y));
    bool open = ImGui::BeginCombo("##shader_preset", launcher_i18n_text(preview.c_str()));
    if (!open && stored[0]) tooltip_on_hover(stored);
    if (open) {
        refresh_shader_presets();
        if (ImGui::Selectable(launcher_i18n_text("None"), stored[0] == '\0')) launcher_model_clear_shader_path(m);
        for (size_t i = 0; i < g_shader_presets.size(); ++i) {
            const ShaderPresetEntry& e = g_shader_presets[i];
            // Names can repeat, so the index supplies a distinct ID. The path in the tooltip lets
            // the user tell such entries apart.
            ImGui::PushID(static_cast<int>(i));
            bool picked = ImGui::Selectable(e.name.c_str(), shader_path_matches(e.path, m->settings.shader_path));
            tooltip_on_hover(e.path.c_str());
            ImGui::PopID();
            // The string is a temporary that ends with this statement, so its pointer is good only
            // for the duration of the call.
            if (picked) launcher_model_set_shader_path(m, stored_preset_path(m, e.path).c_str());
        }
        // Shows a ticked but greyed entry, so the open list still reflects that a shader outside
        // the presets is active. It cannot be picked, as there is no preset path behind it.
        if (custom) {
            ImGui::BeginDisabled();
            ImGui::Selectable(launcher_i18n_text("Custom"), true);
            ImGui::EndDisabled();
        }
        ImGui::EndCombo();
    }
    ImGui::SameLine(0, theme.pad_y);
    if (ImGui::Button(launcher_i18n_text("Browse"), ImVec2(78, 30)))
        ui_pick_file(m, "Select GLSL shader", {"*.glsl", "*.glslp"}, "GLSL shader (.glsl .glslp)",
                     [m](const char* path) {
                         // Passes on the path as the picker delivers it; unlike a preset choice,
                         // it does not go through stored_preset_path().
                         if (path) launcher_model_set_shader_path(m, path);
                     });
    ImGui::SameLine(0, theme.pad_y);
    if (ImGui::Button(launcher_i18n_text("Folder"), ImVec2(72, 30))) {
        // ImGui 1.86 adaptation: 1.91.9b asks Platform_OpenInShellFn to open the folder; 1.86 has
        // no such hook, so the button only creates it.
        std::error_code ec;
        fs::create_directories(shader_root(), ec);
    }
    tooltip_on_hover("Open assets/shaders to add presets.");
    ImGui::SameLine(0, theme.pad_y);
    ImGui::BeginDisabled(stored[0] == '\0');
    if (ImGui::Button(launcher_i18n_text("Clear"), ImVec2(64, 30))) launcher_model_clear_shader_path(m);
    ImGui::EndDisabled();
}

void draw_display_controls(LauncherModel* m, const LauncherTheme& theme) {
    eyebrow_tracked(launcher_i18n_text("DISPLAY"));
    if (offers_full_layout(m)) draw_full_layout(m, theme);
    else draw_compact_layout(m, theme);
}

void panel_video_draw(LauncherModel* m, const LauncherTheme* theme) {
    if (!m || !theme) return;
    // With only the basic rows in a two-column page, the child takes all the remaining space and
    // has scrolling disabled. In every other case the child is made through begin_child_fit(),
    // since the number of rows varies with what the system offers.
    bool fill = offers_only_basics(m) && g_settings_two_col;
    if (fill) {
        ImGui::BeginChild("disp", ImVec2(0, 0), true,
                          ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
        draw_display_controls(m, *theme);
        // ImGui requires EndChild() after every BeginChild(), whatever that call returned, so its
        // result is not tested.
        ImGui::EndChild();
        return;
    }
    begin_child_fit("disp", 0, true);
    draw_display_controls(m, *theme);
    end_child_fit();
}
