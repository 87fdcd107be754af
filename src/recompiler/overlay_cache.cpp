/*
 * Turns one guest function into a native shared library kept on disk, and loads it back as a
 * callable function. A request is first translated to C, because that yields the function's end,
 * which the checksum in the module's name depends on. The cache is then tried under that name, and
 * the compiler runs only when no usable module is there and building is allowed. A fresh module
 * goes through the same loading checks as a cached one. The only state shared between calls is the
 * files in the cache folder, and failures come back as false with a text.
 */
#include "recompiler/overlay_cache.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "gba/cart/crc32.h"
#include "platform/atomic_file.h"
#include "recompiler/overlay_module_file.h"
#include "recompiler/overlay_source.h"

namespace pelmarine {

namespace fs = std::filesystem;

namespace {

constexpr const char* kEmDash = "\xE2\x80\x94";

// Returns false whatever happens, so a caller can set the text and leave in one statement. A null
// error_out just discards the text.
bool fail(std::string* error_out, std::string text) {
    if (error_out) *error_out = std::move(text);
    return false;
}

// What a look in the cache came to.
enum class Cached : uint8_t {
    loaded,
    // The ordinary result of a first request; unlike a removal, it is not reported on stderr.
    missing,
    refused,  // in a folder or file that is not private: left as it is
    removed,  // damaged or of another build: removed, the routine may be built again
};

// The unit's text to a fresh scratch file of its own beside the cache name; "" on failure.
std::string write_unit(const fs::path& stem, const std::string& text) {
    std::string path;
    const int fd = platform::create_scratch_file(stem.native(), 0644, &path, ".c");
    if (fd < 0) return {};
    size_t done = 0;
    // write() may take only part of the text or be interrupted by a signal, so the loop goes on
    // from the bytes already written. Any other error, or a write of nothing, ends it with done
    // short of the size, which the check below turns into a failure.
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    // The result of close() counts as well, because some file systems report a failed write only
    // then.
    const bool closed = ::close(fd) == 0;
    if (done == text.size() && closed) return path;
    ::unlink(path.c_str());
    return {};
}

// A fresh, empty scratch file beside target, closed; "" when none could be made.
std::string reserve_scratch(const std::string& target, unsigned mode, const std::string& extension = {}) {
    std::string path;
    const int fd = platform::create_scratch_file(target, mode, &path, extension);
    if (fd < 0) return {};
    ::close(fd);
    // The empty file is left in place so that its name stays taken until the compiler or the log
    // overwrites it.
    return path;
}

// Publishes the sealed scratch module without replacing a module that is already there (the
// first published wins), and removes the scratch name: 0 or the error.
int publish_module(const std::string& tmp, const std::string& module) {
    // link() fails when the target exists, where rename() would replace it; that is what lets the
    // first module win. The error is saved before unlink(), which may overwrite errno. EEXIST
    // counts as success, since a module is then in place under the name.
    const int linked = ::link(tmp.c_str(), module.c_str()) == 0 ? 0 : errno;
    ::unlink(tmp.c_str());
    return linked == EEXIST ? 0 : linked;
}

// Writes module_out and fn_out only when the result is loaded; on every other path they keep their
// old values.
Cached load_cached(const OverlayCacheFolder& cache, const std::string& module_path, uint32_t pc,
                   const GbaOverlayCallbacks* table, void** module_out, OverlayFn* fn_out, std::string* error_out) {
    CachedModuleFile file(cache.root, module_path, overlay_module_exports(pc));
    switch (file.refusal()) {
        case CachedModuleFile::Refusal::none: break;
        case CachedModuleFile::Refusal::missing: fail(error_out, "no cached DLL (load-only)"); return Cached::missing;
        case CachedModuleFile::Refusal::unsafe: fail(error_out, file.reason()); return Cached::refused;
        case CachedModuleFile::Refusal::damaged:
            file.remove();
            fail(error_out, file.reason() + " " + kEmDash + " removed");
            return Cached::removed;
    }
    // RTLD_NOW resolves undefined symbols here, so a module that lacks one fails at this point and
    // not in the middle of a guest call. RTLD_LOCAL keeps the exports that share a name in every
    // module, such as overlay_init, from serving other modules.
    void* module = ::dlopen(file.load_path().c_str(), RTLD_NOW | RTLD_LOCAL);
    // Shared exit for each failure after the file checks. The handle is null when dlopen itself
    // failed, so it is closed only if there is one.
    auto reject = [&](const std::string& text) {
        if (module) ::dlclose(module);
        file.remove();
        fail(error_out, text);
        return Cached::removed;
    };
    if (!module) {
        const char* why = ::dlerror();
        return reject("dlopen(" + module_path + ") failed: " + (why ? why : "unknown error"));
    }
    using AbiFn = uint32_t (*)(void);
    using InterfaceFn = uint64_t (*)(void);
    using InitFn = void (*)(const GbaOverlayCallbacks*);
    const auto abi = reinterpret_cast<AbiFn>(::dlsym(module, "overlay_abi"));
    // A missing export gives version 0, which is then compared like any other. This check and the
    // identity check come before overlay_init, because that call hands over a table whose layout
    // both sides must agree on.
    const uint32_t version = abi ? abi() : 0u;
    if (version != PELMARINE_OVERLAY_ABI_VERSION) {
        return reject("ABI mismatch in " + module_path + " (dll=" + std::to_string(version) +
                      " runtime=" + std::to_string(PELMARINE_OVERLAY_ABI_VERSION) + ") " + kEmDash +
                      " rejecting + deleting stale cache entry");
    }
    const auto identity_fn = reinterpret_cast<InterfaceFn>(::dlsym(module, "overlay_interface"));
    const uint64_t identity = identity_fn ? identity_fn() : 0u;
    if (identity != overlay_interface_id()) {
        char text[96];
        std::snprintf(text, sizeof text, " (dll=%016llx runtime=%016llx) ", static_cast<unsigned long long>(identity),
                      static_cast<unsigned long long>(overlay_interface_id()));
        return reject("interface mismatch in " + module_path + text + kEmDash +
                      " rejecting + deleting stale cache entry");
    }
    const auto init = reinterpret_cast<InitFn>(::dlsym(module, "overlay_init"));
    // Relies on overlay_module_exports() listing the func_ name last.
    const std::string name = overlay_module_exports(pc).back();
    const auto fn = reinterpret_cast<OverlayFn>(::dlsym(module, name.c_str()));
    if (!init || !fn) return reject("no overlay_init or " + name + " export in " + module_path);
    // The table has to be in the module before fn is handed out, since the caller may run it at
    // once.
    init(table);
    // The dynamic loader knows the module by its descriptor path. If the descriptor were closed, a
    // later module could get the same number and dlopen could answer with this one.
    file.keep_open();
    *module_out = module;
    *fn_out = fn;
    return Cached::loaded;
}

// Compiles the unit into a checked, sealed module published at module: false with the error.
bool build_module(const std::string& unit, const OverlayCacheFolder& cache, const std::string& name, uint32_t pc,
                  HealBackend backend, const std::atomic<bool>* cancel, std::string* error_out) {
    // Done for every build, so a folder deleted during the session is made again.
    make_overlay_cache_folder(cache);
    const fs::path stem = fs::path(cache.folder) / name;
    const std::string module = stem.native() + ".so";
    const std::string src = stem.native() + ".c";
    const std::string log = stem.native() + ".log";
    const std::string src_tmp = write_unit(stem, unit);
    if (src_tmp.empty()) return fail(error_out, "cannot write " + src);
    const std::string log_tmp = reserve_scratch(stem.native(), 0644, ".log");
    // The scratch name is built from the module's own path, so both lie in the same folder; link()
    // cannot cross file systems.
    const std::string module_tmp = reserve_scratch(module, 0700);
    if (log_tmp.empty() || module_tmp.empty()) {
        for (const std::string& p : {src_tmp, log_tmp, module_tmp})
            if (!p.empty()) ::unlink(p.c_str());
        return fail(error_out, "cannot create a scratch file in " + cache.folder + ": " + std::strerror(errno));
    }
    std::string run_error;
    const int code = run_process(overlay_compile_argv(backend, module_tmp, src_tmp), log_tmp,
                                 overlay_compile_limit_ms(), &run_error, cancel);
    // The unit and the compiler's output stay for the reader under the overlay's own names.
    if (::rename(src_tmp.c_str(), src.c_str()) != 0) ::unlink(src_tmp.c_str());
    if (::rename(log_tmp.c_str(), log.c_str()) != 0) ::unlink(log_tmp.c_str());
    // The unit and log are moved before the exit code is looked at, so a failed compile also
    // leaves them under the names this text gives. It is built for every outcome because a zero
    // exit can still end without a usable module.
    const std::string compiling = std::string(heal_backend_name(backend)) + " exit " + std::to_string(code) +
                                  " compiling " + src + " " + kEmDash + " see " + log;
    if (code != 0) {
        ::unlink(module_tmp.c_str());
        // Only a timeout or a cancellation is spelled out, as the log would not explain those.
        const bool said = run_error.rfind("timed out", 0) == 0 || run_error == "cancelled";
        return fail(error_out, said ? compiling + " (" + run_error + ")" : compiling);
    }
    // Exit code 0 is not enough: a full disk or a broken compiler leaves an empty or partial file.
    std::string problem;
    // Checking and sealing happen on the scratch file, so other processes sharing the cache do not
    // find an unchecked module under the final name.
    if (!seal_overlay_module(module_tmp, overlay_module_exports(pc), &problem)) {
        ::unlink(module_tmp.c_str());
        return fail(error_out, compiling + " (no module: " + problem + ")");
    }
    if (const int err = publish_module(module_tmp, module)) {
        return fail(error_out, "publishing " + module + " failed: " + std::strerror(err));
    }
    return true;
}

}  // namespace

// The order matters: load_cached() takes the last name as the entry function. For pc 0x08001234
// that is func_08001234.
std::vector<std::string> overlay_module_exports(uint32_t pc) {
    char name[32];
    std::snprintf(name, sizeof name, "func_%08X", pc);
    return {"overlay_abi", "overlay_interface", "overlay_init", name};
}

void make_overlay_cache_folder(const OverlayCacheFolder& cache) {
    const fs::path root = fs::path(cache.root).lexically_normal();
    std::error_code ec;
    // Parents of the root get the default permissions; only the root and what lies below it are
    // made with 0700.
    if (!root.parent_path().empty() && !fs::exists(root.parent_path(), ec))
        fs::create_directories(root.parent_path(), ec);
    fs::path at = root;
    ::mkdir(at.c_str(), 0700);
    // mkdir() makes one level at a time, so the path is walked down from the root. With root "c"
    // and folder "c/game/tcc", it makes c, c/game and c/game/tcc. A folder equal to the root gives
    // ".", which is skipped. Results are ignored because an existing folder is normal; a real
    // failure shows when the scratch file cannot be created.
    for (const fs::path& part : fs::path(cache.folder).lexically_normal().lexically_relative(root)) {
        if (part == "." || part == "..") continue;
        at /= part;
        ::mkdir(at.c_str(), 0700);
    }
}

std::string overlay_cache_dir(const std::string& cache_base, HealBackend backend) {
    char abi[32];
    // The ABI version is part of the path, so builds with different versions use separate folders
    // and do not delete each other's modules as mismatched.
    std::snprintf(abi, sizeof abi, "abi%u-ram3", PELMARINE_OVERLAY_ABI_VERSION);
    return (fs::path(cache_base) / heal_backend_name(backend) / "linux-x64" / abi).native();
}

// Entry 0x08001234 in Thumb with checksum 0x9ABCDEF0 gives "08001234_9ABCDEF0_t". Changed function
// bytes give another name, so a module made from the old bytes is not picked up.
std::string overlay_cache_name(uint32_t pc, uint32_t crc, bool thumb) {
    char b[32];
    std::snprintf(b, sizeof b, "%08X_%08X_%c", pc, crc, thumb ? 't' : 'a');
    return b;
}

bool overlay_module_name(const std::string& name, uint32_t* pc, bool* thumb) {
    // The 22 characters are 8 + 1 + 8 + 1 + 1 + 3: entry, '_', checksum, '_', mode letter and
    // ".so". Scratch names are longer and so are left out. Either output pointer may be null.
    if (name.size() != 22 || name[8] != '_' || name[17] != '_') return false;
    if (name[18] != 'a' && name[18] != 't') return false;
    if (name.compare(19, 3, ".so") != 0) return false;
    if (pc) *pc = static_cast<uint32_t>(std::strtoul(name.substr(0, 8).c_str(), nullptr, 16));
    if (thumb) *thumb = name[18] == 't';
    return true;
}

bool load_and_resolve(const std::string& cache_root, const std::string& module_path, uint32_t pc,
                      const GbaOverlayCallbacks* table, void** module_out, OverlayFn* fn_out, std::string* error_out) {
    // The module's own parent serves as the folder, so module_path should lie below cache_root.
    const OverlayCacheFolder cache{cache_root, fs::path(module_path).parent_path().native()};
    return load_cached(cache, module_path, pc, table, module_out, fn_out, error_out) == Cached::loaded;
}

bool overlay_compile_one(const OverlayWorkItem& item, const OverlayCacheFolder& cache, const GbaOverlayCallbacks* table,
                         bool allow_compile, HealBackend backend, OverlayCompiled* out, std::string* error_out,
                         const std::atomic<bool>* cancel) {
    // A snapshot takes precedence over image and size, which are used only when it is empty.
    const uint8_t* bytes = item.snapshot.empty() ? item.image : item.snapshot.data();
    const uint64_t length = item.snapshot.empty() ? item.size : item.snapshot.size();
    const uint32_t pc = item.pc;
    if (!bytes || length == 0) return fail(error_out, "no code image for the overlay function");
    // The order of the tests matters, as pc - base is unsigned: pc 0x07FFFFFC with base 0x08000000
    // would wrap to 0xFFFFFFFC.
    if (pc < item.base || pc - item.base >= length) {
        return fail(error_out, "overlay PC is outside the supplied code image");
    }
    uint32_t end = 0;
    // The unit is emitted even when a cached module exists, because end is needed to find its
    // name.
    const std::string unit = emit_overlay_c(pc, item.thumb, bytes, length, item.base, &end);
    if (unit.empty() || end <= pc) return fail(error_out, "function finder found no entry at the miss PC");
    // Keeps the checksum below from reading beyond the buffer.
    if (static_cast<uint64_t>(end - item.base) > length) {
        return fail(error_out, "overlay function extends past the supplied code image");
    }
    // Only the function's own bytes count. With base 0x08000000, pc 0x08000100 and end 0x08000140,
    // it covers 64 bytes from offset 0x100, so changes elsewhere in the image keep the module
    // valid.
    const uint32_t crc = gba::crc32(bytes + (pc - item.base), end - pc);
    const std::string name = overlay_cache_name(pc, crc, item.thumb);
    const std::string module = (fs::path(cache.folder) / (name + ".so")).native();

    std::string why;
    // Used before and after a build. The descriptive fields of out are filled only once a module
    // is loaded.
    auto load = [&]() {
        const Cached got = load_cached(cache, module, pc, table, &out->module, &out->fn, &why);
        if (got != Cached::loaded) return got;
        out->pc = pc;
        out->thumb = item.thumb;
        out->crc = crc;
        out->end = end;
        return got;
    };
    const Cached cached = load();
    if (cached == Cached::loaded) return true;
    if (cached == Cached::removed) {
        // Printed here because the reason would be lost if the rebuild succeeds, or if the caller
        // passed no error_out.
        std::fprintf(stderr, "self_heal: %s%s\n", why.c_str(), allow_compile ? "; compiling it again" : "");
    }
    // A refusal is not answered with a build: the refused file or folder stays as it is, and a new
    // module there would meet the same check.
    if (cached == Cached::refused || !allow_compile) return fail(error_out, why);
    if (!build_module(unit, cache, name, pc, backend, cancel, &why)) return fail(error_out, why);
    // This may load a module that another process published first; the name ties it to the same
    // function bytes.
    return load() == Cached::loaded || fail(error_out, why);
}

}  // namespace pelmarine
