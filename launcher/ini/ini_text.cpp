/*
 * Trims, classifies and checks single pieces of INI text, escapes text for messages, and loads a
 * file as lines. The views handed back point into the caller's text, so that text must outlive
 * them. read_lines strips line ends only, and a header counts only when '[' is the first
 * character, so blanks have to be trimmed before the section tests.
 */
#include "launcher/ini/ini_text.h"

#include <cerrno>
#include <filesystem>
#include <fstream>

namespace launcher_ini {

std::string_view trim_blanks(std::string_view text) {
    size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string_view::npos) return {};
    size_t end = text.find_last_not_of(" \t");
    return text.substr(begin, end - begin + 1);
}

bool section_name(std::string_view text, std::string_view* name) {
    if (text.empty() || text[0] != '[') return false;
    size_t close = text.find(']');
    // The first ']' ends the name: "[a]b" gives "a" and the rest is ignored, while "[]" is still a
    // header, with an empty name.
    if (close == std::string_view::npos) return false;
    *name = text.substr(1, close - 1);
    return true;
}

bool is_section(std::string_view text, std::string_view name) {
    std::string_view found;
    return section_name(text, &found) && found == name;
}

bool writable_value(std::string_view text) {
    // The explicit length 3 keeps the NUL in the searched set; a plain literal would end before
    // it.
    return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

std::string message_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (u < 0x20 || u == 0x7F) {
            static const char kHex[] = "0123456789abcdef";
            out += "\\x";
            out += kHex[u >> 4];
            out += kHex[u & 15];
        } else {
            out += c;
        }
    }
    return out;
}

ReadResult read_lines(const std::string& path, std::vector<std::string>* lines) {
    lines->clear();
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return ec ? ReadResult::unreadable : ReadResult::missing;
    if (!std::filesystem::is_regular_file(path, ec)) return ReadResult::unreadable;  // a folder, pipe or device
    std::ifstream in(path, std::ios::binary);
    if (!in) return ReadResult::unreadable;
    std::string line;
    while (std::getline(in, line)) {
        while (!line.empty() && line.back() == '\r') line.pop_back();
        lines->push_back(line);
    }
    // End of file also ends the loop, so only bad() marks a read error; lines read before it stay
    // in the list.
    if (in.bad()) return ReadResult::unreadable;
    return ReadResult::read;
}

}  // namespace launcher_ini
