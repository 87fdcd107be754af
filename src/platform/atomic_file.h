// Replacing a file whole without ever leaving it half-written: the data goes to a ".tmp" sibling
// in the same folder, is flushed to disk and closed with the result checked, then renamed over
// the old file. On any failure the old file stays as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pelmarine::platform {

bool write_file_atomic(const std::string& path, const void* data, size_t size, std::string* error);
inline bool write_file_atomic(const std::string& path, const std::string& text, std::string* error) {
    return write_file_atomic(path, text.data(), text.size(), error);
}

}  // namespace pelmarine::platform
