/*
 * Keeps the ignore and block list in a fixed array and mirrors it to an ini file.
 * recomp_moderation_load has to run first, since it sets the path and the flag without which
 * recomp_moderation_save refuses to write. recomp_moderation_set changes the array and then
 * rewrites the whole file, while the queries search the array from the start. A removal moves the
 * last row into the gap, so an index given to recomp_moderation_get is good only until the next
 * change.
 */
#include "launcher/netplay/moderation.h"

#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

#include "launcher/netplay/emoji.h"
#include "platform/atomic_file.h"

namespace {

constexpr int kMaxEntries = 512;
// The last byte of both arrays is kept for the terminator, which gives 39 usable bytes here and 63
// for the label.
constexpr size_t kIdMax = sizeof(ModerationEntry::id) - 1;
constexpr size_t kLabelMax = sizeof(ModerationEntry::label) - 1;

ModerationEntry g_entries[kMaxEntries];
int g_count = 0;
int g_loaded = 0;
char g_path[1024];
// The file existed at load time but could not be read: it is never overwritten.
bool g_unreadable = false;

// Each line starts with '#', so read_file skips this text. A save rebuilds the file from this
// header and the rows, so other comments added by hand are not kept.
constexpr const char* kHeader =
    "# Players you have chosen not to hear from, or not to meet.\n"
    "#\n"
    "# The key on the left is an opaque account id from the lobby server.\n"
    "# The name on the right is only a LABEL, so this file is readable --\n"
    "# it is never matched on, and it is whatever the player was last\n"
    "# called. Renaming does not escape this list, and nobody inherits an\n"
    "# entry by taking a name.\n"
    "#\n"
    "#   [ignored]  their chat is hidden\n"
    "#   [blocked]  hidden everywhere, and the matchmaker is asked not to\n"
    "#              pair you\n"
    "#\n"
    "# Written by the launcher; safe to edit by hand while it is closed.\n";

// Removes leading spaces and tabs and trailing spaces, tabs, CRs and LFs in place.
void trim(char* text) {
    size_t begin = std::strspn(text, " \t");
    size_t len = std::strlen(text + begin);
    // Source and target overlap, hence memmove; the extra byte carries the terminator. "  ab \\n"
    // has begin 2 and len 4, becomes "ab \\n" and then loses its last two characters.
    std::memmove(text, text + begin, len + 1);
    while (len > 0 && std::strchr(" \t\r\n", text[len - 1]) != nullptr) text[--len] = '\0';
}

// The parameter is unsigned so that UTF-8 bytes from 0x80 up do not turn negative and count as
// control characters.
bool is_control(unsigned char c) { return c < 0x20 || c == 0x7F; }

// Copies label into the row as peer text (control characters become spaces, so a peer's name can
// never start a line or a section of its own; broken UTF-8 becomes U+FFFD), cut to the row's size
// at a character boundary.
void copy_label(char* dst, const char* label) {
    const std::string clean = netplay_peer_text(label);
    size_t n = std::min(clean.size(), kLabelMax);
    // clean[n] is the first byte left out. While it is a continuation byte, n moves back to the
    // start of that character: with a three-byte character at bytes 62 to 64, n goes from 63 to 62
    // and the whole character is dropped.
    if (n < clean.size()) {
        while (n > 0 && (static_cast<unsigned char>(clean[n]) & 0xC0) == 0x80) --n;
    }
    std::memcpy(dst, clean.data(), n);
    dst[n] = '\0';
}

// An empty id matches nothing, so players without an account id are not taken for a listed one.
int find(const char* id) {
    if (id == nullptr || id[0] == '\0') return -1;
    for (int i = 0; i < g_count; ++i)
        if (std::strcmp(g_entries[i].id, id) == 0) return i;
    return -1;
}

// Appends without any check: the caller must have tested the id and made sure that g_count is
// below kMaxEntries.
void add_row(const char* id, const char* label, int level) {
    ModerationEntry& row = g_entries[g_count++];
    // The zeroed row supplies the id's terminator, because the memcpy below copies the characters
    // alone.
    std::memset(&row, 0, sizeof(row));
    std::memcpy(row.id, id, std::min(std::strlen(id), kIdMax));
    copy_label(row.label, label);
    row.level = level;
}

// One "[name]" header line: 1 for exactly [ignored], 2 for exactly [blocked], 0 for any other.
int section_of(const char* line) {
    if (std::strcmp(line, "[ignored]") == 0) return kModerationIgnored;
    if (std::strcmp(line, "[blocked]") == 0) return kModerationBlocked;
    return kModerationNone;
}

void read_entry(char* line, int section) {
    // The first '=' splits the line and later ones belong to the label: "abc = Tom = x" gives the
    // key "abc" and the label "Tom = x". Without '=' the whole line is the key and the label is
    // empty.
    char* eq = std::strchr(line, '=');
    const char* value = "";
    if (eq != nullptr) {
        *eq = '\0';
        value = eq + 1;
    }
    char key[512];
    char label[512];
    std::snprintf(key, sizeof(key), "%s", line);
    std::snprintf(label, sizeof(label), "%s", value);
    trim(key);
    trim(label);
    if (!moderation_id_valid(key)) return;
    add_row(key, label, section);
}

// Reads the file; false when it exists but cannot be read.
bool read_file() {
    std::error_code ec;
    bool exists = std::filesystem::exists(g_path, ec);
    // An error while looking is not the same as a missing file: it counts as unreadable and blocks
    // saving, whereas a missing file is an empty list that a save may create.
    if (ec) return false;
    if (!exists) return true;
    if (!std::filesystem::is_regular_file(g_path, ec)) return false;
    FILE* f = std::fopen(g_path, "rb");
    // A file that vanished between the test and the open counts as missing.
    if (f == nullptr) return errno == ENOENT;
    int section = kModerationNone;
    char line[512];
    while (std::fgets(line, sizeof(line), f) != nullptr) {
        trim(line);
        if (line[0] == '\0' || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            section = section_of(line);
            continue;
        }
        // Entries before the first header or under an unknown one have no level and are skipped.
        if (section == kModerationNone) continue;
        if (g_count >= kMaxEntries) break;
        read_entry(line, section);
    }
    // fgets returns null both at the end of the file and on a read error; ferror tells them apart.
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

// The header is written before the first matching row, so a level without rows leaves no empty
// section behind.
void append_section(std::string* out, int level, const char* name) {
    bool header = false;
    for (int i = 0; i < g_count; ++i) {
        if (g_entries[i].level != level) continue;
        if (!header) {
            *out += "\n[";
            *out += name;
            *out += "]\n";
            header = true;
        }
        *out += g_entries[i].id;
        *out += " = ";
        *out += g_entries[i].label;
        *out += '\n';
    }
}

}  // namespace

bool moderation_id_valid(const char* id) {
    // A long id is refused, not cut, because two ids with the same first 39 bytes would become one
    // entry.
    if (id == nullptr || id[0] == '\0' || std::strlen(id) > kIdMax) return false;
    for (const char* p = id; *p != '\0'; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        // These characters have a meaning in the file or, like ';', separate the ids in the
        // blocked list, so an id holding one could not be read back or split correctly.
        if (is_control(c) || c == ' ' || std::strchr("=;[]#", c) != nullptr) return false;
    }
    return true;
}

void recomp_moderation_load(const char* dir) {
    g_count = 0;
    g_loaded = 1;
    std::snprintf(g_path, sizeof(g_path), "%s/moderation.ini", dir != nullptr && dir[0] != '\0' ? dir : ".");
    g_unreadable = !read_file();
    // Rows read before the failure are dropped, so a partly read list does not take effect.
    if (g_unreadable) g_count = 0;
}

int recomp_moderation_save() {
    if (!g_loaded) return -1;
    if (g_unreadable) {
        std::fprintf(stderr, "[pelmarine:launcher] %s could not be read; not overwriting it\n", g_path);
        return -1;
    }
    std::string text = kHeader;
    if (g_count > 0) {
        append_section(&text, kModerationIgnored, "ignored");
        append_section(&text, kModerationBlocked, "blocked");
    }
    std::string error;
    return pelmarine::platform::write_file_atomic(g_path, text, &error) ? 0 : -1;
}

int recomp_moderation_level(const char* id) {
    int i = find(id);
    return i < 0 ? 0 : g_entries[i].level;
}

// A blocked player is ignored as well, so levels 1 and 2 both give 1.
int recomp_moderation_is_ignored(const char* id) { return recomp_moderation_level(id) != 0 ? 1 : 0; }

int recomp_moderation_is_blocked(const char* id) { return recomp_moderation_level(id) == kModerationBlocked ? 1 : 0; }

void recomp_moderation_set(const char* id, const char* label, int level) {
    if (!moderation_id_valid(id)) return;
    if (level != kModerationNone && level != kModerationIgnored && level != kModerationBlocked) return;
    int i = find(id);
    if (i >= 0 && level == kModerationNone) {
        // The last row fills the gap: removing row 0 of three puts row 2 in its place and leaves
        // two. The order of rows is not kept.
        g_entries[i] = g_entries[--g_count];
    } else if (i >= 0) {
        // Without a new label the old name stays, so a change of level does not lose it.
        if (label != nullptr && label[0] != '\0') copy_label(g_entries[i].label, label);
        g_entries[i].level = level;
    } else if (level != kModerationNone && g_count < kMaxEntries) {
        add_row(id, label != nullptr ? label : "", level);
    } else {
        // Removing an unknown id or adding to a full list changes nothing, so the file is not
        // written.
        return;
    }
    // The array has already changed, so the new level holds for this run even when the write
    // fails.
    recomp_moderation_save();
}

int recomp_moderation_count() { return g_count; }

int recomp_moderation_get(int index, char* id_out, size_t id_size, char* label_out, size_t label_size,
                          int32_t* level_out) {
    // On a bad index the outputs are left untouched; otherwise each output may be null when it is
    // not wanted.
    if (index < 0 || index >= g_count) return 0;
    const ModerationEntry& row = g_entries[index];
    if (id_out != nullptr && id_size > 0) std::snprintf(id_out, id_size, "%s", row.id);
    if (label_out != nullptr && label_size > 0) std::snprintf(label_out, label_size, "%s", row.label);
    if (level_out != nullptr) *level_out = row.level;
    return 1;
}

int recomp_moderation_blocked_list(char* out, size_t size) {
    bool write = out != nullptr && size > 0;
    if (write) out[0] = '\0';
    size_t total = 0;
    size_t written = 0;
    bool cut = false;
    for (int i = 0; i < g_count; ++i) {
        if (g_entries[i].level != kModerationBlocked) continue;
        size_t len = std::strlen(g_entries[i].id);
        size_t sep = total > 0 ? 1 : 0;
        // The space counted includes the separator and the terminator. With size 7 and the ids
        // "aa", "bbb" and "c", the first two fill the buffer as "aa;bbb", "c" is left out, and 8
        // is returned.
        if (write && !cut && written + sep + len + 1 <= size) {
            if (sep) out[written++] = ';';
            std::memcpy(out + written, g_entries[i].id, len + 1);
            written += len;
        } else {
            // After the first id that does not fit, no later one is written even if it is shorter,
            // so the output is an unbroken beginning of the full list.
            cut = true;
        }
        total += sep + len;
    }
    return static_cast<int>(total);
}
