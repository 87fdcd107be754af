// The game program: usage, development outputs, run options, the launcher, validation, then one
// session.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "launcher/preboot/preboot.h"
#include "launcher/seam/seam_config.h"
#include "launcher/window/run_window.h"
#include "programs/entry_steps.h"
#include "runtime/runtime_arm.h"
#include "session/args.h"
#include "session/game_hooks.h"
#include "session/input_validation.h"
#include "session/program_start.h"
#include "session/run_options.h"

#ifndef TOVIK_ROM_SHA1
#define TOVIK_ROM_SHA1 ""
#endif
#ifndef TOVIK_ROM_CRC32
#define TOVIK_ROM_CRC32 0u
#endif

namespace fs = std::filesystem;

namespace {

// The BIOS the program accepts: the retail image, unless the build names another (the tests build
// the program for the free BIOS).
#ifdef TOVIK_BIOS_SHA1
constexpr const char* kExpectedBiosSha1 = TOVIK_BIOS_SHA1;

// The launcher checks a chosen BIOS against the same image the entry's validation accepts.
int verify_build_bios(const char* path, RecompLauncherCBiosVerify* out) {
    return pelmarine_seam::verify_gba_bios(path, kExpectedBiosSha1, out);
}

int run_launcher_window(const char* title, RecompLauncherCSettings* settings, const RecompLauncherCGameConfig* config,
                        void* reserved, const char* rom_path, char* out_rom_path, size_t out_size) {
    RecompLauncherCGameConfig product = *config;
    product.verify_bios = verify_build_bios;
    return recomp_launcher_run_window(title, settings, &product, reserved, rom_path, out_rom_path, out_size);
}
#else
constexpr const char* kExpectedBiosSha1 = pelmarine::kRetailBiosSha1;
constexpr LauncherRunWindowFn run_launcher_window = recomp_launcher_run_window;
#endif

const char kUsage[] =
    "TovikQuestRecomp [--rom <USA/EU ROM>] [--bios <GBA BIOS>] [game.toml]\n"
    "Options:\n"
    "  --launcher         Force GUI launcher\n"
    "  --window           Run in windowed mode\n"
    "  --fullscreen       Run in fullscreen mode\n"
    "  --scale <1..8>     Window scale factor\n"
    "  --volume <0..100>  Audio volume\n"
    "  --save <path>      Save file path (default: saves/tovik_quest_kqze.sav)\n"
    "  --no-window        Headless validation mode\n"
    "  --frames <count>   Stop after specified frame count\n"
    "  --dev              Developer diagnostics and on-the-fly compiler\n"
    "\n"
    "Native 240x160 presentation; cartridge and BIOS hashes are verified.";

// "--launcher" in a build without the launcher is refused rather than ignored.
bool launcher_request_can_be_met(const std::vector<std::string>& args) {
    for (size_t i = 1; i < args.size() && !recomp_launcher_window_available(); ++i) {
        if (args[i] == "--launcher") {
            std::fprintf(stderr, "[tovik] --launcher: the launcher is not available in this build.\n");
            return false;
        }
    }
    return true;
}

// How this game presents itself to the session, the host window and the launcher.
pelmarine::RunOptions game_options() {
    pelmarine::RunOptions options;
    options.title = "Tovik Quest";
    options.rom_sha1 = TOVIK_ROM_SHA1;
    options.rom_crc32 = TOVIK_ROM_CRC32;
    options.view_width_max = 240;
    options.resize_width_max = 240;
    options.resize_height_max = 160;
    options.min_pixel_mm = 0.3f;
    options.resizable_window = true;
    options.assist_default = 1;
    options.fast_forward_default = 4;
    options.rewind_seconds = 0;
    options.rewind_interval = 15;
    options.touch_pad_mode = -1;
    options.gyro_calibration = 1.0f;
    options.region_label = "USA/Europe";
    options.config_name = "game.toml";
    return options;
}

// Every path is settled against the program's folder, once, before the bare start changes into
// that folder.
pelmarine::GameStart settle_start(std::vector<std::string>& args) {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    pelmarine::GameStart start = pelmarine::plan_game_start(args, ec ? std::string() : self.string());
    if (start.bare) fs::current_path(start.folder, ec);
    return start;
}

// The launcher, unless the arguments or the settings skip it: quitting there ends the program;
// playing appends the chosen files and settings to the arguments. Without a display neither the
// launcher nor the game's window can open, so the program says so and ends. Returns the exit
// status when the program ends here.
std::optional<int> show_launcher(std::vector<std::string>& args, pelmarine::RunOptions& options) {
    switch (pelmarine_launcher_preboot_end(args, options, run_launcher_window)) {
        case LauncherPrebootEnd::quit: return 0;
        case LauncherPrebootEnd::no_display:
            if (!pelmarine::options_are_valid(args)) return 1;  // a bad option is the first thing to mend
            std::fprintf(stderr,
                         "[tovik] No display to show the launcher on (DISPLAY is not set); start the game from a "
                         "desktop session, or run it headless with --no-window.\n");
            return 1;
        case LauncherPrebootEnd::go_on: break;
    }
    return std::nullopt;
}

// Bad options are reported before any image is opened; then the cartridge and BIOS are checked.
bool inputs_are_valid(std::vector<std::string>& args, const pelmarine::RunOptions& options) {
    if (!pelmarine::options_are_valid(args)) return false;
    return pelmarine::game_validate_inputs(args, options, kExpectedBiosSha1) == 0;
}

int play(const std::vector<std::string>& args, const pelmarine::RunOptions& options) {
    g_runtime_force_interp_hook = tovik_force_interp_hook;
#ifdef TOVIK_SHOW_SESSION_ARGUMENTS
    // Test builds show what the session is started with, one argument a line.
    for (size_t i = 1; i < args.size(); ++i) std::fprintf(stderr, "[tovik] session argument: %s\n", args[i].c_str());
#endif
    return programs::run_session(args, options);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    if (programs::help_requested(args)) {
        std::printf("%s\n", kUsage);
        return 0;
    }
    if (!pelmarine::dev_requested(args)) pelmarine::switch_off_development_outputs();
    if (!launcher_request_can_be_met(args)) return 1;

    pelmarine::RunOptions options = game_options();
    const pelmarine::GameStart start = settle_start(args);
    options.save_path = start.save_path.c_str();
    if (const std::optional<int> ended = show_launcher(args, options)) return *ended;

    if (!inputs_are_valid(args, options)) return 1;
    pelmarine::finish_game_arguments(args, start);
    return play(args, options);
}
