#include "launcher/bindings/hotkeys.h"

#include <SDL.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "host/ini_reader.h"
#include "launcher/bindings/ini_kv_write.h"

const char* const kHotkeyKey[kHotkeySlots] = {
    "Fullscreen",    "Reset",       "Pause",     "PauseDimmed", "Turbo",         "WindowBigger",
    "WindowSmaller", "VolumeUp",    "VolumeDown", "DisplayPerf", "ToggleRenderer", "SolarBrighter",
    "SolarDimmer",   "SolarLive",   "Rewind",    "SaveStateMenu", "OpenLauncher", "TurboToggle"};

const char* const kHotkeyDef[kHotkeySlots] = {"Alt+Return", "Ctrl+R", "Shift+P", "P",  "Tab", "",   "",
                                              "Keypad +",   "Keypad -", "F",     "R",  "",    "",   "",
                                              "F8",         "F7",     "Ctrl+L",  "F9"};

const char* g_launcher_config_path = nullptr;
const char* g_launcher_keybinds_path = nullptr;

namespace {

constexpr size_t kMaxHotkeyValue = 63;

const char* config_path() {
    return g_launcher_config_path && *g_launcher_config_path ? g_launcher_config_path : "config.ini";
}

std::string_view skip_blanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    return s;
}

std::string_view drop_trailing(std::string_view s, std::string_view chars) {
    while (!s.empty() && chars.find(s.back()) != std::string_view::npos) s.remove_suffix(1);
    return s;
}

void set_hotkey_label(char (&cell)[kBindingLabelSize], std::string_view value) {
    const bool unbound = value.empty() || pelmarine::equal_ignoring_case(value, "None") ||
                         pelmarine::equal_ignoring_case(value, kUnboundLabel);
    set_label(cell, unbound ? std::string_view(kUnboundLabel) : value);
}

// One [KeyMap] line of the launcher's reading rules applied to the labels.
void apply_keymap_line(HotkeyLabels& labels, std::string_view line) {
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) return;
    const std::string_view key = drop_trailing(line.substr(0, eq), " \t");
    std::string_view value = skip_blanks(line.substr(eq + 1));
    value = drop_trailing(value.substr(0, value.find('#')), " \t");
    for (unsigned i = 0; i < kHotkeySlots; ++i) {
        if (pelmarine::equal_ignoring_case(key, kHotkeyKey[i])) set_hotkey_label(labels[i], value);
    }
}

}  // namespace

std::string hotkey_value(int32_t key, uint16_t modifiers) {
    if (key == 0) return "None";
    const char* name = SDL_GetKeyName(static_cast<SDL_Keycode>(key));
    if (!name || !*name) return "None";
    std::string value;
    if (modifiers & KMOD_CTRL) value += "Ctrl+";
    if (modifiers & KMOD_ALT) value += "Alt+";
    if (modifiers & KMOD_SHIFT) value += "Shift+";
    value += name;
    return value.substr(0, kMaxHotkeyValue);
}

bool launcher_binds_set_hotkey(HotkeyLabels* labels, unsigned index, int32_t key, uint16_t modifiers) {
    if (index >= kHotkeySlots) return false;
    const std::string value = hotkey_value(key, modifiers);
    const bool written = launcher_ini_kv_write(config_path(), "KeyMap", kHotkeyKey[index], value.c_str());
    if (labels) set_hotkey_label((*labels)[index], value);
    return written;
}

void load_hotkey_labels(HotkeyLabels& labels, const char* path) {
    for (unsigned i = 0; i < kHotkeySlots; ++i) set_label(labels[i], kHotkeyDef[i]);
    if (!path) return;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return;
    std::ifstream in(path, std::ios::binary);
    if (!in) return;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    bool inside = false;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string_view line = drop_trailing(skip_blanks(std::string_view(text).substr(start, end - start)), " \t\r");
        start = end + 1;
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            const std::string_view name = line.substr(1, line.find(']') == std::string_view::npos ? std::string_view::npos : line.find(']') - 1);
            inside = pelmarine::equal_ignoring_case(name, "KeyMap");
            continue;
        }
        if (inside) apply_keymap_line(labels, line);
    }
}
