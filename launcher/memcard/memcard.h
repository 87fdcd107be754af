// A blank PlayStation memory card image (131,072 bytes: header, fifteen free directory frames,
// an empty broken-sector list, a header copy in frame 63, then fifteen erased data blocks).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

inline constexpr size_t kMemcardImageSize = 131072;

// The blank image in memory.
std::vector<uint8_t> recompui_memcard_blank_image();

// Writes the blank image to path (created or truncated). 0 on success; -1 for a null or empty
// path, no memory, or an open, write, flush or close that fails.
int recompui_memcard_format_file(const char* path);
