// Small file and text helpers the binding stores share.
#pragma once

#include <cctype>
#include <cstdio>
#include <filesystem>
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
