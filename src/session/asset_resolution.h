// Finding, reading and checking the BIOS and cartridge images, with remembered paths beside the
// program and the open-file dialog as the last resort.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pelmarine {

struct AssetSpec {
    const char* display_name = "";
    // NUL-separated (description, pattern) pairs ending with an empty text; null: all files.
    const char* dialog_filter = nullptr;
    const char* dialog_title = "";
    const char* remember_file = "";
    uint64_t expected_size = 0;
    const char* expected_sha1 = nullptr;
    uint32_t expected_crc32 = 0;
    bool strict = false;
    bool remember = false;
};

struct AssetResult {
    bool ok = false;
    std::string path;
    std::vector<uint8_t> bytes;
    std::string sha1_hex;
    uint32_t crc32 = 0;
    std::string warning;
    std::string error;
};

AssetResult resolve_asset(const std::string& requested_path, const AssetSpec& wanted, const std::string& program_path);
AssetResult validate_asset_path(const std::string& path, const AssetSpec& wanted);

// Largest image the resolver reads by default: a cartridge with a mapper is at most this.
inline constexpr uint64_t kMaxImageBytes = 64ull * 1024 * 1024;
// A cartridge holds at least its header.
inline constexpr uint64_t kMinCartridgeBytes = 192;
inline constexpr bool cartridge_size_valid(uint64_t size) {
    return size >= kMinCartridgeBytes && size <= kMaxImageBytes;
}

// Reads a whole file; on failure an empty vector and the reason in *error. A file larger than
// max_size is refused on its size before anything is allocated.
std::vector<uint8_t> read_file(const std::string& path, std::string* error, uint64_t max_size = kMaxImageBytes);

// Folder of the absolute program path ("." when it has no parent part).
std::string program_folder(const std::string& program_path);

// First line of a remembered-path file with the given trailing characters stripped; empty when
// the file cannot be read.
std::string read_first_line(const std::string& file, const char* strip_chars);

// Writes "<path>\n" to a remembered-path file through a temporary sibling; false on failure.
bool write_remembered_path(const std::string& file, const std::string& path);

}  // namespace pelmarine
