// Save states: the "GBAS" container that holds the whole guest machine (CPU and call-return
// stack, bus memories, I/O registers, sound unit, save chip, picture unit), the session's three
// counters and the mod state catalog, built and restored in memory or through a file.
//
// Image layout (little-endian): "GBAS", u32 version (2 written; 1 and 2 read), 40-byte ROM SHA-1
// text (zero-filled), u32 section count, then records of tag, u32 length and payload in the
// order CPU0 BUS0 IO_0 AUD0 SAV0 PPU0 META [MODS]. Loading checks the whole image, every payload
// included, before the first byte of machine state changes.
//
// Guest thread only, between guest instructions: restoring writes g_cpu, the call-return stack
// and the machine objects directly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "debug/snapshot_io.h"

namespace gba {
class GbaBus;
class GbaPpu;
}  // namespace gba

namespace pelmarine::debug {

class ModStateRegistry;

inline constexpr char kMagic[4] = {'G', 'B', 'A', 'S'};
inline constexpr uint32_t kSnapshotVersion = 2;
inline constexpr size_t kSnapshotHeaderBytes = 52;
inline constexpr size_t kRomSha1FieldBytes = 40;
// The CPU record, then the call-return stack depth; its entries follow.
inline constexpr size_t kCpuPayloadFixedBytes = 184;

// What a save or load acts on. All members are borrowed; counters and mods may be null.
struct SnapshotContext {
    gba::GbaBus* bus = nullptr;  // its I/O registers, sound unit and save chip come with it
    gba::GbaPpu* ppu = nullptr;
    const char* rom_sha1 = nullptr;  // hex text of the running cartridge's SHA-1, or null/empty
    uint64_t* steps = nullptr;
    uint64_t* cycles = nullptr;
    uint64_t* frame = nullptr;
    ModStateRegistry* mods = nullptr;
};

// All four answer true on success; on failure they put the reason into *error (when given) and
// change nothing: a failed save leaves *out as it was, a failed load leaves the machine as it was.
bool save_state_bytes(std::vector<uint8_t>* out, const SnapshotContext& ctx, std::string* error);
bool load_state_bytes(const uint8_t* data, uint64_t size, const SnapshotContext& ctx, std::string* error);
// The file forms. Saving writes a scratch file beside the target, flushes it to disk and renames
// it over the old file, so a failed save leaves the previous file intact.
bool save_state(const char* path, const SnapshotContext& ctx, std::string* error);
bool load_state(const char* path, const SnapshotContext& ctx, std::string* error);

}  // namespace pelmarine::debug
