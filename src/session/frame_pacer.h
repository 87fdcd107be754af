// Paces presented frames to the console's refresh rate, and records where each frame's time went.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pelmarine {

// The console's frame rate: 2^24 / 280,896.
inline constexpr double kConsoleFps = 59.72750057;

uint64_t steady_now_ns();

class FramePacer {
public:
    // Frames a stall may hold up and still be made up afterwards (a quarter of a second); a
    // schedule further behind restarts from now.
    static constexpr int64_t kCatchUpPeriods = 15;

    explicit FramePacer(double fps);
    void reset();
    void reset(int64_t now);  // the schedule starts over from `now`
    void wait_for_next_frame();
    // The schedule with any clock, the two halves of a wait. `wait_target`: the deadline to wait
    // for (in the past when behind: no wait), or -1 when the schedule has not started yet (the
    // first wait starts it) or is more than kCatchUpPeriods behind `now` (it restarts from now and
    // the frame goes at once). `woke_at`: the wait ended
    // at `now` (at or after the deadline).
    int64_t wait_target(int64_t now);
    void woke_at(int64_t now);
    int64_t period_ns() const { return period_ns_; }
    int64_t next_deadline_ns() const { return next_deadline_ns_; }

private:
    int64_t period_ns_;
    int64_t next_deadline_ns_;
};

struct FramePhaseSlot {
    uint64_t frame;
    uint32_t guest_us, render_us, present_us, audio_us, pump_us, pacer_us, compile_us;
};

class FramePhaseRing {
public:
    static constexpr size_t kSlots = 16384;
    // An empty path leaves the ring off.
    void configure(const std::string& dump_path);
    bool active() const { return !path_.empty(); }
    // Timestamps in steady-clock ns; compile_ns is the overlay compiler's running total.
    void record(uint64_t frame, uint64_t t0, uint64_t t1, uint64_t t2, uint64_t t3, uint64_t t4, uint64_t t5,
                uint64_t compile_ns = 0);
    // Writes the CSV at shut-down when frames were recorded; returns the lines written.
    uint64_t dump() const;
    uint64_t count() const { return count_; }

private:
    std::vector<FramePhaseSlot> slots_;
    uint64_t count_ = 0;
    uint64_t previous_end_ = 0;
    uint64_t previous_compile_ = 0;
    std::string path_;
};

}  // namespace pelmarine
