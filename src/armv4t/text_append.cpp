/*
 * Formats on the stack first and uses a heap buffer for results of 512 characters or more.
 */
#include "armv4t/text_append.h"

#include <cstdio>

namespace armv4t {

void vappendf(std::string& out, const char* fmt, va_list ap) {
    char buf[512];
    va_list again;
    // The first vsnprintf uses up ap, so a second pass needs its own copy.
    va_copy(again, ap);
    const int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
    if (n >= 0 && static_cast<size_t>(n) < sizeof buf) {
        out.append(buf, static_cast<size_t>(n));
    } else if (n >= 0) {
        // One extra byte holds the terminator, which is not appended.
        std::string big(static_cast<size_t>(n) + 1, '\0');
        std::vsnprintf(big.data(), big.size(), fmt, again);
        out.append(big.data(), static_cast<size_t>(n));
    }
    va_end(again);
}

void appendf(std::string& out, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vappendf(out, fmt, ap);
    va_end(ap);
}

}  // namespace armv4t
