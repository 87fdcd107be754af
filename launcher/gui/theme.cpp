/*
 * Turns a system id into a filled theme record, and a theme record into ImGui's current style.
 * palette_for maps the id to a row of kPalettes; launcher_theme_for_system copies that row's
 * colours into a record and adds status colours and metrics that do not depend on the console. The
 * style code and the draw code read the record through theme_color and theme_color_u32. The record
 * is returned by value and no theme is kept here, so switching console means building a new record
 * and applying it again. Applying needs a live ImGui context.
 */
#include "launcher/gui/theme.h"

#include <imgui.h>

#include <cstring>
#include <initializer_list>

namespace {

using Rgb = float[3];

// The colours that differ per console, in the order of the theme record.
struct Palette {
    // The table below fills these by position and they share one type, so swapping two members
    // still compiles but exchanges their colours in every palette.
    Rgb bg, bg2, panel, panel_raised, control, control_hover, border, accent, accent_dim, on_accent, highlight, text,
        text_dim;
    bool scanlines;
};

// The enumerators are row numbers of kPalettes: kGenesis is 3 and picks the fourth row. A new
// console needs its enumerator and its row at the same place in both.
enum PaletteIndex { kGba, kGbc, kGb, kGenesis, kNds, kN64, kNes, kPlayStation, kDefault };

constexpr Palette kPalettes[] = {
    // GBA
    {{0.047f, 0.043f, 0.090f},
     {0.082f, 0.075f, 0.145f},
     {0.094f, 0.086f, 0.165f},
     {0.145f, 0.133f, 0.247f},
     {0.118f, 0.110f, 0.200f},
     {0.161f, 0.149f, 0.271f},
     {0.204f, 0.188f, 0.325f},
     {0.463f, 0.427f, 0.945f},
     {0.325f, 0.290f, 0.741f},
     {1.000f, 1.000f, 1.000f},
     {0.463f, 0.427f, 0.945f},
     {0.922f, 0.918f, 0.957f},
     {0.525f, 0.510f, 0.647f},
     false},
    // GBC
    {{0.055f, 0.039f, 0.063f},
     {0.090f, 0.063f, 0.102f},
     {0.102f, 0.071f, 0.114f},
     {0.157f, 0.106f, 0.176f},
     {0.129f, 0.090f, 0.145f},
     {0.180f, 0.125f, 0.204f},
     {0.235f, 0.161f, 0.263f},
     {0.859f, 0.239f, 0.616f},
     {0.643f, 0.157f, 0.451f},
     {1.000f, 1.000f, 1.000f},
     {0.604f, 0.361f, 1.000f},
     {0.937f, 0.918f, 0.945f},
     {0.596f, 0.541f, 0.620f},
     false},
    // GB
    {{0.043f, 0.055f, 0.031f},
     {0.071f, 0.090f, 0.051f},
     {0.082f, 0.102f, 0.059f},
     {0.122f, 0.153f, 0.086f},
     {0.098f, 0.125f, 0.071f},
     {0.141f, 0.176f, 0.098f},
     {0.180f, 0.220f, 0.125f},
     {0.545f, 0.675f, 0.059f},
     {0.376f, 0.510f, 0.098f},
     {0.043f, 0.055f, 0.031f},
     {0.604f, 0.361f, 1.000f},
     {0.914f, 0.929f, 0.878f},
     {0.545f, 0.573f, 0.475f},
     false},
    // Genesis
    {{0.035f, 0.047f, 0.075f},
     {0.059f, 0.082f, 0.129f},
     {0.067f, 0.094f, 0.149f},
     {0.106f, 0.153f, 0.235f},
     {0.082f, 0.114f, 0.176f},
     {0.122f, 0.173f, 0.263f},
     {0.149f, 0.204f, 0.298f},
     {0.090f, 0.635f, 0.902f},
     {0.055f, 0.451f, 0.702f},
     {1.000f, 1.000f, 1.000f},
     {0.090f, 0.635f, 0.902f},
     {0.914f, 0.929f, 0.961f},
     {0.498f, 0.545f, 0.643f},
     true},
    // NDS
    {{0.035f, 0.043f, 0.055f},
     {0.059f, 0.071f, 0.086f},
     {0.075f, 0.086f, 0.102f},
     {0.114f, 0.133f, 0.157f},
     {0.094f, 0.110f, 0.129f},
     {0.133f, 0.165f, 0.192f},
     {0.204f, 0.235f, 0.267f},
     {0.078f, 0.788f, 0.886f},
     {0.047f, 0.553f, 0.667f},
     {0.020f, 0.043f, 0.055f},
     {0.329f, 0.573f, 0.929f},
     {0.925f, 0.941f, 0.957f},
     {0.557f, 0.596f, 0.639f},
     false},
    // N64
    {{0.075f, 0.078f, 0.086f},
     {0.106f, 0.110f, 0.122f},
     {0.098f, 0.102f, 0.114f},
     {0.145f, 0.153f, 0.169f},
     {0.125f, 0.129f, 0.145f},
     {0.176f, 0.184f, 0.204f},
     {0.204f, 0.212f, 0.235f},
     {0.878f, 0.227f, 0.184f},
     {0.686f, 0.145f, 0.114f},
     {1.000f, 1.000f, 1.000f},
     {0.204f, 0.451f, 0.878f},
     {0.929f, 0.933f, 0.945f},
     {0.541f, 0.557f, 0.596f},
     false},
    // NES
    {{0.051f, 0.055f, 0.063f},
     {0.086f, 0.094f, 0.106f},
     {0.098f, 0.106f, 0.118f},
     {0.149f, 0.161f, 0.180f},
     {0.125f, 0.137f, 0.153f},
     {0.173f, 0.188f, 0.212f},
     {0.200f, 0.216f, 0.239f},
     {0.898f, 0.196f, 0.153f},
     {0.659f, 0.118f, 0.090f},
     {1.000f, 1.000f, 1.000f},
     {0.898f, 0.196f, 0.153f},
     {0.925f, 0.925f, 0.933f},
     {0.541f, 0.557f, 0.588f},
     true},
    // PlayStation
    {{0.039f, 0.047f, 0.078f},
     {0.063f, 0.078f, 0.122f},
     {0.071f, 0.094f, 0.149f},
     {0.110f, 0.153f, 0.251f},
     {0.086f, 0.114f, 0.180f},
     {0.129f, 0.176f, 0.271f},
     {0.157f, 0.196f, 0.282f},
     {0.180f, 0.490f, 1.000f},
     {0.102f, 0.353f, 0.839f},
     {1.000f, 1.000f, 1.000f},
     {0.180f, 0.490f, 1.000f},
     {0.910f, 0.925f, 0.961f},
     {0.494f, 0.541f, 0.639f},
     false},
    // default
    {{0.039f, 0.051f, 0.086f},
     {0.071f, 0.090f, 0.145f},
     {0.078f, 0.102f, 0.157f},
     {0.125f, 0.165f, 0.243f},
     {0.106f, 0.137f, 0.208f},
     {0.145f, 0.188f, 0.278f},
     {0.169f, 0.208f, 0.314f},
     {0.604f, 0.361f, 1.000f},
     {0.431f, 0.247f, 0.812f},
     {1.000f, 1.000f, 1.000f},
     {0.604f, 0.361f, 1.000f},
     {0.925f, 0.933f, 0.965f},
     {0.529f, 0.565f, 0.659f},
     true},
};

// The console by the letters of its system id, compared without case: "ps..." PlayStation,
// "gba", "gbc", any other "gb..." Game Boy, "ge..." Genesis, "nds", "n64", "nes"; else the default.
PaletteIndex palette_for(const char* id) {
    if (!id) return kDefault;
    // Walks the earlier characters first, so a short id gives the terminator instead of a read
    // past its end. With "gb", at(2) passes 'g' and 'b' and returns the terminator; with "g",
    // at(2) stops at id[1].
    auto at = [id](int i) {
        for (int k = 0; k < i; ++k) {
            if (!id[k]) return '\0';
        }
        const char c = id[i];
        // Folding by hand covers just A to Z and does not depend on the locale; digits such as the
        // 6 in "N64" pass unchanged.
        return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    };
    if (at(0) == 'p' && at(1) == 's') return kPlayStation;
    if (at(0) == 'g' && at(1) == 'b') return at(2) == 'a' ? kGba : at(2) == 'c' ? kGbc : kGb;
    if (at(0) == 'g' && at(1) == 'e') return kGenesis;
    // Matching is by prefix, so letters after the third are ignored, but the start must fit:
    // "snes" begins with 's' and gets kDefault.
    if (at(0) == 'n' && at(1) == 'd' && at(2) == 's') return kNds;
    if (at(0) == 'n' && at(1) == '6' && at(2) == '4') return kN64;
    if (at(0) == 'n' && at(1) == 'e' && at(2) == 's') return kNes;
    return kDefault;
}

// Taking arrays by reference fixes their sizes at compile time: a three-float colour cannot be
// passed as out. Palette colours use the default alpha and come out opaque.
void set(float (&out)[4], const Rgb& c, float alpha = 1.0f) {
    out[0] = c[0];
    out[1] = c[1];
    out[2] = c[2];
    out[3] = alpha;
}

void set(float (&out)[4], float r, float g, float b, float alpha) {
    out[0] = r;
    out[1] = g;
    out[2] = b;
    out[3] = alpha;
}

}  // namespace

LauncherTheme launcher_theme_for_system(const char* system_id) {
    const Palette& p = kPalettes[palette_for(system_id)];
    // Zeroed first, so a field added to the record but not set below reads as 0 rather than as
    // garbage.
    LauncherTheme t{};
    set(t.bg, p.bg);
    set(t.bg2, p.bg2);
    set(t.panel, p.panel);
    set(t.panel_raised, p.panel_raised);
    set(t.control, p.control);
    set(t.control_hover, p.control_hover);
    set(t.border, p.border);
    set(t.accent, p.accent);
    set(t.accent_dim, p.accent_dim);
    set(t.on_accent, p.on_accent);
    set(t.highlight, p.highlight);
    set(t.text, p.text);
    set(t.text_dim, p.text_dim);
    set(t.ok, 0.275f, 0.890f, 0.608f, 1.0f);
    set(t.warn, 0.961f, 0.698f, 0.235f, 1.0f);
    set(t.focus, 0.220f, 0.882f, 0.902f, 1.0f);
    set(t.scanline, 0.0f, 0.0f, 0.0f, 0.18f);
    t.gap_small = 4;
    t.pad_y = 8;
    t.pad_x = 16;
    t.pad_window = 24;
    t.rounding_frame = 6;
    t.rounding_panel = 14;
    t.font_size = 18;
    t.focus_width = 2.5f;
    t.scanlines = p.scanlines ? 1 : 0;
    return t;
}

// Scaling works on the stored alpha: the scanline colour's 0.18 at a scale of 0.5 gives 0.09,
// while an opaque colour at 0.1 gives 0.1.
ImVec4 theme_color(const float (&c)[4], float alpha_scale) { return ImVec4(c[0], c[1], c[2], c[3] * alpha_scale); }

// Packs a colour for draw lists. The style's global alpha is not applied, so a colour made this
// way does not fade inside a disabled block; neon_cta uses ImGui::GetColorU32 for that.
unsigned theme_color_u32(const float (&c)[4], float alpha_scale) {
    return ImGui::ColorConvertFloat4ToU32(theme_color(c, alpha_scale));
}

void launcher_theme_apply_style(const LauncherTheme& t) {
    // Starts from ImGui's defaults, not from the current style, so repeated calls do not pile up
    // and earlier edits to the current style are dropped.
    ImGuiStyle style;
    ImGui::StyleColorsDark(&style);
    style.WindowPadding = ImVec2(t.pad_window, t.pad_window);
    style.FramePadding = ImVec2(t.pad_x, t.pad_y);
    style.ItemSpacing = ImVec2(t.pad_x, t.pad_y);
    style.WindowRounding = t.rounding_panel;
    style.ChildRounding = t.rounding_panel;
    style.FrameRounding = t.rounding_frame;
    style.GrabRounding = t.rounding_frame;
    style.ChildBorderSize = 1;
    style.FrameBorderSize = 1;
    ImVec4* c = style.Colors;
    c[ImGuiCol_Text] = theme_color(t.text);
    c[ImGuiCol_TextDisabled] = theme_color(t.text_dim);
    c[ImGuiCol_WindowBg] = theme_color(t.bg);
    c[ImGuiCol_ChildBg] = c[ImGuiCol_PopupBg] = c[ImGuiCol_ScrollbarBg] = theme_color(t.panel);
    c[ImGuiCol_FrameBg] = c[ImGuiCol_Button] = theme_color(t.control);
    // Active frames share the hover colour, so pressing one changes nothing; buttons differ, as
    // ButtonActive takes the accent below.
    for (ImGuiCol col : {ImGuiCol_FrameBgHovered, ImGuiCol_FrameBgActive, ImGuiCol_ScrollbarGrabHovered,
                         ImGuiCol_ButtonHovered, ImGuiCol_Header, ImGuiCol_HeaderHovered}) {
        c[col] = theme_color(t.control_hover);
    }
    c[ImGuiCol_Border] = c[ImGuiCol_ScrollbarGrab] = c[ImGuiCol_Separator] = theme_color(t.border);
    c[ImGuiCol_CheckMark] = c[ImGuiCol_ButtonActive] = c[ImGuiCol_HeaderActive] = theme_color(t.accent);
    // ImGui 1.86 adaptation: 1.91.9b colours links with ImGuiCol_TextLink (the theme's highlight);
    // 1.86 has no such entry, so text_link() below reads the highlight from the theme in use.
    // ImGui 1.86 adaptation: 1.91.9b names the navigation cursor colour ImGuiCol_NavCursor.
    c[ImGuiCol_NavHighlight] = theme_color(t.focus);
    // Replaces the whole style at once. Call it outside any PushStyleColor or PushStyleVar pair,
    // since the matching pop would put an old value back over the new theme.
    ImGui::GetStyle() = style;
}
