// The launcher's own window: SDL2 with an OpenGL 3.3 core context, sized to fit the screen and
// measured for high-density displays; plus the optional boot timing lines.
#pragma once

#include <cstdint>

struct SDL_Window;

struct LauncherPlatform {
    SDL_Window* window;
    void* gl_context;
    int32_t width, height;                    // logical size in GUI units
    int32_t drawable_width, drawable_height;  // OpenGL drawable in pixels
    float ui_scale;
    float window_scale;  // SDL window units per logical unit
    bool close_requested;
};

// One "[boot-timing]" line on standard error when PSX_LAUNCHER_BOOT_TIMING or KVT_BOOT_TIMING is
// on (decided at the first call).
void launcher_boot_timing_mark(const char* label);

void launcher_platform_set_quit_sdl(bool quit_sdl);
bool launcher_platform_open(LauncherPlatform* platform, const char* title, int width, int height);
void launcher_platform_refresh_metrics(LauncherPlatform* platform);
void launcher_platform_present(LauncherPlatform* platform);
void launcher_platform_close(LauncherPlatform* platform);

// The creation size for a requested size inside a usable area (the launcher keeps at least
// 820 by 600 where the area allows it). Exposed for tests.
void launcher_platform_fit_size(int usable_w, int usable_h, int* w, int* h);
