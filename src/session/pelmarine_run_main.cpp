// General runner for tests and development: one session for any cartridge and BIOS. The images'
// own digests become the expected ones, so any cartridge image runs; every session option works.
// Built with a translated cartridge (PELMARINE_RUN_CART), it runs that cartridge only.
//
//   pelmarine_run --rom <cart.gba> --bios <bios.bin> [session options...]
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gba/bios/sha1.h"
#include "runtime/runtime_arm.h"
#include "session/asset_resolution.h"
#include "session/run_options.h"
#include "session/session.h"

int main(int argc, char** argv) {
    std::string rom_path, bios_path;
    for (int i = 1; i + 1 < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--rom") rom_path = argv[i + 1];
        else if (a == "--bios") bios_path = argv[i + 1];
    }
    if (rom_path.empty()) {
        std::fprintf(stderr, "usage: pelmarine_run --rom <cart.gba> --bios <bios.bin> [session options]\n");
        return 2;
    }
    std::vector<std::string> args(argv, argv + argc);
    std::string error;
    const std::vector<uint8_t> rom = pelmarine::read_file(rom_path, &error);
    if (rom.empty()) {
        std::fprintf(stderr, "pelmarine_run: %s\n", error.empty() ? ("empty cartridge " + rom_path).c_str() : error.c_str());
        return 1;
    }
    const std::string rom_sha1 = gba::sha1(rom.data(), rom.size()).hex();
#ifdef PELMARINE_RUN_TRANSLATED_SHA1
    // The translated routines are this one cartridge's code: another image would run them as its own.
    if (rom_sha1 != PELMARINE_RUN_TRANSLATED_SHA1) {
        std::fprintf(stderr,
                     "pelmarine_run: this runner has the cartridge with SHA-1 %s translated into it; %s has SHA-1 "
                     "%s. Build the runner from that cartridge (-DPELMARINE_RUN_CART=...) or use a runner without a "
                     "translation.\n",
                     PELMARINE_RUN_TRANSLATED_SHA1, rom_path.c_str(), rom_sha1.c_str());
        return 1;
    }
#endif
    if (!bios_path.empty()) {
        const std::vector<uint8_t> bios = pelmarine::read_file(bios_path, &error);
        if (bios.empty()) {
            std::fprintf(stderr, "pelmarine_run: %s\n", error.c_str());
            return 1;
        }
        args.insert(args.begin() + 1, {"--bios-sha1", gba::sha1(bios.data(), bios.size()).hex()});
    }

    // Built without a translated cartridge, every instruction runs in the reference interpreter,
    // one guest slice per instruction so that frame limits and present-in-place keep working
    // (the dispatch-miss bridge never returns without translated code to return to).
    if (kDispatchTableLen == 0 && !std::getenv("PELMARINE_FORCE_INTERP")) setenv("PELMARINE_FORCE_INTERP", "1", 1);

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

    std::vector<const char*> ptrs;
    for (const auto& a : args) ptrs.push_back(a.c_str());
    return pelmarine::run_game(static_cast<int>(ptrs.size()), ptrs.data(), options);
}
