/*
 * Holds the scancodes of two players in memory and mirrors them in a keybinds.ini. The s_buttons
 * table ties each file key to a record member, and the reader, the writer and the index-based
 * functions share it. Init picks the path and reads the file over the current codes; setters then
 * change memory, and a save writes both players at once. recompui_keybinds_read_player turns a
 * keyboard snapshot into a bit mask using those same records.
 */
#include "launcher/bindings/keybinds.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "host/ini_reader.h"
#include "host/input_config.h"
#include "platform/atomic_file.h"

const char kKeybindsHeader[] =
    "# Controller Keybinds\n"
    "# Edit values to customize. Restart the game to apply.\n"
    "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,\n"
    "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,\n"
    "# Backspace, Escape, Backslash. Use \"None\" to leave a button unbound.\n"
    "#\n"
    "# l2/r2/l3/r3 are only used by systems with a deeper button set than\n"
    "# SNES (e.g. PSX L2/R2 shoulders, L3/R3 stick clicks); harmless if unused.\n"
    "#\n"
    "# Both players default to the same keys. Only a player whose Input\n"
    "# source is Keyboard reads them, so this is not a conflict unless you\n"
    "# put BOTH players on the keyboard -- rebind one if you do.\n"
    "\n";

namespace {

// The position here is the button index of the public functions, so the order must stay in step
// with their callers. The null entry ends the loops that walk the table by name.
constexpr KeybindsButton s_buttons[] = {{"a", &KeybindsPlayer::a},
                                        {"b", &KeybindsPlayer::b},
                                        {"x", &KeybindsPlayer::x},
                                        {"y", &KeybindsPlayer::y},
                                        {"l", &KeybindsPlayer::l},
                                        {"r", &KeybindsPlayer::r},
                                        {"start", &KeybindsPlayer::start},
                                        {"select", &KeybindsPlayer::select},
                                        {"up", &KeybindsPlayer::up},
                                        {"down", &KeybindsPlayer::down},
                                        {"left", &KeybindsPlayer::left},
                                        {"right", &KeybindsPlayer::right},
                                        {"l2", &KeybindsPlayer::l2},
                                        {"r2", &KeybindsPlayer::r2},
                                        {"l3", &KeybindsPlayer::l3},
                                        {"r3", &KeybindsPlayer::r3},
                                        {nullptr, nullptr}};

// Listed in the member order of KeybindsPlayer, as SDL scancodes: a is 27 (X), b is 29 (Z), start
// is 40 (Return). The closing zeros leave l3 and r3 unbound.
constexpr KeybindsPlayer s_default_binds = {27, 29, 22, 4, 6, 25, 40, 229, 82, 81, 80, 79, 20, 8, 0, 0};

KeybindsPlayer s_binds[2] = {s_default_binds, s_default_binds};
std::string s_ini_path;

// Takes a player number counted from 1, unlike file_text and read_player, which use 0 and 1 as
// indexes into s_binds.
KeybindsPlayer& player_record(int player) { return s_binds[player == 2 ? 1 : 0]; }

// Tells a file that must not be overwritten from one that may be created. A missing file gives
// false; a failed lookup, something other than a regular file, or a file that does not open gives
// true.
bool exists_unreadable(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return ec.value() != 0;
    if (!std::filesystem::is_regular_file(path, ec)) return true;
    return !std::ifstream(path, std::ios::binary);
}

// Builds the complete file from the header and the codes in memory. Nothing is taken from the old
// file, so comments or unknown keys added there by hand do not survive a save.
std::string file_text() {
    std::string text = kKeybindsHeader;
    char line[128];
    for (int p = 0; p < 2; ++p) {
        text += p == 0 ? "[player1]\n" : "[player2]\n";
        for (const KeybindsButton* b = s_buttons; b->name; ++b) {
            std::string name = scancode_text(s_binds[p].*(b->field));
            // A code without a name is written as "None", the word the header gives for an unbound
            // button.
            if (name.empty()) name = "None";
            // Names are padded to 7 characters so that the equals signs line up.
            std::snprintf(line, sizeof line, "%-7s = %s\n", b->name, name.c_str());
            text += line;
        }
        text += "\n";
    }
    return text;
}

// Section and key names compare ignoring case and a value ends at its first '#', as the game reads.
pelmarine::IniRead read_player(int p) {
    return pelmarine::read_ini_section(s_ini_path, p == 0 ? "player1" : "player2",
                                       [p](std::string_view key, std::string_view value) {
                                           // Unknown keys are ignored, and a button the section
                                           // does not mention keeps the code it had in memory.
                                           for (const KeybindsButton* b = s_buttons; b->name; ++b) {
                                               if (pelmarine::equal_ignoring_case(key, b->name))
                                                   s_binds[p].*(b->field) = pelmarine::scancode_for(value);
                                           }
                                       });
}

}  // namespace

// Works out the path, then reads player 1 and player 2 in turn. Codes in memory are not reset
// first, so after the process's first init the file is laid over the defaults, and after a later
// one over whatever was set since.
void recompui_keybinds_init(const char* path) {
    s_ini_path = "keybinds.ini";
    if (path) {
        const std::string_view given(path);
        const size_t sep = given.find_last_of("/\\");
        // The new path is sep + 1 characters of folder plus the 12 of "keybinds.ini", and one more
        // is counted for a terminator, hence 14. For "saves/game.cfg" sep is 5 and the result is
        // "saves/keybinds.ini". A longer folder falls back to the working folder.
        if (sep != std::string_view::npos && sep + 14 <= 511)
            s_ini_path = std::string(given.substr(0, sep + 1)) + "keybinds.ini";
    }
    const pelmarine::IniRead first = read_player(0);
    // Writes the codes now in memory, so the user finds a file to edit. The second player's
    // section is not read in this case.
    if (first == pelmarine::IniRead::missing) {
        recompui_keybinds_save();
        return;
    }
    // The first read has already ruled out a missing file, so any result but read for player 2 is
    // treated as a failure. Codes taken from player 1's section by then stay in memory.
    if (first == pelmarine::IniRead::unreadable || read_player(1) != pelmarine::IniRead::read) {
        std::fprintf(stderr, "[Keybinds] %s cannot be read; it is left as it is\n", s_ini_path.c_str());
        return;
    }
    std::printf("[Keybinds] Loaded %s\n", s_ini_path.c_str());
}

const KeybindsPlayer* recompui_keybinds_get() { return s_binds; }

unsigned recompui_keybinds_button_count() { return kKeybindsButtonCount; }

const char* recompui_keybinds_button_name(unsigned index) {
    return index < kKeybindsButtonCount ? s_buttons[index].name : "?";
}

BindingCode recompui_keybinds_get_button(int player, unsigned index) {
    return index < kKeybindsButtonCount ? player_record(player).*(s_buttons[index].field) : 0;
}

void recompui_keybinds_set_button(int player, unsigned index, BindingCode code) {
    if (index < kKeybindsButtonCount) player_record(player).*(s_buttons[index].field) = code;
}

void recompui_keybinds_reset_player(int player) { player_record(player) = s_default_binds; }

bool recompui_keybinds_save() {
    // Lets a save work before any init, using the working folder.
    if (s_ini_path.empty()) s_ini_path = "keybinds.ini";
    // Must come before the write: replacing the file would discard bindings that could not be
    // read.
    if (exists_unreadable(s_ini_path)) {
        std::fprintf(stderr, "[Keybinds] %s cannot be read; it is not overwritten\n", s_ini_path.c_str());
        return false;
    }
    std::string error;
    if (!pelmarine::platform::write_file_atomic(s_ini_path, file_text(), &error)) {
        std::fprintf(stderr, "[Keybinds] could not write %s: %s\n", s_ini_path.c_str(), error.c_str());
        return false;
    }
    std::printf("[Keybinds] Wrote %s\n", s_ini_path.c_str());
    return true;
}

const char* recompui_keybinds_path() { return s_ini_path.c_str(); }

uint16_t recompui_keybinds_read_player(const uint8_t* keys, int player) {
    if (!keys) return 0;
    // The array position is the bit number of the result. Holding the keys for a (bit 3) and up
    // (bit 7) gives 0x88. The members l2, r2, l3 and r3 have no bit.
    static constexpr BindingCode KeybindsPlayer::*kBits[12] = {
        &KeybindsPlayer::r,     &KeybindsPlayer::l,      &KeybindsPlayer::x,    &KeybindsPlayer::a,
        &KeybindsPlayer::right, &KeybindsPlayer::left,   &KeybindsPlayer::down, &KeybindsPlayer::up,
        &KeybindsPlayer::start, &KeybindsPlayer::select, &KeybindsPlayer::y,    &KeybindsPlayer::b};
    const KeybindsPlayer& rec = player_record(player);
    uint16_t mask = 0;
    for (int bit = 0; bit < 12; ++bit) {
        const BindingCode code = rec.*kBits[bit];
        // Code 0 means unbound and must not look at keys[0]. Codes above 511 are ignored, so keys
        // needs 512 entries to cover the accepted range.
        if (code >= 1 && code <= 511 && keys[code]) mask = static_cast<uint16_t>(mask | (1u << bit));
    }
    return mask;
}
