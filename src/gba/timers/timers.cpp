// Timers of the I/O register file: prescaled counting, count-up cascades, reload on overflow,
// interrupts, and the direct-sound FIFO steps and refills that timers 0 and 1 drive.
#include "gba/timers/timers.h"

#include "debug/snapshot_io.h"
#include "gba/apu/apu.h"
#include "gba/bus/io.h"

namespace gba {

void TimerState::serialize(pelmarine::debug::SnapshotWriter& w) const {
    for (uint16_t v : rld) w.u16(v);
    for (uint16_t v : cnt) w.u16(v);
    for (uint16_t v : ctl) w.u16(v);
    for (uint32_t v : acc) w.u32(v);
}

void TimerState::deserialize(pelmarine::debug::SnapshotReader& r) {
    for (uint16_t& v : rld) v = r.u16();
    for (uint16_t& v : cnt) v = r.u16();
    for (uint16_t& v : ctl) v = r.u16();
    // The accumulator is a remainder of at most 1,023 cycles; a larger one (damaged payload)
    // would make the next timer step loop through billions of overflows.
    for (uint32_t& v : acc) v = r.u32() % 1024u;
}

void GbaIo::write_timer16(uint32_t offset, uint16_t value) {
    const int n = static_cast<int>((offset - 0x100) >> 2);
    set_reg16(offset, value);
    events.invalidate(EventSource::kTimers);
    if ((offset & 2) == 0) {
        timers.rld[n] = value;
        return;
    }
    const uint16_t old = timers.ctl[n];
    timers.ctl[n] = value;
    if ((value & kTimerEnable) && !(old & kTimerEnable)) {
        timers.cnt[n] = timers.rld[n];
        timers.acc[n] = 0;
        set_reg16(timer_cnt_l_offset(n), timers.rld[n]);
    }
}

void GbaIo::timer_sound_feed(int n) {
    const uint16_t soundcnt_h = reg16(kRegSoundcntH);
    const int sel_a = (soundcnt_h >> 10) & 1;
    const int sel_b = (soundcnt_h >> 14) & 1;
    const bool need_a = sel_a == n && audio->fifo_needs_dma(0);
    const bool need_b = sel_b == n && audio->fifo_needs_dma(1);
    audio->timer_overflow(n);
    if (need_a) run_sound_fifo_dma(1);
    if (need_b) run_sound_fifo_dma(2);
}

void GbaIo::tick_running_timers(uint32_t cycles) {
    uint32_t overflows[4] = {};
    for (int n = 0; n < 4; ++n) {
        const uint16_t ctl = timers.ctl[n];
        if (!(ctl & kTimerEnable)) continue;
        uint64_t counts;
        if (n == 0 || !(ctl & kTimerCountUp)) {
            // The prescalers are powers of two: a shift and a mask, not a division per chunk.
            const uint64_t a = uint64_t{timers.acc[n]} + cycles;
            counts = a >> kPrescaleShift[ctl & 3];
            timers.acc[n] = static_cast<uint32_t>(a & (kPrescale[ctl & 3] - 1u));
        } else {
            counts = overflows[n - 1];
        }
        if (counts == 0) continue;
        while (counts >= 0x10000u - timers.cnt[n]) {
            counts -= 0x10000u - timers.cnt[n];
            timers.cnt[n] = timers.rld[n];
            ++overflows[n];
            if (ctl & kTimerIrq) request_irq(static_cast<uint16_t>(kIrqTimer0 << n));
            if (n < 2 && audio) timer_sound_feed(n);
        }
        timers.cnt[n] = static_cast<uint16_t>(timers.cnt[n] + counts);
        set_reg16(timer_cnt_l_offset(n), timers.cnt[n]);
    }
}

uint16_t GbaIo::timer_count_after(int n, uint64_t lead) const {
    const uint16_t ctl = timers.ctl[n];
    // A stopped timer holds its count; one counting overflows moves only at an overflow, a device
    // event, which `lead` does not reach.
    if (!(ctl & kTimerEnable) || (n != 0 && (ctl & kTimerCountUp))) return timers.cnt[n];
    const uint64_t counts = (uint64_t{timers.acc[n]} + lead) >> kPrescaleShift[ctl & 3];
    return static_cast<uint16_t>(timers.cnt[n] + counts);
}

uint32_t GbaIo::read_timer_registers(uint32_t offset, uint32_t width, uint64_t lead) const {
    const int n = static_cast<int>((offset - 0x100) >> 2);
    const uint32_t word = timer_count_after(n, lead) | uint32_t{reg16(timer_cnt_h_offset(n))} << 16;
    const uint32_t value = word >> ((offset & 3u) * 8);
    return width == 4 ? value : value & ((1u << (8 * width)) - 1u);
}

uint32_t GbaIo::timer_cycles_to_next_count(int n, uint64_t lead) const {
    const uint16_t ctl = timers.ctl[n];
    if (!(ctl & kTimerEnable) || (n != 0 && (ctl & kTimerCountUp))) return 0xFFFFFFFFu;
    const uint32_t prescaler = kPrescale[ctl & 3];
    return prescaler - static_cast<uint32_t>((uint64_t{timers.acc[n]} + lead) & (prescaler - 1));
}

uint32_t GbaIo::next_running_timer_event() const {
    uint64_t best = 0xFFFFFFFFu;
    for (int n = 0; n < 4; ++n) {
        const uint16_t ctl = timers.ctl[n];
        if (!(ctl & kTimerEnable)) continue;
        if (n != 0 && (ctl & kTimerCountUp)) continue;
        const uint64_t need = (0x10000u - uint64_t{timers.cnt[n]}) * kPrescale[ctl & 3];
        const uint64_t dist = timers.acc[n] >= need ? 1 : need - timers.acc[n];
        if (dist < best) best = dist;
    }
    return static_cast<uint32_t>(best);
}

}  // namespace gba
