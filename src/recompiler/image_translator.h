// Ahead-of-time translation of one guest image (cartridge or BIOS): discovery from the image's
// entry points and its configuration, then C sources for every routine, split over several
// files, the dispatch table and (for a cartridge) the symbol map.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "recompiler/recomp_config.h"
#include "recompiler/recorded_run.h"

namespace pelmarine {

struct DiscoveredCopies;

inline constexpr uint32_t kCartridgeBase = 0x08000000u;
inline constexpr uint64_t kBiosImageSize = 16384;
inline constexpr uint64_t kCartridgeHeaderSize = 0xC0;
inline constexpr uint64_t kCartridgeMaxSize = 32ull << 20;

inline constexpr uint64_t kInstructionsPerFile = 1000;
inline constexpr unsigned kMaxRoutineFiles = 256;

struct TranslateOptions {
    bool bios = false;  // BIOS image at guest address 0, else a cartridge at 0x08000000
    // Number of routine files written (some may hold no routine); 0 lets the translator choose
    // one file per kInstructionsPerFile instructions, so a build runs in parallel and no file's
    // compile takes long.
    unsigned files = 0;
    // With files 0: the chosen count is capped at max_files, and routines_00 .. routines_<max-1>
    // are all written, those past the count as units without routines, so that a build system
    // names the outputs before the translation runs. 0: no cap beyond kMaxRoutineFiles.
    unsigned max_files = 0;
    // The recorded run of a cartridge (frames 0: none). It plays the image on this thread's
    // runtime, so the tool asks for it and callers inside a running program do not.
    RecordedRunOptions record{0, kRecordedRunSeconds, ""};
};

struct TranslateSummary {
    size_t routines = 0;
    size_t arm_routines = 0;
    size_t thumb_routines = 0;
    uint64_t instructions = 0;
    size_t jump_tables = 0;  // found by discovery plus configured
    size_t rows = 0;         // dispatch table rows
    size_t collisions = 0;
    unsigned files = 0;
    // With files 0: the chosen count is capped at max_files, and routines_00 .. routines_<max-1>
    // are all written, those past the count as units without routines, so that a build system
    // names the outputs before the translation runs. 0: no cap beyond kMaxRoutineFiles.
    unsigned max_files = 0;
};

// Reads a whole guest image and checks its size for its kind. Errors name the file and say
// what is wrong (unreadable, truncated, too large).
bool read_guest_image(const std::string& path, bool bios, std::vector<uint8_t>* out, std::string* error);

// Seeds `finder` (built over the image at its base) with the image's entry points (cartridge:
// gf_start_vector at 0x08000000 with the header as data; BIOS: the exception vectors) and the
// configuration (code copies, data ranges, exclusions, jump tables, extra functions), makes
// every instruction a resume point and runs discovery. False with an error when a configured
// jump table runs past the image.
// `discovered` (when not null) receives the code copies discovery proved; `recorded` (when not
// null) is what the recorded run found, placed in the image.
bool discover_image(FunctionFinder& finder, const RecompConfig& config, bool bios, size_t* configured_jump_tables,
                    std::string* error, FILE* progress, DiscoveredCopies* discovered = nullptr,
                    const RecordedCode* recorded = nullptr);

// Translates the image and writes into out_dir (created when missing):
//   routines.h (every routine's prototype), routines_00.c .. routines_<files-1>.c (each with the
//   prototypes of the routines it defines and names), routine_files.txt (their names, one per
//   line, each with a digest of its text),
//   cartridge: cart_tables.c (kDispatchTable) and symbol_map.cpp (kGbaSymbolMap, registered
//   before main); BIOS: bios_tables.c (kBiosDispatchTable).
// Files whose content did not change are left untouched. Progress lines go to `progress` when
// it is not null.
bool translate_image(const std::vector<uint8_t>& image, const RecompConfig& config, const TranslateOptions& options,
                     const std::string& out_dir, TranslateSummary* summary, std::string* error, FILE* progress);

}  // namespace pelmarine
