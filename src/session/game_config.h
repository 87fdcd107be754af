// The per-game configuration file ("game.toml" by default): a small subset of TOML with sections,
// key = value pairs, optional double quotes and comments; plus the session's whole-file reader.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "session/args.h"
#include "session/asset_resolution.h"

namespace pelmarine {

// Loads the file named by args.config_path and its region overlays from the "config" folder
// beside it. A missing "game.toml" (exactly that text) is not an error.
bool load_config(Args& args, std::string& error);

// Applies one file; when region is not null, "default_region" of the [game] section is stored there.
bool apply_toml_file(const std::filesystem::path& file, Args& args, std::string* region, std::string& error);

// An absolute value is normalised lexically; anything else is joined to folder and normalised.
std::string resolve_config_path(const std::filesystem::path& folder, const std::string& value);

// Reads a whole regular file in binary mode into bytes. A file larger than max_size (its size
// taken from the file system) is refused before anything is read.
bool read_file(const std::string& path, std::vector<uint8_t>& bytes, std::string& error,
               uint64_t max_size = kMaxImageBytes);

}  // namespace pelmarine
