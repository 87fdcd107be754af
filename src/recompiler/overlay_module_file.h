// The module files of the overlay cache on disk. A compiler's output is checked before it is
// published: a complete ELF shared object (header, program and section tables and every section
// inside the file) that defines the overlay's exports. The publishing compile then seals it with a
// trailer (the length of the object and a CRC-32 of its bytes). A cached module is opened for
// loading only through folders that belong to this user and that nobody else may write, from the
// cache root down, and only when it is such a file itself, not a link, and its seal holds, so the
// dynamic loader never sees a truncated, empty or overwritten module.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pelmarine {

// Bytes the seal adds at the end of a module.
constexpr size_t kOverlaySealSize = 16;
// Largest module file opened.
constexpr uint64_t kOverlayModuleMaxSize = 64ull << 20;

// What is wrong with an unsealed shared object image for the host, or empty when it is complete and
// defines every name of exports.
std::string overlay_object_problem(const uint8_t* data, size_t size, const std::vector<std::string>& exports);

// Checks the compiler's output at path (a regular file, not a link) with overlay_object_problem and
// appends the seal, flushed to disk. False with the reason when the output is not a module.
bool seal_overlay_module(const std::string& path, const std::vector<std::string>& exports, std::string* error_out);

// A cached module opened for loading, or why it was refused.
class CachedModuleFile {
public:
    enum class Refusal : uint8_t {
        none,
        missing,  // nothing at the path
        unsafe,   // a folder or the entry is not this user's private regular file (left as it is)
        damaged,  // this user's file, but not a whole sealed module (removable)
    };

    // Opens module_path, which lies in or below cache_root.
    CachedModuleFile(const std::string& cache_root, const std::string& module_path,
                     const std::vector<std::string>& exports);
    ~CachedModuleFile();
    CachedModuleFile(const CachedModuleFile&) = delete;
    CachedModuleFile& operator=(const CachedModuleFile&) = delete;

    Refusal refusal() const { return refusal_; }
    const std::string& reason() const { return reason_; }
    // The path the dynamic loader opens the checked file by ("/proc/self/fd/N").
    std::string load_path() const;
    // Gives up the descriptor, which then stays open: while a module is loaded, its load path must
    // name no other file, since the dynamic loader knows a loaded module by that name.
    int keep_open();
    // Removes the module from its folder (the folder that was checked, not a path looked up again).
    void remove();

private:
    void open_checked(const std::string& cache_root, const std::string& module_path,
                      const std::vector<std::string>& exports);

    Refusal refusal_ = Refusal::missing;
    std::string reason_;
    std::string name_;
    int folder_fd_ = -1;
    int fd_ = -1;
};

}  // namespace pelmarine
