/*
 * Models a four-pin port shared by several cartridge devices. A data write is passed to the active
 * devices, after which the levels they drive on input pins are latched; reads combine that latch
 * with the written data and never query the devices.
 */
#include "gba/cart/gpio.h"

namespace gba {

void GpioPort::attach(GpioDevice* device) {
    if (!device || count >= kMaxDevices) return;
    for (int i = 0; i < count; ++i) {
        // Attaching twice would deliver every write to the device twice.
        if (devices[i] == device) return;
    }
    devices[count++] = device;
}

bool GpioPort::active() const {
    for (int i = 0; i < count; ++i) {
        if (devices[i]->gpio_active()) return true;
    }
    return false;
}

void GpioPort::write(uint32_t offset, uint8_t value) {
    switch (offset) {
        case kData:
            data = value & 0x0F;
            for (int i = 0; i < count; ++i) {
                if (devices[i]->gpio_active()) devices[i]->gpio_write(data);
            }
            // Must follow the writes above, since a device may change its outputs in response.
            latch_driven();
            break;
        case kDirection:
            direction = value & 0x0F;
            latch_driven();
            break;
        case kControl: read_enable = value & 1; break;
        default: break;
    }
}

void GpioPort::latch_driven() {
    uint8_t levels = 0;
    for (int pin = 0; pin < 4; ++pin) {
        // A set direction bit makes the pin an output of the console, so no device is asked for
        // it.
        if (direction & (1u << pin)) continue;
        for (int i = 0; i < count; ++i) {
            if (!devices[i]->gpio_active()) continue;
            const int level = devices[i]->gpio_drive(pin);
            // A negative level means the device does not drive this pin; the first one attached
            // that does wins, and an undriven pin reads 0.
            if (level >= 0) {
                levels |= static_cast<uint8_t>((level & 1) << pin);
                break;
            }
        }
    }
    driven = levels;
}

uint8_t GpioPort::read_data() const {
    // With data 3, direction 5 and driven 8, this gives 1 | 8 = 9.
    return static_cast<uint8_t>(((data & direction) | (driven & ~direction)) & 0x0F);
}

uint8_t GpioPort::read(uint32_t offset) const {
    if (!read_enable) return 0;
    switch (offset) {
        case kData: return read_data();
        case kDirection: return direction;
        case kControl: return 1;
        default: return 0;
    }
}

}  // namespace gba
