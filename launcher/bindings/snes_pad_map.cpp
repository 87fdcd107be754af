/*
 * Reads and writes the SNES controller lists in [GamepadMap] and looks up values in the
 * [Controller.<guid>] sections of the same config file. Nothing is cached: each read goes through
 * the file again, and a list is saved as one joined line through launcher_ini_kv_write. Control
 * names are the common currency: button and axis numbers are turned into names, names are stored
 * in the lists, and snes_gamepad_label turns them into display text.
 */
#include "launcher/bindings/snes_pad_map.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "host/ini_reader.h"
#include "launcher/bindings/bind_file.h"
#include "launcher/bindings/hotkeys.h"
#include "launcher/bindings/ini_kv_write.h"

const char* const kSnesGamepadDefaultControls[kSnesPadEntries] = {
    "DpadUp", "DpadDown", "DpadLeft", "DpadRight", "Back", "Start", "B", "A", "Y", "X", "Lb", "Rb"};
// Row 4 (A) maps to list position 6, whose default control is "B", and row 10 (Start) maps to
// position 5. Use it whenever a view row indexes an SnesPadList.
const int kSnesUiToGamepadConfig[kSnesPadEntries] = {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 5, 4};

namespace {

using bind_file::drop_trailing;
using bind_file::header_name;
using bind_file::skip_blanks;

// Twelve entries of at most 47 characters and eleven separators make 586, so a terminated list
// fits this limit.
constexpr size_t kMaxJoined = 767;

const char* const kButtonControls[15] = {"A",  "B",  "X",  "Y",      "Back",     "Guide",    "Start",    "L3",
                                         "R3", "Lb", "Rb", "DpadUp", "DpadDown", "DpadLeft", "DpadRight"};

const char* config_path() {
    return g_launcher_config_path && *g_launcher_config_path ? g_launcher_config_path : "config.ini";
}

// Cuts text that is too long and terminates the result. A null buffer or size 0 is left alone,
// which snes_profile_get relies on.
void copy_cut(char* out, size_t size, std::string_view text) {
    if (!out || size == 0) return;
    const size_t n = std::min(text.size(), size - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

}  // namespace

const char* snes_control_for_button(int button) {
    return button >= 0 && button < 15 ? kButtonControls[button] : nullptr;
}

const char* snes_control_for_axis(int axis, int direction) {
    // Only a negative direction is refused; 0 counts as the plus side.
    if (direction < 0) return nullptr;
    if (axis == 4) return "L2";
    if (axis == 5) return "R2";
    return nullptr;
}

void snes_gamepad_read_config_order(int player_index, SnesPadList& entries) {
    // Defaults go in first, so entries that the file's list does not reach keep them.
    for (int i = 0; i < kSnesPadEntries; ++i) copy_cut(entries[i], kSnesPadEntrySize, kSnesGamepadDefaultControls[i]);
    const std::string_view wanted = player_index == 1 ? "ControlsP2" : "Controls";
    bool in_map = false;
    bind_file::for_each_trimmed_line(config_path(), [&](std::string_view line) {
        // front() needs a non-empty line, so this relies on the helper passing no empty ones.
        if (line.front() == '#') return false;
        if (line.front() == '[') {
            in_map = pelmarine::equal_ignoring_case(header_name(line), "GamepadMap");
            return false;
        }
        const size_t eq = line.find('=');
        if (!in_map || eq == std::string_view::npos) return false;
        if (!pelmarine::equal_ignoring_case(drop_trailing(line.substr(0, eq), " \t"), wanted)) return false;
        std::string_view value = line.substr(eq + 1);
        // Drops a comment at the end of the line; without a '#', find gives npos and the whole
        // value stays.
        value = value.substr(0, value.find('#'));
        for (int i = 0; i < kSnesPadEntries; ++i) {
            const size_t comma = value.find(',');
            // An empty piece is stored as an empty entry, which keeps an unbound control in its
            // place: "A, , B" sets entries 0 and 2 and empties entry 1. Pieces after the twelfth
            // are ignored.
            copy_cut(entries[i], kSnesPadEntrySize, drop_trailing(skip_blanks(value.substr(0, comma)), " \t\r"));
            if (comma == std::string_view::npos) break;
            value.remove_prefix(comma + 1);
        }
        return true;
    });
}

std::string snes_gamepad_join(const SnesPadList& entries) {
    std::string joined;
    for (int i = 0; i < kSnesPadEntries; ++i) {
        if (i) joined += ", ";
        joined += entries[i];
    }
    return joined.substr(0, kMaxJoined);
}

void snes_gamepad_write_config_order(int player_index, const SnesPadList& entries) {
    launcher_ini_kv_write(config_path(), "GamepadMap", player_index == 1 ? "ControlsP2" : "Controls",
                          snes_gamepad_join(entries).c_str());
}

// Resets only the player's active list; the saved controller sections are not touched.
void snes_gamepad_reset_player(int player_index) {
    SnesPadList defaults;
    for (int i = 0; i < kSnesPadEntries; ++i) copy_cut(defaults[i], kSnesPadEntrySize, kSnesGamepadDefaultControls[i]);
    snes_gamepad_write_config_order(player_index, defaults);
}

void snes_gamepad_label(const char* name, char out[32]) {
    static const struct {
        const char* name;
        const char* label;
    } kLabels[] = {{"DpadUp", "D-Pad Up"},
                   {"DpadDown", "D-Pad Down"},
                   {"DpadLeft", "D-Pad Left"},
                   {"DpadRight", "D-Pad Right"},
                   {"Back", "Back"},
                   {"Guide", "Guide"},
                   {"Start", "Start"},
                   {"Lb", "L1"},
                   {"L1", "L1"},
                   {"Rb", "R1"},
                   {"R1", "R1"},
                   {"L2", "L2"},
                   {"R2", "R2"},
                   {"L3", "L3"},
                   {"R3", "R3"}};
    const std::string_view text = name ? name : "";
    for (const auto& row : kLabels) {
        if (pelmarine::equal_ignoring_case(text, row.name)) return copy_cut(out, 32, row.label);
    }
    // A name outside the table, such as "A" or "X", is its own label. Null gives an empty text.
    copy_cut(out, 32, text);
}

int snes_profile_get(const char* guid, const char* key, char* out, size_t out_size) {
    // Emptied before the checks, so each failing path leaves a terminated text behind.
    copy_cut(out, out_size, "");
    if (!guid || !*guid || !key || !out || out_size == 0) return 0;
    const std::string section = std::string("Controller.") + guid;
    bool in_section = false;
    bool found = false;
    bind_file::for_each_trimmed_line(config_path(), [&](std::string_view line) {
        if (line.front() == '#' || line.front() == ';') return false;
        if (line.front() == '[') {
            in_section = pelmarine::equal_ignoring_case(header_name(line), section);
            return false;
        }
        const size_t eq = line.find('=');
        if (!in_section || eq == std::string_view::npos) return false;
        if (!pelmarine::equal_ignoring_case(drop_trailing(skip_blanks(line.substr(0, eq)), " \t"), key)) return false;
        // Unlike the list reader, this keeps a '#' in the value, so a controller name may contain
        // one.
        const std::string_view value = drop_trailing(skip_blanks(line.substr(eq + 1)), " \t\r");
        copy_cut(out, out_size, value);
        // An empty value counts as not found, which is how a deleted profile stops being seen.
        found = !value.empty();
        return true;
    });
    return found ? 1 : 0;
}
