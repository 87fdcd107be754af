/*
 * Keeps the NES keyboard bindings, the camera keys and two Zapper switches in memory, backed by an
 * INI file. The getters load the file on first use through nes_ensure; rui_nes_binds_init can also
 * be called directly to load it again. A load starts from the defaults and lays the file's lines
 * over them, creating a full file if there is none. Setters update memory and at once rewrite just
 * the affected lines through launcher_ini_kv_write. There is one set of state for the process, so
 * a different path in a later call redirects writes but does not load that file.
 */
#include "launcher/bindings/nes_binds.h"

#include <SDL.h>

#include <array>
#include <cstdio>
#include <string>
#include <string_view>

#include "launcher/bindings/bind_file.h"
#include "launcher/bindings/ini_kv_write.h"
#include "platform/atomic_file.h"

namespace {

using bind_file::lower;
using bind_file::trim_space;

// The position is the button index used by the public functions, by both default tables and by
// kRunnerOrder.
const char* const kNesKbKeyName[kNesButtons] = {"up", "down", "left", "right", "a", "b", "start", "select"};
// SDL scancodes in the order of kNesKbKeyName: 82 is Up for "up", 29 is Z for "a" and 40 is Return
// for "start".
constexpr BindingCode kNesDefaultsP1[kNesButtons] = {82, 81, 80, 79, 29, 27, 40, 49};
constexpr BindingCode kNesDefaultsP2[kNesButtons] = {26, 22, 4, 7, 14, 15, 49, 229};
// Indexes into kNesKbKeyName, giving the order of the lines in a newly created file. It does not
// change the button numbering.
constexpr int kRunnerOrder[kNesButtons] = {4, 5, 7, 6, 0, 1, 2, 3};  // a, b, select, start, up, down, left, right
const char* const kNesCameraKeyName[kNesCameraActions] = {"look_up",        "look_down",     "look_left", "look_right",
                                                          "roll_left",      "roll_right",    "zoom_in",   "zoom_out",
                                                          "sprite_smaller", "sprite_larger", "reset",     "toggle"};
// In SDL's numbering these are numeric keypad keys: 96 is keypad 8 for look_up and 90 is keypad 2
// for look_down.
constexpr BindingCode kNesCameraDefaults[kNesCameraActions] = {96, 90, 92, 94, 95, 97, 87, 86, 89, 91, 93, 98};

std::array<std::array<BindingCode, kNesButtons>, kNesPlayers> s_nes_binds;
std::array<BindingCode, kNesCameraActions> s_nes_camera_binds;
// Marks the camera actions for which the last load found a line. Init uses it to add the lines the
// file lacks.
std::array<bool, kNesCameraActions> s_nes_camera_seen;
bool s_nes_zapper_mouse = true;
bool s_nes_zapper_crosshair = true;
bool s_nes_binds_init = false;

std::string nes_path(const char* path) { return path && *path ? path : "keybinds.ini"; }

// Text for the file. "None" is no key name to SDL and no alias, so it reads back as 0 and an
// unbound button stays unbound.
std::string code_text(BindingCode code) {
    const std::string name = scancode_text(code);
    return name.empty() ? "None" : name;
}

// Players 0 and 1 have default keys; any further player starts with every button unbound.
void player_defaults(int p) {
    for (int b = 0; b < kNesButtons; ++b)
        s_nes_binds[p][b] = p == 0 ? kNesDefaultsP1[b] : p == 1 ? kNesDefaultsP2[b] : 0;
}

// Asks SDL first and tries the short aliases only for names SDL does not know: "LShift" is lowered
// to "lshift" and gives 225. A name that neither knows gives 0, which unbinds the button and does
// not bring back its default.
BindingCode nes_kb_name_to_scancode(std::string_view name) {
    if (name.empty()) return 0;
    // SDL needs a terminated string, which a string_view cut out of a line is not.
    const SDL_Scancode sc = SDL_GetScancodeFromName(std::string(name).c_str());
    if (sc != SDL_SCANCODE_UNKNOWN) return sc;
    const std::string low = lower(name.substr(0, 31));
    static const std::pair<const char*, BindingCode> kAliases[] = {
        {"enter", 40},  {"return", 40}, {"tab", 43},       {"space", 44},  {"lshift", 225}, {"rshift", 229},
        {"lctrl", 224}, {"rctrl", 228}, {"backslash", 49}, {"escape", 41}, {"esc", 41},     {"backspace", 42}};
    for (const auto& [alias, code] : kAliases) {
        if (low == alias) return code;
    }
    return 0;
}

// "true", "1" and "yes" in any case turn the switch on. Everything else, including an empty value,
// turns it off.
bool zapper_on(std::string_view value) {
    const std::string v = lower(value.substr(0, 15));
    return v == "true" || v == "1" || v == "yes";
}

// Applies the file's lines to the state in file order, so the last line for a key wins. Keys are
// lowered before comparing, while section names must match in exact case. Sections it does not
// handle, such as [gamepad1], are passed over.
bool nes_kb_load_ini(const std::string& path) {
    std::string section;
    return bind_file::for_each_line(path, [&](std::string_view raw) {
        const std::string_view text = trim_space(raw);
        if (text.empty() || text.front() == '#' || text.front() == ';') return;
        if (text.front() == '[') {
            std::string_view name = text.substr(1);
            // Without a closing ']' the rest of the line is the name.
            section = std::string(name.substr(0, name.find(']')));
            return;
        }
        const size_t eq = text.find('=');
        if (eq == std::string_view::npos) return;
        const std::string key = lower(trim_space(text.substr(0, eq)));
        const std::string_view value = trim_space(text.substr(eq + 1));
        for (int p = 0; p < kNesPlayers; ++p) {
            // Sections count players from 1, the arrays from 0.
            if (section != "player" + std::to_string(p + 1)) continue;
            for (int b = 0; b < kNesButtons; ++b) {
                if (key == kNesKbKeyName[b]) s_nes_binds[p][b] = nes_kb_name_to_scancode(value);
            }
        }
        if (section == "camera") {
            for (int a = 0; a < kNesCameraActions; ++a) {
                if (key != kNesCameraKeyName[a]) continue;
                s_nes_camera_binds[a] = nes_kb_name_to_scancode(value);
                // Set even when the value is "None", so init does not put the default back over an
                // action the user unbound.
                s_nes_camera_seen[a] = true;
            }
        }
        if (section == "zapper" && key == "mouse") s_nes_zapper_mouse = zapper_on(value);
        if (section == "zapper" && key == "crosshair") s_nes_zapper_crosshair = zapper_on(value);
    });
}

// Text for a file that does not exist yet. Key, Zapper and camera lines come from memory, which
// init has just set to the defaults, while the [gamepad1] and [gamepad2] sections are fixed text
// that nes_kb_load_ini does not read.
std::string new_file_text() {
    std::string t =
        "# NES Controller Keybinds\n"
        "# Edit key names to customize. Use SDL key names.\n"
        "# Common keys: Z, X, Tab, Return, Up, Down, Left, Right\n"
        "# A, B, C, ..., W, S, D, K, L, Space, Left Shift, Right Shift\n"
        "\n";
    for (int p = 0; p < 2; ++p) {
        t += "[player" + std::to_string(p + 1) + "]\n";
        for (int b : kRunnerOrder) t += std::string(kNesKbKeyName[b]) + " = " + code_text(s_nes_binds[p][b]) + "\n";
        t += "\n";
    }
    t += "[zapper]\n"
         "# Mouse as the Zapper light gun (default on for Zapper games):\n"
         "# left click = trigger, mouse position = aim.  Set false to disable.\n";
    t += std::string("mouse = ") + (s_nes_zapper_mouse ? "true" : "false") + "\n";
    t += "# Show a crosshair at the aim point (and hide the OS cursor).\n";
    t += std::string("crosshair = ") + (s_nes_zapper_crosshair ? "true" : "false") + "\n\n";
    t += "[camera]\n# Optional Variv/3D camera keys. Gamepad look defaults to the right stick.\n";
    for (int a = 0; a < kNesCameraActions; ++a)
        t += std::string(kNesCameraKeyName[a]) + " = " + code_text(s_nes_camera_binds[a]) + "\n";
    t += "\n"
         "# Gamepad bindings (SDL game-controller button names).\n"
         "# Values may list multiple buttons separated by commas, e.g. \"a, b\".\n"
         "# Valid names: a b x y back start guide leftshoulder rightshoulder\n"
         "#   leftstick rightstick dpup dpdown dpleft dpright (use \"none\" to unbind).\n"
         "# deadzone: left-stick threshold 0-32767.  analog: stick also moves the d-pad.\n"
         "# Names are positional (a=bottom, b=right, x=left, y=top on an Xbox pad).\n"
         "\n";
    for (int p = 1; p <= 2; ++p) {
        t += "[gamepad" + std::to_string(p) +
             "]\na = a,b\nb = x,y\nselect = back\nstart = start\nup = dpup\ndown = dpdown\nleft = dpleft\n"
             "right = dpright\ndeadzone = 16000\nanalog = true\n\n";
    }
    return t;
}

void write_button(const std::string& path, int p, int b) {
    launcher_ini_kv_write(path.c_str(), ("player" + std::to_string(p + 1)).c_str(), kNesKbKeyName[b],
                          code_text(s_nes_binds[p][b]).c_str());
}

void write_camera(const std::string& path, int a) {
    launcher_ini_kv_write(path.c_str(), "camera", kNesCameraKeyName[a], code_text(s_nes_camera_binds[a]).c_str());
}

// Loads once per process. The path matters only on the call that does the loading.
void nes_ensure(const char* path) {
    if (!s_nes_binds_init) rui_nes_binds_init(path);
}

}  // namespace

// Resets everything to defaults before reading, so lines removed from the file since an earlier
// load fall back to their defaults and not to old values.
void rui_nes_binds_init(const char* path) {
    const std::string file = nes_path(path);
    s_nes_zapper_mouse = s_nes_zapper_crosshair = true;
    for (int p = 0; p < kNesPlayers; ++p) player_defaults(p);
    for (int a = 0; a < kNesCameraActions; ++a) s_nes_camera_binds[a] = kNesCameraDefaults[a];
    s_nes_camera_seen.fill(false);
    switch (bind_file::file_state(file)) {
        case bind_file::FileState::read:
            // Camera lines are added only after a complete read. Each one is a separate edit of
            // the file that keeps its other lines, so an existing file without a [camera] section
            // gains one with the default keys.
            if (nes_kb_load_ini(file)) {
                for (int a = 0; a < kNesCameraActions; ++a) {
                    if (!s_nes_camera_seen[a]) write_camera(file, a);
                }
            }
            break;
        case bind_file::FileState::missing: {
            std::string error;
            if (!pelmarine::platform::write_file_atomic(file, new_file_text(), &error))
                std::fprintf(stderr, "[nes_binds] could not write %s: %s\n", file.c_str(), error.c_str());
            break;
        }
        // The defaults stay in force and the file is not touched.
        case bind_file::FileState::unreadable: break;
    }
    // Set whatever the outcome, so a file that cannot be read or created is not tried again on
    // every getter call.
    s_nes_binds_init = true;
}

BindingCode rui_nes_binds_get(const char* path, int player, int button) {
    if (player < 0 || player >= kNesPlayers || button < 0 || button >= kNesButtons) return 0;
    nes_ensure(path);
    return s_nes_binds[player][button];
}

void rui_nes_binds_set(const char* path, int player, int button, BindingCode code) {
    if (player < 0 || player >= kNesPlayers || button < 0 || button >= kNesButtons) return;
    // The load has to come before the change: a first load afterwards would replace the code in
    // memory with defaults and file values.
    nes_ensure(path);
    s_nes_binds[player][button] = code;
    write_button(nes_path(path), player, button);
}

void rui_nes_binds_reset(const char* path, int player) {
    if (player < 0 || player >= kNesPlayers) return;
    nes_ensure(path);
    player_defaults(player);
    // One file update per button, which leaves the other player's lines and the remaining sections
    // as they were.
    for (int b = 0; b < kNesButtons; ++b) write_button(nes_path(path), player, b);
}

// Either output may be null when the caller wants just the other switch.
void rui_nes_zapper_get(const char* path, int* mouse_out, int* crosshair_out) {
    nes_ensure(path);
    if (mouse_out) *mouse_out = s_nes_zapper_mouse ? 1 : 0;
    if (crosshair_out) *crosshair_out = s_nes_zapper_crosshair ? 1 : 0;
}

// Any non-zero number means on. The words written are ones that zapper_on reads back to the same
// state.
void rui_nes_zapper_set(const char* path, int mouse, int crosshair) {
    s_nes_zapper_mouse = mouse != 0;
    s_nes_zapper_crosshair = crosshair != 0;
    const std::string file = nes_path(path);
    launcher_ini_kv_write(file.c_str(), "zapper", "mouse", s_nes_zapper_mouse ? "true" : "false");
    launcher_ini_kv_write(file.c_str(), "zapper", "crosshair", s_nes_zapper_crosshair ? "true" : "false");
}

BindingCode rui_nes_camera_bind_get(const char* path, int action) {
    if (action < 0 || action >= kNesCameraActions) return 0;
    nes_ensure(path);
    return s_nes_camera_binds[action];
}

void rui_nes_camera_bind_set(const char* path, int action, BindingCode code) {
    if (action < 0 || action >= kNesCameraActions) return;
    nes_ensure(path);
    s_nes_camera_binds[action] = code;
    write_camera(nes_path(path), action);
}

// Restores each camera action and writes its line in the same step, so memory and file are brought
// in line action by action.
void rui_nes_camera_bind_reset(const char* path) {
    nes_ensure(path);
    for (int a = 0; a < kNesCameraActions; ++a) {
        s_nes_camera_binds[a] = kNesCameraDefaults[a];
        write_camera(nes_path(path), a);
    }
}
