// The ROM patch the player chose, applied before play into a cache of patched images named by
// both digests, and the one-time MSU-1 patch written beside the cartridge.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <strings.h>
#include <vector>

#include "launcher/digest/digest.h"
#include "launcher/model/model.h"
#include "launcher/model/model_ops.h"
#include "launcher/setup/setup.h"
#include "launcher/patch/rom_patch.h"
#include "platform/atomic_file.h"

namespace {

// Only the first byte is reset, which is enough for text read up to its terminator; the old bytes
// after it remain.
template <size_t N>
void clear_text(char (&field)[N]) {
    field[0] = '\0';
}

void set_patch_status(LauncherModel* model, const char* text) { launcher_copy_text(model->rom_patch_status, text); }

// The extension of the file name in path ('.' included) when it has one of at most 12 bytes,
// else ".rom".
std::string cache_extension(const char* path) {
    const char* name = path;
    for (const char* p = path; *p; ++p) {
        if (*p == '/' || *p == '\\') name = p + 1;
    }
    // The search starts at the file name, so a dot in a folder does not count: "a.b/game" gives
    // ".rom". Only the last dot matters, so "game.tar.gz" gives ".gz". The 12 bytes include the
    // dot.
    const char* dot = std::strrchr(name, '.');
    if (!dot || std::strlen(dot) > 12) return ".rom";
    return dot;
}

// A SHA-1 digest has 20 bytes, which makes 40 hex digits plus the terminator, hence 41.
std::string sha1_text(const uint8_t* data, size_t size) {
    uint8_t digest[20];
    recompui_sha1_compute(data, size, digest);
    char text[41];
    recompui_sha1_hex(digest, text);
    return text;
}

// Owns an image returned by rom_patch_apply or ips_apply and frees it on every return path, so
// data has to come from malloc or be null. Do not copy it: both copies would free the same block.
struct MallocBuffer {
    uint8_t* data = nullptr;
    size_t size = 0;
    ~MallocBuffer() { std::free(data); }
};

}  // namespace

// The size is checked before anything is allocated, so an oversized file costs no memory. An empty
// file succeeds with empty data, so callers that need content must check for it themselves.
bool launcher_read_regular_file(const char* path, std::vector<uint8_t>& data, size_t max_size) {
    data.clear();
    std::error_code error;
    if (!path || !*path || !std::filesystem::is_regular_file(path, error)) return false;
    const uintmax_t size = std::filesystem::file_size(path, error);
    if (error || size > max_size) return false;
    FILE* file = std::fopen(path, "rb");
    if (!file) return false;
    data.resize(size_t(size));
    // fread is skipped for an empty file, where data() may be null.
    const size_t got = size ? std::fread(data.data(), 1, data.size(), file) : 0;
    // The file may change between the size query and the read. A short count shows that it shrank,
    // and a byte left after the expected size shows that it grew; ferror tells a read error from a
    // true end of file.
    const bool whole = got == data.size() && std::fgetc(file) == EOF && !std::ferror(file);
    std::fclose(file);
    if (!whole) data.clear();
    return whole;
}

// With "/c", "ab", "cd" and "g.sfc" the result is "/c/ab-cd.sfc"; "/c/" gives the same name. An
// empty cache_dir would yield a path at the root, so launcher_model_prepare_rom_patch rejects it
// first.
std::string launcher_rom_patch_cache_name(const char* cache_dir, const char* rom_sha1, const std::string& patch_sha1,
                                          const char* rom_path) {
    const size_t length = std::strlen(cache_dir);
    const bool has_separator = length && (cache_dir[length - 1] == '/' || cache_dir[length - 1] == '\\');
    return std::string(cache_dir) + (has_separator ? "" : "/") + rom_sha1 + "-" + patch_sha1 +
           cache_extension(rom_path);
}

void launcher_model_set_rom_patch(LauncherModel* model, const char* path) {
    if (!model || !model->rom_patch_offered) return;
    launcher_copy_text(model->settings.rom_patch_path, path);
    // The prepared image belonged to the previous patch, so its path, digest and status are
    // dropped. Nothing is applied until launcher_model_prepare_rom_patch runs.
    clear_text(model->patched_rom_path);
    clear_text(model->patched_rom_sha1);
    clear_text(model->rom_patch_status);
    model->settings.rom_patch_enabled = model->settings.rom_patch_path[0] ? 1 : 0;
}

// Works even when no patch support is offered, so leftover settings can still be wiped. It also
// drops the stored source path and both checksums, which choosing a new patch leaves alone.
void launcher_model_clear_rom_patch(LauncherModel* model) {
    if (!model) return;
    model->settings.rom_patch_enabled = 0;
    clear_text(model->settings.rom_patch_path);
    clear_text(model->settings.patch_source_rom);
    clear_text(model->settings.patched_rom_sha1);
    clear_text(model->settings.patched_rom_crc32);
    clear_text(model->patched_rom_path);
    clear_text(model->patched_rom_sha1);
    clear_text(model->rom_patch_status);
}

void launcher_model_toggle_rom_patch(LauncherModel* model) {
    if (!model || !model->rom_patch_offered) return;
    // Without a patch file the switch is forced to off rather than flipped, so it cannot end up on
    // with nothing to apply.
    if (!model->settings.rom_patch_path[0]) {
        model->settings.rom_patch_enabled = 0;
        set_patch_status(model, "Select a patch file first.");
        return;
    }
    model->settings.rom_patch_enabled = !model->settings.rom_patch_enabled;
    clear_text(model->patched_rom_path);
    clear_text(model->patched_rom_sha1);
}

// Returns 1 when play may go on, either with the plain ROM or with a prepared image, and 0 when it
// must stop, with the reason in rom_patch_status. The model's patched path is set only at the very
// end, after the image has been checked and written.
int launcher_model_prepare_rom_patch(LauncherModel* model) {
    if (!model) return 1;
    RecompLauncherCSettings& settings = model->settings;
    if (!model->rom_patch_offered || !settings.rom_patch_enabled) {
        // With patching off, results of an earlier run are wiped and the plain ROM is recorded as
        // the source, so the settings do not describe an image that is not in use.
        clear_text(model->patched_rom_path);
        clear_text(model->patched_rom_sha1);
        launcher_copy_text(settings.patch_source_rom, model->rom_path);
        clear_text(settings.patched_rom_sha1);
        clear_text(settings.patched_rom_crc32);
        return 1;
    }
    // The ROM digest becomes part of the cache name, so it must be present, and the ROM must have
    // verified, before any file is read.
    if (!launcher_model_rom_verified(model) || !model->rom_sha1[0]) {
        set_patch_status(model, "The source ROM must verify before applying a patch.");
        return 0;
    }
    const char* cache_dir = model->rom_patch_cache_dir;
    if (!settings.rom_patch_path[0] || !cache_dir || !*cache_dir) {
        set_patch_status(model, "Patch file or cache directory is unavailable.");
        return 0;
    }
    std::vector<uint8_t> rom;
    std::vector<uint8_t> patch;
    if (!launcher_read_regular_file(model->rom_path, rom, kRomPatchOutputMax) ||
        !launcher_read_regular_file(settings.rom_patch_path, patch, kRomPatchOutputMax)) {
        set_patch_status(model, "Could not read the source ROM or patch file.");
        return 0;
    }
    MallocBuffer image;
    const bool applied = rom_patch_apply(rom.data(), rom.size(), patch.data(), patch.size(), &image.data, &image.size);
    // Swapping with an empty vector gives the memory back, where clear would keep the capacity.
    // The ROM and the patched image are both in memory at this point; the patch stays a little
    // longer because its digest is still needed.
    std::vector<uint8_t>().swap(rom);
    if (!applied) {
        set_patch_status(model, "Patch rejected: wrong source, invalid data, or checksum failure.");
        return 0;
    }
    const std::string patch_sha1 = sha1_text(patch.data(), patch.size());
    const std::string image_sha1 = sha1_text(image.data, image.size);
    std::vector<uint8_t>().swap(patch);
    const char* expected = model->rom_patch_expected_sha1;
    // A build tied to one patch release accepts only that release's image. No expected digest
    // means no check, and the comparison ignores letter case.
    if (expected && *expected && strcasecmp(expected, image_sha1.c_str()) != 0) {
        set_patch_status(model, "This executable was built for a different patch release.");
        return 0;
    }
    char crc_text[9];
    // Eight digits with leading zeros plus the terminator fill the 9 bytes: 0x1a2b is stored as
    // "00001a2b".
    std::snprintf(crc_text, sizeof crc_text, "%08x", recompui_crc32_compute(image.data, image.size));
    // The same ROM and patch lead to the same name, and the file is written again on each
    // preparation rather than reused.
    const std::string cache = launcher_rom_patch_cache_name(cache_dir, model->rom_sha1, patch_sha1, model->rom_path);
    // 511 characters and the terminator make 512 bytes. A longer path is refused rather than cut,
    // because a cut path would name another file.
    if (cache.size() > 511) {
        set_patch_status(model, "The patched-ROM cache path is too long.");
        return 0;
    }
    // Written to a scratch file beside it, flushed, then renamed over any older file of the name;
    // a folder or other non-file standing at the name cannot be replaced.
    const pelmarine::platform::ReplaceResult written =
        pelmarine::platform::replace_file(cache, image.data, image.size, false);
    if (written.failed == pelmarine::platform::ReplaceStep::rename ||
        written.failed == pelmarine::platform::ReplaceStep::target) {
        set_patch_status(model, "Could not publish the patched-ROM cache.");
        return 0;
    }
    if (written.failed != pelmarine::platform::ReplaceStep::none) {
        set_patch_status(model, "Could not write the patched-ROM cache.");
        return 0;
    }
    // Reached only once the image stands at its final name, so the path published here leads to a
    // complete file. The settings get the matching checksums and source in the same step.
    launcher_copy_text(model->patched_rom_path, cache.c_str());
    launcher_copy_text(model->patched_rom_sha1, image_sha1.c_str());
    launcher_copy_text(settings.patched_rom_sha1, image_sha1.c_str());
    launcher_copy_text(settings.patched_rom_crc32, crc_text);
    launcher_copy_text(settings.patch_source_rom, model->rom_path);
    set_patch_status(model, "Patch prepared and checksum-verified.");
    return 1;
}

// ---- MSU-1 patch ----

namespace {

// "game.sfc" -> "game.msu1.sfc" in the same folder.
std::string msu1_output_name(const std::string& rom) {
    const size_t slash = rom.find_last_of("/\\");
    const size_t name_start = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = rom.find_last_of('.');
    // A dot before the last separator belongs to a folder, so "a.b/game" becomes "a.b/game.msu1"
    // and not "a.msu1.b/game".
    const bool has_ext = dot != std::string::npos && dot >= name_start;
    const std::string stem = rom.substr(0, has_ext ? dot : rom.size());
    return stem + ".msu1" + (has_ext ? rom.substr(dot) : std::string());
}

}  // namespace

// Runs only while the step is pending and a ROM is selected. Failures leave the model unchanged,
// so the original ROM stays selected; unreadable files return silently, the others print to
// stderr.
void launcher_model_apply_msu1_patch(LauncherModel* model) {
    if (!model || !model->msu1_patch_pending || !model->rom_selected) return;
    if (!model->msu1_patch_path || !*model->msu1_patch_path) return;
    std::vector<uint8_t> rom;
    std::vector<uint8_t> patch;
    if (!launcher_read_regular_file(model->rom_path, rom, kRomPatchOutputMax) ||
        !launcher_read_regular_file(model->msu1_patch_path, patch, kRomPatchOutputMax))
        return;
    MallocBuffer image;
    // Calls the IPS routine directly, so unlike the player's own patch this one must be in IPS
    // format.
    const bool applied = ips_apply(rom.data(), rom.size(), patch.data(), patch.size(), &image.data, &image.size);
    std::vector<uint8_t>().swap(rom);
    std::vector<uint8_t>().swap(patch);
    if (!applied) {
        std::fprintf(stderr, "launcher: IPS patch failed (%s)\n", model->msu1_patch_path);
        return;
    }
    const std::string out = msu1_output_name(model->rom_path);
    const pelmarine::platform::ReplaceResult written =
        pelmarine::platform::replace_file(out, image.data, image.size, false);
    // The groups differ only in the message: these two stages are reported as a file that cannot
    // be written, all other failures as a short write.
    if (written.failed == pelmarine::platform::ReplaceStep::open ||
        written.failed == pelmarine::platform::ReplaceStep::target) {
        std::fprintf(stderr, "launcher: cannot write %s\n", out.c_str());
        return;
    }
    if (written.failed != pelmarine::platform::ReplaceStep::none) {
        std::fprintf(stderr, "launcher: short write to %s\n", out.c_str());
        return;
    }
    std::fprintf(stderr, "launcher: wrote MSU-1 patched ROM: %s\n", out.c_str());
    model->msu1_patch_applied = 1;
    // The patched file takes the place of the selected ROM. The name is a local string, so it does
    // not depend on the model's own path text while that is being replaced.
    launcher_model_set_rom(model, out.c_str());
}

// Sets the applied flag although no file is written, so the step counts as settled and the
// selected ROM stays the unpatched one.
void launcher_model_skip_msu1_patch(LauncherModel* model) {
    if (!model || !model->msu1_patch_pending) return;
    model->msu1_patch_pending = 0;
    model->msu1_patch_applied = 1;
}
