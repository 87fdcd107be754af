// One overlay from request to loaded native function: the compile of one guest function into a
// module in the on-disk cache, and the loading and checking of a cached module.
//
// Cache folder of a back end: <cache base>/<gcc|tcc>/linux-x64/abi6-ram3. One overlay's files are
// named "%08X_%08X_%c" (entry, CRC-32 of the function's bytes, 't' or 'a') with ".c" (the unit),
// ".log" (the compiler's output) and ".so" (the module, sealed: see overlay_module_file.h). A
// compile works on scratch files of its own, unique to the process and the compile
// ("<name>.tmp.<pid>.<n>.c", "<name>.tmp.<pid>.<n>.log", "<name>.so.tmp.<pid>.<n>"), so processes
// sharing a cache never meet; the unit and the log then replace ".c" and ".log", and a checked,
// sealed module is published under ".so" only where no module is yet.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "recompiler/overlay_toolchain.h"
#include "runtime/overlay_abi.h"

namespace pelmarine {

using OverlayFn = void (*)(void);

// One compile request. image/size/base describe the cartridge image or the BIOS copy (not
// owned); a RAM request carries its own copy in snapshot and a null image.
struct OverlayWorkItem {
    uint32_t pc = 0;
    bool thumb = false;
    const uint8_t* image = nullptr;
    uint64_t size = 0;
    uint32_t base = 0;
    std::vector<uint8_t> snapshot;
};

// A loaded, resolved overlay. The module is never released.
struct OverlayCompiled {
    uint32_t pc = 0;
    bool thumb = false;
    uint32_t crc = 0;
    uint32_t end = 0;
    void* module = nullptr;
    OverlayFn fn = nullptr;
};

// Where one back end's modules live: root is the cache folder the user named, checked from there
// down before a module is loaded; folder is the back end's module folder, root or below it.
struct OverlayCacheFolder {
    std::string root;
    std::string folder;
};

// ((pc & ~1) << 1) | thumb.
inline uint64_t overlay_key(uint32_t pc, bool thumb) {
    return (static_cast<uint64_t>(pc & ~1u) << 1) | (thumb ? 1u : 0u);
}

// "abi6-ram3" under the back end's platform folder of cache_base.
std::string overlay_cache_dir(const std::string& cache_base, HealBackend backend);
// Creates the folder and the folders between it and the root that are missing; every folder made
// is private to this user (modules are only loaded through such folders). Existing folders are
// left as they are.
void make_overlay_cache_folder(const OverlayCacheFolder& cache);
// "%08X_%08X_%c".
std::string overlay_cache_name(uint32_t pc, uint32_t crc, bool thumb);
// Whether a module file name has the shape of the cache's modules (22 characters).
bool overlay_module_name(const std::string& name, uint32_t* pc, bool* thumb);

// The names every module defines: overlay_abi, overlay_interface, overlay_init and func_<PC>.
std::vector<std::string> overlay_module_exports(uint32_t pc);

// Makes the overlay for the item in the cache folder: loads the cached module of the same bytes,
// or (when allow_compile) writes the unit, runs the back end's compiler, checks and publishes its
// module and loads that. A cached module that is damaged or of another build is removed (and,
// when allow_compile, built again); one in a folder or file that is not private stays, refused.
bool overlay_compile_one(const OverlayWorkItem& item, const OverlayCacheFolder& cache, const GbaOverlayCallbacks* table,
                         bool allow_compile, HealBackend backend, OverlayCompiled* out, std::string* error_out,
                         const std::atomic<bool>* cancel = nullptr);

// Opens a module (only through folders from the cache root down and a file that belong to this
// user and that nobody else may write, and only when it is whole), checks its ABI version and its
// interface identity (the program's own: overlay_interface_id()), hands it the table and resolves
// func_<PC>. A module that is this user's but damaged, or that fails one of the checks, is removed.
bool load_and_resolve(const std::string& cache_root, const std::string& module_path, uint32_t pc,
                      const GbaOverlayCallbacks* table, void** module_out, OverlayFn* fn_out, std::string* error_out);

}  // namespace pelmarine
