/*
 * Builds the input settings in layers and writes the touch part back. Defaults come first;
 * load_input_config then changes only what its arguments and the two INI files mention, and
 * unmatched keys keep their earlier values. Touch settings take a separate path: read_touch_config
 * marks which values the file supplied, and save_touch_config writes only the marked ones. Saving
 * rebuilds the whole config.ini, because other sections share that file and must survive.
 */
#include "host/input_config.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>
#include <vector>

#include "host/ini_reader.h"
#include "platform/atomic_file.h"

namespace pelmarine {

// These tables are joined by index alone: kBindKeys with InputConfig::key_bindings, and the two
// hotkey tables with the Hotkey enum and InputConfig::hotkeys. Reordering one without the others
// silently moves bindings.
const char* const kBindKeys[kConsoleKeys] = {"a", "b", "select", "start", "right", "left", "up", "down", "r", "l"};
const char* const kHotkeyNames[kHotkeyCount] = {"Fullscreen",    "Pause",       "Turbo",      "WindowBigger",
                                                "WindowSmaller", "VolumeUp",    "VolumeDown", "DisplayPerf",
                                                "SolarBrighter", "SolarDimmer", "SolarLive"};
// The volume keys are the launcher's defaults too, so every hotkey the launcher lists works here.
const char* const kHotkeyDefaults[kHotkeyCount] = {"Alt+Return", "Shift+P", "Tab", "", "", "Keypad +",
                                                   "Keypad -",   "F",       "",    "", ""};

namespace {

// SDL scancodes in kBindKeys order; 229 for select and 40 for start are the codes the alias table
// in scancode_for calls rshift and enter.
constexpr int32_t kDefaultBindings[kConsoleKeys] = {27, 29, 229, 40, 79, 80, 82, 81, 25, 6};

}  // namespace

// SDL's own names are tried before the aliases. "LShift" is not an SDL name ("Left Shift" is), so
// it is lowered to "lshift" and gives 225.
int32_t scancode_for(std::string_view value) {
    if (value.empty()) return 0;
    const std::string name(value);
    const SDL_Scancode sc = SDL_GetScancodeFromName(name.c_str());
    if (sc != SDL_SCANCODE_UNKNOWN) return sc;
    std::string lower = name;
    // The unsigned char parameter matters: tolower is undefined for negative values, which a plain
    // char can hold for non-ASCII bytes.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    static const std::pair<const char*, int32_t> kAliases[] = {
        {"tab", 43},     {"esc", 41},     {"escape", 41},    {"lalt", 226},    {"ralt", 230},
        {"enter", 40},   {"return", 40},  {"space", 44},     {"lctrl", 224},   {"rctrl", 228},
        {"lshift", 225}, {"rshift", 229}, {"backslash", 49}, {"backspace", 42}};
    for (const auto& [alias, code] : kAliases) {
        if (lower == alias) return code;
    }
    return 0;
}

// Known prefixes are stripped from the front instead of splitting at '+', so a key name such as
// "Keypad +" stays whole. The outer loop repeats until a pass removes nothing, which permits any
// order: "Shift+Ctrl+F" loses "Shift+" in the first pass and "Ctrl+" in the second, giving F with
// modifiers 0xC3.
HotkeyBinding parse_hotkey(const char* text) {
    if (!text || !*text) return {};
    std::string_view rest(text);
    uint16_t mods = 0;
    for (bool again = true; again;) {
        again = false;
        static const std::pair<std::string_view, uint16_t> kPrefixes[] = {
            {"Ctrl+", kModCtrl}, {"Alt+", kModAlt}, {"Shift+", kModShift}};
        for (const auto& [prefix, bit] : kPrefixes) {
            if (rest.substr(0, prefix.size()) == prefix) {
                mods |= bit;
                rest.remove_prefix(prefix.size());
                again = true;
            }
        }
    }
    if (rest.empty()) return {};
    const SDL_Keycode key = SDL_GetKeyFromName(std::string(rest).c_str());
    // The modifiers are dropped too, so a failed parse equals a default HotkeyBinding.
    if (key == SDLK_UNKNOWN) return {};
    return {static_cast<int32_t>(key), mods};
}

// Default hotkeys go through the same parser as file values, and empty texts become unbound. The
// assist fields keep the initial values from InputConfig.
InputConfig default_input_config() {
    InputConfig c;
    std::copy(std::begin(kDefaultBindings), std::end(kDefaultBindings), c.key_bindings.begin());
    for (int i = 0; i < kHotkeyCount; ++i) c.hotkeys[i] = parse_hotkey(kHotkeyDefaults[i]);
    return c;
}

// The arguments are applied first, so [Launcher] entries override them. The results of the reads
// are ignored: a missing file just leaves the current values in place.
void load_input_config(const std::string& dir, bool assist_tools, int ff_multiplier, InputConfig& config) {
    config.assist_tools = assist_tools;
    config.ff_multiplier = std::clamp(ff_multiplier, 2, 10);
    read_ini_section(ini_path(dir, "keybinds.ini"), "player1", [&](std::string_view key, std::string_view value) {
        for (int i = 0; i < kConsoleKeys; ++i) {
            // An empty or unknown name stores 0, so a bad line unbinds the key and does not bring
            // back its default.
            if (equal_ignoring_case(key, kBindKeys[i])) config.key_bindings[i] = scancode_for(value);
        }
    });
    const std::string config_ini = ini_path(dir, "config.ini");
    read_ini_section(config_ini, "KeyMap", [&](std::string_view key, std::string_view value) {
        for (int i = 0; i < kHotkeyCount; ++i) {
            // The view is not null-terminated where the value ends, hence the copy before passing
            // a C string.
            if (equal_ignoring_case(key, kHotkeyNames[i])) config.hotkeys[i] = parse_hotkey(std::string(value).c_str());
        }
    });
    read_ini_section(config_ini, "Launcher", [&](std::string_view key, std::string_view value) {
        const int v = ini_integer(value);
        if (equal_ignoring_case(key, "assist_tools")) config.assist_tools = v != 0;
        // Text without digits reads as 0 and is raised to 2; 25 becomes 10.
        if (equal_ignoring_case(key, "assist_fast_forward_multiplier")) config.ff_multiplier = std::clamp(v, 2, 10);
        if (equal_ignoring_case(key, "assist_rewind_key")) config.assist_rewind_key = v;
        if (equal_ignoring_case(key, "assist_fast_key")) config.assist_fast_key = v;
        if (equal_ignoring_case(key, "assist_rewind_pad")) config.assist_rewind_pad = v;
        if (equal_ignoring_case(key, "assist_fast_pad")) config.assist_fast_pad = v;
    });
}

// touch.touch_controls must be set before this call, because a saved pad_visible = 1 takes effect
// only with touch controls on. The saved flag is set either way.
void read_touch_config(const std::string& dir, TouchConfig& touch) {
    read_ini_section(ini_path(dir, "config.ini"), "Touch", [&](std::string_view key, std::string_view value) {
        auto unit = [&] {
            const double v = ini_number(value);
            // strtod accepts "nan", which clamp would let through because every comparison with it
            // is false; it becomes 0 here, while "inf" clamps to 1.
            return static_cast<float>(std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0));
        };
        if (equal_ignoring_case(key, "pad_visible")) {
            touch.pad_visible = touch.touch_controls && ini_integer(value) != 0;
            touch.pad_state_saved = true;
        } else if (equal_ignoring_case(key, "toggle_x")) {
            touch.toggle_x = unit();
            // Either coordinate alone sets the flag; the other then keeps the value it had before.
            touch.toggle_set = true;
        } else if (equal_ignoring_case(key, "toggle_y")) {
            touch.toggle_y = unit();
            touch.toggle_set = true;
        }
    });
}

namespace {

// The kept lines of config.ini without any [Touch] section (found ignoring case), trailing empty
// lines removed. False when the file exists but cannot be read.
bool lines_without_touch(const std::string& path, std::vector<std::string>& kept) {
    std::error_code ec;
    // A missing file counts as success with nothing kept, so the first save can create it.
    if (!std::filesystem::exists(path, ec)) return true;
    if (!std::filesystem::is_regular_file(path, ec)) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::string line;
    bool in_touch = false;
    while (std::getline(in, line)) {
        while (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t first = line.find_first_not_of(" \t");
        const std::string_view lead =
            first == std::string::npos ? std::string_view() : std::string_view(line).substr(first);
        // Comparing seven characters includes the closing bracket: "[Touch] ; note" matches,
        // "[Touchpad]" does not. Everything up to the next section header is dropped, comments
        // included, and so are repeated [Touch] sections.
        if (lead.size() >= 7 && equal_ignoring_case(lead.substr(0, 7), "[Touch]")) {
            in_touch = true;
            continue;
        }
        if (in_touch && !lead.empty() && lead.front() == '[') in_touch = false;
        if (!in_touch) kept.push_back(line);
    }
    // Tells a read error from the normal end of the file. Without it, a partly read file would be
    // written back and lose its remaining sections.
    if (in.bad()) return false;
    while (!kept.empty() && kept.back().empty()) kept.pop_back();
    return true;
}

std::string short_number(float v) {
    char buf[32];
    // %g drops the digits that widening to double would expose: 0.1f is written as 0.1.
    std::snprintf(buf, sizeof buf, "%g", static_cast<double>(v));
    return buf;
}

}  // namespace

bool save_touch_config(const TouchConfig& touch) {
    if (touch.config_dir.empty()) return true;
    const std::string path = ini_path(touch.config_dir, "config.ini");
    std::vector<std::string> kept;
    if (!lines_without_touch(path, kept)) {
        std::fprintf(stderr, "host_window: %s cannot be read; its [Touch] section is left as it is\n", path.c_str());
        return false;
    }
    std::string text;
    for (const std::string& line : kept) text += line + "\n";
    if (!kept.empty()) text += "\n";
    text += "[Touch]\n";
    // Each flag guards its own keys, so a state that was never chosen or loaded is not recorded as
    // if it had been.
    if (touch.pad_state_saved) text += std::string("pad_visible = ") + (touch.pad_visible ? "1" : "0") + "\n";
    if (touch.toggle_set) {
        text += "toggle_x = " + short_number(touch.toggle_x) + "\n";
        text += "toggle_y = " + short_number(touch.toggle_y) + "\n";
    }
    std::string error;
    if (!platform::write_file_atomic(path, text, &error)) {
        std::fprintf(stderr, "host_window: could not write %s: %s\n", path.c_str(), error.c_str());
        return false;
    }
    return true;
}

}  // namespace pelmarine
