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
#include "recompiler/overlay_source.h"

namespace pelmarine {

namespace fs = std::filesystem;

namespace {

constexpr const char* kEmDash = "\xE2\x80\x94";

bool fail(std::string* error_out, std::string text) {
    if (error_out) *error_out = std::move(text);
    return false;
}

// Owned by this user and not writable by group or others.
bool private_entry(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    return st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool write_unit(const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool wrote = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    const bool closed = std::fclose(f) == 0;
    return wrote && closed;
}

// Publishes tmp (flushed to disk first) as module without replacing a module that is already
// there: 0 published, EEXIST when another compile got there first, else the error.
int publish_module(const std::string& tmp, const std::string& module) {
    ::chmod(tmp.c_str(), 0700);
    const int fd = ::open(tmp.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    const bool synced = ::fsync(fd) == 0;
    const int sync_error = errno;
    ::close(fd);
    if (!synced) return sync_error;
    if (::link(tmp.c_str(), module.c_str()) != 0) return errno;
    ::unlink(tmp.c_str());
    return 0;
}

}  // namespace

void make_overlay_cache_folder(const std::string& folder) {
    std::error_code ec;
    if (fs::exists(folder, ec)) return;
    fs::create_directories(folder, ec);
    if (!ec) ::chmod(folder.c_str(), 0700);
}

std::string overlay_cache_dir(const std::string& cache_base, HealBackend backend) {
    char abi[32];
    std::snprintf(abi, sizeof abi, "abi%u-ram3", PELMARINE_OVERLAY_ABI_VERSION);
    return (fs::path(cache_base) / heal_backend_name(backend) / "linux-x64" / abi).native();
}

std::string overlay_cache_name(uint32_t pc, uint32_t crc, bool thumb) {
    char b[32];
    std::snprintf(b, sizeof b, "%08X_%08X_%c", pc, crc, thumb ? 't' : 'a');
    return b;
}

bool overlay_module_name(const std::string& name, uint32_t* pc, bool* thumb) {
    if (name.size() != 22 || name[8] != '_' || name[17] != '_') return false;
    if (name[18] != 'a' && name[18] != 't') return false;
    if (name.compare(19, 3, ".so") != 0) return false;
    if (pc) *pc = static_cast<uint32_t>(std::strtoul(name.substr(0, 8).c_str(), nullptr, 16));
    if (thumb) *thumb = name[18] == 't';
    return true;
}

bool load_and_resolve(const std::string& module_path, uint32_t pc, const GbaOverlayCallbacks* table,
                      void** module_out, OverlayFn* fn_out, std::string* error_out) {
    const std::string folder = fs::path(module_path).parent_path().native();
    if (!private_entry(folder.empty() ? "." : folder) || !private_entry(module_path)) {
        return fail(error_out, "unsafe cache permissions: " + module_path);
    }
    void* module = ::dlopen(module_path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char* why = ::dlerror();
        return fail(error_out, "dlopen(" + module_path + ") failed: " + (why ? why : "unknown error"));
    }
    using AbiFn = uint32_t (*)(void);
    using InitFn = void (*)(const GbaOverlayCallbacks*);
    const auto abi = reinterpret_cast<AbiFn>(::dlsym(module, "overlay_abi"));
    const uint32_t version = abi ? abi() : 0u;
    if (version != PELMARINE_OVERLAY_ABI_VERSION) {
        ::dlclose(module);
        ::unlink(module_path.c_str());
        return fail(error_out, "ABI mismatch in " + module_path + " (dll=" + std::to_string(version) +
                                   " runtime=" + std::to_string(PELMARINE_OVERLAY_ABI_VERSION) + ") " + kEmDash +
                                   " rejecting + deleting stale cache entry");
    }
    const auto init = reinterpret_cast<InitFn>(::dlsym(module, "overlay_init"));
    if (!init) {
        ::dlclose(module);
        return fail(error_out, "no overlay_init in " + module_path);
    }
    init(table);
    char name[32];
    std::snprintf(name, sizeof name, "func_%08X", pc);
    const auto fn = reinterpret_cast<OverlayFn>(::dlsym(module, name));
    if (!fn) {
        ::dlclose(module);
        return fail(error_out, std::string("no ") + name + " export in " + module_path);
    }
    *module_out = module;
    *fn_out = fn;
    return true;
}

bool overlay_compile_one(const OverlayWorkItem& item, const std::string& cache_folder,
                         const GbaOverlayCallbacks* table, bool allow_compile, HealBackend backend,
                         OverlayCompiled* out, std::string* error_out) {
    const uint8_t* bytes = item.snapshot.empty() ? item.image : item.snapshot.data();
    const uint64_t length = item.snapshot.empty() ? item.size : item.snapshot.size();
    const uint32_t pc = item.pc;
    if (!bytes || length == 0) return fail(error_out, "no code image for the overlay function");
    if (pc < item.base || pc - item.base >= length) {
        return fail(error_out, "overlay PC is outside the supplied code image");
    }
    uint32_t end = 0;
    const std::string unit = emit_overlay_c(pc, item.thumb, bytes, length, item.base, &end);
    if (unit.empty() || end <= pc) return fail(error_out, "function finder found no entry at the miss PC");
    if (static_cast<uint64_t>(end - item.base) > length) {
        return fail(error_out, "overlay function extends past the supplied code image");
    }
    const uint32_t crc = gba::crc32(bytes + (pc - item.base), end - pc);
    const fs::path dir(cache_folder);
    const std::string name = overlay_cache_name(pc, crc, item.thumb);
    const std::string module = (dir / (name + ".so")).native();

    auto load = [&]() {
        if (!load_and_resolve(module, pc, table, &out->module, &out->fn, error_out)) return false;
        out->pc = pc;
        out->thumb = item.thumb;
        out->crc = crc;
        out->end = end;
        return true;
    };
    std::error_code ec;
    if (fs::exists(fs::symlink_status(module, ec))) return load();
    if (!allow_compile) return fail(error_out, "no cached DLL (load-only)");

    make_overlay_cache_folder(cache_folder);
    const std::string src = (dir / (name + ".c")).native();
    if (!write_unit(src, unit)) return fail(error_out, "cannot write " + src);
    const std::string tmp = (dir / (name + ".so.tmp")).native();
    const std::string log = (dir / (name + ".log")).native();
    std::string run_error;
    const int code = run_process(overlay_compile_argv(backend, (dir / (name + ".so.tmp")).generic_string(),
                                                      fs::path(src).generic_string()),
                                 log, overlay_compile_limit_ms(), &run_error);
    if (code != 0) {
        fs::remove(tmp, ec);
        std::string text = std::string(heal_backend_name(backend)) + " exit " + std::to_string(code) + " compiling " +
                           src + " " + kEmDash + " see " + log;
        if (run_error.rfind("timed out", 0) == 0) text += " (" + run_error + ")";
        return fail(error_out, text);
    }
    const int published = publish_module(tmp, module);
    if (published == EEXIST) {
        fs::remove(tmp, ec);
    } else if (published != 0) {
        return fail(error_out, "rename " + tmp + " -> " + module + " failed: " + std::strerror(published));
    }
    return load();
}

}  // namespace pelmarine
