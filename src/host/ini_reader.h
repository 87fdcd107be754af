// The line rules the host window's settings readers share: one section of an INI file, keys and
// section names compared ignoring case, '#' comments cut from values.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace pelmarine {

enum class IniRead { missing, unreadable, read };

// Calls `entry` for every key = value line of [section] in the file at `path`, in file order.
IniRead read_ini_section(const std::string& path, std::string_view section,
                         const std::function<void(std::string_view key, std::string_view value)>& entry);

bool equal_ignoring_case(std::string_view a, std::string_view b);

// An optional sign and the leading decimal digits after leading white space; no digits gives 0,
// values beyond the 32-bit range saturate.
int ini_integer(std::string_view value);

// The leading decimal number of the value; no number gives 0.
double ini_number(std::string_view value);

// The file's folder joined with its name: dir, "/", name.
std::string ini_path(const std::string& dir, const char* name);

}  // namespace pelmarine
