/*
 * Maps an INI file onto fields of RecompLauncherCSettings through one table, kSettings, which
 * drives both directions. Loading walks the file line by line, tracks the current section and lets
 * apply_line find the row, convert the text and copy it into the field. Saving walks the table
 * instead and writes rows whose field differs from the loaded copy. Both entry points return early
 * for a product that launcher_settings_supported rejects, and the helpers rely on that, since they
 * use config without testing it.
 */
#include "launcher/window/settings_ini.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/bindings/ini_kv_write.h"
#include "launcher/model/remembered_paths.h"
#include "platform/regular_file.h"

namespace {

// Selects how a row's text is parsed in convert and how its value is spelled in save_row, so a new
// kind needs handling in both.
enum class Kind { integer, boolean, text, output_method, vsync, display_aspect };

// A capability flag of the product record, or none.
using OfferedFlag = int32_t RecompLauncherCGameConfig::*;

// A row finds its field by byte offset, so one loop serves numbers and text alike. A row that is
// not Kind::text must name an int-sized field, because loading and saving copy sizeof(int) bytes
// without looking at size.
struct SettingRow {
    const char* section;
    const char* key;
    size_t offset;  // of the field in RecompLauncherCSettings
    // For text rows, the capacity including the terminator.
    size_t size;
    // Null means the setting applies whatever the product offers.
    OfferedFlag offered;
    Kind kind;
    // Inclusive. Saving checks them for all kinds but text; loading uses them for plain integers
    // only, as booleans and word kinds have their own sets of values.
    int min, max;
};

#define FIELD(name) offsetof(RecompLauncherCSettings, name), sizeof(RecompLauncherCSettings::name)
// Like FIELD, expands to two initialisers, offset and size, but for one array element:
// ELEMENT(deadzone_pct, 1) is the array's offset plus one element.
#define ELEMENT(name, i)                                                                      \
    offsetof(RecompLauncherCSettings, name) + (i) * sizeof(RecompLauncherCSettings::name[0]), \
        sizeof(RecompLauncherCSettings::name[0])

using G = RecompLauncherCGameConfig;
// Keys may repeat across sections but not within one, since apply_line stops at the first offered
// row that matches both.
const SettingRow kSettings[] = {
    {"Graphics", "WindowScale", FIELD(window_scale), nullptr, Kind::integer, 1, 8},
    {"Graphics", "Fullscreen", FIELD(fullscreen_mode), nullptr, Kind::integer, 0, 2},
    {"Graphics", "IgnoreAspectRatio", FIELD(ignore_aspect_ratio), nullptr, Kind::boolean, 0, 1},
    {"Graphics", "LinearFiltering", FIELD(linear_filtering), nullptr, Kind::boolean, 0, 1},
    {"Graphics", "OutputMethod", FIELD(output_method), nullptr, Kind::output_method, 0, 2},
    {"Graphics", "Shader", FIELD(shader_path), &G::shader_offered, Kind::text, 0, 0},
    {"Graphics", "DisplayAspect", FIELD(aspect_index), &G::display_aspect_offered, Kind::display_aspect, 0, 2},
    {"Graphics", "FrameBlend", FIELD(frame_blend), &G::frame_blend_offered, Kind::boolean, 0, 1},
    {"Graphics", "VSync", FIELD(vsync_mode), &G::vsync_offered, Kind::vsync, 1, 3},
    {"Graphics", "Renderer", FIELD(renderer_id), &G::renderer_offered, Kind::text, 0, 0},
    {"Sound", "EnableAudio", FIELD(audio_enabled), nullptr, Kind::boolean, 0, 1},
    {"Sound", "AudioFreq", FIELD(audio_rate_hz), nullptr, Kind::integer, 8000, 96000},
    {"Sound", "Volume", FIELD(volume), nullptr, Kind::integer, 0, 100},
    {"Sound", "Msu1Enabled", FIELD(msu1_enabled), &G::msu1_offered, Kind::boolean, 0, 1},
    {"Sound", "Msu1Dir", FIELD(msu1_dir), &G::msu1_offered, Kind::text, 0, 0},
    {"General", "SkipLauncher", FIELD(skip_launcher), nullptr, Kind::boolean, 0, 1},
    {"General", "RunAhead", FIELD(run_ahead), &G::run_ahead_offered, Kind::integer, 0, 4},
    {"Rewind", "Enabled", FIELD(rewind_enabled), &G::rewind_offered, Kind::boolean, 0, 1},
    {"Rewind", "Depth", FIELD(rewind_depth), &G::rewind_offered, Kind::integer, 1, 600},
    {"Rewind", "Interval", FIELD(rewind_interval), &G::rewind_offered, Kind::integer, 1, 60},
    {"Controller", "SourceP1", ELEMENT(player_source, 0), nullptr, Kind::integer, 0, 2},
    {"Controller", "SourceP2", ELEMENT(player_source, 1), nullptr, Kind::integer, 0, 2},
    {"GamepadMap", "Deadzone", ELEMENT(deadzone_pct, 0), nullptr, Kind::integer, 0, 100},
    {"GamepadMap", "DeadzoneP2", ELEMENT(deadzone_pct, 1), nullptr, Kind::integer, 0, 100},
    {"Controller", "GuidP1", ELEMENT(pad_guid, 0), nullptr, Kind::text, 0, 0},
    {"Controller", "GuidP2", ELEMENT(pad_guid, 1), nullptr, Kind::text, 0, 0},
};
#undef FIELD
#undef ELEMENT

// Value texts of the special kinds, by value; the first text of each is the one written.
struct Word {
    const char* text;
    int value;
};
const Word kOutputMethodWords[] = {{"SDL", 0}, {"SDL-Software", 1}, {"OpenGL", 2}};
// The field and the file number these differently: the text 0 loads as 2, and the texts 2 and 3
// match nothing.
const Word kVsyncWords[] = {{"1", 1}, {"true", 1}, {"0", 2}, {"false", 2}, {"adaptive", 3}};
// Aliases are read but not written: CRT loads as 0, and a later change to 0 is saved as 4:3.
const Word kAspectWords[] = {{"4:3", 0}, {"CRT", 0}, {"0", 0},           {"8:7", 1}, {"SquarePixels", 1},
                             {"1", 1},   {"1:1", 2}, {"SquareFrame", 2}, {"2", 2}};

template <size_t N>
bool word_value(const Word (&words)[N], const std::string& text, int* value) {
    for (const Word& w : words) {
        if (equal(w.text, text.c_str())) {
            *value = w.value;
            return true;
        }
    }
    return false;
}

template <size_t N>
const char* word_text(const Word (&words)[N], int value, const char* otherwise) {
    for (const Word& w : words) {
        if (w.value == value) return w.text;
    }
    return otherwise;
}

const char* ini_path(const RecompLauncherCGameConfig* config) {
    return config->config_ini_path && *config->config_ini_path ? config->config_ini_path : "config.ini";
}

bool offered(const SettingRow& row, const RecompLauncherCGameConfig& config) {
    return !row.offered || config.*row.offered != 0;
}

std::string trimmed(const std::string& s) {
    const size_t b = s.find_first_not_of(" \t\r\n\f\v");
    if (b == std::string::npos) return {};
    const size_t e = s.find_last_not_of(" \t\r\n\f\v");
    // e is the index of the last character kept, hence the + 1: for " ab " b is 1, e is 2 and the
    // length is 2.
    return s.substr(b, e - b + 1);
}

bool parse_integer(const std::string& text, int min, int max, int* value) {
    // strtol would turn empty text into 0 with nothing left over, and a row whose range includes 0
    // would accept it.
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    // Rejects overflow, trailing characters such as "12x", and values out of range. The comparison
    // is made on the long, before the cast could change the number.
    if (errno || *end || v < min || v > max) return false;
    *value = static_cast<int>(v);
    return true;
}

// On false, value is not written. Text rows never get here, because apply_line handles them first.
bool convert(const SettingRow& row, const std::string& text, int* value) {
    switch (row.kind) {
        case Kind::boolean:
            if (equal(text.c_str(), "true")) return *value = 1, true;
            if (equal(text.c_str(), "false")) return *value = 0, true;
            return parse_integer(text, 0, 1, value);
        case Kind::output_method: return word_value(kOutputMethodWords, text, value);
        case Kind::vsync: return word_value(kVsyncWords, text, value);
        case Kind::display_aspect: return word_value(kAspectWords, text, value);
        default: return parse_integer(text, row.min, row.max, value);
    }
}

void apply_line(RecompLauncherCSettings* settings, const RecompLauncherCGameConfig& config, const std::string& section,
                const std::string& key, std::string value) {
    for (const SettingRow& row : kSettings) {
        if (!equal(row.section, section.c_str()) || !equal(row.key, key.c_str()) || !offered(row, config)) continue;
        char* field = reinterpret_cast<char*>(settings) + row.offset;
        if (row.kind == Kind::text) {
            // Strictly less leaves room for the terminator. Text that is too long is dropped
            // whole, not cut, and the field keeps its earlier value.
            if (value.size() < row.size) std::memcpy(field, value.c_str(), value.size() + 1);
            return;
        }
        // Only non-text values lose a trailing comment: "3 # big" becomes "3". Text returned above
        // keeps # and ;, which may be part of a path.
        value = trimmed(value.substr(0, value.find_first_of("#;")));
        int converted = 0;
        if (convert(row, value, &converted)) std::memcpy(field, &converted, sizeof converted);
        return;
    }
}

int int_at(const RecompLauncherCSettings* s, const SettingRow& row) {
    int v = 0;
    // Copied rather than read through a cast pointer, which would break aliasing and alignment
    // rules.
    std::memcpy(&v, reinterpret_cast<const char*>(s) + row.offset, sizeof v);
    return v;
}

const char* text_at(const RecompLauncherCSettings* s, const SettingRow& row) {
    return reinterpret_cast<const char*>(s) + row.offset;
}

bool terminated(const char* field, size_t size) { return std::memchr(field, '\0', size) != nullptr; }

void save_row(const char* path, const SettingRow& row, const RecompLauncherCSettings* current,
              const RecompLauncherCSettings* loaded) {
    if (row.kind == Kind::text) {
        const char* now = text_at(current, row);
        const char* was = text_at(loaded, row);
        // Both fields must hold a terminator within their size before strcmp may run, or it would
        // read on into the neighbouring fields.
        if (!terminated(now, row.size) || !terminated(was, row.size) || std::strcmp(now, was) == 0) return;
        // A line break inside the value would split the entry, and the rest would be read back as
        // a line of its own.
        if (std::strpbrk(now, "\r\n")) return;
        launcher_ini_kv_write(path, row.section, row.key, now);
        return;
    }
    const int now = int_at(current, row);
    // Unchanged values are left alone, so the player's own spelling in the file survives. A value
    // outside the row's range is not written either.
    if (now == int_at(loaded, row) || now < row.min || now > row.max) return;
    char number[16];
    std::snprintf(number, sizeof number, "%d", now);
    const char* text = number;
    if (row.kind == Kind::output_method) text = word_text(kOutputMethodWords, now, "SDL");
    if (row.kind == Kind::display_aspect) text = word_text(kAspectWords, now, "4:3");
    // Reverse of kVsyncWords: 2 is written as 0, 3 as adaptive, and 1 as 1.
    if (row.kind == Kind::vsync) text = now == 2 ? "0" : now == 3 ? "adaptive" : "1";
    launcher_ini_kv_write(path, row.section, row.key, text);
}

}  // namespace

// Sections, keys and word values are all compared through this, so [graphics] and VSYNC match
// their rows.
bool equal(const char* a, const char* b) { return lps_streq_ci(a, b); }

bool launcher_settings_supported(const RecompLauncherCGameConfig* config) {
    return config && config->system_name && equal(config->system_name, "SUPER NINTENDO");
}

void launcher_settings_load(RecompLauncherCSettings* settings, const RecompLauncherCGameConfig* config) {
    if (!settings || !launcher_settings_supported(config)) return;
    // Only a regular file is read: a FIFO at the path would block the launcher.
    FILE* f = pelmarine::platform::open_regular_file(ini_path(config));
    if (!f) return;
    std::string section;
    bool in_section = false;
    char buffer[2048];
    while (std::fgets(buffer, sizeof buffer, f)) {
        const size_t n = std::strlen(buffer);
        // A full buffer without a newline means the line goes on. Its remainder must be consumed
        // here, or the next fgets would take it for a new line.
        if (n == sizeof buffer - 1 && buffer[n - 1] != '\n' && !std::feof(f)) {
            int c;  // a line that does not fit is skipped up to its end
            while ((c = std::fgetc(f)) != EOF && c != '\n') {
            }
            continue;
        }
        const std::string line = trimmed(buffer);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            const size_t close = line.find(']');
            // After a header without its closing bracket, entries are ignored until the next valid
            // header, so they cannot land in the previous section.
            in_section = close != std::string::npos;
            section = in_section ? trimmed(line.substr(1, close - 1)).substr(0, 63) : std::string();
            continue;
        }
        const size_t eq = line.find('=');
        if (!in_section || eq == std::string::npos) continue;
        // Split at the first equals sign, so a value may contain more of them. Entries apply in
        // file order: of duplicate keys, the last one that converts wins.
        apply_line(settings, *config, section, trimmed(line.substr(0, eq)), trimmed(line.substr(eq + 1)));
    }
    std::fclose(f);
}

void launcher_settings_save(const RecompLauncherCSettings* current, const RecompLauncherCSettings* loaded,
                            const RecompLauncherCGameConfig* config) {
    if (!current || !loaded || !launcher_settings_supported(config)) return;
    const char* path = ini_path(config);
    for (const SettingRow& row : kSettings) {
        if (offered(row, *config)) save_row(path, row, current, loaded);
    }
    // These two keys have no row in kSettings, so loading ignores them. They follow the player
    // source: changing it to 2 writes true, changing it to 0 or 1 writes false.
    for (int player = 0; player < 2; ++player) {
        if (current->player_source[player] == loaded->player_source[player]) continue;
        launcher_ini_kv_write(path, "GamepadMap", player == 0 ? "EnableGamepad1" : "EnableGamepad2",
                              current->player_source[player] == 2 ? "true" : "false");
    }
}
