// ROM patches applied to an image in memory: IPS ("PATCH", 3-byte offsets, "EOF"), IPS32
// ("IPS32", 4-byte offsets, "EEOF") and BPS ("BPS1", checked by its three CRC-32 fields).
//
// Every apply function returns true with *out a new malloc'd buffer (release with free) and
// *out_size its length. On false (malformed or mismatched patch, output above the cap, no memory)
// *out and *out_size are left as they were and nothing stays allocated.
#pragma once

#include <cstddef>
#include <cstdint>

// No patch may produce more than this (an IPS record end or a BPS target size above it fails).
inline constexpr size_t kRomPatchOutputMax = size_t(64) << 20;

enum RomPatchFormat : int { kRomPatchUnknown = 0, kRomPatchIps = 1, kRomPatchIps32 = 2, kRomPatchBps = 3 };

// The format named by the patch's magic (RomPatchFormat); 0 for null data, fewer than 4 bytes or
// an unknown magic. "PATCH" and "IPS32" need 5 bytes.
int ips_detect_format(const uint8_t* data, size_t size);

bool rom_patch_apply(const uint8_t* source, size_t source_size, const uint8_t* patch, size_t patch_size, uint8_t** out,
                     size_t* out_size);
bool ips_apply(const uint8_t* source, size_t source_size, const uint8_t* patch, size_t patch_size, uint8_t** out,
               size_t* out_size);
bool bps_apply(const uint8_t* source, size_t source_size, const uint8_t* patch, size_t patch_size, uint8_t** out,
               size_t* out_size);
