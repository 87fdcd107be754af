// Host wall-clock and monotonic time for the cartridge clock.
#pragma once

#include <cstdint>

namespace pelmarine::platform {

struct LocalTime {
    int32_t year = 1970;
    int month = 1;    // 1-12
    int day = 1;      // 1-31
    int weekday = 4;  // 0-6, 0 = Sunday
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// The host's local date and time, to the second.
LocalTime local_time_now();

// A monotonic clock in whole seconds (arbitrary origin).
int64_t steady_seconds();

}  // namespace pelmarine::platform
