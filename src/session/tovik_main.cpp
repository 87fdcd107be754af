// The game program: usage, development outputs, run options, validation, then one session.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "runtime/runtime_arm.h"
#include "session/args.h"
#include "session/game_hooks.h"
#include "session/input_validation.h"
#include "session/run_options.h"
#include "session/session.h"

#ifndef TOVIK_ROM_SHA1
#define TOVIK_ROM_SHA1 ""
#endif
#ifndef TOVIK_ROM_CRC32
#define TOVIK_ROM_CRC32 0u
#endif

namespace fs = std::filesystem;

namespace {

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

bool exists_any(const fs::path& p) {
    // A path that cannot be examined counts as missing instead of throwing; a directory counts as
    // present.
    std::error_code ec;
    return fs::exists(fs::status(p, ec)) && !ec;
}

}  // namespace

int main(int argc, char** argv) {
    bool dev = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Help ends the program here, before the environment, the working directory or the saves
        // folder is touched.
        if (a == "--help" || a == "-h") {
            std::printf("%s\n", kUsage);
            return 0;
        }
        if (a == "--dev") dev = true;
    }
    if (!dev) {
        // The last argument, 0, keeps a value already in the environment, so these are defaults
        // for a run without --dev that can still be overridden one by one.
        setenv("PELMARINE_SELFHEAL_RECOMPILE", "0", 0);
        setenv("PELMARINE_MISS_FRAG", "/dev/null", 0);
        setenv("PELMARINE_COVERAGE_JSON", "/dev/null", 0);
        setenv("PELMARINE_SESSION_DIAGNOSTICS", "0", 0);
    }

    pelmarine::RunOptions options;
    options.title = "Tovik Quest";
    options.rom_sha1 = TOVIK_ROM_SHA1;
    options.rom_crc32 = TOVIK_ROM_CRC32;
    // With both widths at 240, setup_view caps the view at 240 unless its ws_wip flag is set, and
    // it does not count the game as able to resize, which needs a maximum above 240.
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

    std::vector<std::string> args(argv, argv + argc);
    const bool bare = argc == 1 || (argc == 2 && args[1] == "--launcher");

    std::error_code ec;
    fs::path folder;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) folder = self.parent_path();
    else folder = fs::current_path(ec);
    // Only a bare start moves to the program's folder, where relative names then resolve. With
    // other arguments the caller's directory stays, so relative paths on the command line keep
    // their meaning.
    if (bare && !folder.empty()) fs::current_path(folder, ec);

    std::string save_path;
    // The first --save or --save-path decides; one at the end without a value leaves the path
    // empty, and the defaults below apply.
    for (int i = 1; i < argc; ++i) {
        if (args[i] == "--save" || args[i] == "--save-path") {
            if (i + 1 < argc) save_path = args[i + 1];
            break;
        }
    }
    if (save_path.empty()) {
        const fs::path candidates[] = {folder / "saves" / "tovik_quest_kqze.sav", folder / "tovik_quest_kqze.sav"};
        for (const auto& c : candidates) {
            if (exists_any(c)) {
                save_path = c.string();
                break;
            }
        }
        // Tried after the program's folder, because the working directory can be a different one
        // when the start was not bare.
        if (save_path.empty() && exists_any("saves/tovik_quest_kqze.sav")) save_path = "saves/tovik_quest_kqze.sav";
        if (save_path.empty()) {
            fs::create_directories(folder / "saves", ec);
            save_path = (folder / "saves" / "tovik_quest_kqze.sav").string();
        }
    }
    // Only a pointer is stored, so save_path must not change until run_game returns.
    options.save_path = save_path.c_str();

    // The launcher is not part of this build: start-up goes on with the arguments as they are.

    if (pelmarine::game_validate_inputs(args, options, pelmarine::kRetailBiosSha1) != 0) return 1;
    // Validation has already seen the arguments without these three; they pass the chosen save
    // path on in a start that named none.
    if (bare) {
        args.push_back("--save");
        args.push_back(save_path);
        args.push_back("--window");
    }
    g_runtime_force_interp_hook = tovik_force_interp_hook;

    // Collected after the last push_back, since growing args can move its strings and leave
    // earlier c_str pointers dangling.
    std::vector<const char*> ptrs;
    for (const auto& a : args) ptrs.push_back(a.c_str());
    return pelmarine::run_game(static_cast<int>(ptrs.size()), ptrs.data(), options);
}
