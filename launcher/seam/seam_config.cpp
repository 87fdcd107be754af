/*
 * Keeps the launcher's settings in the [Launcher] and [Solar] sections of an INI file and
 * translates them into session flags. Loading goes through read_section, which hands each key and
 * value to a visitor, and changes the caller's structure only when the file could be read. Saving
 * goes through rewrite_section, which replaces one section and leaves the others in place. Beside
 * these stand a small reader for a quoted path in a TOML file and the BIOS check whose verdict the
 * launcher shows. No state is kept between calls.
 */
#include "launcher/seam/seam_config.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "gba/bios/bios.h"
#include "launcher/ini/ini_text.h"
#include "platform/atomic_file.h"
#include "session/args.h"

namespace pelmarine_seam {
namespace {

using launcher_ini::trim_blanks;

// Calls visit(key, value) for each "key = value" line inside the named section(s).
template <typename Visit>
bool read_section(const std::string& path, std::string_view section, Visit visit) {
    std::vector<std::string> lines;
    // A missing file and an unreadable one are alike here: false, with no visit made, so the
    // caller keeps its defaults.
    if (launcher_ini::read_lines(path, &lines) != launcher_ini::ReadResult::read) return false;
    bool inside = false;
    for (const std::string& raw : lines) {
        std::string_view text = raw;
        size_t begin = text.find_first_not_of(" \t");
        if (begin == std::string_view::npos) continue;
        size_t end = text.find_last_not_of(" \t\r\n");
        text = text.substr(begin, end - begin + 1);
        // Comment marks count only at the start of a line. In "scale = 3 # big" the value is "3 #
        // big", which to_int still reads as 3.
        if (text.empty() || text[0] == '#' || text[0] == ';') continue;
        if (text[0] == '[') {
            // A section that appears twice is visited both times, and the visitors simply assign,
            // so the later value of a repeated key wins.
            inside = launcher_ini::is_section(text, section);
            continue;
        }
        if (!inside) continue;
        // The first equals sign divides the line, so a value such as a path may itself contain
        // one.
        size_t eq = text.find('=');
        if (eq == std::string_view::npos) continue;
        // The key is a view into the current line and is valid only during the call; the value is
        // a string of its own.
        visit(trim_blanks(text.substr(0, eq)), std::string(trim_blanks(text.substr(eq + 1))));
    }
    return true;
}

// Decimal text to int as atoi reads it (leading blanks, a sign, digits, anything else ends it),
// but a number beyond the 32-bit range stays at its end of the range instead of wrapping around.
int32_t to_int(const std::string& value) {
    // strtoll stops at its own limits on overflow, and the clamp then narrows to 32 bits:
    // "99999999999" gives 2147483647. Text without a leading number gives 0.
    const long long v = std::strtoll(value.c_str(), nullptr, 10);
    return int32_t(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
}

// Index 0 is also the answer for an unknown token, so the loop starts at 1. The comparison is
// exact, including upper and lower case.
int32_t screen_index(const std::string& value) {
    for (int i = 1; i < 5; ++i) {
        if (value == kScreenTokens[i]) return i;
    }
    return 0;
}

// Ties a key in the file to the member it fills, so that one loop can load every plain integer.
struct IntKey {
    const char* key;
    int32_t SeamConfig::*field;
};

// Used for loading only. seam_config_save has its own list, so a new integer setting needs an
// entry in both places; with only one it would be saved but not read back, or lost at the next
// save.
constexpr IntKey kLauncherInts[] = {
    {"scale", &SeamConfig::scale},
    {"fullscreen", &SeamConfig::fullscreen},
    {"linear_filter", &SeamConfig::linear_filter},
    {"sharp_filter", &SeamConfig::sharp_filter},
    {"affine_filter", &SeamConfig::affine_filter},
    {"volume", &SeamConfig::volume},
    {"skip_launcher", &SeamConfig::skip_launcher},
    {"widescreen", &SeamConfig::widescreen},
    {"aspect_index", &SeamConfig::aspect_index},
    {"adaptive_view", &SeamConfig::adaptive_view},
    {"netplay_view", &SeamConfig::netplay_view},
    {"assist_tools", &SeamConfig::assist_tools},
    {"assist_fast_forward_multiplier", &SeamConfig::assist_fast_forward_multiplier},
    {"assist_rewind_key", &SeamConfig::assist_rewind_key},
    {"assist_fast_key", &SeamConfig::assist_fast_key},
    {"assist_rewind_pad", &SeamConfig::assist_rewind_pad},
    {"assist_fast_pad", &SeamConfig::assist_fast_pad},
    {"rom_patch_enabled", &SeamConfig::rom_patch_enabled},
};

// Amounts go to the nearest limit, while mode numbers that make no sense go back to 0: a volume of
// 150 becomes 100, a fullscreen value of 7 becomes 0.
void clamp_launcher(SeamConfig* c) {
    c->scale = std::clamp(c->scale, 1, 8);
    c->volume = std::clamp(c->volume, 0, 100);
    if (c->screen < 0 || c->screen > 4) c->screen = 0;
    if (c->fullscreen < 0 || c->fullscreen > 2) c->fullscreen = 0;
    c->gyro_sensitivity = std::clamp(c->gyro_sensitivity, 0.25f, 4.0f);
    // -1 has to survive, because the caller replaces a negative value with the game's default.
    c->assist_tools = std::clamp(c->assist_tools, -1, 1);
    // An enabled patch without a path is switched off; any other nonzero value becomes 1.
    if (c->rom_patch_enabled) c->rom_patch_enabled = c->rom_patch_path.empty() ? 0 : 1;
}

// Up to six significant digits without trailing zeros: 1.0 is written as "1" and 0.25 as "0.25".
std::string format_float(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", double(value));
    return text;
}

// The first non-blank character of a line, or npos.
size_t first_text(const std::string& line) { return line.find_first_not_of(" \t"); }

// Blanks before the bracket are allowed, as in read_section, so that saving replaces the same
// section that loading reads.
bool starts_own_section(const std::string& line, std::string_view section) {
    size_t at = first_text(line);
    return at != std::string::npos && line[at] == '[' &&
           launcher_ini::is_section(trim_blanks(std::string_view(line).substr(at)), section);
}

// Any header, whatever its name, ends the section before it.
bool is_bracket_line(const std::string& line) {
    size_t at = first_text(line);
    return at != std::string::npos && line[at] == '[';
}

using Pair = std::pair<std::string, std::string>;

// Rewrites the file: lines outside the own section stay (keep_inside picks lines inside it to
// carry to the end of the new section), then the new section.
template <typename KeepInside>
bool rewrite_section(const std::string& path, std::string_view section, const std::vector<Pair>& values,
                     KeepInside keep_inside) {
    // Checked before the file is touched. A line break inside a value would start a new line in
    // the file, which could then be read as another key or a section header.
    for (const Pair& p : values) {
        if (!launcher_ini::writable_value(p.first) || !launcher_ini::writable_value(p.second)) {
            std::fprintf(stderr, "[pelmarine:launcher] %s: the value of %s holds a line break; not written\n",
                         path.c_str(), p.first.c_str());
            return false;
        }
    }
    std::vector<std::string> lines;
    // Only an unreadable file stops the save, because going on would replace its contents with
    // this one section. A missing file yields no lines and is created.
    if (launcher_ini::read_lines(path, &lines) == launcher_ini::ReadResult::unreadable) {
        std::fprintf(stderr, "[pelmarine:launcher] %s exists but cannot be read; settings not saved\n", path.c_str());
        return false;
    }
    std::vector<std::string> kept, carried;
    bool inside = false;
    for (const std::string& line : lines) {
        // The old header is dropped and a new one is written below. If the section occurs more
        // than once, all its parts are removed and replaced by one.
        if (starts_own_section(line, section)) {
            inside = true;
            continue;
        }
        // Tested after the own header, so this line belongs to another section and everything from
        // here on is kept.
        if (is_bracket_line(line)) inside = false;
        if (!inside) {
            kept.push_back(line);
        } else if (keep_inside(line)) {
            carried.push_back(line);
        }
    }
    while (!kept.empty() && kept.back().empty()) kept.pop_back();

    std::string text;
    for (const std::string& line : kept) text += line + "\n";
    // Empty lines at the end of the kept text are already gone, so exactly one separates it from
    // the section and repeated saves do not add more. The section moves to the end: [Launcher]
    // followed by [Video] comes out as [Video], then [Launcher].
    if (!kept.empty()) text += "\n";
    text += "[" + std::string(section) + "]\n";
    for (const Pair& p : values) text += p.first + " = " + p.second + "\n";
    // Carried lines follow the new values. On loading, the later of two equal keys wins, so
    // keep_inside must refuse every key that is in values.
    for (const std::string& line : carried) text += line + "\n";

    std::string error;
    if (!pelmarine::platform::write_file_atomic(path, text, &error)) {
        std::fprintf(stderr, "[pelmarine:launcher] could not write %s: %s\n", path.c_str(), error.c_str());
        return false;
    }
    return true;
}

// Must name the same keys that seam_solar_save writes. A key missing here would be carried over
// behind its new value, and the old one would win at the next load.
constexpr const char* kSolarOwned[] = {"zip", "country", "source", "manual_step", "full_sun"};

// What the launcher shows under the BIOS row when it refuses a file: first a sentence for the
// player, then, on its own line, the check's detail (the file's digest, its size, or why it could
// not be read). The whole text fits the verdict's 160 bytes, cut back to a whole character.
std::string bios_refusal_text(const std::string& error, const std::string& digest) {
    // A digest shows that the file was read. A file of the wrong size may have none, so it is
    // recognised by the start of the loader's message; if that wording changes, such a file is
    // reported as unreadable.
    const bool read = !digest.empty() || error.rfind("BIOS size mismatch", 0) == 0;
    std::string text =
        read ? "The game needs the BIOS dumped from your own GBA (16 KB)." : "This BIOS file could not be read.";
    text += "\n";
    text += digest.empty() ? error : "This file is another one: SHA-1 " + digest;
    // One byte is left for the terminating zero. sizeof does not evaluate its operand, so no
    // verdict is built here.
    constexpr size_t kRoom = sizeof RecompLauncherCBiosVerify{}.message - 1;
    if (text.size() > kRoom) {
        // Bytes of the form 10xxxxxx continue a UTF-8 character. The cut moves back over them to
        // the character's first byte, which is then dropped too, so no half character is left at
        // the end.
        size_t cut = kRoom;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
        text.resize(cut);
    }
    return text;
}

}  // namespace

// Keys absent from the file keep the value the caller passed in, so defaults must be set before
// the call. The work is done on a copy, and an unreadable file leaves the original as it was.
void seam_config_load(const std::string& path, SeamConfig* config) {
    SeamConfig c = *config;
    bool read = read_section(path, "Launcher", [&](std::string_view key, const std::string& value) {
        // The integer table is tried first, then the three keys that need their own conversion.
        // Unknown keys are ignored.
        for (const IntKey& k : kLauncherInts) {
            if (key == k.key) {
                c.*k.field = to_int(value);
                return;
            }
        }
        if (key == "screen") {
            c.screen = screen_index(value);
        } else if (key == "gyro_sensitivity") {
            // Text without a number gives 0, and "inf" is accepted as infinity; clamp_launcher
            // then brings these to 0.25 and 4.
            const float v = std::strtof(value.c_str(), nullptr);
            if (!std::isnan(v)) c.gyro_sensitivity = v;  // "nan" is no value at all: the default stays
        } else if (key == "rom_patch_path") {
            c.rom_patch_path = value;
        }
    });
    if (!read) return;
    clamp_launcher(&c);
    *config = c;
}

// Works on a copy like seam_config_load, but applies no limits to the numbers. Only the exact word
// "manual" selects source 1; any other text means 0.
void seam_solar_load(const std::string& path, SeamSolar* solar) {
    SeamSolar s = *solar;
    bool read = read_section(path, "Solar", [&](std::string_view key, const std::string& value) {
        if (key == "zip") s.zip = value;
        else if (key == "country") s.country = value;
        else if (key == "source") s.source = value == "manual" ? 1 : 0;
        else if (key == "manual_step") s.manual_step = to_int(value);
        else if (key == "full_sun") s.full_sun = to_int(value);
    });
    if (read) *solar = s;
}

// Writes the whole section, including values that are still at their defaults. The result of
// rewrite_section is passed on, and the caller uses it to decide whether saving [Solar] is worth
// trying.
bool seam_config_save(const std::string& path, const SeamConfig& c) {
    // The number is used as an index into the token table, so anything outside 0 to 4 is written
    // as token 0.
    const int screen = c.screen >= 0 && c.screen < 5 ? c.screen : 0;
    std::vector<Pair> values = {
        {"scale", std::to_string(c.scale)},
        {"fullscreen", std::to_string(c.fullscreen)},
        {"linear_filter", std::to_string(c.linear_filter)},
        {"sharp_filter", std::to_string(c.sharp_filter)},
        {"affine_filter", std::to_string(c.affine_filter)},
        {"screen", kScreenTokens[screen]},
        {"volume", std::to_string(c.volume)},
        {"skip_launcher", std::to_string(c.skip_launcher)},
        {"widescreen", std::to_string(c.widescreen)},
        {"aspect_index", std::to_string(c.aspect_index)},
        {"adaptive_view", std::to_string(c.adaptive_view)},
        {"netplay_view", std::to_string(c.netplay_view)},
        {"gyro_sensitivity", format_float(c.gyro_sensitivity)},
        {"assist_tools", std::to_string(c.assist_tools)},
        {"assist_fast_forward_multiplier", std::to_string(c.assist_fast_forward_multiplier)},
        {"assist_rewind_key", std::to_string(c.assist_rewind_key)},
        {"assist_fast_key", std::to_string(c.assist_fast_key)},
        {"assist_rewind_pad", std::to_string(c.assist_rewind_pad)},
        {"assist_fast_pad", std::to_string(c.assist_fast_pad)},
        {"rom_patch_enabled", std::to_string(c.rom_patch_enabled)},
        {"rom_patch_path", c.rom_patch_path},
    };
    // Nothing is carried over: keys in [Launcher] that are not in the list above disappear on
    // saving.
    return rewrite_section(path, "Launcher", values, [](const std::string&) { return false; });
}

// Unlike [Launcher], this section keeps foreign keys: lines with a key that is not in kSolarOwned
// are carried to the end of the new section.
bool seam_solar_save(const std::string& path, const SeamSolar& s) {
    std::vector<Pair> values = {
        {"zip", s.zip},
        {"country", s.country},
        {"source", s.source ? "manual" : "live"},
        {"manual_step", std::to_string(s.manual_step)},
        {"full_sun", std::to_string(s.full_sun)},
    };
    return rewrite_section(path, "Solar", values, [](const std::string& line) {
        size_t eq = line.find('=');
        // Lines without an equals sign, among them blank lines and plain comments, are not carried
        // over.
        if (eq == std::string::npos || first_text(line) == std::string::npos) return false;
        std::string_view key = trim_blanks(std::string_view(line).substr(0, eq));
        for (const char* owned : kSolarOwned) {
            if (key == owned) return false;
        }
        return true;
    });
}

// Understands just enough TOML for one quoted value on one line under a plain [section] header.
// Returns an empty string when the file, the section, the key or the quotes are missing.
std::string toml_path_value(const std::string& toml_path, const char* section, const char* key) {
    std::error_code regular_ec;
    if (!std::filesystem::is_regular_file(toml_path, regular_ec)) return {};
    std::ifstream in(toml_path);
    if (!in || !section || !key) return {};
    std::string current, line, found;
    bool have = false;
    while (!have && std::getline(in, line)) {
        size_t at = first_text(line);
        if (at == std::string::npos || line[at] == '#' || line[at] == ';') continue;
        if (line[at] == '[') {
            size_t close = line.find(']', at + 1);
            // The name is taken exactly as it stands between the brackets, so "[ rom ]" does not
            // match "rom".
            if (close != std::string::npos) current = line.substr(at + 1, close - at - 1);
            continue;
        }
        if (current != section) continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos || eq < at) continue;
        if (trim_blanks(std::string_view(line).substr(at, eq - at)) != key) continue;
        // The value runs from the first quote after the equals sign to the last quote on the line:
        // path = "roms/a.gba" # main gives roms/a.gba. Backslashes are taken literally; escapes
        // are not interpreted.
        size_t open = line.find('"', eq + 1);
        size_t close = line.rfind('"');
        // Without two separate quotes the line is passed over and the search goes on.
        if (open == std::string::npos || close == open) continue;
        found = line.substr(open + 1, close - open - 1);
        have = true;
    }
    if (found.empty()) return {};
    std::filesystem::path value(found);
    if (value.is_absolute()) return found;
    // A relative path is meant from the TOML file's folder, not from the working folder.
    std::filesystem::path joined = std::filesystem::path(toml_path).parent_path() / value;
    std::error_code ec;
    // The weak form also accepts a path whose last parts do not exist, so a result does not prove
    // that the file is there.
    std::filesystem::path canonical = std::filesystem::weakly_canonical(std::filesystem::absolute(joined), ec);
    return ec ? joined.string() : canonical.string();
}

// Fixes the expected digest, which gives the function the shape that the launcher's verify_bios
// pointer takes.
int verify_retail_gba_bios(const char* path, RecompLauncherCBiosVerify* out) {
    return verify_gba_bios(path, pelmarine::kRetailBiosSha1, out);
}

// The return value only says whether a verdict was written: 0 when out is null, otherwise 1, even
// for a refused file. Whether the BIOS was accepted stands in out->status.
int verify_gba_bios(const char* path, const char* expected_sha1, RecompLauncherCBiosVerify* out) {
    if (!out) return 0;
    // Clearing first makes "not accepted" the starting point; only a successful load sets status
    // to 1.
    std::memset(out, 0, sizeof *out);
    auto set_message = [out](const std::string& text) {
        std::snprintf(out->message, sizeof out->message, "%s", text.c_str());
    };
    // No file chosen yet is not treated as a bad file: the message asks for a BIOS instead of
    // reporting an error.
    if (!path || !*path) {
        set_message("Retail Game Boy Advance BIOS required (16 KB).");
        return 1;
    }
    gba::GbaBios bios;
    std::string error;
    // A null or empty digest does not switch the check off; the retail digest is used instead.
    if (bios.load_from_file(path, expected_sha1 && *expected_sha1 ? expected_sha1 : pelmarine::kRetailBiosSha1,
                            &error)) {
        out->status = 1;
        set_message("Retail Game Boy Advance BIOS verified (16 KB).");
        return 1;
    }
    set_message(bios_refusal_text(error, bios.sha1_text));
    return 1;
}

// Appends the settings as session flags. Flags for optional features are sent only when the game
// supports them. The view flags come last because that part leaves the function early, so new
// flags belong above it.
void seam_append_setting_args(std::vector<std::string>& args, const SeamConfig& c,
                              const pelmarine::RunOptions& options) {
    auto flag = [&](const char* name, const std::string& value) {
        args.push_back(name);
        args.push_back(value);
    };
    auto on_off = [](int32_t v) { return std::string(v ? "1" : "0"); };
    flag("--scale", std::to_string(c.scale));
    flag("--volume", std::to_string(c.volume));
    flag("--linear-filter", on_off(c.linear_filter));
    if (options.sharp_filter_supported) flag("--sharp-filter", on_off(c.sharp_filter));
    if (options.affine_filter_supported) flag("--affine-filter", on_off(c.affine_filter));
    flag("--screen", kScreenTokens[c.screen >= 0 && c.screen < 5 ? c.screen : 0]);
    // Off is expressed by leaving the flag out; the mode is joined to it with an equals sign,
    // unlike the name and value pairs around it.
    if (c.fullscreen) args.push_back("--fullscreen=" + std::to_string(c.fullscreen));
    if (options.gyro_supported) {
        char text[32];
        std::snprintf(text, sizeof text, "%.6f", double(c.gyro_sensitivity));
        flag("--gyro-sensitivity", text);
    }

    // At most one "--resize-view" and one "--view-width".
    const bool resize_allowed = options.resize_view_supported && options.resize_width_max > 240;
    int aspect_width = 0;
    if (options.aspect_count > 0 && options.aspect_widths) {
        // An index outside the list falls back to the first aspect, since the saved number may
        // come from a file that does not fit this game's list.
        int index = c.aspect_index < 0 || c.aspect_index >= options.aspect_count ? 0 : c.aspect_index;
        aspect_width = options.aspect_widths[index];
    }
    const bool has_aspect = options.aspect_count > 0 && options.aspect_widths;
    auto view_width = [&](int width) {
        // A width of 240 or less is the normal picture and adds no flag. This also covers a width
        // that was never set, which is 0.
        if (width > 240) flag("--view-width", std::to_string(width));
    };
    // The adaptive view takes precedence over the fixed ones. With resizing allowed and an aspect
    // width of 320, a window gets "--resize-view --view-width 320", while fullscreen gets
    // "--resize-view" alone.
    if (c.adaptive_view && options.adaptive_view_supported) {
        if (resize_allowed) {
            args.push_back("--resize-view");
            if (c.fullscreen) return;
        }
        if (has_aspect) return view_width(aspect_width);
        if (!c.widescreen) return;
        view_width(options.widescreen_width);
        return;
    }
    // A list of aspects decides the fixed width by itself; the widescreen switch matters only for
    // games without one.
    if (has_aspect) return view_width(aspect_width);
    if (!c.widescreen) return;
    // Here the resizable view replaces the fixed width instead of joining it, so "--view-width" is
    // sent only when resizing is not allowed.
    if (resize_allowed) {
        args.push_back("--resize-view");
        return;
    }
    view_width(options.widescreen_width);
}

}  // namespace pelmarine_seam
