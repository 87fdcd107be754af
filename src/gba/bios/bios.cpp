/*
 * Loads a 16,384-byte BIOS image from disk and answers little-endian reads from it. A load goes
 * through a regular-file test, an exact size check, a full read and a SHA-1 comparison, and sets
 * `loaded` only at the end. The read methods test that flag first, so bytes left by a failed load
 * are not served. Each load clears the flag at its start, so a failed reload also withdraws an
 * earlier good image.
 */
#include "gba/bios/bios.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "gba/bios/sha1.h"

namespace gba {

namespace {

void report(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}

}  // namespace

bool GbaBios::load_from_file(const std::string& path, const std::string& expected_sha1, std::string* error) {
    loaded = false;
    sha1_text.clear();

    // A directory opens on Linux and reports a nonsense size, so only regular files are read.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        report(error, "open failed: " + path);
        return false;
    }
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        report(error, "open failed: " + path);
        return false;
    }

    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    if (size < 0 || std::fseek(f, 0, SEEK_SET) != 0) {
        std::fclose(f);
        report(error, "BIOS size mismatch: expected 16384 bytes, got <seek failed>");
        return false;
    }
    if (size != static_cast<long>(kSize)) {
        std::fclose(f);
        report(error, "BIOS size mismatch: expected 16384 bytes, got " + std::to_string(size));
        return false;
    }

    // Reads straight into image, so a short read leaves new bytes in front of old ones; loaded is
    // still false then.
    const size_t got = std::fread(image.data(), 1, kSize, f);
    std::fclose(f);
    if (got != kSize) {
        report(error, "short read from BIOS file: " + path);
        return false;
    }

    sha1_text = sha1(image.data(), kSize).hex();
    if (!expected_sha1.empty() && expected_sha1 != sha1_text) {
        report(error, "BIOS SHA-1 mismatch: got " + sha1_text + " expected " + expected_sha1);
        return false;
    }
    loaded = true;
    return true;
}

uint8_t GbaBios::read8(uint32_t offset) const {
    if (!loaded || offset >= kSize) return 0;
    return image[offset];
}

uint16_t GbaBios::read16(uint32_t offset) const {
    // Subtracting from kSize avoids the wrap that offset + 1 would have at 0xFFFFFFFF. The last
    // offset accepted is 0x3FFE.
    if (!loaded || offset >= kSize - 1) return 0;
    return static_cast<uint16_t>(image[offset] | (image[offset + 1] << 8));
}

uint32_t GbaBios::read32(uint32_t offset) const {
    if (!loaded || offset >= kSize - 3) return 0;
    return uint32_t(image[offset]) | (uint32_t(image[offset + 1]) << 8) | (uint32_t(image[offset + 2]) << 16) |
           (uint32_t(image[offset + 3]) << 24);
}

}  // namespace gba
