// The serial port of the I/O register file: the built-in port that finishes transfers with no
// partner, and the attachment of an external serial device.
#include "gba/bus/serial.h"

#include <stdexcept>

#include "gba/bus/io.h"

namespace gba {

GbaSerialDevice::~GbaSerialDevice() {
    // By now the derived part is gone, so the connection_changed call this triggers reaches the
    // base class's empty version.
    if (owner) owner->set_serial_device(nullptr);
}

void GbaSerialDevice::request_irq() {
    if (owner) owner->request_irq(kIrqSerial);
}

void GbaIo::write_siocnt(uint16_t value) {
    const bool was_started = (reg16(kRegSiocnt) & 0x80) != 0;
    set_reg16(kRegSiocnt, value);
    events.invalidate(EventSource::kSerial);
    // Only a rising start bit (bit 7) with bit 0 set begins a timed transfer; rewriting the
    // register during one does not restart the countdown.
    if (was_started || !(value & 0x80) || !(value & 0x01) || sio_busy) return;
    sio_busy = 1;
    // For example, 0x1083 has bits 12 and 1 set, giving index 3 and 256 cycles.
    sio_cycles_left = kSioCycles[((value >> 12) & 1) * 2 + ((value >> 1) & 1)];
}

void GbaIo::tick_active_sio(uint32_t cycles) {
    // An attached device takes over all timing, so the built-in countdown below does not run.
    if (serial) {
        serial->tick(cycles);
        return;
    }
    if (!sio_busy) return;
    if (cycles < sio_cycles_left) {
        sio_cycles_left -= cycles;
        return;
    }
    sio_busy = 0;
    sio_cycles_left = 0;
    for (uint32_t r = 0x120; r <= 0x123; ++r) regs[r] = 0xFF;  // no partner answered
    const uint16_t siocnt = static_cast<uint16_t>(reg16(kRegSiocnt) & ~0x80u);
    set_reg16(kRegSiocnt, siocnt);
    if (siocnt & 0x4000) request_irq(kIrqSerial);
}

uint32_t GbaIo::next_active_sio_event() const {
    if (serial) return serial->cycles_until_next_event();
    if (!sio_busy) return 0xFFFFFFFFu;
    // Never answers 0 while busy, so the next event always lies at least one cycle ahead.
    return sio_cycles_left ? sio_cycles_left : 1;
}

void GbaIo::set_serial_device(GbaSerialDevice* device) {
    if (device == serial) return;
    // Thrown before anything changes, so a refused device leaves the present connection intact.
    if (device && device->owner) throw std::logic_error("serial device already belongs to a GBA");
    if (GbaSerialDevice* old = serial) {
        // Both links are cleared before the callback, so the old device already sees itself
        // detached.
        old->owner = nullptr;
        serial = nullptr;
        old->connection_changed();
    }
    sio_busy = 0;
    sio_cycles_left = 0;
    events.invalidate(EventSource::kSerial);
    if (device) {
        serial = device;
        device->owner = this;
        device->connection_changed();
    }
}

}  // namespace gba
