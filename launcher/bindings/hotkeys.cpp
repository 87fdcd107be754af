/*
 * Turns hotkeys into text and back into labels, with one slot index shared by the key names, the
 * defaults and the labels. Loading fills the labels with defaults and then lets the [KeyMap] lines
 * of a file replace them. Changing a hotkey builds its text from an SDL key and modifiers, writes
 * it to the launcher's config file and sends the same text through the label routine that loading
 * uses, so both paths show an unbound key alike.
 */
#include "launcher/bindings/hotkeys.h"

#include <SDL.h>

#include <string>
#include <string_view>

#include "host/ini_reader.h"
#include "launcher/bindings/bind_file.h"
#include "launcher/bindings/ini_kv_write.h"

const char* const kHotkeyKey[kHotkeySlots] = {
    "Fullscreen",    "Reset",     "Pause",      "PauseDimmed",   "Turbo",          "WindowBigger",
    "WindowSmaller", "VolumeUp",  "VolumeDown", "DisplayPerf",   "ToggleRenderer", "SolarBrighter",
    "SolarDimmer",   "SolarLive", "Rewind",     "SaveStateMenu", "OpenLauncher",   "TurboToggle"};

// Same order as kHotkeyKey. An empty default means unbound.
const char* const kHotkeyDef[kHotkeySlots] = {"Alt+Return", "Ctrl+R",   "Shift+P",  "P",  "Tab",    "",
                                              "",           "Keypad +", "Keypad -", "F",  "R",      "",
                                              "",           "",         "F8",       "F7", "Ctrl+L", "F9"};

const char* g_launcher_config_path = nullptr;
const char* g_launcher_keybinds_path = nullptr;

namespace {

constexpr size_t kMaxHotkeyValue = 63;

const char* config_path() {
    return g_launcher_config_path && *g_launcher_config_path ? g_launcher_config_path : "config.ini";
}

using bind_file::drop_trailing;
using bind_file::skip_blanks;

// An empty value, "None" and the unbound label itself, in upper or lower case, become the one
// unbound label.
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
    // Cuts a trailing comment before trimming: "Ctrl+R  # restart" becomes "Ctrl+R". Without a
    // '#', find returns npos and substr keeps the whole value.
    value = drop_trailing(value.substr(0, value.find('#')), " \t");
    for (unsigned i = 0; i < kHotkeySlots; ++i) {
        if (pelmarine::equal_ignoring_case(key, kHotkeyKey[i])) set_hotkey_label(labels[i], value);
    }
}

}  // namespace

// Modifiers are added in a fixed order, so Shift and Ctrl with R give "Ctrl+Shift+R". Key 0 or a
// key without a name gives "None".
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

bool set_hotkey_in_config(HotkeyLabels* labels, unsigned index, int32_t key, uint16_t modifiers) {
    if (index >= kHotkeySlots) return false;
    const std::string value = hotkey_value(key, modifiers);
    const bool written = launcher_ini_kv_write(config_path(), "KeyMap", kHotkeyKey[index], value.c_str());
    // The label changes even when the write fails; the return value reports on the file alone.
    if (labels) set_hotkey_label((*labels)[index], value);
    return written;
}

void load_hotkey_labels(HotkeyLabels& labels, const char* path) {
    // Defaults go in first, so a null path or a key absent from the file keeps its default.
    for (unsigned i = 0; i < kHotkeySlots; ++i) set_label(labels[i], kHotkeyDef[i]);
    if (!path) return;
    bool inside = false;
    bind_file::for_each_trimmed_line(path, [&](std::string_view line) {
        if (line.front() == '#') return false;
        if (line.front() == '[') {
            inside = pelmarine::equal_ignoring_case(bind_file::header_name(line), "KeyMap");
        } else if (inside) {
            apply_keymap_line(labels, line);
        }
        return false;
    });
}
