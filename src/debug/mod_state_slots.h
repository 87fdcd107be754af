// Mod state kept per save slot in small side files beside the saves: "<key>.mods" holds an
// identity text and an opaque payload under a CRC-32; a write goes through "<key>.tmp", flushed to
// disk, and keeps the version it replaces as "<key>.bak", which a read falls back to.
//
// Layout (little-endian): "GBAMODS1", u32 version 1, u32 identity length (<= 256), u32 payload
// length (<= 16 MiB), u32 CRC-32 of the whole file with this field as zero, identity, payload.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace pelmarine::debug {

inline constexpr size_t kModSlotKeyMax = 48;
inline constexpr uint32_t kModSlotIdentityMax = 256;
inline constexpr uint32_t kModSlotPayloadMax = 16u * 1024 * 1024;
inline constexpr size_t kModSlotHeaderBytes = 24;

// 1-48 of letters, digits, '-' and '_', starting with a letter or digit; letters lowered.
bool canonical_mod_slot_key(const std::string& key, std::string* canonical, std::string* error);
bool write_mod_state_slot(const std::filesystem::path& dir, const std::string& key, const std::string& identity,
                          const std::vector<uint8_t>& payload, std::string* error);
bool read_mod_state_slot(const std::filesystem::path& dir, const std::string& key, const std::string& identity,
                         std::vector<uint8_t>* payload, std::string* error);

// A directory like "E:" or "E:saves" (refused: it would depend on another drive's current folder).
bool is_drive_relative_path(const std::filesystem::path& dir);

enum class SidecarRead : int { valid = 0, missing = 1, invalid = 2, identity_mismatch = 3 };
// One file checked whole; the payload is replaced only when valid.
SidecarRead read_sidecar_file(const std::filesystem::path& file, const std::string& identity,
                              std::vector<uint8_t>* payload);

}  // namespace pelmarine::debug
