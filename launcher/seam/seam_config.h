// The game side's own launcher settings: the [Launcher] and [Solar] sections of the shared
// "config.ini" (other sections of the file belong to other parts of the program and are kept by
// both rewriters), a path lookup in the per-game TOML file, the retail BIOS check the launcher
// calls back, and the session flags the settings turn into.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "launcher/model/bios_verify.h"
#include "session/run_options.h"

namespace pelmarine_seam {

// Screen kinds by index, as written in "config.ini" and passed to "--screen".
inline constexpr const char* kScreenTokens[5] = {"raw", "unlit", "frontlit", "backlit", "classic"};

struct SeamConfig {
    int32_t scale = 3;
    int32_t fullscreen = 0;  // 0 off, 1 borderless, 2 exclusive
    int32_t linear_filter = 0;
    int32_t sharp_filter = -1;   // -1: not set, the game's default applies
    int32_t affine_filter = -1;  // likewise
    int32_t screen = 0;          // index into kScreenTokens
    int32_t volume = 100;
    int32_t skip_launcher = 0;
    int32_t widescreen = 0;
    int32_t aspect_index = 0;
    int32_t adaptive_view = 0;
    int32_t netplay_view = 0;
    float gyro_sensitivity = 1.0f;
    int32_t assist_tools = -1;  // -1: not set, the game's default applies
    int32_t assist_fast_forward_multiplier = 0;
    int32_t assist_rewind_key = 30;
    int32_t assist_fast_key = 31;
    int32_t assist_rewind_pad = 109;
    int32_t assist_fast_pad = 111;
    int32_t rom_patch_enabled = 0;
    std::string rom_patch_path;
};

struct SeamSolar {
    std::string zip;
    std::string country = "us";
    int32_t source = 0;  // 1 manual, 0 live
    int32_t manual_step = 0;
    int32_t full_sun = 900;
};

// Read the section into a record the caller set to defaults. A file that cannot be opened
// changes nothing; after a read, [Launcher] values are brought into range.
void seam_config_load(const std::string& path, SeamConfig* config);
void seam_solar_load(const std::string& path, SeamSolar* solar);

// Rewrite "config.ini" atomically with the own section at the end and every other section kept.
// False (and the file untouched) when the existing file cannot be read, when a value holds CR, LF
// or NUL, or when the write fails; one line on standard error says why.
bool seam_config_save(const std::string& path, const SeamConfig& config);
bool seam_solar_save(const std::string& path, const SeamSolar& solar);

// A quoted path value of [section] key in a TOML file: absolute as written, otherwise joined to the
// file's folder and made canonical. Empty when absent, unquoted or unreadable.
std::string toml_path_value(const std::string& toml_path, const char* section, const char* key);

// The launcher's BIOS check for this game: 0 when out is null, else 1 with the verdict filled.
int verify_retail_gba_bios(const char* path, RecompLauncherCBiosVerify* out);
// The same check against another accepted BIOS digest (40 lower-case hex digits); test builds of
// the game accept the free BIOS through it. Null or empty expects the retail BIOS.
int verify_gba_bios(const char* path, const char* expected_sha1, RecompLauncherCBiosVerify* out);

// Appends the session flags for the settings (scale, volume, filters, screen, fullscreen, gyro,
// view width).
void seam_append_setting_args(std::vector<std::string>& args, const SeamConfig& config,
                              const pelmarine::RunOptions& options);

}  // namespace pelmarine_seam
