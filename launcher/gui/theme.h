// The launcher's look: colours and metrics per console, and the Dear ImGui style built from them.
#pragma once

#include <cstdint>

struct ImVec4;

// Colours are red, green, blue, alpha in 0..1; metrics are layout units.
struct LauncherTheme {
    float bg[4];             // window background, clear colour, gradient ends
    float bg2[4];            // middle of the background gradient
    float panel[4];          // child windows, popups, scroll bar track
    float panel_raised[4];   // raised cards and hovered card fills
    float control[4];        // frames and buttons at rest
    float control_hover[4];  // hovered and active frames and buttons
    float border[4];
    float accent[4];
    float accent_dim[4];
    float on_accent[4];  // label colour on accent buttons
    float highlight[4];  // titles, headings, links
    float text[4];
    float text_dim[4];
    float ok[4];
    float warn[4];
    float focus[4];     // navigation cursor and focus rings
    float scanline[4];  // scanline overlay colour
    float gap_small;
    float pad_y;
    float pad_x;
    float pad_window;
    float rounding_frame;
    float rounding_panel;
    float font_size;
    float focus_width;
    int32_t scanlines;  // draw the scanline overlay
};

// The palette of a console by its system id ("gba", "psx", ...); an unknown or null id gets the
// neutral palette. Metrics are the same in every palette.
LauncherTheme launcher_theme_for_system(const char* system_id);

// ImGui's dark style with the theme's metrics and colours laid over it, made the current style.
void launcher_theme_apply_style(const LauncherTheme& theme);

// A theme colour as an ImGui colour, its alpha multiplied by alpha_scale.
ImVec4 theme_color(const float (&rgba)[4], float alpha_scale = 1.0f);
unsigned theme_color_u32(const float (&rgba)[4], float alpha_scale = 1.0f);
