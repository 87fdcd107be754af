// The cartridge rotation sensor on the GPIO port: pin 0 capture, pin 1 serial clock (falling edge
// shifts), pin 2 serial data out. The 16-bit reading 1,792 + offset leaves most significant bit
// first.
#pragma once

#include <cstdint>

#include "gba/cart/gpio.h"

namespace gba {

class GbaGyro : public GpioDevice {
public:
    static constexpr int32_t kRest = 1792;
    static constexpr int32_t kMinOffset = -1792;
    static constexpr int32_t kMaxOffset = 2303;

    // On for game codes "VQNJ", "VQNE", "VQNP"; PELMARINE_GYRO_TEST sets an offset or "sweep".
    void configure(const uint8_t* rom, uint64_t size);

    bool gpio_active() const override { return enabled != 0; }
    void gpio_write(uint8_t pins) override;
    int gpio_drive(int pin) const override;

    void set_sample_offset(int32_t offset);  // limited to -1,792..2,303
    uint16_t capture_sample();               // loads the shift register; returns the reading

    uint8_t enabled = 0;
    uint8_t prev_pin1 = 0;
    uint8_t output_valid = 0;
    uint8_t output_bit = 0;
    uint8_t sweep = 0;
    int32_t sample_offset = 0;
    uint16_t shift = 0;
    uint32_t sweep_counter = 0;
};

}  // namespace gba
