#include "launcher/window/run_window.h"

#include <cstring>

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

bool recomp_launcher_window_available() { return false; }

int recomp_launcher_run_window(const char*, RecompLauncherCSettings*, const RecompLauncherCGameConfig*, void*,
                               const char*, char* out_rom_path, size_t out_size) {
    if (out_rom_path && out_size) out_rom_path[0] = '\0';
    return kLauncherWindowFailed;
}
