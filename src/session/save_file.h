// The ".sav" file: loading it into the save chip at start and writing the chip back.
#pragma once

#include <string>

#include "session/save_config.h"

namespace gba {
class GbaSave;
struct RomHeader;
}  // namespace gba

namespace pelmarine {

struct Args;

// The configured save path, or the cartridge path with its extension replaced by ".sav".
std::string effective_save_path(const std::string& configured, const std::string& rom_path);

// False, after one line on standard error, when the save path names the cartridge or the BIOS
// image (the same file, also through a link or another spelling of the path): a flush would
// destroy the image.
bool save_path_is_safe(const std::string& save_path, const std::string& rom_path, const std::string& bios_path);

// Resolves the configuration, configures the chip and loads the save file. False after printing
// the reason (the session then ends with exit code 1). The header's save type takes the result.
bool load_save_at_start(gba::GbaSave& save, gba::RomHeader& header, const Args& args, const std::string& rom_path,
                        SaveConfiguration* config);

// Writes the chip to save_path when it changed: a scratch file beside it, flushed, closed, renamed
// over the old file. False (with the reason in *error and one line on standard error) on failure; the old
// file then stays whole.
bool flush_save(gba::GbaSave& save, const std::string& save_path, bool quiet, std::string* error);

}  // namespace pelmarine
