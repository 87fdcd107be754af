// Where the launcher remembers the player's files between starts ("rom.cfg", "disc.cfg",
// "bios.cfg": one path per line), and the small file and text helpers the model shares.
#pragma once

#include <cstddef>

struct LauncherModel;

// Equality ignoring the case of the ASCII letters A-Z only.
bool lps_streq_ci(const char* a, const char* b);

// The file-name parts (after the last '/' or '\') of two paths are equal ignoring ASCII case;
// false when either path is empty.
bool lm_same_cache_name(const char* a, const char* b);

// The path of a remembered-path file: name itself when it holds a separator, starts with a drive
// ("C:...") or folder is null or empty; else folder + '/' + name. False when name is empty or the
// result does not fit out.
bool lm_cache_candidate_path(const char* folder, const char* name, char* out, size_t size);

// Replaces folder/name (the bare name for a null or empty folder) with value and a newline, or
// removes the file for a null or empty value. The file is replaced whole or not at all. Paths over
// 1,099 characters are left alone. False when the file could not be written or removed.
bool lm_write_sidecar_in_dir(const char* folder, const char* name, const char* value);

// Reads a regular file whole into a buffer released with lm_free_whole_file (an empty file gives
// a one-byte buffer and size 0). False when it does not open, is not a regular file or reads short.
bool lm_read_whole_file(const char* path, unsigned char** data, size_t* size);
void lm_free_whole_file(unsigned char* data);

// Copies a regular file whole, replacing to atomically; true only when the read and every step of
// the write succeeded (to stays as it was otherwise).
bool lm_copy_file(const char* from, const char* to);

// The first line of a remembered-path file, looked for under its bare name (working directory)
// and then in the program's folder, when it names a file that opens for reading.
bool lm_try_cached_rom_name(const char* cfg_name, char* out, size_t size);

// Writes "rom.cfg", "disc.cfg" and "bios.cfg" in the working directory, the program's folder and
// the build output's folder, then tells the product; returns the product callback's result, else 0.
// A cartridge that is not verified leaves "rom.cfg" and "disc.cfg" as they are.
int lm_persist_setup_sidecars(LauncherModel* model);

// Remembers a verified cartridge image in the cartridge file (working directory and program's
// folder). A file that already names the image is not rewritten.
void lm_persist_cart_rom(LauncherModel* model);

// The lower-cased (A-Z only) file name of path without its last extension (a leading '.' is not
// an extension), at most 127 characters, into out (128 bytes); returns its length.
size_t lm_path_stem(const char* path, char* out);

// A path that names a regular file which opens for reading.
bool lm_file_opens(const char* path);

// The path of disc index: the player's choice, else the row's default ("" without one).
const char* lm_disc_path(const LauncherModel& model, int index);

// The folder of the running program ("" when unknown). Tests point it elsewhere (null: the real
// one again); the launcher's asset paths follow that choice too.
const char* lm_program_folder();
void lm_set_program_folder(const char* folder);
bool lm_program_folder_chosen();
