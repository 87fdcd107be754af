/*
 * Reads the host's clocks: calendar time converted field by field, and a separate monotonic count
 * for measuring elapsed time.
 */
#include "platform/local_time.h"

#include <chrono>
#include <ctime>

namespace pelmarine::platform {

LocalTime local_time_now() {
    LocalTime out;
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    // On failure the caller gets the defaults, Thursday 1 January 1970 at midnight.
    if (t == static_cast<std::time_t>(-1) || localtime_r(&t, &tm) == nullptr) return out;
    out.year = tm.tm_year + 1900;
    out.month = tm.tm_mon + 1;
    out.day = tm.tm_mday;
    out.weekday = tm.tm_wday;
    out.hour = tm.tm_hour;
    out.minute = tm.tm_min;
    // A leap second (60) is shown as 59.
    out.second = tm.tm_sec > 59 ? 59 : tm.tm_sec;
    return out;
}

int64_t steady_seconds() {
    using namespace std::chrono;
    // Fractions are dropped: readings at 1.9 and 2.1 differ by 1.
    return duration_cast<seconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace pelmarine::platform
