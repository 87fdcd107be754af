// One overlay from request to loaded native function: the compile of one guest function into a
// module in the on-disk cache, and the loading and checking of a cached module.
//
// Cache folder of a back end: <cache base>/<gcc|tcc>/linux-x64/abi5-ram3. One overlay's files are
// named "%08X_%08X_%c" (entry, CRC-32 of the function's bytes, 't' or 'a') with ".c" (the unit),
// ".log" (the compiler's output), ".so.tmp" (the module being written) and ".so" (the module).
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

// ((pc & ~1) << 1) | thumb.
inline uint64_t overlay_key(uint32_t pc, bool thumb) {
    return (static_cast<uint64_t>(pc & ~1u) << 1) | (thumb ? 1u : 0u);
}

// "abi5-ram3" under the back end's platform folder of cache_base.
std::string overlay_cache_dir(const std::string& cache_base, HealBackend backend);
// Creates the folder with its parents when it is missing; the folder made is private to this user
// (modules are only loaded from such folders). An existing folder is left as it is.
void make_overlay_cache_folder(const std::string& folder);
// "%08X_%08X_%c".
std::string overlay_cache_name(uint32_t pc, uint32_t crc, bool thumb);
// Whether a module file name has the shape of the cache's modules (22 characters).
bool overlay_module_name(const std::string& name, uint32_t* pc, bool* thumb);

// Makes the overlay for the item in cache_folder: loads the cached module of the same bytes, or
// (when allow_compile) writes the unit, runs the back end's compiler and loads its module.
bool overlay_compile_one(const OverlayWorkItem& item, const std::string& cache_folder,
                         const GbaOverlayCallbacks* table, bool allow_compile, HealBackend backend,
                         OverlayCompiled* out, std::string* error_out);

// Opens a module (only from a folder and file that belong to this user and that nobody else may
// write), checks its ABI version, hands it the table and resolves func_<PC>.
bool load_and_resolve(const std::string& module_path, uint32_t pc, const GbaOverlayCallbacks* table,
                      void** module_out, OverlayFn* fn_out, std::string* error_out);

}  // namespace pelmarine
