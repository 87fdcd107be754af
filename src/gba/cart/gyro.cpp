/*
 * Turns a host-set offset or a generated sweep into a 16-bit reading that leaves bit by bit on pin
 * 2. configure decides whether the sensor takes part at all; gpio_write then captures or shifts,
 * and gpio_drive reports the bit held in output_bit. prev_pin1 carries the clock level from one
 * write to the next.
 */
#include "gba/cart/gyro.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace gba {

void GbaGyro::configure(const uint8_t* rom, uint64_t size) {
    enabled = 0;
    sample_offset = 0;
    sweep_counter = 0;
    prev_pin1 = 0;
    output_valid = 0;
    output_bit = 0;
    sweep = 0;
    shift = 0;
    if (!rom || size <= 175) return;
    const char* code = reinterpret_cast<const char*>(rom + 0xAC);
    if (std::memcmp(code, "VQNJ", 4) != 0 && std::memcmp(code, "VQNE", 4) != 0 && std::memcmp(code, "VQNP", 4) != 0)
        return;
    enabled = 1;
    const char* test = std::getenv("PELMARINE_GYRO_TEST");
    if (!test || !*test) return;
    if (std::strcmp(test, "sweep") == 0) {
        sweep = 1;
        return;
    }
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(test, &end, 0);
    if (end == test) v = 0;
    // The clamp works on the wide type before the narrowing, so a saturated strtoll result ends at
    // a limit instead of wrapping.
    set_sample_offset(static_cast<int32_t>(std::clamp<long long>(v, kMinOffset, kMaxOffset)));
}

void GbaGyro::set_sample_offset(int32_t offset) { sample_offset = std::clamp(offset, kMinOffset, kMaxOffset); }

uint16_t GbaGyro::capture_sample() {
    int32_t value;
    if (sweep) {
        const uint32_t p = sweep_counter % 240;
        ++sweep_counter;
        const int32_t t = p < 120 ? static_cast<int32_t>(p) : static_cast<int32_t>(239 - p);
        // t climbs from 0 to 119 and falls back, so value runs from -1280 to 1280; both ends last
        // two samples, as p 119 and 120 both give t 119.
        value = t * 2560 / 119 - 1280;  // t >= 0, so integer division is the floor
    } else {
        value = sample_offset;
    }
    shift = static_cast<uint16_t>(kRest + value);
    return shift;
}

void GbaGyro::gpio_write(uint8_t pins) {
    const uint8_t pin1 = (pins >> 1) & 1;
    // A write with pin 0 high takes a new reading and puts out bit 15 at once, so the first clock
    // fall afterwards delivers bit 14.
    if (pins & 1) {
        const uint16_t reading = capture_sample();
        output_bit = (reading >> 15) & 1;
        shift = static_cast<uint16_t>(reading << 1);
        output_valid = 1;
    } else if (prev_pin1 && !pin1) {
        output_bit = (shift >> 15) & 1;
        shift = static_cast<uint16_t>(shift << 1);
        output_valid = 1;
    }
    prev_pin1 = pin1;
}

int GbaGyro::gpio_drive(int pin) const {
    if (pin == 2 && output_valid) return output_bit;
    return -1;
}

}  // namespace gba
