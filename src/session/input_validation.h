// Finding and checking the BIOS and cartridge images before the session starts.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace pelmarine {

struct RunOptions;

// 0 when both images are good (then "--rom <path> --bios <path> --rom-sha1 <digest>" has been
// appended to args), 1 when not, after one "[tovik] ..." line on standard error.
// expected_bios_sha1: the digest the BIOS loader checks (the retail BIOS for the game program).
int game_validate_inputs(std::vector<std::string>& args, const RunOptions& options,
                         const std::string& expected_bios_sha1);

// Where the game looks for an image that was neither given nor remembered, in this order: beside
// the program (folder), then in the working folder. The first that exists is taken.
std::vector<std::filesystem::path> game_bios_candidates(const std::filesystem::path& folder);
std::vector<std::filesystem::path> game_rom_candidates(const std::filesystem::path& folder);

}  // namespace pelmarine
