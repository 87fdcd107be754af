// Unit gba/events: the devices' next events. The sound unit's sample clock, the timers, the
// serial port and the picture processor's beam each keep the cycle of their next event in one
// record (`DeviceEvents`, held by the I/O register file beside the registers that move them). The
// runtime's device ticker advances the devices from one earliest event to the next: a device is
// asked for its next event again only after that event has come, or after a register write or a
// loaded state moved it. The CPU runs on to the earliest event it must stop for, which passes over
// the events that change nothing the guest sees until it reads a register.
#pragma once

#include <cstdint>

namespace gba {

// The devices with events of their own, in the order the ticker advances them. Events that fall
// on one cycle are delivered in this order: the sound unit's sample, then the timers' overflows
// (with the sound FIFO transfers they start), then the end of a serial transfer, then the
// picture processor's HBlank, VBlank and VCount events (with their DMA and interrupts).
enum class EventSource : uint8_t { kSound, kTimers, kSerial, kVideo };
inline constexpr uint32_t kEventSources = 4;

inline constexpr uint32_t event_bit(EventSource s) { return 1u << static_cast<uint32_t>(s); }

class DeviceEvents {
public:
    // A distance that means "no event" (a device that has nothing timed to do).
    static constexpr uint32_t kNoEvent = 0xFFFFFFFFu;
    static constexpr uint32_t kAllSources = (1u << kEventSources) - 1u;

    // The sources whose next event must be asked for again before the next distance.
    uint32_t stale() const { return stale_; }
    void invalidate(EventSource s) { stale_ |= event_bit(s); }
    void invalidate_all() { stale_ = kAllSources; }

    // The source's next event lies `distance` cycles past the devices' position (kNoEvent: it
    // has none); the CPU stops there. The source is no longer stale.
    void schedule(EventSource s, uint32_t distance) {
        if (!(quiet_ & event_bit(s))) set(static_cast<uint32_t>(s), distance);
        stale_ &= ~event_bit(s);
        settle();
    }
    // schedule() for each source in `sources` (event_bit each), with `next(source)` its distance:
    // the earliest events are worked out once for all of them. A quiet source is not asked.
    template <class Next>
    void schedule_each(uint32_t sources, Next&& next) {
        static_assert(kEventSources == 4, "one line per source");
        const uint32_t ask = sources & ~quiet_;
        if (ask & 1u) set(0, next(EventSource::kSound));
        if (ask & 2u) set(1, next(EventSource::kTimers));
        if (ask & 4u) set(2, next(EventSource::kSerial));
        if (ask & 8u) set(3, next(EventSource::kVideo));
        stale_ &= ~sources;
        settle();
    }

    // A quiet source's events change nothing the guest or another device can see (the device
    // meets each inside its own tick, on its cycle): neither the CPU nor the devices' steps stop
    // for them, and the source has no event here until it is no longer quiet.
    void set_quiet(EventSource s, bool quiet) {
        const uint32_t q = quiet ? quiet_ | event_bit(s) : quiet_ & ~event_bit(s);
        if (q == quiet_) return;
        quiet_ = q;
        const auto i = static_cast<uint32_t>(s);
        at_[i] = stop_at_[i] = kNever;
        stale_ |= event_bit(s);  // asked again once loud, as it stands then
        settle();
    }
    // The source's events before `distance` cycles past the devices' position (kNoEvent: all its
    // events) change nothing the guest can see before it reads the device's registers, and every
    // register read brings the devices up to the clock first: the CPU need not stop for them,
    // though the devices' steps still end at each. Holds until the source is scheduled again.
    void pass_until(EventSource s, uint32_t distance) {
        const auto i = static_cast<uint32_t>(s);
        const uint64_t stop = at_after(distance);
        stop_at_[i] = stop > at_[i] ? stop : at_[i];
    }

    // Cycles from the devices' position to the earliest event: at least 1, kNoEvent when no
    // source has one (or it lies further than that). The devices advance by at most this.
    uint32_t distance() const { return cycles_to(earliest_); }
    // The same for the earliest event the CPU must stop for: how far the CPU may run before the
    // devices must catch up.
    // Worked out when asked (once a stop of the CPU), not at each of the devices' steps.
    uint32_t horizon() const {
        return cycles_to(earlier(earlier(stop_at_[0], stop_at_[1]), earlier(stop_at_[2], stop_at_[3])));
    }

    // The devices have moved `cycles` on (at most distance()). The sources whose event falls at
    // the new position become stale; answers them (event_bit each).
    uint32_t advance(uint32_t cycles) {
        now_ += cycles;
        if (now_ < earliest_) return 0;
        static_assert(kEventSources == 4, "one test per source");
        const uint32_t due = uint32_t{at_[0] <= now_} | uint32_t{at_[1] <= now_} << 1 | uint32_t{at_[2] <= now_} << 2 |
                             uint32_t{at_[3] <= now_} << 3;
        stale_ |= due;
        return due;
    }

    // Cycles the devices have been advanced by since the record was made.
    uint64_t position() const { return now_; }

private:
    static constexpr uint64_t kNever = ~uint64_t{0};

    uint64_t at_after(uint32_t distance) const { return distance == kNoEvent ? kNever : now_ + distance; }
    void set(uint32_t i, uint32_t distance) { at_[i] = stop_at_[i] = at_after(distance); }
    // An event never due lies kNever - now_ cycles on, which caps at kNoEvent as well.
    uint32_t cycles_to(uint64_t at) const {
        const uint64_t d = at > now_ ? at - now_ : 1u;
        return d < kNoEvent ? static_cast<uint32_t>(d) : kNoEvent;
    }
    static uint64_t earlier(uint64_t a, uint64_t b) { return a < b ? a : b; }
    void settle() { earliest_ = earlier(earlier(at_[0], at_[1]), earlier(at_[2], at_[3])); }

    uint64_t now_ = 0;
    uint64_t at_[kEventSources] = {kNever, kNever, kNever, kNever};
    uint64_t stop_at_[kEventSources] = {kNever, kNever, kNever, kNever};  // at_ or later
    uint64_t earliest_ = kNever;
    uint32_t stale_ = kAllSources;  // nothing asked yet
    uint32_t quiet_ = 0;
};

}  // namespace gba
