// The console's serial port: the interface of a device plugged into it, and the transfer
// lengths of the built-in port that runs when no device is attached.
#pragma once

#include <cstdint>

namespace gba {

class GbaIo;

// Cycles of one built-in transfer, by (SIOCNT bit 12) * 2 + (SIOCNT bit 1): 8-bit at 256 KHz,
// 8-bit at 2 MHz, 32-bit at 256 KHz, 32-bit at 2 MHz.
inline constexpr uint32_t kSioCycles[4] = {512, 64, 2048, 256};

// True for the register offsets a serial device answers: 0x120-0x12B and RCNT 0x134-0x135.
inline constexpr bool is_serial_register(uint32_t offset) {
    return (offset >= 0x120 && offset <= 0x12B) || offset == 0x134 || offset == 0x135;
}

// A device on the serial port. It receives the port's register traffic while attached with
// GbaIo::set_serial_device and is ticked with the rest of the machine.
class GbaSerialDevice {
public:
    GbaIo* owner = nullptr;  // the register file it is attached to, or null

    // Detaches from the owner exactly as owner->set_serial_device(nullptr) would.
    virtual ~GbaSerialDevice();
    virtual uint16_t read16(uint32_t offset) = 0;
    virtual void write16(uint32_t offset, uint16_t value, uint16_t mask) = 0;
    virtual void tick(uint32_t cycles) = 0;
    virtual uint32_t cycles_until_next_event() = 0;
    // Called after the device was attached or detached.
    virtual void connection_changed() {}
    // Reserved for a device that wants to reset its link state; nothing calls it.
    virtual void reset_link() {}

    // Raises the serial interrupt (IF bit 7) on the owner; nothing when detached.
    void request_irq();
};

}  // namespace gba
