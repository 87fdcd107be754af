// Keypad state of the I/O register file: the host and scripted key sources merged into KEYINPUT,
// and the keypad interrupt.
#include "gba/bus/keypad.h"

#include "gba/bus/io.h"

namespace gba {

void GbaIo::update_keyinput() {
    set_reg16(kRegKeyinput, static_cast<uint16_t>(host_keys & synth_keys));
    check_key_irq();
}

void GbaIo::set_keyinput(uint16_t keys) {
    host_keys = keys & kKeyMask;
    update_keyinput();
}

void GbaIo::set_synthesized_keyinput(uint16_t keys) {
    synth_keys = keys & kKeyMask;
    update_keyinput();
}

void GbaIo::check_key_irq() {
    if (keypad_condition(reg16(kRegKeycnt), reg16(kRegKeyinput))) request_irq(kIrqKeypad);
}

void GbaIo::write_keycnt(uint16_t value) {
    set_reg16(kRegKeycnt, value);
    check_key_irq();
}

}  // namespace gba
