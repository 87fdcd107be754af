#include "platform/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace pelmarine::platform {

namespace fs = std::filesystem;

namespace {

void fsync_folder(const std::string& path) {
    fs::path folder = fs::path(path).parent_path();
    if (folder.empty()) folder = ".";
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Writes, flushes to disk and closes; 0 or the errno of the first failure.
int write_whole(std::FILE* f, const void* data, size_t size) {
    int err = 0;
    errno = 0;
    if (size != 0 && std::fwrite(data, 1, size, f) != size) err = errno ? errno : EIO;
    if (err == 0 && std::fflush(f) != 0) err = errno;
    if (err == 0 && ::fsync(::fileno(f)) != 0) err = errno;
    if (std::fclose(f) != 0 && err == 0) err = errno ? errno : EIO;
    return err;
}

}  // namespace

std::string write_target(const std::string& path) {
    // A bounded walk: a loop of links ends where the walk stops, and the write then fails there.
    fs::path p = path;
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(p, ec)) || ec) break;
        const fs::path next = fs::read_symlink(p, ec);
        if (ec) break;
        p = next.is_absolute() ? next : p.parent_path() / next;
    }
    return p.lexically_normal().string();
}

ReplaceResult replace_file(const std::string& path, const void* data, size_t size, bool keep_tmp_on_rename_failure) {
    ReplaceResult r;
    r.target = write_target(path);
    r.tmp = r.target + ".tmp";
    std::FILE* f = std::fopen(r.tmp.c_str(), "wb");
    if (!f) {
        r.failed = ReplaceStep::open;
        r.error_number = errno;
        return r;
    }
    if (const int err = write_whole(f, data, size)) {
        // A partial file would only hold on to the space a full disk lacks.
        std::remove(r.tmp.c_str());
        r.failed = ReplaceStep::write;
        r.error_number = err;
        return r;
    }
    if (std::rename(r.tmp.c_str(), r.target.c_str()) != 0) {
        r.failed = ReplaceStep::rename;
        r.error_number = errno;
        if (!keep_tmp_on_rename_failure) std::remove(r.tmp.c_str());
        return r;
    }
    fsync_folder(r.target);
    return r;
}

bool write_file_atomic(const std::string& path, const void* data, size_t size, std::string* error) {
    const ReplaceResult r = replace_file(path, data, size, false);
    if (r.failed == ReplaceStep::none) return true;
    if (error) {
        const char* what = r.failed == ReplaceStep::open    ? "cannot open "
                           : r.failed == ReplaceStep::write ? "cannot write "
                                                            : "cannot replace ";
        *error = what + (r.failed == ReplaceStep::rename ? r.target : r.tmp) + ": " + std::strerror(r.error_number);
    }
    return false;
}

}  // namespace pelmarine::platform
