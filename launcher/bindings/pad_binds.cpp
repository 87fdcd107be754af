/*
 * Keeps gamepad button bindings in an INI file, with one in-memory store per layout spec holding a
 * shared base mapping and a table of per-device profiles. The store-backed public calls go through
 * ensure_init, which finds or claims the spec's store, loads the file on first use or when the
 * path changes, and repairs clashing directions. Getters then answer from memory, while setters
 * change memory and have write_ini rebuild the store's sections around the lines it does not own.
 * A file that exists but cannot be read still gives usable values in memory but is left untouched
 * on disk. The macro at the end stamps out PSX and N64 wrappers that differ in their spec and in
 * one function name.
 */
#include "launcher/bindings/pad_binds.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/bindings/bind_file.h"
#include "platform/atomic_file.h"

namespace {

// The position in this table is the button index used throughout, and the defaults table below
// runs in step with it: index 4 is "triangle" here and "y" there. Inserting a name means inserting
// its default at the same place and raising the count in the spec.
const char* const kPsxPadKeyName[] = {"up",      "down",     "left",  "right",   "triangle", "circle",
                                      "cross",   "square",   "l1",    "l2",      "r1",       "r2",
                                      "l3",      "r3",       "start", "select",  "ls_up",    "ls_down",
                                      "ls_left", "ls_right", "rs_up", "rs_down", "rs_left",  "rs_right"};
const char* const kPsxPadDefaults[] = {
    "dpup",         "dpdown",      "dpleft",        "dpright",      "y",         "b",          "a",       "x",
    "leftshoulder", "lefttrigger", "rightshoulder", "righttrigger", "leftstick", "rightstick", "start",   "back",
    "lefty-",       "lefty+",      "leftx-",        "leftx+",       "righty-",   "righty+",    "rightx-", "rightx+"};
// Prefixes that show a file already has stick rows. The null entry ends the scan in
// has_legacy_probe_line, so it must stay last.
const char* const kPsxLegacyProbe[] = {"ls_", "rs_", nullptr};
// Written ahead of the store's sections when there are no other lines to keep, as with a missing
// file. Its [controller] section is not one of the store's own, so later rewrites carry it over as
// found.
const char kPsxSeed[] =
    "; TandewickRecomp input mapping. PSX buttons are active when any listed\n"
    "; source is pressed. Per-device overrides live in [mapping.<guid>].\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "\n"
    "[controller]\n"
    "enabled = true\n"
    "device = 0\n"
    "deadzone = 3277\n"
    "\n";

const char* const kN64PadKeyName[] = {"a",         "b",          "z",        "start",      "dpad_up",    "dpad_down",
                                      "dpad_left", "dpad_right", "l",        "r",          "c_up",       "c_down",
                                      "c_left",    "c_right",    "stick_up", "stick_down", "stick_left", "stick_right"};
const char* const kN64PadDefaults[] = {"a",       "b",       "lefttrigger+", "start",         "dpup",    "dpdown",
                                       "dpleft",  "dpright", "leftshoulder", "rightshoulder", "righty-", "righty+",
                                       "rightx-", "rightx+", "lefty-",       "lefty+",        "leftx-",  "leftx+"};
const char kN64Seed[] =
    "; pembrook input mapping. An N64 input is active when its listed source is\n"
    "; pressed. Per-device overrides live in [mapping.<guid>], keyed by SDL\n"
    "; joystick GUID so each controller keeps its own layout.\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "; Keyboard binds are NOT here \xE2\x80\x94 they stay in the runners' own input.cfg.\n"
    "\n";

}  // namespace

const PadBindsSpec kPsxPadSpec = {kPsxPadKeyName, kPsxPadDefaults, 24, 4, 10, 9, kPsxSeed, kPsxLegacyProbe, 0};
const PadBindsSpec kN64PadSpec = {kN64PadKeyName, kN64PadDefaults, 18, 4, 15, 0, kN64Seed, nullptr, 4};

namespace {

using bind_file::file_state;
using bind_file::FileState;
using bind_file::for_each_line;
using bind_file::lower;
using bind_file::trim_space;

// These limits count characters without a terminator. Defaults and parsed values are both cut to
// kSourceMax, so comparing the two in heal_cardinals stays fair.
constexpr size_t kSourceMax = 47;
constexpr size_t kIdMax = 39;
constexpr size_t kNameMax = 63;
constexpr size_t kPathMax = 1023;

using Sources = std::array<std::string, kPadMaxButtons>;

// One device's profile. A slot with used false is free and its other fields mean nothing; an empty
// source string means the button is unbound and is written as "none".
struct PadBindsMap {
    std::string guid;
    std::string name;
    bool name_custom = false;
    int deadzone = 0;
    Sources sources;
    bool used = false;
};

// The layout pointer is the store's identity and also marks the slot as taken. base mirrors the
// [mapping] section, and maps holds the [mapping.<guid>] sections with their [gamepads] names.
struct PadBindsStore {
    const PadBindsSpec* layout = nullptr;
    Sources base;
    std::array<PadBindsMap, kPadMaxProfiles> maps;
    bool loaded = false;
    bool readable = true;  // false: the file exists but cannot be read, and is never rewritten
    std::string path;
};

// Shared by all the store-backed calls without a lock, so those calls must not overlap across
// threads.
std::array<PadBindsStore, RUI_PAD_MAX_STORES> s_stores;

// Sources is a fixed array, so a spec with a larger count is held to kPadMaxButtons here before
// any loop indexes by it.
int button_count(const PadBindsSpec* layout) { return std::clamp(layout->count, 0, kPadMaxButtons); }

std::string cut(std::string_view text, size_t max) { return std::string(text.substr(0, max)); }

// size counts the terminator: with size 4, "abcdef" comes out as "abc". A null buffer or a size of
// zero or less writes nothing.
void copy_out(char* out, int size, std::string_view text) {
    if (!out || size <= 0) return;
    const size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

std::string default_source(const PadBindsSpec* layout, int button) {
    const char* d = layout->defaults ? layout->defaults[button] : nullptr;
    return d ? cut(d, kSourceMax) : std::string();
}

Sources default_sources(const PadBindsSpec* layout) {
    Sources s;
    for (int i = 0; i < button_count(layout); ++i) s[i] = default_source(layout, i);
    return s;
}

// Resets a direction that took over a neighbour's default while the neighbour still uses it. With
// up = dpdown and down = dpdown, up goes back to dpup, since one press would otherwise drive both.
// A full swap, up = dpdown and down = dpup, is left alone because neither direction holds its own
// default. Unbound directions are left alone too. Returns true when something changed, which makes
// ensure_init write the file.
bool heal_cardinals(const PadBindsSpec* layout, Sources& sources) {
    const int first = std::max(layout->cardinal_first, 0);
    // The range is clipped to both the spec's count and the array size, so an oversized cardinal
    // range cannot index past either.
    const int end = std::min({first + layout->cardinal_count, layout->count, kPadMaxButtons});
    bool healed = false;
    for (int i = first; i < end; ++i) {
        if (sources[i].empty() || sources[i] == default_source(layout, i)) continue;
        for (int j = first; j < end; ++j) {
            if (j != i && default_source(layout, j) == sources[i] && sources[j] == default_source(layout, j)) {
                sources[i] = default_source(layout, i);
                healed = true;
                break;
            }
        }
    }
    return healed;
}

// Ids are compared exactly, while ids read from the file are lowered and cut to kIdMax. A caller's
// id therefore finds its profile after a reload only if it is already in that form.
PadBindsMap* find_map(PadBindsStore& store, std::string_view id) {
    if (id.empty()) return nullptr;
    for (PadBindsMap& m : store.maps) {
        if (m.used && m.guid == id) return &m;
    }
    return nullptr;
}

// Returns the existing profile for the id or sets up the first free slot. The result is null when
// all slots are taken, and callers then drop the request without writing.
PadBindsMap* alloc_map(PadBindsStore& store, const char* id) {
    const std::string_view key = id ? id : "";
    if (PadBindsMap* found = find_map(store, key)) return found;
    for (PadBindsMap& m : store.maps) {
        if (m.used) continue;
        m = PadBindsMap{};
        m.used = true;
        m.deadzone = store.layout->default_deadzone;
        m.guid = cut(key, kIdMax);
        m.sources = default_sources(store.layout);
        // A new device starts from the shared mapping: if [mapping] has cross = b, its cross
        // starts as b. An empty base entry leaves the spec default in place. The copy is made
        // once, so later changes to base do not reach this profile.
        for (int i = 0; i < button_count(store.layout); ++i) {
            if (!store.base[i].empty()) m.sources[i] = store.base[i];
        }
        return &m;
    }
    return nullptr;
}

// Keeps the first entry of a comma list, trimmed and lowered, so "DpUp, x" is stored as "dpup".
// "none", "disabled" and an empty value all become the empty string. A key that matches no button
// name is ignored.
void parse_mapping_line(const PadBindsSpec* layout, Sources& sources, std::string_view key, std::string_view value) {
    const std::string name = lower(key.substr(0, 31));
    for (int i = 0; i < button_count(layout); ++i) {
        if (name != layout->names[i]) continue;
        value = value.substr(0, kSourceMax);
        std::string source = lower(trim_space(value.substr(0, value.find(','))));
        if (source == "none" || source == "disabled") source.clear();
        sources[i] = source;
        return;
    }
}

// Rebuilds the whole store from the file, starting from spec defaults so that keys absent from the
// file still have a value. Sections take effect in file order, because alloc_map copies base as it
// stands when a device is first met.
bool load_ini(PadBindsStore& store) {
    store.base = default_sources(store.layout);
    for (PadBindsMap& m : store.maps) m = PadBindsMap{};
    std::string section;
    PadBindsMap* current = nullptr;
    return for_each_line(store.path, [&](std::string_view text) {
        text = trim_space(text);
        if (text.empty() || text.front() == '#' || text.front() == ';') return;
        if (text.front() == '[') {
            std::string_view name = text.substr(1);
            section = lower(name.substr(0, std::min(name.find(']'), size_t{95})));
            current = nullptr;
            // "mapping." is eight characters, so the rest is the device id; a bare "[mapping.]"
            // opens no profile. If the table is full, current stays null and the section's lines
            // are skipped.
            if (section.starts_with("mapping.") && section.size() > 8) current = alloc_map(store, section.c_str() + 8);
            return;
        }
        const size_t eq = text.find('=');
        if (eq == std::string_view::npos) return;
        const std::string_view key = trim_space(text.substr(0, eq));
        const std::string_view value = trim_space(text.substr(eq + 1));
        if (section == "mapping") {
            parse_mapping_line(store.layout, store.base, key, value);
        } else if (section == "gamepads") {
            // A device listed here gets a profile even without a mapping section of its own. The
            // id is lowered to match the section names, while the display name keeps its case.
            if (PadBindsMap* m = alloc_map(store, lower(key.substr(0, kIdMax)).c_str())) m->name = cut(value, kNameMax);
        } else if (current) {
            const std::string k = lower(key.substr(0, 31));
            if (k == "deadzone") {
                // Text that is not a number reads as 0, and 250 becomes 100.
                current->deadzone = std::clamp(std::atoi(std::string(value).c_str()), 0, 100);
            } else if (k == "name_custom") {
                current->name_custom = std::atoi(std::string(value).c_str()) != 0;
            } else if (k == "name") {
                // A name already taken from [gamepads] wins. write_ini puts names in [gamepads]
                // only, so a name found here moves there on the next write.
                if (current->name.empty()) current->name = cut(value, kNameMax);
            } else {
                parse_mapping_line(store.layout, current->sources, key, value);
            }
        }
    });
}

// Must recognise exactly the sections write_ini generates. One missed here would be kept as a
// foreign section and then written a second time.
bool is_store_section(std::string_view line) {
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (line.empty() || line.front() != '[') return false;
    line.remove_prefix(1);
    const std::string name = lower(line.substr(0, std::min(line.find(']'), size_t{95})));
    return name == "mapping" || name.starts_with("mapping.") || name == "gamepads";
}

bool is_header(std::string_view line) {
    const size_t first = line.find_first_not_of(" \t");
    return first != std::string_view::npos && line[first] == '[';
}

// The existing file's lines outside the store's sections; false when it cannot be read.
bool kept_lines(const std::string& path, std::vector<std::string>* kept) {
    const FileState state = file_state(path);
    if (state == FileState::missing) return true;
    if (state == FileState::unreadable) return false;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    // A read error must not pass for the end of the file: write_ini replaces the whole file, so a
    // partial read would lose the remaining foreign lines.
    const bool ok = !std::ferror(f);
    std::fclose(f);
    if (!ok) return false;
    bool dropping = false;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        // The file is opened in binary, so CRLF endings still carry their '\r'; write_ini ends
        // each kept line with a plain '\n'.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // The flag changes only at a header and holds until the next one, so comments inside a
        // store section are dropped with it. Lines before the first header are kept, and blank
        // lines are dropped everywhere.
        if (is_header(line)) dropping = is_store_section(line);
        if (!dropping && !line.empty()) kept->push_back(std::move(line));
    }
    return true;
}

int key_width(const PadBindsSpec* layout) {
    if (layout->name_width > 0) return layout->name_width;
    // 11 is the length of "name_custom", which keeps the equals signs in a device section aligned
    // even when the button names are shorter.
    size_t width = 11;
    for (int i = 0; i < button_count(layout); ++i) width = std::max(width, std::strlen(layout->names[i]));
    return static_cast<int>(width);
}

// Unbound buttons are written as "none" rather than left out, since a missing key would load as
// the inherited value and the unbinding would be lost.
void append_sources(std::string& text, const PadBindsSpec* layout, const Sources& sources) {
    char line[160];
    for (int i = 0; i < button_count(layout); ++i) {
        std::snprintf(line, sizeof line, "%-*s = %s\n", key_width(layout), layout->names[i],
                      sources[i].empty() ? "none" : sources[i].c_str());
        text += line;
    }
}

// Rereads the file for its foreign lines on each write, so edits made elsewhere to other sections
// survive, while the store's own sections are replaced from memory. Foreign lines go first and the
// store's sections follow. When the write is refused or fails, the change still stands in memory.
void write_ini(PadBindsStore& store) {
    std::vector<std::string> kept;
    if (!store.readable || !kept_lines(store.path, &kept)) {
        std::fprintf(stderr, "[pad_binds] %s cannot be read; it is not rewritten\n", store.path.c_str());
        return;
    }
    std::string text;
    for (const std::string& line : kept) text += line + "\n";
    // Nothing foreign to keep means a missing file or one with store sections alone; either way
    // the spec's header text starts the file.
    if (kept.empty()) text = store.layout->header ? store.layout->header : "";
    const bool named = std::any_of(store.maps.begin(), store.maps.end(),
                                   [](const PadBindsMap& m) { return m.used && !m.name.empty(); });
    if (named) {
        text += "[gamepads]\n";
        for (const PadBindsMap& m : store.maps) {
            if (m.used && !m.name.empty()) text += m.guid + " = " + m.name + "\n";
        }
        text += "\n";
    }
    text += "[mapping]\n";
    append_sources(text, store.layout, store.base);
    text += "\n";
    char line[160];
    for (const PadBindsMap& m : store.maps) {
        if (!m.used) continue;
        text += "[mapping." + m.guid + "]\n";
        std::snprintf(line, sizeof line, "%-*s = %d\n%-*s = %d\n", key_width(store.layout), "deadzone",
                      std::clamp(m.deadzone, 0, 100), key_width(store.layout), "name_custom", m.name_custom ? 1 : 0);
        text += line;
        append_sources(text, store.layout, m.sources);
        text += "\n";
    }
    std::string error;
    if (!pelmarine::platform::write_file_atomic(store.path, text, &error))
        std::fprintf(stderr, "[pad_binds] could not write %s: %s\n", store.path.c_str(), error.c_str());
}

bool has_legacy_probe_line(const PadBindsStore& store) {
    bool found = false;
    for_each_line(store.path, [&](std::string_view text) {
        while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
        for (const char* const* p = store.layout->legacy_probe; *p; ++p) {
            if (text.starts_with(*p)) found = true;
        }
    });
    return found;
}

// Specs are matched by address, not by content, so callers must pass the same spec object each
// time and keep it alive. A claimed slot is not given back; reloading reuses it.
PadBindsStore* claim(const PadBindsSpec* layout) {
    for (PadBindsStore& s : s_stores) {
        if (s.layout == layout) return &s;
    }
    for (PadBindsStore& s : s_stores) {
        if (s.layout) continue;
        s = PadBindsStore{};
        s.layout = layout;
        return &s;
    }
    std::fprintf(stderr, "[pad_binds] no free store for spec %p \xE2\x80\x94 raise RUI_PAD_MAX_STORES\n",
                 static_cast<const void*>(layout));
    return nullptr;
}

// Returns the spec's store ready for use, or null without a spec or a free slot. An unreadable
// file still gives a store, so getters keep working on what was loaded over the defaults.
PadBindsStore* ensure_init(const PadBindsSpec* layout, const char* path) {
    if (!layout) return nullptr;
    PadBindsStore* store = claim(layout);
    if (!store) return nullptr;
    // With the same path the tables in memory are used, and edits made to the file elsewhere go
    // unseen until init forces a reload. A null path fails this test, so it loads input.ini afresh
    // on each call.
    if (store->loaded && path && store->path == path) return store;
    store->path = cut(path ? path : "input.ini", kPathMax);
    const FileState state = file_state(store->path);
    // A load that fails because there is no file yet still counts as readable, which lets the
    // write below create it.
    store->readable = load_ini(*store) || state == FileState::missing;
    bool healed = heal_cardinals(layout, store->base);
    for (PadBindsMap& m : store->maps) {
        // The heal call stands first on purpose: with the operands swapped, an earlier true would
        // short-circuit and leave the remaining profiles unrepaired.
        if (m.used) healed = heal_cardinals(layout, m.sources) || healed;
    }
    store->loaded = true;
    if (!store->readable) {
        std::fprintf(stderr, "[pad_binds] %s cannot be read; it is left as it is\n", store->path.c_str());
        return store;
    }
    // Writes when the file is missing, when a direction was healed, or when a spec with probe
    // prefixes finds no line starting with one. That last case adds the ls_ and rs_ rows to an
    // older PSX file; once they are present the test passes and loading no longer rewrites it.
    if (state == FileState::read && !healed && (!layout->legacy_probe || has_legacy_probe_line(*store))) return store;
    write_ini(*store);
    return store;
}

}  // namespace

// Clearing loaded makes ensure_init reread the file even when the path has not changed.
void rui_pad_binds_init(const PadBindsSpec* layout, const char* path) {
    if (!layout) return;
    for (PadBindsStore& s : s_stores) {
        if (s.layout == layout) s.loaded = false;
    }
    ensure_init(layout, path);
}

// Records a device without undoing the user's choices: a custom name stays unless it is empty, and
// the generic "Gamepad" is never stored. A negative deadzone keeps the current one; larger values
// are capped at 100.
void rui_pad_binds_remember(const PadBindsSpec* layout, const char* path, const char* id, const char* name,
                            int deadzone) {
    PadBindsStore* store = ensure_init(layout, path);
    if (!store || !id || !*id) return;
    PadBindsMap* m = alloc_map(*store, id);
    if (!m) return;
    const std::string_view given = name ? name : "";
    if ((!m->name_custom || m->name.empty()) && !given.empty() && given != "Gamepad") m->name = cut(given, kNameMax);
    if (deadzone >= 0) m->deadzone = std::min(deadzone, 100);
    write_ini(*store);
}

// Unlike remember, this replaces the name and the custom flag outright. An empty name keeps the
// old one, and a negative deadzone selects the spec's default.
void rui_pad_binds_save_profile(const PadBindsSpec* layout, const char* path, const char* id, const char* name,
                                int custom, int deadzone) {
    PadBindsStore* store = ensure_init(layout, path);
    if (!store) return;
    PadBindsMap* m = alloc_map(*store, id);
    if (!m) return;
    if (name && *name) m->name = cut(name, kNameMax);
    m->name_custom = custom != 0;
    m->deadzone = std::clamp(deadzone < 0 ? layout->default_deadzone : deadzone, 0, 100);
    write_ini(*store);
}

void rui_pad_binds_rename(const PadBindsSpec* layout, const char* path, const char* id, const char* name) {
    PadBindsStore* store = ensure_init(layout, path);
    if (!store || !id || !*id || !name || !*name) return;
    PadBindsMap* m = alloc_map(*store, id);
    if (!m) return;
    m->name = cut(name, kNameMax);
    // Marks the name as the user's own, so a later remember with the device's reported name does
    // not replace it.
    m->name_custom = true;
    write_ini(*store);
}

// Looks the profile up without allocating, so an unknown id causes no write. Clearing the slot is
// enough, because write_ini skips unused slots and drops the old sections.
void rui_pad_binds_delete(const PadBindsSpec* layout, const char* path, const char* id) {
    PadBindsStore* store = ensure_init(layout, path);
    if (!store) return;
    PadBindsMap* m = find_map(*store, id ? id : "");
    if (!m) return;
    *m = PadBindsMap{};
    write_ini(*store);
}

// Takes the first non-empty source from the profile, then the base mapping, then the spec default.
// "(unbound)" results when all three are empty, and also for a button out of range.
void rui_pad_binds_label(const PadBindsSpec* layout, const char* path, const char* id, int button, char* out,
                         int size) {
    if (!out || size <= 0) return;
    PadBindsStore* store = ensure_init(layout, path);
    std::string text;
    if (store && button >= 0 && button < button_count(layout)) {
        if (const PadBindsMap* m = find_map(*store, id ? id : "")) text = m->sources[button];
        if (text.empty()) text = store->base[button];
        if (text.empty()) text = default_source(layout, button);
    }
    copy_out(out, size, text.empty() ? "(unbound)" : text);
}

// kind 1 takes code as an SDL button, kind 2 as an SDL axis with a sign, and other kinds unbind.
// The left stick's Y axis with direction -1 gives "lefty-", the same spelling the default tables
// use; a direction of 0 counts as positive.
void rui_pad_binds_set(const PadBindsSpec* layout, const char* path, const char* id, int button, int kind, int code,
                       int direction) {
    PadBindsStore* store = ensure_init(layout, path);
    if (!store || !id || !*id || button < 0 || button >= button_count(layout)) return;
    PadBindsMap* m = alloc_map(*store, id);
    if (!m) return;
    std::string source;
    if (kind == 1) {
        const char* n = SDL_GameControllerGetStringForButton(static_cast<SDL_GameControllerButton>(code));
        source = n ? n : "";
    } else if (kind == 2) {
        const char* n = SDL_GameControllerGetStringForAxis(static_cast<SDL_GameControllerAxis>(code));
        source = std::string(n ? n : "axis") + (direction < 0 ? "-" : "+");
    }
    m->sources[button] = cut(source, kSourceMax);
    write_ini(*store);
}

void rui_pad_binds_reset(const PadBindsSpec* layout, const char* path, const char* id) {
    PadBindsStore* store = ensure_init(layout, path);
    if (!store) return;
    PadBindsMap* m = alloc_map(*store, id);
    if (!m) return;
    // Goes back to the spec's built-in sources, not to the [mapping] values a new profile would
    // inherit. Name and deadzone stay as they are.
    m->sources = default_sources(layout);
    write_ini(*store);
}

int rui_pad_binds_known_count(const PadBindsSpec* layout, const char* path) {
    PadBindsStore* store = ensure_init(layout, path);
    if (!store) return 0;
    return static_cast<int>(
        std::count_if(store->maps.begin(), store->maps.end(), [](const PadBindsMap& m) { return m.used; }));
}

// Indexes run from 0 to known_count - 1 in slot order, so deleting a profile shifts the ones after
// it. Returns 1 when the index exists and 0 otherwise, leaving the outputs untouched.
int rui_pad_binds_known_at(const PadBindsSpec* layout, const char* path, int index, char* id_out, int id_size,
                           char* name_out, int name_size) {
    PadBindsStore* store = ensure_init(layout, path);
    if (!store || index < 0) return 0;
    for (const PadBindsMap& m : store->maps) {
        // index drops only on used slots, because the first test short-circuits past free ones.
        if (!m.used || index-- > 0) continue;
        copy_out(id_out, id_size, m.guid);
        std::string name = m.name;
        if (name.empty() || name == "Gamepad") {
            // Tells unnamed pads apart by the last eight characters of the id: one ending in
            // 12345678 shows as "Controller …12345678". This is for display; the stored name does
            // not change.
            name = m.guid.size() >= 8 ? "Controller \xE2\x80\xA6" + m.guid.substr(m.guid.size() - 8) : "Controller";
        }
        copy_out(name_out, name_size, name);
        return 1;
    }
    return 0;
}

// Gives the stored name as it is, without the "Controller" fallback of known_at; an unknown id
// gives an empty string.
void rui_pad_binds_name(const PadBindsSpec* layout, const char* path, const char* id, char* out, int size) {
    PadBindsStore* store = ensure_init(layout, path);
    const PadBindsMap* m = store ? find_map(*store, id ? id : "") : nullptr;
    copy_out(out, size, m ? m->name : "");
}

int rui_pad_binds_name_is_custom(const PadBindsSpec* layout, const char* path, const char* id) {
    PadBindsStore* store = ensure_init(layout, path);
    const PadBindsMap* m = store ? find_map(*store, id ? id : "") : nullptr;
    return m && m->name_custom ? 1 : 0;
}

// An unknown device gets the spec's default, and a null spec gives 0.
int rui_pad_binds_deadzone(const PadBindsSpec* layout, const char* path, const char* id) {
    PadBindsStore* store = ensure_init(layout, path);
    if (!store) return layout ? layout->default_deadzone : 0;
    const PadBindsMap* m = find_map(*store, id ? id : "");
    return m ? std::clamp(m->deadzone, 0, 100) : layout->default_deadzone;
}

// Puts name in the same directory as base: "cfg/game.ini" with "input.ini" gives "cfg/input.ini".
// Both slash styles count as separators, and a base without one gives the bare name.
void rui_pad_binds_sibling_path(const char* base, const char* name, char* out, int size) {
    if (!name || !*name) {
        copy_out(out, size, "");
        return;
    }
    const std::string_view b = base ? base : "";
    const size_t sep = b.find_last_of("/\\");
    copy_out(out, size, sep == std::string_view::npos ? std::string(name) : std::string(b.substr(0, sep + 1)) + name);
}

void rui_n64_pad_binds_path(const char* base, char* out, int size) {
    rui_pad_binds_sibling_path(base, "input.ini", out, size);
}

// Each use defines the full set of functions for one spec, passing the address of the same global
// so that claim finds the same store. label_name sets the name of the label getter, which ends in
// _label for PSX and _source for N64.
#define RUI_PAD_WRAPPERS(prefix, label_name, layout)                                                               \
    void prefix##_init(const char* path) { rui_pad_binds_init(&layout, path); }                                    \
    void prefix##_remember(const char* path, const char* id, const char* name, int deadzone) {                     \
        rui_pad_binds_remember(&layout, path, id, name, deadzone);                                                 \
    }                                                                                                              \
    void prefix##_save_profile(const char* path, const char* id, const char* name, int custom, int deadzone) {     \
        rui_pad_binds_save_profile(&layout, path, id, name, custom, deadzone);                                     \
    }                                                                                                              \
    void prefix##_rename(const char* path, const char* id, const char* name) {                                     \
        rui_pad_binds_rename(&layout, path, id, name);                                                             \
    }                                                                                                              \
    void prefix##_delete(const char* path, const char* id) { rui_pad_binds_delete(&layout, path, id); }            \
    void prefix##_##label_name(const char* path, const char* id, int button, char* out, int size) {                \
        rui_pad_binds_label(&layout, path, id, button, out, size);                                                 \
    }                                                                                                              \
    void prefix##_set(const char* path, const char* id, int button, int kind, int code, int direction) {           \
        rui_pad_binds_set(&layout, path, id, button, kind, code, direction);                                       \
    }                                                                                                              \
    void prefix##_reset(const char* path, const char* id) { rui_pad_binds_reset(&layout, path, id); }              \
    int prefix##_known_count(const char* path) { return rui_pad_binds_known_count(&layout, path); }                \
    int prefix##_known_at(const char* path, int index, char* id_out, int id_size, char* name_out, int name_size) { \
        return rui_pad_binds_known_at(&layout, path, index, id_out, id_size, name_out, name_size);                 \
    }                                                                                                              \
    void prefix##_name(const char* path, const char* id, char* out, int size) {                                    \
        rui_pad_binds_name(&layout, path, id, out, size);                                                          \
    }                                                                                                              \
    int prefix##_name_is_custom(const char* path, const char* id) {                                                \
        return rui_pad_binds_name_is_custom(&layout, path, id);                                                    \
    }                                                                                                              \
    int prefix##_deadzone(const char* path, const char* id) { return rui_pad_binds_deadzone(&layout, path, id); }
RUI_PAD_WRAPPERS(rui_psx_pad_binds, label, kPsxPadSpec)
RUI_PAD_WRAPPERS(rui_n64_pad_binds, source, kN64PadSpec)
#undef RUI_PAD_WRAPPERS
