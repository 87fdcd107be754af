// The setup library's functions beside the model operations of launcher/model/model_ops.h: the
// helpers that init and the setup flow share, and the patched-ROM cache name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct LauncherModel;
struct RecompLauncherCGameConfig;

// Puts the BIOS in use before an unconfirmed change back (when a way back is kept), recomputes the
// verdict and writes the remembered-path files.
void lm_restore_previous_bios(LauncherModel* model);

// The common start of a BIOS regeneration in products that build the game from the player's media.
void lm_bios_kick_generate(LauncherModel* model);

// Reads the cartridge in the port's transfer pak again with the product's reader.
void lm_inspect_tpak(LauncherModel* model, int port);

// The build-tools state at start: whether the toolchain is present, its versions, whether the
// setup wizard's build-tools step is passed. product may be null.
void launcher_model_init_toolchain_state(LauncherModel* model, const RecompLauncherCGameConfig* product);

// "<cache_dir>[/]<rom_sha1>-<patch_sha1><extension of rom_path, or .rom>".
std::string launcher_rom_patch_cache_name(const char* cache_dir, const char* rom_sha1, const std::string& patch_sha1,
                                          const char* rom_path);

// Reads a regular file of at most max_size bytes whole; false (data emptied) otherwise.
bool launcher_read_regular_file(const char* path, std::vector<uint8_t>& data, size_t max_size);
