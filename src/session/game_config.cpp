/*
 * Fills the session's arguments from a TOML-like configuration file, and reads whole files into
 * memory under a size limit. The base file is applied first and may name a region, which then
 * selects overlay files in a "config" folder beside it. The overlays go through the same line
 * parser into the same arguments, so a later file overrides an earlier one key by key. Errors come
 * back as false with a message, and settings applied before the error stay in place.
 */
#include "session/game_config.h"

#include <cstdlib>
#include <fstream>
#include <system_error>

#include "session/save_config.h"

namespace pelmarine {

namespace fs = std::filesystem;

namespace {

// Strips a comment (the first '#' outside double quotes) and trims the rest.
std::string strip_comment(const std::string& line) {
    bool quoted = false;
    size_t cut = line.size();
    for (size_t i = 0; i < line.size(); ++i) {
        // Quotes simply toggle, with no escape for a quote inside a string. `path = "a#b" # note`
        // keeps `path = "a#b"`.
        if (line[i] == '"') quoted = !quoted;
        else if (line[i] == '#' && !quoted) {
            cut = i;
            break;
        }
    }
    return trim(std::string_view(line).substr(0, cut));
}

std::string unquote(const std::string& value) {
    std::string v = value;
    // The size test keeps a lone quote character from counting as both the opening and the closing
    // one.
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    // The placeholder TBD, quoted or not, counts as an empty value, so a template's unfilled path,
    // save type or save size leaves the setting alone.
    if (v == "TBD") v.clear();
    return v;
}

// The match is exact and case-sensitive: anything else, such as "True" or "yes", reads as false.
bool parse_bool(const std::string& v) { return v == "true" || v == "1"; }

// Whole text as an unsigned 64-bit integer: decimal, 0x hexadecimal or leading-zero octal.
bool parse_u64(const std::string& text, uint64_t& out) {
    // strtoull would skip leading blanks and accept a sign, turning "-1" into a huge number, so
    // these are refused beforehand.
    if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ' || text[0] == '\t') return false;
    const char* b = text.c_str();
    char* e = nullptr;
    // strtoull sets errno on overflow but does not clear it on success, so an old ERANGE would
    // otherwise look like a new one.
    errno = 0;
    unsigned long long v = std::strtoull(b, &e, 0);
    // The whole text must be consumed. "0x20000" gives 131072 and "010" gives 8, but "08" fails
    // because 8 is no octal digit.
    if (e == b || *e != '\0' || errno == ERANGE) return false;
    out = v;
    return true;
}

}  // namespace

// Relative paths count from the configuration file's folder, not from the working directory.
// "../roms/a.gba" in /games/cfg becomes /games/roms/a.gba; the ".." is resolved on the text alone,
// without looking at the disk.
std::string resolve_config_path(const fs::path& folder, const std::string& value) {
    fs::path p = fs::path(value);
    if (p.is_absolute()) return p.lexically_normal().string();
    return (folder / p).lexically_normal().string();
}

// Works line by line, so a repeated key takes its last accepted value. Unknown sections and keys,
// and lines without "=", are skipped silently. `region` may be null, in which case default_region
// is ignored.
bool apply_toml_file(const fs::path& file, Args& args, std::string* region, std::string& error) {
    // A folder opens on this platform and reads as nothing: only a regular file is a configuration.
    std::error_code regular_ec;
    std::ifstream in;
    if (fs::is_regular_file(file, regular_ec)) in.open(file);
    if (!in.is_open()) {
        error = "could not open config " + file.string();
        return false;
    }
    const fs::path folder = file.parent_path();
    std::string section;
    std::string raw;
    while (std::getline(in, raw)) {
        std::string line = strip_comment(raw);
        if (line.empty()) continue;
        if (line.front() == '[' && line.back() == ']') {
            section = trim(std::string_view(line).substr(1, line.size() - 2));
            continue;
        }
        // Only the first "=" splits the line, so a value may contain more of them.
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = trim(std::string_view(line).substr(0, eq));
        const std::string value = unquote(trim(std::string_view(line).substr(eq + 1)));
        int32_t n = 0;

        if (section == "game") {
            if (key == "short_name") args.short_name = value;
            else if (key == "default_region" && region) *region = value;
        } else if (section == "bios") {
            if (key == "path") {
                // An empty path keeps the one already set, so an overlay can leave it blank
                // without erasing the base file's choice. The checksums below are assigned even
                // when empty.
                if (!value.empty()) args.bios_path = resolve_config_path(folder, value);
            } else if (key == "sha1") {
                args.bios_sha1 = lower_ascii(value);
            } else if (key == "crc32") {
                args.bios_crc32 = value.empty() ? 0 : parse_hex_u32(value);
            } else if (key == "hle") {
                args.bios_hle = parse_bool(value);
            } else if (key == "hle_keep_intro") {
                args.bios_hle_keep_intro = parse_bool(value);
            } else if (key == "skip_intro") {
                args.bios_skip_intro = parse_bool(value) ? 1 : 0;
            }
        } else if (section == "rom") {
            if (key == "path") {
                if (!value.empty()) args.rom_path = resolve_config_path(folder, value);
            } else if (key == "sha1") {
                args.rom_sha1 = lower_ascii(value);
            } else if (key == "crc32") {
                args.rom_crc32 = value.empty() ? 0 : parse_hex_u32(value);
            }
        } else if (section == "save") {
            if (key == "path") {
                if (!value.empty()) args.save_path = resolve_config_path(folder, value);
            } else if (key == "type") {
                if (!value.empty()) {
                    gba::SaveType type{};
                    // An unknown save type stops the load, unlike a bad video number, which is
                    // passed over.
                    if (!parse_save_type(value, &type)) {
                        error = "invalid [save].type value \"" + value + "\" in " + file.string() +
                                " (expected sram|eeprom|flash512|flash1m)";
                        return false;
                    }
                    args.save_type = static_cast<uint32_t>(type);
                    args.save_type_set = true;
                }
            } else if (key == "size") {
                if (!value.empty()) {
                    uint64_t size = 0;
                    if (!parse_u64(value, size)) {
                        error = "invalid [save].size value in " + file.string();
                        return false;
                    }
                    args.save_size = size;
                }
            }
        } else if (section == "video") {
            if (key == "screen") {
                args.screen = value;
            } else if (key == "view_width") {
                // A width that does not parse or is below 240 leaves the current setting
                // unchanged.
                if (parse_int(value, n) && n >= 240) args.view_width = n;
            } else if (key == "resize_view") {
                args.resize_view = parse_bool(value);
            } else if (key == "sharp_filter") {
                args.sharp_filter = parse_bool(value);
            } else if (key == "affine_filter") {
                args.affine_filter = parse_bool(value);
            } else if (key == "widescreen") {
                // The value is the number of extra columns on each side: 24 gives 240 + 48 = 288.
                // The upper bound gives 2147483646, and one more would overflow int32_t. This key
                // and view_width set the same field, so the later line wins.
                if (parse_int(value, n) && n >= 0 && n <= 1073741703) args.view_width = 240 + 2 * n;
            }
        } else if (section == "audio") {
            if (key == "shadow") args.audio_shadow = parse_bool(value);
        }
    }
    return true;
}

bool load_config(Args& args, std::string& error) {
    if (args.config_path.empty()) return true;
    std::error_code ec;
    const fs::path given = fs::path(args.config_path);
    if (!fs::exists(given, ec)) {
        // A missing file is accepted only under this exact name; any other path that does not
        // exist is an error.
        if (args.config_path == "game.toml") return true;
        error = "config file does not exist: " + args.config_path;
        return false;
    }
    // The path is made absolute so that its parent folder is known even for a bare file name.
    // Overlays and relative values are located from that folder.
    fs::path file = fs::absolute(given, ec);
    if (ec) file = given;
    file = file.lexically_normal();

    std::string region;
    if (!apply_toml_file(file, args, &region, error)) return false;
    if (region.empty()) return true;

    const fs::path overlay_dir = file.parent_path() / "config";
    std::vector<std::string> names;
    // Names run from general to specific, and later ones win. Short name "a_b" with region "usa"
    // gives usa.toml, a_b_usa.toml and ab_usa.toml. The list is complete before an overlay is
    // read, so a short_name set in an overlay does not change it.
    names.push_back(region + ".toml");
    if (!args.short_name.empty()) names.push_back(args.short_name + "_" + region + ".toml");
    if (args.short_name.find('_') != std::string::npos) {
        std::string squashed;
        for (char c : args.short_name)
            if (c != '_') squashed += c;
        names.push_back(squashed + "_" + region + ".toml");
    }
    for (const auto& name : names) {
        const fs::path overlay = overlay_dir / name;
        if (!fs::exists(overlay, ec)) continue;
        // The null region keeps an overlay from choosing another region. Relative paths in an
        // overlay count from the "config" folder, not from the base file's.
        if (!apply_toml_file(overlay, args, nullptr, error)) return false;
    }
    return true;
}

// Failures before the buffer is sized leave `bytes` untouched; after a failed read it keeps its
// full size, so its content counts only when true is returned.
bool read_file(const std::string& path, std::vector<uint8_t>& bytes, std::string& error, uint64_t max_size) {
    std::error_code ec;
    // A folder opens on this platform and reports a huge size: refuse anything but a regular file.
    if (!fs::is_regular_file(fs::path(path), ec)) {
        error = "could not open " + path;
        return false;
    }
    std::ifstream in(fs::path(path), std::ios::binary);
    if (!in) {
        error = "could not open " + path;
        return false;
    }
    // The size the file system reports decides before anything is allocated.
    const uintmax_t size = fs::file_size(fs::path(path), ec);
    if (ec) {
        error = "could not stat " + path;
        return false;
    }
    // A file of exactly `max_size` bytes is still accepted.
    if (size > max_size) {
        error = "file too large: " + path + " (" + std::to_string(size) + " bytes, at most " +
                std::to_string(max_size) + ")";
        return false;
    }
    bytes.assign(static_cast<size_t>(size), 0);
    // An empty file succeeds with an empty vector. If fewer bytes arrive than the reported size,
    // the stream fails and the read is an error, not a short result.
    if (size > 0 && !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size))) {
        error = "could not read " + path;
        return false;
    }
    return true;
}

}  // namespace pelmarine
