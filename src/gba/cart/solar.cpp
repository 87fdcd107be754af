/*
 * Imitates a light sensor by counting clock pulses up to a threshold. A reset takes the threshold
 * from the pinned level or the provider, as the complement of its low 8 bits: level 200 gives 55.
 * From then on the flag pin reads 1 once the counter reaches it.
 */
#include "gba/cart/solar.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace gba {

void GbaSolarSensor::configure(bool enable) {
    enabled = enable && std::getenv("RECOMP_SOLAR_OFF") == nullptr;
    counter = 0;
    threshold = 0xFF;
    clock_armed = 0;
    selected = 0;
    fixed = 0;
    fixed_level = 0;
    if (const char* text = std::getenv("RECOMP_SOLAR_FIXED")) {
        char* end = nullptr;
        errno = 0;
        const long long v = std::strtoll(text, &end, 0);
        if (end != text && errno == 0 && v >= 0 && v <= 255) {
            fixed = 1;
            fixed_level = static_cast<uint8_t>(v);
        }
    }
    if (enabled) std::printf("solar_sensor=ENABLED%s\n", fixed ? " (RECOMP_SOLAR_FIXED pinned)" : "");
}

uint32_t GbaSolarSensor::sample_threshold() const {
    if (fixed) return ~static_cast<uint32_t>(fixed_level);
    if (light_provider) return ~static_cast<uint32_t>(light_provider());
    return 0xFFFFFFFFu;
}

void GbaSolarSensor::gpio_write(uint8_t pins) {
    selected = (pins & 4) ? 0 : 1;
    if (!selected) return;
    if (pins & 2) {
        counter = 0;
        clock_armed = 1;
        threshold = static_cast<uint8_t>(sample_threshold());
    }
    // Only a rising clock counts: a high pin disarms, a low one arms again, so repeated high
    // writes add one pulse.
    if ((pins & 1) && clock_armed) counter = (counter + 1) & 0x0FFF;
    clock_armed = (pins & 1) ? 0 : 1;
}

int GbaSolarSensor::gpio_drive(int pin) const {
    if (pin == 3 && selected) return counter >= threshold ? 1 : 0;
    return -1;
}

}  // namespace gba
