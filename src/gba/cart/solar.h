// The cartridge light sensor on the GPIO port: pin 0 clock, pin 1 reset, pin 2 select (low),
// pin 3 flag. The game counts clock pulses until the flag rises; fewer pulses mean more light.
#pragma once

#include <cstdint>

#include "gba/cart/gpio.h"

namespace gba {

class GbaSolarSensor : public GpioDevice {
public:
    // Returns the light level; the low 8 bits are used, 0 dark to 255 bright.
    using LightProvider = int (*)();

    // enabled unless RECOMP_SOLAR_OFF exists; RECOMP_SOLAR_FIXED (0..255) pins the level.
    void configure(bool enable);

    bool gpio_active() const override { return enabled != 0; }
    void gpio_write(uint8_t pins) override;
    int gpio_drive(int pin) const override;

    // The threshold the next reset would take (full 32-bit complement of the level).
    uint32_t sample_threshold() const;

    uint8_t enabled = 0;
    LightProvider light_provider = nullptr;
    uint16_t counter = 0;  // 12 bits
    uint8_t threshold = 0xFF;
    uint8_t clock_armed = 0;
    uint8_t selected = 0;
    uint8_t fixed = 0;
    uint8_t fixed_level = 0;
};

}  // namespace gba
