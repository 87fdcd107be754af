// General runner for tests and development: one session for any cartridge and BIOS. The images'
// own digests become the expected ones, so any cartridge image runs; every session option works.
// Built with a translated cartridge (PELMARINE_RUN_CART), it runs that cartridge only.
//
//   pelmarine_run --rom <cart.gba> --bios <bios.bin> [session options...]
//
// It leaves no files behind unless asked: the development reports only with --dev (or their
// variables), the remembered-path files only with --remember-paths.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "gba/bios/bios.h"
#include "programs/entry_steps.h"
#include "runtime/runtime.h"
#include "runtime/runtime_arm.h"
#include "session/args.h"
#include "session/asset_resolution.h"
#include "session/program_start.h"
#include "session/run_options.h"

namespace {

const pelmarine::CliOption kRunnerOptions[] = {
    {"--remember-paths", "", "read and write bios.cfg/rom.cfg beside the runner (--bios may then be left out)"},
};

void print_usage() {
    std::printf(
        "usage: pelmarine_run --rom <cart.gba> --bios <bios.bin> [options] [game.toml]\n"
        "Runs any cartridge with any BIOS; their own digests become the expected ones.\n"
        "Runner options:\n%s"
        "Session options:\n%s",
        pelmarine::cli_option_lines(kRunnerOptions, 1).c_str(),
        pelmarine::cli_option_lines(pelmarine::kCliOptions, pelmarine::kCliOptionCount).c_str());
}

// Takes the runner's own flag out of the arguments, which then hold session options only.
bool take_remember_paths(std::vector<std::string>& args) {
    const auto at = std::find(args.begin() + 1, args.end(), "--remember-paths");
    if (at == args.end()) return false;
    args.erase(at);
    return true;
}

struct ImagePaths {
    std::string rom;
    std::string bios;
};

ImagePaths image_paths(const std::vector<std::string>& args) {
    ImagePaths paths;
    for (size_t i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == "--rom") paths.rom = args[i + 1];
        else if (args[i] == "--bios") paths.bios = args[i + 1];
    }
    return paths;
}

// Checks an image named on the command line; its failure is the run's error, never replaced by a
// remembered image.
bool check_image(const std::string& path, const pelmarine::AssetSpec& wanted, pelmarine::AssetResult* result) {
    *result = pelmarine::validate_asset_path(path, wanted);
    if (!result->error.empty()) {
        std::fprintf(stderr, "pelmarine_run: %s\n", result->error.c_str());
        return false;
    }
    return true;
}

// The cartridge's SHA-1, which becomes the expected one; false (reported) when the image is
// refused.
bool check_cartridge(const std::string& rom_path, std::string* rom_sha1) {
    // A cartridge file too small to hold a header (an empty file among them) is refused on its
    // size, as the session refuses it.
    std::error_code ec;
    if (std::filesystem::is_regular_file(rom_path, ec)) {
        const uintmax_t size = std::filesystem::file_size(rom_path, ec);
        if (!ec && size < pelmarine::kMinCartridgeBytes) {
            std::fprintf(stderr, "[pelmarine:runtime] invalid ROM size: %ju bytes\n", size);
            return false;
        }
    }
    pelmarine::AssetSpec cartridge;
    cartridge.display_name = "cartridge";
    pelmarine::AssetResult rom;
    if (!check_image(rom_path, cartridge, &rom)) return false;
    *rom_sha1 = rom.sha1_hex;
#ifdef PELMARINE_RUN_TRANSLATED_SHA1
    // The translated routines are this one cartridge's code: another image would run them as its own.
    if (*rom_sha1 != PELMARINE_RUN_TRANSLATED_SHA1) {
        std::fprintf(stderr,
                     "pelmarine_run: this runner has the cartridge with SHA-1 %s translated into it; %s has SHA-1 "
                     "%s. Build the runner from that cartridge (-DPELMARINE_RUN_CART=...) or use a runner without a "
                     "translation.\n",
                     PELMARINE_RUN_TRANSLATED_SHA1, rom_path.c_str(), rom_sha1->c_str());
        return false;
    }
#endif
    return true;
}

// The BIOS translated into this runner is that one image's code: with any other BIOS (or one
// whose digest is not known here, a remembered path) the BIOS's code runs in the interpreter.
void keep_translated_bios_for([[maybe_unused]] const std::string& bios_path, [[maybe_unused]] const std::string& sha1) {
#ifdef PELMARINE_RUN_TRANSLATED_BIOS_SHA1
    if (sha1 == PELMARINE_RUN_TRANSLATED_BIOS_SHA1) return;
    runtime_install_dispatch_tables(kDispatchTable, kDispatchTableLen, nullptr, 0);
    if (!bios_path.empty())
        std::fprintf(stderr,
                     "pelmarine_run: the BIOS translated into this runner has SHA-1 %s; %s has SHA-1 %s, so its code "
                     "runs in the interpreter.\n",
                     PELMARINE_RUN_TRANSLATED_BIOS_SHA1, bios_path.c_str(), sha1.c_str());
#endif
}

// A BIOS named on the command line becomes the expected one through its own digest.
bool expect_named_bios(const std::string& bios_path, std::vector<std::string>& args) {
    if (bios_path.empty()) {
        keep_translated_bios_for(bios_path, "");
        return true;
    }
    pelmarine::AssetSpec bios_spec;
    bios_spec.display_name = "GBA BIOS";
    bios_spec.expected_size = gba::GbaBios::kSize;
    pelmarine::AssetResult bios;
    if (!check_image(bios_path, bios_spec, &bios)) return false;
    args.insert(args.begin() + 1, {"--bios-sha1", bios.sha1_hex});
    keep_translated_bios_for(bios_path, bios.sha1_hex);
    return true;
}

// Built without a translated cartridge, every instruction runs in the reference interpreter, one
// guest slice per instruction so that frame limits and present-in-place keep working (the
// dispatch-miss bridge never returns without translated code to return to).
void interpret_without_translation() {
    if (kDispatchTableLen == 0 && !std::getenv("PELMARINE_FORCE_INTERP")) setenv("PELMARINE_FORCE_INTERP", "1", 1);
}

pelmarine::RunOptions runner_options(const std::string& rom_sha1, bool remember) {
    pelmarine::RunOptions options;
    options.title = "pelmarine";
    options.rom_sha1 = rom_sha1.c_str();
    options.view_width_max = 576;
    options.resize_width_max = 240;
    options.resize_height_max = 160;
    options.min_pixel_mm = 0.3f;
    options.resizable_window = true;
    options.assist_default = 1;
    options.fast_forward_default = 4;
    options.rewind_interval = 15;
    options.touch_pad_mode = -1;
    options.gyro_calibration = 1.0f;
    options.forget_asset_paths = !remember;
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    if (programs::help_requested(args)) {
        print_usage();
        return 0;
    }
    const bool remember = take_remember_paths(args);
    if (!pelmarine::options_are_valid(args)) return 1;
    const ImagePaths images = image_paths(args);
    if (images.rom.empty() || (images.bios.empty() && !remember)) {
        std::fprintf(stderr, "usage: pelmarine_run --rom <cart.gba> --bios <bios.bin> [options] (--help lists them)\n");
        return 2;
    }
    // Development outputs stay off unless asked for, as in the game program.
    if (!pelmarine::dev_requested(args)) pelmarine::switch_off_development_outputs();

    std::string rom_sha1;
    if (!check_cartridge(images.rom, &rom_sha1)) return 1;
    if (!expect_named_bios(images.bios, args)) return 1;
    interpret_without_translation();
    return programs::run_session(args, runner_options(rom_sha1, remember));
}
