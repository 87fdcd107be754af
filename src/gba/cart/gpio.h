// The cartridge's 4-pin general-purpose port: data, direction and control registers at
// cartridge offsets 0xC4, 0xC6 and 0xC8, and up to four attached devices.
#pragma once

#include <cstdint>

namespace gba {

// A device on the GPIO port.
class GpioDevice {
public:
    virtual ~GpioDevice() = default;
    // True when the device is switched on; an inactive device is neither written nor asked to drive.
    virtual bool gpio_active() const = 0;
    // The 4-bit value just written to the data register (all four bits, whatever the direction).
    virtual void gpio_write(uint8_t pins) = 0;
    // For pin 0..3: 0 or 1 when the device drives that pin, -1 when it does not.
    virtual int gpio_drive(int pin) const = 0;
};

class GpioPort {
public:
    static constexpr uint32_t kData = 0xC4;
    static constexpr uint32_t kDirection = 0xC6;
    static constexpr uint32_t kControl = 0xC8;
    static constexpr int kMaxDevices = 4;

    // Appends the device; ignored for null, a fifth device, or a device already attached.
    void attach(GpioDevice* device);
    // True when at least one attached device is active.
    bool active() const;
    // Register write at cartridge offset 0xC4 / 0xC6 / 0xC8; other offsets do nothing.
    void write(uint32_t offset, uint8_t value);
    // Latches the pins the devices drive (pins the console does not drive).
    void latch_driven();
    // The pin levels: data bit for output pins, driven bit for input pins.
    uint8_t read_data() const;
    // Register read; 0 while read enable is clear.
    uint8_t read(uint32_t offset) const;

    uint8_t data = 0;
    uint8_t driven = 0;
    uint8_t direction = 0;
    uint8_t read_enable = 0;
    GpioDevice* devices[kMaxDevices] = {};
    int32_t count = 0;
};

}  // namespace gba
