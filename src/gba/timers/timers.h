// Unit gba/timers: the four timers. Their registers live in the I/O register file
// (gba/bus/io.h), which holds the timers' state (`TimerState`); timers.cpp counts them, raises
// their interrupts and feeds the sound FIFOs.
//
// The four timers: registers, control bits and the state beside the registers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace pelmarine::debug {
struct SnapshotWriter;
struct SnapshotReader;
}  // namespace pelmarine::debug

namespace gba {

// Cycles per count by prescaler select (control bits 0-1), and their powers of two.
inline constexpr uint32_t kPrescale[4] = {1, 64, 256, 1024};
inline constexpr uint32_t kPrescaleShift[4] = {0, 6, 8, 10};

inline constexpr uint32_t timer_cnt_l_offset(int n) { return 0x100u + 4u * static_cast<uint32_t>(n); }
inline constexpr uint32_t timer_cnt_h_offset(int n) { return 0x102u + 4u * static_cast<uint32_t>(n); }

enum : uint16_t {
    kTimerCountUp = 1u << 2,
    kTimerIrq = 1u << 6,
    kTimerEnable = 1u << 7,
};

// What the timers keep beside their registers.
struct TimerState {
    uint16_t rld[4] = {};  // reload value (the last CNT_L write)
    uint16_t cnt[4] = {};  // live counter
    uint16_t ctl[4] = {};  // control (CNT_H)
    uint32_t acc[4] = {};  // cycles towards the next prescaled count

    // Whether any timer counts: the four enable bits tested in one load (device ticks ask at
    // every event, and most of the time no timer runs).
    bool any_enabled() const {
        uint64_t lanes;
        std::memcpy(&lanes, ctl, sizeof lanes);
        static_assert(kTimerEnable == 0x0080u, "one enable bit per 16-bit lane");
        return (lanes & 0x0080008000800080ull) != 0;
    }

    // The timers' part of the IO_0 payload.
    void serialize(pelmarine::debug::SnapshotWriter& w) const;
    void deserialize(pelmarine::debug::SnapshotReader& r);
    static constexpr size_t payload_bytes() { return sizeof(rld) + sizeof(cnt) + sizeof(ctl) + sizeof(acc); }
};

}  // namespace gba
