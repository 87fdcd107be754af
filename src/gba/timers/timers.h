// Unit gba/timers: the four timers. Their registers live in the I/O register file
// (gba/bus/io.h); timers.cpp counts them, raises their interrupts and feeds the sound FIFOs.
//
// The four timers of the I/O register file: registers and control bits.
#pragma once

#include <cstdint>

namespace gba {

// Cycles per count by prescaler select (control bits 0-1).
inline constexpr uint32_t kPrescale[4] = {1, 64, 256, 1024};

inline constexpr uint32_t timer_cnt_l_offset(int n) { return 0x100u + 4u * static_cast<uint32_t>(n); }
inline constexpr uint32_t timer_cnt_h_offset(int n) { return 0x102u + 4u * static_cast<uint32_t>(n); }

enum : uint16_t {
    kTimerCountUp = 1u << 2,
    kTimerIrq = 1u << 6,
    kTimerEnable = 1u << 7,
};

}  // namespace gba
