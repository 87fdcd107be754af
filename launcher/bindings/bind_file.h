// Small file and text helpers the binding stores share.
#pragma once

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace bind_file {

enum class FileState { missing, unreadable, read };

inline FileState file_state(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return ec ? FileState::unreadable : FileState::missing;
    return std::filesystem::is_regular_file(path, ec) ? FileState::read : FileState::unreadable;
}

// Calls line(text) for each line as read with a 256-byte buffer (longer lines come in pieces),
// line end included. False when the file is missing or cannot be read.
template <typename Fn>
bool for_each_line(const std::string& path, Fn&& line) {
    if (file_state(path) != FileState::read) return false;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    char buf[256];
    while (std::fgets(buf, sizeof buf, f)) line(std::string_view(buf));
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

// The whole file when it is a regular file that could be read.
inline bool read_whole(const std::string& path, std::string* text) {
    if (file_state(path) != FileState::read) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    text->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

inline std::string_view skip_blanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    return s;
}

inline std::string_view drop_trailing(std::string_view s, std::string_view chars) {
    while (!s.empty() && chars.find(s.back()) != std::string_view::npos) s.remove_suffix(1);
    return s;
}

// Calls line(text) for each line of a settings file read whole: split at LF, leading blanks
// skipped, trailing blanks and CR removed, empty lines left out; a true result ends the walk.
// False when the file is missing or cannot be read.
template <typename Fn>
bool for_each_trimmed_line(const std::string& path, Fn&& line) {
    std::string text;
    if (!read_whole(path, &text)) return false;
    std::string_view rest(text);
    while (!rest.empty()) {
        const size_t lf = rest.find('\n');
        std::string_view one = rest.substr(0, lf);
        rest.remove_prefix(lf == std::string_view::npos ? rest.size() : lf + 1);
        one = drop_trailing(skip_blanks(one), " \t\r");
        if (!one.empty() && line(one)) break;
    }
    return true;
}

// The name of a section header line: between '[' and the first ']' (or the rest of the line).
inline std::string_view header_name(std::string_view line) {
    line.remove_prefix(1);
    return line.substr(0, line.find(']'));
}

inline std::string_view trim_space(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return text;
}

inline std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace bind_file
