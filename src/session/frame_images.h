// The program's own picture encoders: uncompressed PNG (stored deflate blocks) and 24-bit BMP.
// Both take RGB pictures as the picture processor produces them: 3 bytes per pixel (red, green,
// blue), rows top to bottom, width * 3 bytes per row.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pelmarine {

// The whole PNG file in memory.
std::vector<uint8_t> encode_png(const uint8_t* rgb, uint32_t width, uint32_t height);

// Write the whole file (replacing any existing one); true when it was opened and every write
// succeeded.
bool write_png(const std::string& path, const uint8_t* rgb, uint32_t width, uint32_t height);
bool write_bmp(const std::string& path, const uint8_t* rgb, uint32_t width, uint32_t height);

}  // namespace pelmarine
