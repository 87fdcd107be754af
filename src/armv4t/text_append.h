// printf-style text appended to a string, with no length limit; shared by the instruction
// printer and the C code generator.
#pragma once

#include <cstdarg>
#include <string>

namespace armv4t {

void vappendf(std::string& out, const char* fmt, va_list ap);
__attribute__((format(printf, 2, 3))) void appendf(std::string& out, const char* fmt, ...);

}  // namespace armv4t
