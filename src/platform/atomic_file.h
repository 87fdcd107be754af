// Replacing a file whole without ever leaving it half-written: the data goes to a ".tmp" sibling
// in the same folder, is flushed to disk and closed with the result checked, then renamed over
// the old file. On any failure the old file stays as it was.
//
// A path that is a symbolic link is replaced at the link's final target, so the link stays a link
// and its target receives the data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pelmarine::platform {

// The file a write to path replaces: path itself, or the final target of the symbolic link(s)
// path names (relative targets are taken against the link's folder). The target need not exist.
std::string write_target(const std::string& path);

enum class ReplaceStep : uint8_t { none, open, write, rename };

struct ReplaceResult {
    ReplaceStep failed = ReplaceStep::none;  // none: the file was replaced
    int error_number = 0;                    // errno of the failed step
    std::string target;                      // the file replaced (see write_target)
    std::string tmp;                         // target + ".tmp"
};

// The steps alone. A failed open or write removes the partial ".tmp"; a failed rename removes it
// too unless keep_tmp_on_rename_failure is set. Prints nothing.
ReplaceResult replace_file(const std::string& path, const void* data, size_t size, bool keep_tmp_on_rename_failure);

bool write_file_atomic(const std::string& path, const void* data, size_t size, std::string* error);
inline bool write_file_atomic(const std::string& path, const std::string& text, std::string* error) {
    return write_file_atomic(path, text.data(), text.size(), error);
}

}  // namespace pelmarine::platform
