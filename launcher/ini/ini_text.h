// Small text helpers shared by the launcher's settings readers and writers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace launcher_ini {

// Text without leading and trailing spaces and tabs.
std::string_view trim_blanks(std::string_view text);

// True when text is a section header "[name]" for exactly this name (text already trimmed).
bool is_section(std::string_view text, std::string_view name);

// The name of a section header line (text between '[' and the first ']'); false for other lines.
bool section_name(std::string_view text, std::string_view* name);

// True when the text may be written as an INI key or value: no CR, LF or NUL.
bool writable_value(std::string_view text);

// The text for a one-line diagnostic: control characters are written as escapes ("\\n", "\\r",
// "\\t", "\\xHH"), so a name read or refused cannot start a line of its own.
std::string message_text(std::string_view text);

enum class ReadResult { read, missing, unreadable };

// Reads a text file as lines with trailing CRs removed. A missing file gives no lines; a file
// that exists but cannot be read gives unreadable.
ReadResult read_lines(const std::string& path, std::vector<std::string>* lines);

}  // namespace launcher_ini
