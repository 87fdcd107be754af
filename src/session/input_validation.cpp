/*
 * Decides which BIOS and cartridge image to use and checks both by content. Each path comes from
 * the command line, else from a .cfg file beside the program, else from the first candidate that
 * exists. The BIOS is settled first, so its failure ends the check before the cartridge is looked
 * at. Options are appended to args only after both have passed; a failure leaves args unchanged.
 */
#include "session/input_validation.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "gba/bios/bios.h"
#include "gba/bios/sha1.h"
#include "session/asset_resolution.h"
#include "session/run_options.h"

namespace pelmarine {

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kCartridgeSize = 8u * 1024 * 1024;

// A folder counts as existing too, and a status error counts as absent instead of throwing.
// Whether the path is a regular file is tested later.
bool exists_any(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::status(p, ec)) && !ec;
}

}  // namespace

std::vector<fs::path> game_bios_candidates(const fs::path& folder) {
    return {folder / "bios" / "gba_bios.bin", folder / "gba_bios.bin", "bios/gba_bios.bin", "gba_bios.bin"};
}

std::vector<fs::path> game_rom_candidates(const fs::path& folder) {
    return {folder / "Tovik Quest (USA, Europe).gba", "Tovik Quest (USA, Europe).gba"};
}

int game_validate_inputs(std::vector<std::string>& args, const RunOptions& options,
                         const std::string& expected_bios_sha1) {
    std::string bios_path, rom_path;
    for (size_t i = 1; i < args.size(); ++i) {
        // Help returns success with nothing checked or appended, so 0 does not prove that the
        // images are good.
        if (args[i] == "--help" || args[i] == "-h") return 0;
        // The value is skipped along with its option, so a path is not read as an option itself. A
        // repeated option replaces the earlier path; one in last place has no value and is
        // ignored.
        if (args[i] == "--bios" && i + 1 < args.size()) bios_path = args[++i];
        else if (args[i] == "--rom" && i + 1 < args.size()) rom_path = args[++i];
    }

    // "/opt/tovik/game" gives "/opt/tovik"; a bare program name leaves the working folder.
    fs::path folder = ".";
    if (!args.empty() && !args[0].empty() && fs::path(args[0]).has_parent_path())
        folder = fs::path(args[0]).parent_path();

    if (bios_path.empty()) bios_path = read_first_line((folder / "bios.cfg").string(), "\t\n\r ");
    if (bios_path.empty()) {
        // The first hit is final: if it fails the checks below, later candidates are not tried.
        for (const auto& c : game_bios_candidates(folder)) {
            if (exists_any(c)) {
                bios_path = c.string();
                break;
            }
        }
    }
    if (bios_path.empty()) {
        std::fprintf(stderr, "[tovik] Retail GBA BIOS required: select it in the launcher or pass --bios.\n");
        return 1;
    }
    {
        gba::GbaBios bios;
        // reason doubles as the verdict. Success clears it and a failure without text gets one, so
        // the test after the load needs only to see whether it is empty.
        std::string reason;
        std::error_code ec;
        if (!fs::is_regular_file(fs::path(bios_path), ec)) {
            reason = "cannot read " + bios_path;
        } else if (bios.load_from_file(bios_path, expected_bios_sha1, &reason)) {
            reason.clear();
        } else if (reason.empty()) {
            reason = "load failed";
        }
        if (!reason.empty()) {
            std::fprintf(stderr, "[tovik] BIOS identity rejected: %s\n", reason.c_str());
            return 1;
        }
    }

    // A null digest becomes an empty string and is refused before the search for a cartridge,
    // since there would be nothing to compare the image with.
    const std::string expected_rom = options.rom_sha1 ? options.rom_sha1 : "";
    if (expected_rom.empty()) {
        std::fprintf(
            stderr,
            "[tovik] This build has no expected cartridge digest; build it from your cartridge (see README).\n");
        return 1;
    }

    if (rom_path.empty()) rom_path = read_first_line((folder / "rom.cfg").string(), "\t\n\r ");
    if (rom_path.empty()) {
        for (const auto& c : game_rom_candidates(folder)) {
            if (exists_any(c)) {
                rom_path = c.string();
                break;
            }
        }
    }
    // The cartridge must open and be exactly 8 MiB (the size from the file system, so a huge file
    // is never read); an image that cannot be opened gets the same message as a wrong one.
    std::error_code ec;
    const bool regular = !rom_path.empty() && fs::is_regular_file(fs::path(rom_path), ec);
    // A path that is not a regular file gets size 0, and file_size reports failure through ec.
    // Either way the stream stays closed, so one test covers these cases.
    const uintmax_t size = regular ? fs::file_size(fs::path(rom_path), ec) : 0;
    std::ifstream in;
    if (regular && !ec && size == kCartridgeSize) in.open(fs::path(rom_path), std::ios::binary);
    if (!in.is_open()) {
        std::fprintf(stderr,
                     "[tovik] Expected the 8 MiB USA/Europe KQZE ROM; select it in the launcher or pass --rom.\n");
        return 1;
    }
    std::vector<uint8_t> rom(kCartridgeSize);
    // A file that shrank after the size check fails here, so a buffer with zeros at its end is not
    // hashed.
    const bool read = static_cast<bool>(in.read(reinterpret_cast<char*>(rom.data()), kCartridgeSize));
    // The digests are compared as text, so the expected one must use the same letter case as
    // hex().
    if (!read || gba::sha1(rom.data(), rom.size()).hex() != expected_rom) {
        std::fprintf(stderr, "[tovik] ROM SHA-1 mismatch; expected %s.\n", expected_rom.c_str());
        return 1;
    }

    // Appended even when the user gave the paths, so an option can then appear twice in args.
    args.push_back("--rom");
    args.push_back(rom_path);
    args.push_back("--bios");
    args.push_back(bios_path);
    args.push_back("--rom-sha1");
    args.push_back(expected_rom);
    return 0;
}

}  // namespace pelmarine
