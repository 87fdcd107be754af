/*
 * Feeds the entries of one INI section to a callback, one line at a time, and converts value text
 * to numbers for the callers. Key and value reach the callback as views into the line buffer,
 * which the next read overwrites, so a callback that keeps them must copy. Repeated keys are not
 * merged: each is reported in file order and the callback decides which one wins.
 */
#include "host/ini_reader.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace pelmarine {

namespace {

std::string_view trim_line(std::string_view line) {
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    return line;
}

std::string_view trim_blanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

}  // namespace

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

IniRead read_ini_section(const std::string& path, std::string_view section,
                         const std::function<void(std::string_view, std::string_view)>& entry) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return IniRead::missing;
    if (!std::filesystem::is_regular_file(path, ec)) return IniRead::unreadable;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return IniRead::unreadable;
    char buf[512];
    bool inside = false;
    while (std::fgets(buf, sizeof buf, f)) {
        const std::string_view line = trim_line(buf);
        if (line.empty() || line.front() == '#' || line.front() == ';') continue;
        if (line.front() == '[') {
            std::string_view name = line.substr(1);
            // Text after the bracket is ignored, but blanks inside it count: "[ KeyMap ]" does not
            // match "KeyMap". A section that appears twice is read both times.
            name = name.substr(0, name.find(']'));
            inside = equal_ignoring_case(name, section);
            continue;
        }
        if (!inside) continue;
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view key = trim_blanks(line.substr(0, eq));
        std::string_view value = line.substr(eq + 1);
        // Only '#' ends a value; a ';' later in the line stays part of it. "Pause = Shift+P #
        // note" arrives as "Pause" and "Shift+P".
        value = value.substr(0, value.find('#'));
        entry(key, trim_blanks(value));
    }
    // Entries read before a failure have already been delivered, so unreadable does not mean that
    // the callback never ran.
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    return failed ? IniRead::unreadable : IniRead::read;
}

int ini_integer(std::string_view value) {
    const std::string text(value);
    errno = 0;
    // On overflow strtoll returns its own limit, so even longer digit strings end at the int
    // limits below.
    const long long v = std::strtoll(text.c_str(), nullptr, 10);
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

double ini_number(std::string_view value) {
    const std::string text(value);
    return std::strtod(text.c_str(), nullptr);
}

std::string ini_path(const std::string& dir, const char* name) { return dir + "/" + name; }

}  // namespace pelmarine
