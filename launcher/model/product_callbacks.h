// The shapes of the product's callbacks for devices and for building the game from the player's
// media, and the fixed records they fill. Every callback returns non-zero on success and writes
// NUL-terminated texts no longer than the sizes it is given.
#pragma once

#include <cstdint>

struct LauncherModel;

// A memory card's reading by the product: 24 bytes, zeroed before the call.
struct MemcardInfo {
    int32_t valid;  // the card is formatted
    uint8_t unread0[4];
    uint8_t block_used[15];  // non-zero: block i is in use
    uint8_t unread1;
};
static_assert(sizeof(MemcardInfo) == 24);

// A transfer-pak cartridge's reading by the product: 152 bytes the launcher keeps whole.
struct TpakInfo {
    uint8_t bytes[152];
};
static_assert(sizeof(TpakInfo) == 152);

using LauncherInspectMemcardFn = int (*)(const char* path, MemcardInfo* info);
using LauncherInspectTpakFn = int (*)(const char* rom_path, const char* save_path_or_null, TpakInfo* info);
using LauncherMemcardInfoFn = bool (*)(LauncherModel* model, unsigned slot);

// Progress of a setup job: called by the product's job callbacks with the job they were given.
using LauncherJobProgressFn = void (*)(void* job, float fraction, const char* text);

// (image path, out path, out size 512, error text, error size 256)
using LauncherPrepareFn = int (*)(const char* image, char* out_path, int out_size, char* error, int error_size);
// The same with the progress callback and its job; also the shape of the rebuild and the two
// optimisation passes.
using LauncherJobFn = int (*)(const char* image, char* out_path, int out_size, char* error, int error_size,
                              LauncherJobProgressFn progress, void* job);
using LauncherToolchainCheckFn = int (*)();
// mode: 0 install from the archive, 1 download and install, 2 download an update. The product must
// check a pinned SHA-256 of the archive before it unpacks or runs anything from it.
using LauncherToolchainEnsureFn = int (*)(int mode, const char* archive_or_null, char* error, int error_size,
                                          LauncherJobProgressFn progress, void* job);
// Fills both version texts (64 bytes each); non-zero when an update is available.
using LauncherToolchainVersionsFn = int (*)(char* installed, int installed_size, char* latest, int latest_size);
