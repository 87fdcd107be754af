// What a session leaves behind at its end: frame images and the exit dumps.
#pragma once

#include <string>

namespace gba {
class GbaBus;
class GbaPpu;
struct RomHeader;
}  // namespace gba

namespace pelmarine {

// Writes "--dump-bmp" and "--dump-png" images of the current picture (the latched frame when
// there is one, else a render from the current registers and memories).
void write_exit_images(const gba::GbaBus& bus, const gba::GbaPpu& ppu, const std::string& bmp_path,
                       const std::string& png_path);

// Where the coverage reports go: "PELMARINE_MISS_FRAG" and "PELMARINE_COVERAGE_JSON", else
// names made from the game code. Set at session start, so that a run that ends early leaves them.
void set_coverage_report_paths(const gba::RomHeader& header);

// The coverage reports, then the exit dumps named by the environment: trace rings and raw guest
// memories.
void write_exit_dumps(const gba::GbaBus& bus, const gba::RomHeader& header);

// The game code with every character that is not a letter or digit removed ("unknown" if empty).
std::string report_code(const std::string& game_code);

}  // namespace pelmarine
