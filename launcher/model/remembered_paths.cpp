/*
 * Saves the chosen image, disc list and BIOS paths as small text files and finds them again on a
 * later start. A save gathers its texts from the model, holds back those that must not be stored,
 * and writes the same value into several folders through lm_write_sidecar_in_dir, which replaces a
 * file atomically. A lookup runs the other way: it builds a candidate path, reads the first line
 * and accepts it when the named file opens. Both directions take the program's folder from one
 * process-wide setting, which an override can replace at run time.
 */
#include "launcher/model/remembered_paths.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "launcher/model/model.h"
#include "launcher/model/model_ops.h"
#include "platform/atomic_file.h"

namespace fs = std::filesystem;

namespace {

// One less than the 1100-byte buffers that lookups build their paths in, so a path written under
// this limit also fits there with its terminator.
constexpr size_t kSidecarPathMax = 1099;
constexpr size_t kDiscListMax = 4158;

// Created on first use, so it does not depend on the initialisation order of other globals.
std::string& program_folder_override() {
    static std::string folder;
    return folder;
}
// Kept apart from the text because an override may itself be empty, which differs from having no
// override.
bool g_program_folder_overridden = false;

// Works without the locale; bytes outside A-Z, such as those of UTF-8 letters, pass through
// unchanged.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The result points into path. "a/b\c.bin" gives "c.bin", and a path that ends in a separator
// gives an empty name.
const char* file_name_part(const char* path) {
    const char* name = path;
    for (const char* p = path; *p; ++p) {
        if (*p == '/' || *p == '\\') name = p + 1;
    }
    return name;
}

bool has_line_break(const char* text) { return std::strpbrk(text, "\r\n") != nullptr; }

// "disc.cfg": every disc of a set, one per line, when at least one of them exists and the lines
// fit; otherwise the selected image alone.
std::string disc_list_text(const LauncherModel& m) {
    if (m.disc_count >= 2 && m.discs) {
        bool any = false;
        std::string text;
        for (int i = 0; i < m.disc_count; ++i) {
            // One disc that opens is enough to keep the list. The others still get their line,
            // even an empty one, so the line order stays the row order.
            any = any || lm_file_opens(lm_disc_path(m, i));
            if (i) text += '\n';
            text += lm_disc_path(m, i);
        }
        if (any && text.size() <= kDiscListMax) return text;
    }
    return m.rom_path;
}

// The three folders the remembered-path files go to: the working directory, the program's folder
// and, when set, the build output's folder.
template <typename Fn>
void for_each_sidecar_folder(const LauncherModel& m, Fn fn) {
    // The empty folder makes the writer use the bare name, which resolves against the working
    // directory.
    fn("");
    fn(lm_program_folder());
    if (m.build_output_path[0]) {
        const std::string folder = fs::path(m.build_output_path).parent_path().string();
        // A build output without a folder part has an empty parent, which would only repeat the
        // working directory. The text handed to fn lives just for the call.
        if (!folder.empty() && folder.size() < 1024) fn(folder.c_str());
    }
}

// A cartridge is remembered only when the game panel calls it verified: one the panel calls "not
// recognized" (a wrong dump, or a build that knows no digest to check it against) would otherwise
// come back chosen on the next start. Disc sets and build pipelines judge their images themselves.
bool cartridge_rejected(const LauncherModel& m) {
    if (m.build_pipeline || m.disc_count > 1 || (m.profile && m.profile->media_kind == 1)) return false;
    return !launcher_model_rom_verified(&m);
}

// The first line of a remembered-path file, without trailing line ends.
std::string first_line(const char* path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return {};  // a pipe or device would block or never end
    FILE* f = std::fopen(path, "r");
    if (!f) return {};
    // fgets stores at most 1023 characters here, so a longer line comes back cut.
    char line[1024] = {};
    const bool got = std::fgets(line, sizeof line, f) != nullptr;
    std::fclose(f);
    if (!got) return {};
    size_t n = std::strlen(line);
    while (n && (line[n - 1] == '\r' || line[n - 1] == '\n')) line[--n] = '\0';
    return line;
}

bool names_same_file(const std::string& a, const std::string& b) {
    std::error_code ec;
    // Compares the files themselves, not the spelling, so a link and its target count as the same.
    // A missing file sets ec and gives false.
    return !a.empty() && fs::equivalent(a, b, ec) && !ec;
}

}  // namespace

bool lps_streq_ci(const char* a, const char* b) {
    if (!a || !b) return a == b;
    for (; *a && *b; ++a, ++b) {
        if (ascii_lower(*a) != ascii_lower(*b)) return false;
    }
    // The loop stops at the first terminator, so the texts are equal only if both ended there:
    // "abc" against "abcd" compares NUL with 'd'.
    return *a == *b;
}

bool lm_same_cache_name(const char* a, const char* b) {
    if (!a || !b || !*a || !*b) return false;
    return lps_streq_ci(file_name_part(a), file_name_part(b));
}

bool lm_cache_candidate_path(const char* folder, const char* name, char* out, size_t size) {
    if (!out || !size) return false;
    out[0] = '\0';
    if (!name || !*name) return false;
    const bool stands_alone =
        std::strpbrk(name, "/\\") || (std::strlen(name) > 2 && name[1] == ':') || !folder || !*folder;
    const int n = stands_alone ? std::snprintf(out, size, "%s", name) : std::snprintf(out, size, "%s/%s", folder, name);
    // snprintf returns the length it wanted to write, so n equal to size already means a cut text.
    // It is cleared because a shortened path could name another file.
    if (n <= 0 || static_cast<size_t>(n) >= size) {
        out[0] = '\0';
        return false;
    }
    return true;
}

bool lm_write_sidecar_in_dir(const char* folder, const char* name, const char* value) {
    if (!name || !*name) return false;
    std::string path = folder && *folder ? folder : "";
    if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
    path += name;
    if (path.size() > kSidecarPathMax) return false;
    if (!value || !*value) {
        // Removing a file that is not there sets no error, so it counts as success.
        std::error_code ec;
        fs::remove(path, ec);
        return !ec;
    }
    std::string error;
    return pelmarine::platform::write_file_atomic(path, std::string(value) + "\n", &error);
}

// data and size are set on success alone; from then on the caller owns the buffer.
bool lm_read_whole_file(const char* path, unsigned char** data, size_t* size) {
    std::error_code ec;
    if (!path || !data || !size || !fs::is_regular_file(path, ec)) return false;
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    long length = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) length = std::ftell(f);
    if (length < 0 || std::fseek(f, 0, SEEK_SET) != 0) {
        std::fclose(f);
        return false;
    }
    // malloc(0) may return null, which would look like a failed allocation, so an empty file asks
    // for one byte.
    auto* buffer = static_cast<unsigned char*>(std::malloc(length ? static_cast<size_t>(length) : 1));
    const bool read = buffer && std::fread(buffer, 1, static_cast<size_t>(length), f) == static_cast<size_t>(length);
    std::fclose(f);
    if (!read) {
        std::free(buffer);
        return false;
    }
    *data = buffer;
    *size = static_cast<size_t>(length);
    return true;
}

void lm_free_whole_file(unsigned char* data) { std::free(data); }

bool lm_copy_file(const char* from, const char* to) {
    if (!from || !to) return false;
    unsigned char* data = nullptr;
    size_t size = 0;
    if (!lm_read_whole_file(from, &data, &size)) return false;
    std::string error;
    // The source is wholly in memory and closed by now, so from and to may name the same file.
    const bool ok = pelmarine::platform::write_file_atomic(to, data, size, &error);
    lm_free_whole_file(data);
    return ok;
}

bool lm_try_cached_rom_name(const char* cfg_name, char* out, size_t size) {
    if (!out || !size) return false;
    out[0] = '\0';
    for (const char* folder : {"", lm_program_folder()}) {
        char candidate[1100];
        if (!lm_cache_candidate_path(folder, cfg_name, candidate, sizeof candidate)) continue;
        const std::string line = first_line(candidate);
        // A line that would not fit with its terminator is passed over, not shortened, and the
        // next folder is tried.
        if (line.empty() || line.size() >= size || !lm_file_opens(line.c_str())) continue;
        std::snprintf(out, size, "%s", line.c_str());
        return true;
    }
    return false;
}

int lm_persist_setup_sidecars(LauncherModel* model) {
    if (!model) return 0;
    const LauncherModel& m = *model;
    const std::string game = m.rom_path;
    const std::string discs = disc_list_text(m);
    // An unused or unset BIOS becomes an empty text, which makes the writer remove "bios.cfg".
    const std::string bios = m.bios_used && m.settings.bios_path[0] ? m.settings.bios_path : "";
    const bool keep_game = !cartridge_rejected(m);
    for_each_sidecar_folder(m, [&](const char* folder) {
        // A path with a line break cannot be one line of these files; such a file is left as it is.
        if (keep_game && !has_line_break(game.c_str())) lm_write_sidecar_in_dir(folder, "rom.cfg", game.c_str());
        if (keep_game && !has_line_break(m.rom_path)) lm_write_sidecar_in_dir(folder, "disc.cfg", discs.c_str());
        if (!has_line_break(bios.c_str())) lm_write_sidecar_in_dir(folder, "bios.cfg", bios.c_str());
    });
    if (m.disc_count > 1 && m.persist_disc_paths) {
        // Needs disc_count to be no more than kLauncherMaxDiscs, the size of this array. The
        // pointers refer to texts of the model and its disc table, not to copies.
        const char* paths[kLauncherMaxDiscs];
        for (int i = 0; i < m.disc_count; ++i) paths[i] = lm_disc_path(m, i);
        return m.persist_disc_paths(m.user_data, paths, m.disc_count, bios.c_str());
    }
    if (m.persist_paths) return m.persist_paths(m.user_data, game.c_str(), bios.c_str());
    return 0;
}

void lm_persist_cart_rom(LauncherModel* model) {
    if (!model) return;
    const LauncherModel& m = *model;
    // The same cases that cartridge_rejected lets through are turned away here: this function
    // stores single cartridges and nothing else.
    if (m.build_pipeline || m.disc_count > 1 || (m.profile && m.profile->media_kind == 1)) return;
    if (!m.rom_path[0] || has_line_break(m.rom_path) || !lm_file_opens(m.rom_path)) return;
    if (cartridge_rejected(m)) return;
    std::error_code ec;
    // An absolute path still holds when the next start has another working directory. Normalising
    // works on the text alone: "/games/./a/../b.sfc" becomes "/games/b.sfc".
    const std::string full = fs::absolute(m.rom_path, ec).lexically_normal().string();
    // 1023 characters is the most first_line can read back.
    if (ec || full.empty() || full.size() > 1023) return;
    const char* name = m.rom_sidecar_name && *m.rom_sidecar_name ? m.rom_sidecar_name : "rom.cfg";
    for (const char* folder : {"", lm_program_folder()}) {
        char path[1100];
        if (!lm_cache_candidate_path(folder, name, path, sizeof path)) continue;
        if (names_same_file(first_line(path), full)) continue;
        // path already includes its folder, so a null folder keeps it from being joined a second
        // time.
        lm_write_sidecar_in_dir(nullptr, path, full.c_str());
    }
}

bool lm_file_opens(const char* path) {
    std::error_code ec;
    // The type is checked before fopen because opening a pipe could block, and on Linux a
    // directory can be opened for reading.
    if (!path || !*path || !fs::is_regular_file(path, ec)) return false;
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    std::fclose(f);
    return true;
}

const char* lm_disc_path(const LauncherModel& m, int index) {
    if (index < 0 || index >= kLauncherMaxDiscs) return "";
    // The player's choice is looked up even for a row beyond disc_count; the product's table is
    // read only within it.
    if (m.disc_paths[index][0]) return m.disc_paths[index];
    const char* d = m.discs && index < m.disc_count ? m.discs[index].default_path : nullptr;
    return d ? d : "";
}

size_t lm_path_stem(const char* path, char* out) {
    if (!out) return 0;
    out[0] = '\0';
    if (!path) return 0;
    const char* name = file_name_part(path);
    const char* dot = std::strrchr(name, '.');
    // "/roms/Game.V2.SFC" gives "game.v2" and returns 7, while ".cfg" keeps its whole name.
    size_t n = dot && dot != name ? static_cast<size_t>(dot - name) : std::strlen(name);
    if (n > 127) n = 127;
    for (size_t i = 0; i < n; ++i) out[i] = ascii_lower(name[i]);
    out[n] = '\0';
    return n;
}

const char* lm_program_folder() {
    // This pointer lasts until the next lm_set_program_folder, which rewrites the text behind it.
    if (g_program_folder_overridden) return program_folder_override().c_str();
    // Worked out once, on the first call without an override; a link that cannot be read leaves it
    // empty for the rest of the run.
    static const std::string folder = [] {
        std::error_code ec;
        const fs::path self = fs::read_symlink("/proc/self/exe", ec);
        return ec ? std::string() : self.parent_path().string();
    }();
    return folder.c_str();
}

void lm_set_program_folder(const char* folder) {
    g_program_folder_overridden = folder != nullptr;
    program_folder_override() = folder ? folder : "";
}

bool lm_program_folder_chosen() { return g_program_folder_overridden; }
