// pelmarine_recompile: translates one guest image (cartridge or BIOS) into C sources.
//
//   pelmarine_recompile --image <file> --out <dir> [--config <toml>] [--bios]
//                       [--files <n> | --max-files <n>]
//                       [--record-frames <n>] [--record-bios <file>]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "recompiler/image_translator.h"

namespace {

// Turns the command line into an image path, an output folder, an optional configuration and a set
// of options, then runs the translation as a chain of steps. The configuration is loaded first,
// the image is read, the configuration is checked against the image's size, and only then is the
// image translated. Each step fills the shared error text, and the first failure prints it and
// ends the program. Exit status 2 means a bad command line, 1 a failed step, 0 success or a
// request for help.
void usage(FILE* f) {
    std::fprintf(f,
                 "usage: pelmarine_recompile --image <file> --out <dir> [--config <toml>] "
                 "[--bios] [--files <n> | --max-files <n>] [--record-frames <n>] [--record-bios <file>]\n"
                 "  --image   the guest image: a cartridge (.gba) or, with --bios, a 16 KB BIOS\n"
                 "  --out     folder for the generated C sources\n"
                 "  --config  translation configuration ([[extra_func]], [[jump_table]], ...)\n"
                 "  --bios    the image is a BIOS (guest address 0, BIOS routine names)\n"
                 "  --files   number of routine files to write (default: one per 1000 instructions)\n"
                 "  --max-files  the default count, at most n; routines_00 .. routines_<n-1> are all\n"
                 "            written, those past the count without routines (for build systems)\n"
                 "  --record-frames  frames the cartridge plays in the interpreter to record the code it\n"
                 "            runs from work RAM (default 600, at most 20 s of host time; 0: no run)\n"
                 "  --record-bios  the BIOS image that run's interrupts and BIOS calls go to\n"
                 "            (default: the high-level BIOS calls alone)\n");
}

}  // namespace

int main(int argc, char** argv) {
    std::string image_path, out_dir, config_path;
    pelmarine::TranslateOptions options;
    // Set before the arguments are read, so that --record-frames can replace it, including with 0.
    options.record.frames = pelmarine::kRecordedRunFrames;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the argument after the current option and moves i past it, so the loop doesn't see
        // it as an option. The value is taken as it stands: "--out --bios" makes "--bios" the
        // output folder and leaves options.bios unset.
        auto value = [&](std::string* v) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "pelmarine_recompile: %s needs a value\n", a.c_str());
                std::exit(2);
            }
            *v = argv[++i];
        };
        if (a == "--image") {
            value(&image_path);
        } else if (a == "--out") {
            value(&out_dir);
        } else if (a == "--config") {
            value(&config_path);
        } else if (a == "--bios") {
            options.bios = true;
        } else if (a == "--files" || a == "--max-files") {
            std::string v;
            value(&v);
            char* end = nullptr;
            const long n = std::strtol(v.c_str(), &end, 10);
            // The whole text must be a number: "12x" stops at the x, so *end is not zero. An empty
            // value converts to 0 and fails the lower bound; one too big for a long becomes
            // LONG_MAX and fails the upper.
            if (!end || *end || n < 1 || n > 256) {
                std::fprintf(stderr, "pelmarine_recompile: %s needs a number from 1 to 256\n", a.c_str());
                return 2;
            }
            (a == "--files" ? options.files : options.max_files) = static_cast<unsigned>(n);
        } else if (a == "--record-frames") {
            std::string v;
            value(&v);
            char* end = nullptr;
            const unsigned long long n = std::strtoull(v.c_str(), &end, 10);
            // Zero is a valid count here, so an empty value, which also converts to 0, needs its
            // own test. So does a leading minus, because strtoull accepts it and wraps the result
            // into the unsigned range. Overflow yields ULLONG_MAX, which the upper bound rejects.
            if (v.empty() || !end || *end || v[0] == '-' || n > 1000000) {
                std::fprintf(stderr, "pelmarine_recompile: --record-frames needs a number from 0 to 1000000\n");
                return 2;
            }
            options.record.frames = n;
        } else if (a == "--record-bios") {
            value(&options.record.bios_path);
        } else if (a == "--help" || a == "-h") {
            usage(stdout);
            return 0;
        } else {
            std::fprintf(stderr, "pelmarine_recompile: unknown argument %s\n", a.c_str());
            usage(stderr);
            return 2;
        }
    }
    if (image_path.empty() || out_dir.empty()) {
        usage(stderr);
        return 2;
    }

    std::string error;
    pelmarine::RecompConfig config;
    // Without --config the load is skipped and the translation runs with an empty configuration.
    if (!config_path.empty() && !pelmarine::load_recomp_config(config_path, &config, &error)) {
        std::fprintf(stderr, "pelmarine_recompile: bad configuration: %s\n", error.c_str());
        return 1;
    }
    std::vector<uint8_t> image;
    if (!pelmarine::read_guest_image(image_path, options.bios, &image, &error)) {
        std::fprintf(stderr, "pelmarine_recompile: %s\n", error.c_str());
        return 1;
    }
    // Needs the image's size, so it comes after the read. The base must match the kind of image,
    // since the configuration holds guest addresses: 0 for a BIOS, kCartridgeBase for a cartridge.
    if (!pelmarine::check_recomp_config_against_image(config, options.bios ? 0u : pelmarine::kCartridgeBase,
                                                      image.size(), &error)) {
        std::fprintf(stderr, "pelmarine_recompile: bad configuration: %s\n", error.c_str());
        return 1;
    }
    std::printf("pelmarine_recompile: translating %s %s\n", options.bios ? "BIOS" : "cartridge", image_path.c_str());
    pelmarine::TranslateSummary s;
    if (!pelmarine::translate_image(image, config, options, out_dir, &s, &error, stdout)) {
        std::fprintf(stderr, "pelmarine_recompile: %s\n", error.c_str());
        return 1;
    }
    // The instruction count is cast to match %llu whatever integer type the summary uses.
    std::printf(
        "pelmarine_recompile: routines=%zu (arm=%zu thumb=%zu) instructions=%llu "
        "jump_tables=%zu rows=%zu files=%u collisions=%zu\n",
        s.routines, s.arm_routines, s.thumb_routines, static_cast<unsigned long long>(s.instructions), s.jump_tables,
        s.rows, s.files, s.collisions);
    return 0;
}
