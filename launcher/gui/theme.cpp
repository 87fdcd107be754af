#include "launcher/gui/theme.h"

#include <imgui.h>

#include <cstring>
#include <initializer_list>

namespace {

struct Palette {
    const char* system_id;
    unsigned bg, bg2, panel, panel_raised, control, control_hover, border, accent, accent_dim, highlight, text,
        text_dim;
    bool scanlines;
};

// 0xRRGGBB, opaque.
constexpr Palette kPalettes[] = {
    // Game Boy Advance: indigo night with a violet accent and a cyan highlight.
    {"gba", 0x12101f, 0x1d1836, 0x1b1830, 0x25203f, 0x2a2548, 0x3a3264, 0x3d3660, 0x7b5cff, 0x4a35b8, 0x6fd6ff,
     0xe8e6f5, 0x9a96b8, false},
    {"psx", 0x101216, 0x1a1e26, 0x181b22, 0x21252e, 0x262b35, 0x333a48, 0x3a4150, 0x3f7fff, 0x2850a8, 0x8ab8ff,
     0xe6e9f0, 0x939aab, true},
    {"n64", 0x121212, 0x1f1b14, 0x1c1a16, 0x26231d, 0x2c2820, 0x3b352a, 0x403a2e, 0xe0402a, 0x92281a, 0xffc93c,
     0xf0ece4, 0xa39c8e, false},
    {"snes", 0x141318, 0x211f2a, 0x1d1c24, 0x27252f, 0x2d2b37, 0x3c394a, 0x403d4e, 0x8c6cd8, 0x5a4494, 0xc8b8ff,
     0xeceaf2, 0x9d99ad, true},
    {"nes", 0x141414, 0x221d1d, 0x1d1b1b, 0x272424, 0x2e2a2a, 0x3d3737, 0x423b3b, 0xd83a3a, 0x8c2424, 0xf0f0f0,
     0xeeeeee, 0x9e9898, true},
    {nullptr, 0x111317, 0x1b1f26, 0x191c22, 0x22262e, 0x272c35, 0x343b48, 0x3a4150, 0x3fb6ff, 0x2673a8, 0x9ad8ff,
     0xe6e9f0, 0x939aab, false},
};

void rgb(float (&out)[4], unsigned c, float a = 1.0f) {
    out[0] = float((c >> 16) & 0xff) / 255.0f;
    out[1] = float((c >> 8) & 0xff) / 255.0f;
    out[2] = float(c & 0xff) / 255.0f;
    out[3] = a;
}

const Palette& palette_for(const char* id) {
    for (const Palette& p : kPalettes) {
        if (!p.system_id) return p;
        if (id && std::strcmp(id, p.system_id) == 0) return p;
        if (id && std::strcmp(p.system_id, "gba") == 0 && (!std::strcmp(id, "gb") || !std::strcmp(id, "gbc"))) return p;
    }
    return kPalettes[sizeof kPalettes / sizeof kPalettes[0] - 1];
}

}  // namespace

LauncherTheme launcher_theme_for_system(const char* system_id) {
    const Palette& p = palette_for(system_id);
    LauncherTheme t{};
    rgb(t.bg, p.bg);
    rgb(t.bg2, p.bg2);
    rgb(t.panel, p.panel, 0.92f);
    rgb(t.panel_raised, p.panel_raised);
    rgb(t.control, p.control);
    rgb(t.control_hover, p.control_hover);
    rgb(t.border, p.border);
    rgb(t.accent, p.accent);
    rgb(t.accent_dim, p.accent_dim);
    rgb(t.on_accent, 0xffffff);
    rgb(t.highlight, p.highlight);
    rgb(t.text, p.text);
    rgb(t.text_dim, p.text_dim);
    rgb(t.ok, 0x4cd98a);
    rgb(t.warn, 0xff6b5e);
    rgb(t.focus, p.highlight);
    rgb(t.scanline, 0x000000, 0.18f);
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

ImVec4 theme_color(const float (&c)[4], float alpha_scale) { return ImVec4(c[0], c[1], c[2], c[3] * alpha_scale); }

unsigned theme_color_u32(const float (&c)[4], float alpha_scale) {
    return ImGui::ColorConvertFloat4ToU32(theme_color(c, alpha_scale));
}

void launcher_theme_apply_style(const LauncherTheme& t) {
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
    ImGui::GetStyle() = style;
}
