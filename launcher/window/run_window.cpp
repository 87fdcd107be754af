/*
 * Runs one launcher session from start to finish and reports how it ended.
 * recomp_launcher_run_window opens the platform, loads settings and bindings into a model, hands
 * both to the backend loop, then closes the platform before committing and saving what the player
 * changed. A path for the game goes out only on play or relaunch. The relaunch executable outlives
 * the session in a static buffer, which each run clears first and recomp_launcher_relaunch_exe
 * reads afterwards.
 */
#include "launcher/window/run_window.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "launcher/bindings/binding_bridge.h"
#include "launcher/gui/backend.h"
#include "launcher/gui/theme.h"
#include "launcher/model/model_ops.h"
#include "launcher/platform/pictures.h"
#include "launcher/platform/pickers.h"
#include "launcher/platform/platform.h"
#include "launcher/window/settings_ini.h"

namespace {

// The executable recorded by the last relaunch result (the build that asked for it).
char g_last_relaunch_exe[512];

// A window only where one can be seen: an X or Wayland display, or a video driver chosen on purpose.
// Without one SDL may fall back to an offscreen window that nobody could close.
bool display_present() {
    // One variable with a non-empty value is enough; a variable set to nothing counts as absent.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}) {
        const char* v = std::getenv(name);
        if (v && *v) return true;
    }
    return false;
}

// Settings file, model, bindings: everything the GUI reads before its first frame.
void prepare_model(LauncherPlatform& platform, LauncherModel& model, RecompLauncherCSettings* settings,
                   const RecompLauncherCGameConfig* config, const char* rom_path) {
    launcher_platform_set_icon(&platform, config ? config->icon_path : nullptr);
    // The file is read before launcher_model_init so that the model starts from settings already
    // holding its values. With settings_preloaded the caller's values stand and the file is not
    // read.
    if (config && !config->settings_preloaded) launcher_settings_load(settings, config);
    launcher_model_init(&model, settings, config, rom_path);
    model.settings_ini_in_use = launcher_settings_supported(config);
    launcher_binds_load(&model, config ? config->config_ini_path : nullptr, config ? config->keybinds_path : nullptr);
}

// What the caller starts the game with: the prepared image, else the image it passed in.
void hand_out_rom_path(LauncherModel& model, const char* rom_path, char* out, size_t size) {
    if (!out || !size) return;
    const char* effective = launcher_model_effective_rom_path(&model);
    // Empty text from the model means no prepared image; with no rom_path either, the caller gets
    // an empty string.
    std::snprintf(out, size, "%s", *effective ? effective : rom_path ? rom_path : "");
}

}  // namespace

// The name must match exactly, case included; for any other name the record stays untouched.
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

void recomp_launcher_set_preserve_sdl(int preserve) { launcher_platform_set_quit_sdl(!preserve); }

int recomp_launcher_relaunch_exe(char* buf, size_t size) {
    // Without a recorded relaunch, buf is left as it was.
    if (!buf || !size || !g_last_relaunch_exe[0]) return 0;
    std::snprintf(buf, size, "%s", g_last_relaunch_exe);
    return 1;
}

int recomp_launcher_run_window(const char* title, RecompLauncherCSettings* settings,
                               const RecompLauncherCGameConfig* config, void*, const char* rom_path, char* out_rom_path,
                               size_t out_size) {
    g_last_relaunch_exe[0] = '\0';
    if (launcher_file_picker_selftest()) return kLauncherWindowFailed;
    launcher_boot_timing_mark("rui:run_window:enter");
    if (!display_present()) return kLauncherWindowFailed;
    LauncherPlatform platform;
    if (!launcher_platform_open(&platform, title ? title : "Launcher", 1100, 880)) return kLauncherWindowFailed;

    auto model = std::make_unique<LauncherModel>();
    prepare_model(platform, *model, settings, config, rom_path);
    // Baseline for the save below, taken after loading: if Volume was loaded as 100 and the player
    // sets 80, Volume differs and is written, while untouched keys stay as they are.
    const RecompLauncherCSettings loaded = model->settings;
    launcher_boot_timing_mark("rui:model+binds_ready");
    const LauncherTheme theme = launcher_theme_for_system(config ? config->system_id : nullptr);
    const int result = launcher_backend_run(&platform, model.get(), &theme);

    launcher_platform_close(&platform);
    launcher_boot_timing_mark("rui:platform_closed");
    // Reached for quit as well as play, so leaving the launcher does not drop changed settings.
    launcher_model_commit(model.get(), settings);
    launcher_settings_save(&model->settings, &loaded, config);
    if (result != kLauncherBackendPlay && result != kLauncherBackendRelaunch) {
        // Cleared after the commit, which could otherwise fill it again.
        if (settings) std::memset(settings->netplay_start, 0, sizeof settings->netplay_start);
        return kLauncherWindowQuit;
    }
    hand_out_rom_path(*model, rom_path, out_rom_path, out_size);
    if (result == kLauncherBackendPlay) return kLauncherWindowPlay;
    // Copied because the model is destroyed on return.
    std::snprintf(g_last_relaunch_exe, sizeof g_last_relaunch_exe, "%s", model->build_output_path);
    return kLauncherWindowRelaunch;
}
