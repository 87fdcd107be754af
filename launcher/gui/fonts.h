// The launcher's font atlas: one main font with merged fallbacks, built at the display scale.
#pragma once

#include <string>

#include "launcher/gui/theme.h"

struct LauncherFontPaths {
    std::string main;      // "assets/fonts/LatoLatin-Regular.ttf"
    std::string japanese;  // "assets/fonts/NotoSansJP-Subset.ttf"
    std::string symbols;   // "assets/fonts/NotoSansSymbols2-Regular.ttf"
    std::string emoji;     // "assets/fonts/OpenMoji-black-glyf.ttf"
};

// The four font files resolved against the program's folder.
LauncherFontPaths launcher_font_paths();

// Rebuilds the atlas for a display scale (fonts rasterised at size x scale, drawn at 1/scale),
// recreates the OpenGL font texture when a renderer is bound, and makes a fresh style from the theme.
void launcher_fonts_apply_scale(const LauncherTheme& theme, float scale, const LauncherFontPaths& paths);
