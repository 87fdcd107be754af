/*
 * Rewrites an INI file with one key changed. The file is loaded as a list of lines, the list is
 * edited in memory, and the joined text replaces the file in one atomic write. Because the whole
 * file is written back, a file that exists but cannot be read stops the call before any edit.
 * Comments, blank lines and unrelated keys pass through as plain lines.
 */
#include "launcher/bindings/ini_kv_write.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "host/ini_reader.h"
#include "launcher/ini/ini_text.h"
#include "platform/atomic_file.h"

namespace {

// Longest line and section header written, in characters without the line end. Longer text is cut,
// not refused.
constexpr size_t kMaxLine = 767;
constexpr size_t kMaxHeader = 95;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view skip_blanks(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    return text;
}

// The section name of a header line (first non-blank character '['), up to the first ']' or the
// end of the line.
bool header_name(std::string_view line, std::string_view* name) {
    // Blanks inside the brackets stay part of the name: "[ KeyMap ]" gives " KeyMap ", which does
    // not match "KeyMap". Text after the first ']' is ignored.
    line = skip_blanks(line);
    if (line.empty() || line.front() != '[') return false;
    line.remove_prefix(1);
    *name = line.substr(0, line.find(']'));
    return true;
}

// True when text begins with the key (ignoring case), then optional blanks and '='.
bool starts_with_key(std::string_view text, std::string_view key) {
    if (text.size() < key.size() || !pelmarine::equal_ignoring_case(text.substr(0, key.size()), key)) return false;
    // Requiring '=' next keeps a key from matching a longer one that begins with it: "Load"
    // matches "load = F1" but not "LoadAll = F1".
    return skip_blanks(text.substr(key.size())).starts_with('=');
}

bool is_key_line(std::string_view line, std::string_view key) {
    line = skip_blanks(line);
    return !line.starts_with('#') && starts_with_key(line, key);
}

bool is_commented_key_line(std::string_view line, std::string_view key) {
    line = skip_blanks(line);
    // One '#' is removed, then blanks. "#  key = x" matches, while a sentence that merely mentions
    // the key has no '=' right after it and does not.
    return line.starts_with('#') && starts_with_key(skip_blanks(line.substr(1)), key);
}

// A missing file may be created, but an unreadable one must not be replaced, since its lines would
// be lost.
enum class Load { read, missing, unreadable };

// The file as lines split at LF, a CR before each LF or at the very end dropped.
Load load_lines(const std::string& path, std::vector<std::string>* lines) {
    std::error_code ec;
    // An error while looking is not proof that the file is absent, so it counts as unreadable.
    if (!std::filesystem::exists(path, ec)) return ec ? Load::unreadable : Load::missing;
    if (!std::filesystem::is_regular_file(path, ec)) return Load::unreadable;
    std::ifstream in(path, std::ios::binary);
    if (!in) return Load::unreadable;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return Load::unreadable;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        const bool last = end == std::string::npos;
        if (last) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines->push_back(std::move(line));
        // For a last line without LF, end is the text size, so this steps past it and ends the
        // loop. A final LF adds no extra empty line: "a\r\nb\n" gives "a" and "b".
        start = end + 1;
    }
    return Load::read;
}

bool is_blank_line(const std::string& line) { return skip_blanks(line).empty(); }

// Puts new_line into the first section called `section`, or appends the section.
void edit_lines(std::vector<std::string>& lines, std::string_view section, std::string_view key,
                const std::string& header, const std::string& new_line) {
    size_t head = lines.size();
    std::string_view name;
    for (size_t i = 0; i < lines.size() && head == lines.size(); ++i) {
        if (header_name(lines[i], &name) && pelmarine::equal_ignoring_case(name, section)) head = i;
    }
    if (head == lines.size()) {
        // An empty line separates the new section from what comes before, unless the file already
        // ends with one.
        if (!lines.empty() && !lines.back().empty()) lines.emplace_back();
        lines.push_back(header);
        lines.push_back(new_line);
        return;
    }
    // The section runs up to the next header of any name, or to the end of the file.
    size_t end = head + 1;
    while (end < lines.size() && !header_name(lines[end], &name)) ++end;

    bool done = false;
    // The whole section is searched for a live line before a commented one is considered, so a
    // commented example standing above the real setting is left alone.
    for (auto test : {is_key_line, is_commented_key_line}) {
        for (size_t i = head + 1; i < end && !done; ++i) {
            if (test(lines[i], key)) {
                lines[i] = new_line;
                done = true;
            }
        }
    }
    if (!done) {
        // Becomes the index after the last non-blank line, or directly after the header when the
        // section is empty. With the header at 3, keys at 4 and 5 and a blank at 6, the new line
        // goes in at 6 and the blank still separates the next section.
        size_t after = head + 1;
        for (size_t i = head + 1; i < end; ++i) {
            if (!is_blank_line(lines[i])) after = i + 1;
        }
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(after), new_line);
        // The insertion moved the next header down by one, and end follows it.
        ++end;
    }

    // Later sections of the same name: their lines for the key would win over ours.
    bool same = false;
    for (size_t i = end; i < lines.size();) {
        if (header_name(lines[i], &name)) same = pelmarine::equal_ignoring_case(name, section);
        if (same && is_key_line(lines[i], key)) {
            // The following line moves into index i, so i is not advanced here.
            lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
}

}  // namespace

bool launcher_ini_kv_write(const char* path, const char* section, const char* key, const char* value) {
    if (!path || !section || !key) return false;
    if (!value) value = "";
    // A line break in any of the three texts would split the entry into extra lines that readers
    // take as settings of their own.
    if (!launcher_ini::writable_value(section) || !launcher_ini::writable_value(key) ||
        !launcher_ini::writable_value(value)) {
        std::fprintf(stderr, "[launcher] %s: a line break in [%s] %s is not written\n",
                     launcher_ini::message_text(path).c_str(), launcher_ini::message_text(section).c_str(),
                     launcher_ini::message_text(key).c_str());
        return false;
    }
    const std::string new_line = (std::string(key) + " = " + value).substr(0, kMaxLine);
    const std::string header = ("[" + std::string(section) + "]").substr(0, kMaxHeader);

    std::vector<std::string> lines;
    const Load load = load_lines(path, &lines);
    if (load == Load::unreadable) {
        std::fprintf(stderr, "[launcher] %s cannot be read; [%s] %s is not written\n", path, section, key);
        return false;
    }
    // Covers both a missing file and an existing empty one.
    if (lines.empty()) {
        lines = {header, new_line};
    } else {
        edit_lines(lines, section, key, header, new_line);
    }
    std::string text;
    // Each line gets its LF, including a last line that had none.
    for (const std::string& line : lines) text += line + "\n";
    std::string error;
    if (!pelmarine::platform::write_file_atomic(path, text, &error)) {
        std::fprintf(stderr, "[launcher] could not write %s: %s\n", path, error.c_str());
        return false;
    }
    return true;
}
