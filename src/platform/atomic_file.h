// Replacing a file whole without ever leaving it half-written: the data goes to a scratch file of
// its own in the same folder, is flushed to disk and closed with the result checked, then renamed
// over the old file with one rename(). On any failure the old file stays as it was and the scratch
// file is removed (unless the caller asks to keep it after a failed rename).
//
// The scratch file is created exclusively under a name unique to this process and this write
// ("<name>.tmp.<pid>.<n>"), never opened by name: whatever already stands at any such name (a
// file, a link, a FIFO, a folder) is left untouched and another name is taken. So two processes
// writing the same file never meet, a planted link is never followed and a FIFO never blocks.
//
// The new file gets the mode of the file it replaces; a new file gets 0644 less the umask, and a
// secret never more than 0600. A target that exists and is not a regular file (a folder, a FIFO, a
// device) is refused.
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

// The scratch-file step alone, for writers whose data comes from elsewhere (another program):
// creates a new, empty file "<target's name>.tmp.<pid>.<n>" followed by extension (for tools that
// go by a file's extension) in target's folder, exclusively, with mode less the umask. Whatever
// stands at a tried name is left untouched and the next n is tried. Returns the open descriptor
// (write-only, close-on-exec) with the name in *name, or -1 with errno.
int create_scratch_file(const std::string& target, unsigned mode, std::string* name, const std::string& extension = {});

// target: the file that would be replaced exists and is not a regular file (nothing was created).
enum class ReplaceStep : uint8_t { none, target, open, write, rename };

// Who may read the new file. shared: the replaced file's mode, 0644 less the umask for a new file.
// secret: owner only (0600 for a new file; a replaced file's mode limited to 0600).
enum class FileAccess : uint8_t { shared, secret };

struct ReplaceOptions {
    FileAccess access = FileAccess::shared;
    bool keep_scratch_on_rename_failure = false;  // leave the written scratch file for recovery
};

struct ReplaceResult {
    ReplaceStep failed = ReplaceStep::none;  // none: the file was replaced
    int error_number = 0;                    // errno of the failed step (0 for target)
    std::string target;                      // the file replaced (see write_target)
    std::string tmp;                         // the scratch file (after a failed open: the name tried)

    // The system's text for the failure ("not a regular file" for a refused target).
    std::string reason() const;
};

// The steps alone. Prints nothing.
ReplaceResult replace_file(const std::string& path, const void* data, size_t size, const ReplaceOptions& options);
inline ReplaceResult replace_file(const std::string& path, const void* data, size_t size,
                                  bool keep_scratch_on_rename_failure) {
    return replace_file(path, data, size, ReplaceOptions{FileAccess::shared, keep_scratch_on_rename_failure});
}

// One line for the failure of a replace: "cannot open <scratch>: <reason>", "cannot write ...",
// "cannot replace <target>: ...", or "<target>: not a regular file".
std::string replace_error_text(const ReplaceResult& result);

// replace_file with the error text of replace_error_text; the scratch file never stays.
bool write_file_atomic(const std::string& path, const void* data, size_t size, std::string* error,
                       FileAccess access = FileAccess::shared);
inline bool write_file_atomic(const std::string& path, const std::string& text, std::string* error,
                              FileAccess access = FileAccess::shared) {
    return write_file_atomic(path, text.data(), text.size(), error, access);
}

// Removes the scratch files that writes to path left behind when their process ended before the
// rename (it was killed, or the machine stopped): regular files named "<target's name>.tmp.<pid>.<n>"
// in the target's folder whose process no longer runs. A scratch file of a running process (this
// one included), a link, a FIFO, a folder or any other name stays. Returns how many were removed.
size_t remove_stale_scratch_files(const std::string& path);

}  // namespace pelmarine::platform
