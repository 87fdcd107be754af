#include "launcher/window/run_window.h"

#include <SDL.h>
#include <SDL_opengl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/automation/automation.h"
#include "launcher/model/model.h"
#include "launcher/platform/pickers.h"
#include "launcher/platform/platform.h"

namespace {

// A window only where one can be seen: an X or Wayland display, or a video driver chosen on purpose.
// Without one SDL may fall back to an offscreen window that nobody could close.
bool display_present() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}) {
        const char* v = std::getenv(name);
        if (v && *v) return true;
    }
    return false;
}

// Until the launcher's views exist, each frame is the background colour alone.
void draw_empty_frame(const LauncherPlatform& platform) {
    glViewport(0, 0, platform.drawable_width, platform.drawable_height);
    glClearColor(0.09f, 0.10f, 0.13f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
}

// The frame loop: events, drawing, the automation step, presenting; until the launcher closes.
int run_frames(LauncherPlatform& platform, LauncherModel& model) {
    bool first = true;
    while (model.exit_code == kLauncherRunning && !platform.close_requested) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            if (e.type == SDL_QUIT) platform.close_requested = true;
            if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE) platform.close_requested = true;
        }
        launcher_platform_refresh_metrics(&platform);
        draw_empty_frame(platform);
        launcher_debug_step(&platform, &model);
        launcher_platform_present(&platform);
        if (first) {
            launcher_boot_timing_mark("rui:first_frame");
            first = false;
        }
    }
    if (model.exit_code == kLauncherRunning) model.exit_code = kLauncherExitQuit;
    return model.exit_code;
}

}  // namespace

void launcher_profile_apply(RecompLauncherCGameConfig* config, const char* system_name) {
    if (!config || !system_name) return;
    if (std::strcmp(system_name, "GAME BOY ADVANCE") == 0) {
        config->system_name = "GAME BOY ADVANCE";
        config->system_id = "gba";
        config->media_noun = "ROM";
        config->max_players = 1;
        config->screen_kind_offered = 1;
        config->bios_used = 1;
    }
}

bool recomp_launcher_window_available() { return true; }

int recomp_launcher_run_window(const char* title, RecompLauncherCSettings* settings,
                               const RecompLauncherCGameConfig*, void*, const char* rom_path, char* out_rom_path,
                               size_t out_size) {
    if (launcher_file_picker_selftest()) return kLauncherWindowFailed;
    launcher_boot_timing_mark("rui:run_window:enter");
    if (!display_present()) return kLauncherWindowFailed;
    LauncherPlatform platform;
    if (!launcher_platform_open(&platform, title ? title : "Launcher", 1100, 880)) return kLauncherWindowFailed;
    LauncherModel model{};
    launcher_boot_timing_mark("rui:model+binds_ready");
    launcher_debug_init();
    const int exit_code = run_frames(platform, model);
    launcher_platform_close(&platform);
    launcher_boot_timing_mark("rui:platform_closed");

    if (exit_code != kLauncherExitPlay && exit_code != kLauncherExitRelaunch) {
        if (settings) std::memset(settings->netplay_start, 0, sizeof settings->netplay_start);
        return kLauncherWindowQuit;
    }
    if (out_rom_path && out_size) std::snprintf(out_rom_path, out_size, "%s", rom_path ? rom_path : "");
    return exit_code == kLauncherExitRelaunch ? kLauncherWindowRelaunch : kLauncherWindowPlay;
}
