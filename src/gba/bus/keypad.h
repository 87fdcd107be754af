// The keypad: KEYINPUT (10 keys, active low) and the KEYCNT interrupt condition.
#pragma once

#include <cstdint>

namespace gba {

enum : uint16_t {
    kKeyMask = 0x3FF,  // the ten keys
    kKeycntIrqEnable = 1u << 14,
    kKeycntAndMode = 1u << 15,  // all selected keys, else any of them
};

// True when KEYCNT asks for the keypad interrupt with these keys (active low).
inline constexpr bool keypad_condition(uint16_t keycnt, uint16_t keyinput) {
    const uint16_t mask = keycnt & kKeyMask;
    if (!(keycnt & kKeycntIrqEnable) || mask == 0) return false;
    const uint16_t pressed = static_cast<uint16_t>((keyinput ^ kKeyMask) & mask);
    return (keycnt & kKeycntAndMode) ? pressed == mask : pressed != 0;
}

}  // namespace gba
