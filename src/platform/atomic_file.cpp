#include "platform/atomic_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace pelmarine::platform {

namespace fs = std::filesystem;

namespace {

void fsync_folder(const std::string& path) {
    fs::path folder = fs::path(path).parent_path();
    if (folder.empty()) folder = ".";
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// "<name>.tmp.<pid>.<n><extension>" beside target; the name part is shortened when the whole
// would not fit in one folder entry.
std::string scratch_name(const std::string& target, unsigned n, const std::string& extension) {
    const fs::path t(target);
    const std::string suffix = ".tmp." + std::to_string(::getpid()) + "." + std::to_string(n) + extension;
    std::string name = t.filename().string();
    if (name.size() + suffix.size() > NAME_MAX) name.resize(NAME_MAX - suffix.size());
    return (t.parent_path() / (name + suffix)).string();
}

// Writes everything, flushes it to disk and closes; 0 or the errno of the first failure.
int write_whole(int fd, const void* data, size_t size) {
    int err = 0;
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            break;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    if (err == 0 && ::fsync(fd) != 0) err = errno;
    if (::close(fd) != 0 && err == 0) err = errno == EINTR ? EIO : errno;
    return err;
}

// The process id in a scratch file's name "<name>.tmp.<pid>.<n>", or 0 when name is not one.
pid_t scratch_owner(const std::string& name, const std::string& target_name) {
    const std::string prefix = target_name + ".tmp.";
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return 0;
    auto digits = [&name](size_t from, size_t to) {
        if (from >= to || to - from > 10) return false;
        for (size_t i = from; i < to; ++i)
            if (name[i] < '0' || name[i] > '9') return false;
        return true;
    };
    const size_t dot = name.find('.', prefix.size());
    if (dot == std::string::npos || !digits(prefix.size(), dot) || !digits(dot + 1, name.size())) return 0;
    const unsigned long long pid = std::stoull(name.substr(prefix.size(), dot - prefix.size()));
    return pid <= INT_MAX ? static_cast<pid_t>(pid) : 0;
}

}  // namespace

size_t remove_stale_scratch_files(const std::string& path) {
    const fs::path target(write_target(path));
    const std::string target_name = target.filename().string();
    if (target_name.empty()) return 0;
    fs::path folder = target.parent_path();
    if (folder.empty()) folder = ".";
    std::error_code ec;
    size_t removed = 0;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const pid_t owner = scratch_owner(name, target_name);
        if (owner <= 0 || owner == ::getpid()) continue;
        // Only a process that is certainly gone: a running one, or one we may not signal, keeps
        // its file.
        if (::kill(owner, 0) == 0 || errno != ESRCH) continue;
        std::error_code type_ec;
        if (!fs::is_regular_file(fs::symlink_status(it->path(), type_ec)) || type_ec) continue;
        if (::unlink(it->path().c_str()) == 0) ++removed;
    }
    return removed;
}

int create_scratch_file(const std::string& target, unsigned mode, std::string* name, const std::string& extension) {
    static std::atomic<unsigned> next{0};
    for (int attempt = 0; attempt < 64; ++attempt) {
        *name = scratch_name(target, next.fetch_add(1, std::memory_order_relaxed), extension);
        const int fd = ::open(name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;  // errno is EEXIST
}

std::string ReplaceResult::reason() const {
    if (failed == ReplaceStep::target) return "not a regular file";
    return std::strerror(error_number);
}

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

ReplaceResult replace_file(const std::string& path, const void* data, size_t size, const ReplaceOptions& options) {
    ReplaceResult r;
    r.target = write_target(path);
    const bool secret = options.access == FileAccess::secret;

    struct stat old {};
    const bool replacing = ::stat(r.target.c_str(), &old) == 0;
    if (replacing && !S_ISREG(old.st_mode)) {
        r.failed = ReplaceStep::target;
        return r;
    }
    // A replaced file keeps its mode; the scratch file stays private until it has it.
    const mode_t create_mode = replacing || secret ? 0600 : 0644;
    const int fd = create_scratch_file(r.target, create_mode, &r.tmp);
    if (fd < 0) {
        r.failed = ReplaceStep::open;
        r.error_number = errno;
        return r;
    }
    if (replacing) {
        mode_t mode = old.st_mode & 07777;
        if (secret) mode &= 0600;
        // Best effort: a file system without modes or owners keeps its own.
        (void)::fchmod(fd, mode);
        if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) (void)::fchown(fd, old.st_uid, old.st_gid);
    }
    if (const int err = write_whole(fd, data, size)) {
        // A partial file would only hold on to the space a full disk lacks.
        ::unlink(r.tmp.c_str());
        r.failed = ReplaceStep::write;
        r.error_number = err;
        return r;
    }
    if (::rename(r.tmp.c_str(), r.target.c_str()) != 0) {
        r.failed = ReplaceStep::rename;
        r.error_number = errno;
        if (!options.keep_scratch_on_rename_failure) ::unlink(r.tmp.c_str());
        return r;
    }
    fsync_folder(r.target);
    return r;
}

std::string replace_error_text(const ReplaceResult& r) {
    switch (r.failed) {
        case ReplaceStep::none: return {};
        case ReplaceStep::target: return r.target + ": " + r.reason();
        case ReplaceStep::open: return "cannot open " + r.tmp + ": " + r.reason();
        case ReplaceStep::write: return "cannot write " + r.tmp + ": " + r.reason();
        case ReplaceStep::rename: return "cannot replace " + r.target + ": " + r.reason();
    }
    return {};
}

bool write_file_atomic(const std::string& path, const void* data, size_t size, std::string* error, FileAccess access) {
    const ReplaceResult r = replace_file(path, data, size, ReplaceOptions{access, false});
    if (r.failed == ReplaceStep::none) return true;
    if (error) *error = replace_error_text(r);
    return false;
}

}  // namespace pelmarine::platform
