/*
 * Keeps the Genesis and Game Boy bindings in static tables and saves them as lines in each
 * product's settings file. A table starts from defaults and is overlaid with what the file says,
 * either by an init call or by the first getter or setter that finds it not loaded. From then on
 * getters answer from memory, and the path they receive no longer matters. A setter changes the
 * table first, then reads the file again, puts its own lines in and writes the whole text back, so
 * a failed write leaves the new binding in memory only.
 */
#include "launcher/bindings/retro_binds.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/bindings/bind_file.h"
#include "platform/atomic_file.h"

namespace {

using bind_file::file_state;
using bind_file::FileState;
using bind_file::for_each_line;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view skip_blanks(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    return s;
}

std::string_view trim_blanks(std::string_view s) {
    s = skip_blanks(s);
    while (!s.empty() && (is_blank(s.back()) || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
    return s;
}

// The file as lines split at LF (a CR before LF or at the end dropped); false when it exists but
// cannot be read. A missing file gives no lines.
bool load_lines(const std::string& path, std::vector<std::string>* lines) {
    // A missing file counts as an empty one, so the first save can create it. An unreadable one
    // has to fail, or a writer would replace the user's settings with nothing but its own lines.
    const FileState state = file_state(path);
    if (state == FileState::missing) return true;
    if (state == FileState::unreadable) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return false;
    size_t start = 0;
    // Text that ends in LF gives no extra empty line: for "a" plus LF the loop stops with start at
    // 2, the size. save_lines puts that LF back.
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines->push_back(std::move(line));
        start = end + 1;
    }
    return true;
}

// Ends each line with a plain LF, so a file with CRLF endings comes back with LF, and a last line
// without an ending gains one.
bool save_lines(const std::string& path, const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    std::string error;
    if (pelmarine::platform::write_file_atomic(path, text, &error)) return true;
    std::fprintf(stderr, "[binds] could not write %s: %s\n", path.c_str(), error.c_str());
    return false;
}

void report_unreadable(const std::string& path) {
    std::fprintf(stderr, "[binds] %s cannot be read; it is not rewritten\n", path.c_str());
}

// True when the line, after leading blanks, is the key followed by optional blanks and '='.
bool is_key_line(std::string_view line, std::string_view key) {
    line = skip_blanks(line);
    // The '=' test keeps a longer key that merely begins with this one from matching. starts_with
    // has to come first because substr throws when the line is shorter than the key.
    return line.starts_with(key) && skip_blanks(line.substr(key.size())).starts_with('=');
}

// The copy supplies the terminator that atoi needs and a string_view lacks. atoi stops at the
// first character that does not belong to the number, which lets gen_parse_pad pass "4:-", and it
// gives 0 for text without a number.
int to_int(std::string_view text) { return std::atoi(std::string(text).c_str()); }

// ---- Genesis ----

const char* const kGenKeyName[kGenButtons] = {"Up", "Down",  "Left", "Right", "A", "B",
                                              "C",  "Start", "X",    "Y",     "Z", "Mode"};
// The three default tables follow the order of kGenKeyName, so index 4 is "A" in each: key 29 for
// the first player, key 17 for the second, pad button 1.
constexpr BindingCode kGenDefaultKeyP1[kGenButtons] = {82, 81, 80, 79, 29, 27, 6, 40, 4, 22, 7, 42};
constexpr BindingCode kGenDefaultKeyP2[kGenButtons] = {12, 14, 13, 15, 17, 16, 54, 229, 24, 18, 19, 56};
constexpr int32_t kGenDefaultPad[kGenButtons] = {11, 12, 13, 14, 1, 0, 2, 6, 3, 9, 10, 4};

// Both tables are indexed by player, then button, counted from 0. Callers' indexes must pass
// gen_in_range before they are used here.
std::array<std::array<BindingCode, kGenButtons>, kGenPlayers> s_key;
std::array<std::array<GenesisPadBinding, kGenButtons>, kGenPlayers> s_pad;
bool s_init = false;

// Without a path the Genesis store falls back to a file in the working directory, while the Game
// Boy store then skips the file altogether.
std::string gen_path(const char* path) { return path && *path ? path : "settings.ini"; }

// Only players 0 and 1 have default keys; players 2 and 3 get code 0. The pad defaults are the
// same for all players.
void gen_defaults(int p) {
    for (int b = 0; b < kGenButtons; ++b) {
        s_key[p][b] = p == 0 ? kGenDefaultKeyP1[b] : p == 1 ? kGenDefaultKeyP2[b] : 0;
        s_pad[p][b] = {1, kGenDefaultPad[b], 0};
    }
}

// Reverses gen_pad_field: "button:3" gives {1, 3, 0} and "axis:4:-" gives {2, 4, -1}. Text with
// neither prefix, "none" included, gives kind 0.
GenesisPadBinding gen_parse_pad(std::string_view value) {
    if (value.starts_with("button:")) return {1, to_int(value.substr(7)), 0};
    if (value.starts_with("axis:")) {
        // The prefix guarantees that a colon is found. For "axis:4" it is the prefix's own,
        // followed by '4' and not '-', so an axis without a sign counts as plus.
        const size_t last = value.rfind(':');
        const bool minus = last + 1 < value.size() && value[last + 1] == '-';
        return {2, to_int(value.substr(5)), minus ? -1 : 1};
    }
    return {};
}

// Defaults go in first because the file may name only some of the buttons. If it is missing or
// unreadable, they all stay.
void gen_load(const std::string& path) {
    for (int p = 0; p < kGenPlayers; ++p) gen_defaults(p);
    int player = -1;
    std::vector<std::string> lines;
    load_lines(path, &lines);
    // The body is a lambda called at once, so each return inside it just moves on to the next
    // line.
    for (const std::string& raw : lines)
        [&] {
            const std::string line(trim_blanks(raw));
            if (line.empty() || line.front() == '#' || line.front() == ';') return;
            if (line.front() == '[') {
                const size_t close = line.find(']');
                if (close == std::string::npos) return;
                const std::string name = line.substr(1, close - 1);
                // A section that belongs to no player leaves -1, and its lines are skipped even if
                // their keys look the same. "[input.p1]" selects index 0.
                player = -1;
                for (int p = 0; p < kGenPlayers; ++p) {
                    if (name == "input.p" + std::to_string(p + 1)) player = p;
                }
                return;
            }
            const size_t eq = line.find('=');
            if (player < 0 || eq == std::string::npos) return;
            const std::string_view key = trim_blanks(std::string_view(line).substr(0, eq));
            const std::string_view value = trim_blanks(std::string_view(line).substr(eq + 1));
            for (int b = 0; b < kGenButtons; ++b) {
                if (key == std::string("key.") + kGenKeyName[b]) s_key[player][b] = to_int(value);
                if (key == std::string("pad.") + kGenKeyName[b]) s_pad[player][b] = gen_parse_pad(value);
            }
        }();
    s_init = true;
}

// Only the first use loads the file; rui_genesis_binds_init is the way to force a fresh load.
void gen_ensure(const char* path) {
    if (!s_init) gen_load(gen_path(path));
}

std::string gen_pad_field(const GenesisPadBinding& b) {
    if (b.kind == 1) return "button:" + std::to_string(b.code);
    if (b.kind == 2) return "axis:" + std::to_string(b.code) + (b.direction < 0 ? ":-" : ":+");
    return "none";
}

bool is_header_line(std::string_view line) { return skip_blanks(line).starts_with('['); }

// Writes all 24 lines of one player, 12 key and 12 pad, even if a single binding changed. The file
// is read afresh, so other lines edited since the load are kept.
void gen_write_player(const std::string& path, int p) {
    std::vector<std::string> lines;
    if (!load_lines(path, &lines)) return report_unreadable(path);
    std::vector<std::pair<std::string, std::string>> entries;  // key, whole line
    for (int b = 0; b < kGenButtons; ++b) {
        const std::string key = std::string("key.") + kGenKeyName[b];
        entries.emplace_back(key, key + " = " + std::to_string(s_key[p][b]));
    }
    for (int b = 0; b < kGenButtons; ++b) {
        const std::string key = std::string("pad.") + kGenKeyName[b];
        entries.emplace_back(key, key + " = " + gen_pad_field(s_pad[p][b]));
    }
    const std::string header = "[input.p" + std::to_string(p + 1) + "]";
    // lines.size() stands for "section not found", and the loop condition ends the search at the
    // first match.
    size_t head = lines.size();
    for (size_t i = 0; i < lines.size() && head == lines.size(); ++i) {
        if (is_header_line(lines[i]) && skip_blanks(lines[i]).starts_with(header)) head = i;
    }
    if (head == lines.size()) {
        // A new section goes at the end of the file, set off by a blank line unless the file is
        // empty or already ends with one.
        if (!lines.empty() && !lines.back().empty()) lines.emplace_back();
        lines.push_back(header);
        for (const auto& entry : entries) lines.push_back(entry.second);
        save_lines(path, lines);
        return;
    }
    // The section's lines are head + 1 up to, but not including, end, which is the next header or
    // the end of the file.
    size_t end = head + 1;
    while (end < lines.size() && !is_header_line(lines[end])) ++end;
    for (const auto& [key, line] : entries) {
        bool replaced = false;
        for (size_t i = head + 1; i < end && !replaced; ++i) {
            if (is_key_line(lines[i], key)) {
                lines[i] = line;
                replaced = true;
            }
        }
        if (replaced) continue;
        // A missing key goes after the section's last non-blank line, so the blank lines before
        // the next header stay there. With "[input.p1]", "key.A = 29", a blank line and
        // "[input.p2]", after becomes 2 and the new line lands above the blank one.
        size_t after = head + 1;
        for (size_t i = head + 1; i < end; ++i) {
            if (!skip_blanks(lines[i]).empty()) after = i + 1;
        }
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(after), line);
        // The insertion moved the next header down by one; without this step the search for the
        // following keys would miss the section's last line.
        ++end;
    }
    save_lines(path, lines);
}

bool gen_in_range(int player, int button) {
    return player >= 0 && player < kGenPlayers && button >= 0 && button < kGenButtons;
}

// ---- Game Boy ----

const char* const kGbActionName[kGbActions] = {"up", "down", "left", "right", "a", "b", "start", "select"};
// Rows follow kGbActionName, with two slots per action. Code 0 marks an empty slot, as in the
// second slot of "start".
constexpr std::array<std::array<BindingCode, 2>, kGbActions> kGbDefaults = {
    {{82, 26}, {81, 22}, {80, 4}, {79, 7}, {29, 13}, {27, 14}, {40, 0}, {42, 229}}};

std::array<std::array<BindingCode, 2>, kGbActions> s_gb_binds = kGbDefaults;
bool s_gb_binds_init = false;

std::string gb_key(int action, int slot) {
    return std::string("keyboard.") + kGbActionName[action] + "." + std::to_string(slot);
}

// Leaves each non-zero code in one slot only. This is needed after a load, because a code the file
// gives to one action may still be the default of another.
void gb_remove_duplicates() {
    for (int a = 0; a < kGbActions; ++a) {
        for (int s = 0; s < 2; ++s) {
            const BindingCode code = s_gb_binds[a][s];
            if (code == 0) continue;
            int keeper = -1, first = -1, holders = 0;
            // i counts all slots as action * 2 + slot, so i / 2 is the action and i % 2 the slot.
            for (int i = 0; i < kGbActions * 2; ++i) {
                if (s_gb_binds[i / 2][i % 2] != code) continue;
                ++holders;
                if (first < 0) first = i;
                // A slot whose default is another code must have been set by the file, so it wins.
                // If the file gives 82 to "a" slot 0, i = 0 ("up", default 82) is passed over, i =
                // 8 becomes keeper, and "up" slot 0 is emptied.
                if (keeper < 0 && kGbDefaults[i / 2][i % 2] != code) keeper = i;
            }
            if (holders < 2) continue;
            // No code occurs twice in kGbDefaults, so two holders cannot both be at their default.
            // This fallback matters only if the table gains a repeated code.
            if (keeper < 0) keeper = first;
            for (int i = 0; i < kGbActions * 2; ++i) {
                if (i != keeper && s_gb_binds[i / 2][i % 2] == code) s_gb_binds[i / 2][i % 2] = 0;
            }
        }
    }
}

void gb_load(const std::string& path) {
    for_each_line(path, [](std::string_view text) {
        text = skip_blanks(text);
        if (text.empty() || text.front() == '#' || text.front() == ';') return;
        const size_t eq = text.find('=');
        if (eq == std::string_view::npos) return;
        const std::string_view key = bind_file::trim_space(text.substr(0, eq));
        const std::string_view value = bind_file::trim_space(text.substr(eq + 1));
        for (int a = 0; a < kGbActions; ++a) {
            for (int s = 0; s < 2; ++s) {
                if (key != gb_key(a, s)) continue;
                if (value == "none") s_gb_binds[a][s] = 0;
                // Any other value, such as "key:" with nothing after it, leaves the slot's default
                // in place.
                if (value.starts_with("key:") && value.size() > 4) s_gb_binds[a][s] = to_int(value.substr(4));
            }
        }
    });
}

void gb_write_prefs(const char* path) {
    if (!path || !*path) return;
    std::vector<std::string> lines;
    if (!load_lines(path, &lines)) return report_unreadable(path);
    for (int a = 0; a < kGbActions; ++a) {
        for (int s = 0; s < 2; ++s) {
            const std::string key = gb_key(a, s);
            const BindingCode code = s_gb_binds[a][s];
            // Slot 1 of "a" with code 13 becomes "keyboard.a.1=key:13". An empty slot is written
            // as "none" because leaving its line out would bring the default back at the next
            // load.
            const std::string line = key + (code ? "=key:" + std::to_string(code) : std::string("=none"));
            bool replaced = false;
            for (std::string& old : lines) {
                if (!replaced && is_key_line(old, key)) {
                    old = line;
                    replaced = true;
                }
            }
            if (!replaced) lines.push_back(line);
        }
    }
    save_lines(path, lines);
}

void gb_ensure(const char* path) {
    if (!s_gb_binds_init) rui_gb_binds_init(path);
}

}  // namespace

void rui_genesis_binds_init(const char* path) { gen_load(gen_path(path)); }

BindingCode rui_genesis_binds_get_key(const char* path, int player, int button) {
    if (!gen_in_range(player, button)) return 0;
    gen_ensure(path);
    return s_key[player][button];
}

int rui_genesis_binds_get_pad(const char* path, int player, int button, int* kind_out, int* code_out,
                              int* direction_out) {
    // Stays at kind, code and direction 0 when the player or button is out of range, so the
    // outputs are set in that case too.
    GenesisPadBinding b;
    if (gen_in_range(player, button)) {
        gen_ensure(path);
        b = s_pad[player][button];
    }
    if (kind_out) *kind_out = b.kind;
    if (code_out) *code_out = b.code;
    if (direction_out) *direction_out = b.direction;
    return b.direction;
}

void rui_genesis_binds_set_key(const char* path, int player, int button, BindingCode code) {
    if (!gen_in_range(player, button)) return;
    gen_ensure(path);
    s_key[player][button] = code;
    gen_write_player(gen_path(path), player);
}

void rui_genesis_binds_set_pad(const char* path, int player, int button, int kind, int code, int direction) {
    if (!gen_in_range(player, button)) return;
    gen_ensure(path);
    // An axis is stored with exactly -1 or 1, and a direction of 0 becomes 1. Other kinds get
    // direction 0.
    s_pad[player][button] = {kind, code, kind == 2 ? (direction < 0 ? -1 : 1) : 0};
    gen_write_player(gen_path(path), player);
}

void rui_genesis_binds_reset(const char* path, int player) {
    if (player < 0 || player >= kGenPlayers) return;
    // Loading first sets s_init. Otherwise the next getter would load the file and, if the write
    // below had failed, undo the reset.
    gen_ensure(path);
    gen_defaults(player);
    gen_write_player(gen_path(path), player);
}

// Loads anew on each call, starting from the defaults. Duplicates are removed only after the whole
// file is read, since a later line may still move a code elsewhere.
void rui_gb_binds_init(const char* path) {
    s_gb_binds = kGbDefaults;
    if (path && *path) gb_load(path);
    gb_remove_duplicates();
    s_gb_binds_init = true;
}

BindingCode rui_gb_binds_get_slot(const char* path, int action, int slot) {
    if (action < 0 || action >= kGbActions || slot < 0 || slot > 1) return 0;
    gb_ensure(path);
    return s_gb_binds[action][slot];
}

BindingCode rui_gb_binds_get(const char* path, int action) { return rui_gb_binds_get_slot(path, action, 0); }

void rui_gb_binds_set_slot(const char* path, int action, int slot, BindingCode code) {
    if (action < 0 || action >= kGbActions || slot < 0 || slot > 1 || code >= 512) return;
    gb_ensure(path);
    // Code 0 skips the clearing, as any number of slots may be empty. The loop may also clear the
    // target slot, so the new code is stored after it.
    if (code != 0) {
        for (auto& row : s_gb_binds) {
            for (BindingCode& c : row) {
                if (c == code) c = 0;
            }
        }
    }
    s_gb_binds[action][slot] = code;
    gb_write_prefs(path);
}

void rui_gb_binds_set(const char* path, int action, BindingCode code) { rui_gb_binds_set_slot(path, action, 0, code); }

void rui_gb_binds_reset(const char* path) {
    gb_ensure(path);
    s_gb_binds = kGbDefaults;
    gb_write_prefs(path);
}
