#include "session/frame_pacer.h"

#include <sched.h>
#include <time.h>

#include <cerrno>
#include <cstdio>

namespace pelmarine {

uint64_t steady_now_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

namespace {

int64_t now_ns() { return static_cast<int64_t>(steady_now_ns()); }

// Sleeps until about 1 ms before the absolute deadline; the caller spins the rest.
void sleep_until(int64_t deadline_ns) {
    const int64_t target = deadline_ns - 1000000;
    if (target <= now_ns()) return;
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(target / 1000000000);
    ts.tv_nsec = static_cast<long>(target % 1000000000);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

uint32_t micros_between(uint64_t earlier, uint64_t later) {
    return later > earlier ? static_cast<uint32_t>((later - earlier) / 1000) : 0;
}

}  // namespace

FramePacer::FramePacer(double fps) {
    period_ns_ = fps > 0 ? static_cast<int64_t>(1e9 / fps + 0.5) : 16742706;
    // The schedule starts at the first frame's wait: the time from the window's opening to the
    // first frame (the start-up, the first translations) is no stall to be made up.
    next_deadline_ns_ = -1;
}

void FramePacer::reset() { reset(now_ns()); }

void FramePacer::reset(int64_t now) { next_deadline_ns_ = now + period_ns_; }

int64_t FramePacer::wait_target(int64_t now) {
    if (next_deadline_ns_ < 0 || next_deadline_ns_ + kCatchUpPeriods * period_ns_ < now) {
        // Not started, or far behind (a breakpoint, a window held still): drop the backlog and
        // restart the schedule from now.
        next_deadline_ns_ = now + period_ns_;
        return -1;
    }
    // A frame behind schedule goes at once: the frames a short stall held up are made up, so
    // play keeps the console's rate and the sound device, which plays on at that rate, keeps
    // getting its sound.
    return next_deadline_ns_;
}

void FramePacer::woke_at(int64_t now) {
    if (now > next_deadline_ns_ + kCatchUpPeriods * period_ns_) next_deadline_ns_ = now + period_ns_;
    else next_deadline_ns_ += period_ns_;
}

void FramePacer::wait_for_next_frame() {
    const int64_t deadline = wait_target(now_ns());
    if (deadline < 0) return;
    sleep_until(deadline);
    int64_t now;
    while ((now = now_ns()) < deadline) sched_yield();
    woke_at(now);
}

void FramePhaseRing::configure(const std::string& dump_path) {
    path_ = dump_path;
    if (!path_.empty()) slots_.assign(kSlots, FramePhaseSlot{});
}

void FramePhaseRing::record(uint64_t frame, uint64_t t0, uint64_t t1, uint64_t t2, uint64_t t3, uint64_t t4,
                            uint64_t t5, uint64_t compile_ns) {
    if (slots_.empty()) return;
    FramePhaseSlot& s = slots_[count_ % kSlots];
    s.frame = frame;
    s.guest_us = previous_end_ ? micros_between(previous_end_, t0) : 0;
    s.render_us = micros_between(t0, t1);
    s.present_us = micros_between(t1, t2);
    s.audio_us = micros_between(t2, t3);
    s.pump_us = micros_between(t3, t4);
    s.pacer_us = micros_between(t4, t5);
    s.compile_us = micros_between(previous_compile_, compile_ns);
    previous_compile_ = compile_ns;
    previous_end_ = t5;
    ++count_;
}

uint64_t FramePhaseRing::dump() const {
    if (path_.empty() || count_ == 0) return 0;
    std::FILE* f = std::fopen(path_.c_str(), "w");
    if (!f) return 0;
    std::fputs("frame,guest_us,render_us,present_us,audio_us,pump_us,pacer_us,compile_us\n", f);
    const uint64_t n = count_ < kSlots ? count_ : kSlots;
    uint64_t written = 0;
    for (uint64_t i = count_ - n; i < count_; ++i) {
        const FramePhaseSlot& s = slots_[i % kSlots];
        std::fprintf(f, "%llu,%u,%u,%u,%u,%u,%u,%u\n", static_cast<unsigned long long>(s.frame), s.guest_us,
                     s.render_us, s.present_us, s.audio_us, s.pump_us, s.pacer_us, s.compile_us);
        ++written;
    }
    // A report that could not be written whole claims nothing.
    const bool failed = std::ferror(f) != 0;
    if (std::fclose(f) != 0 || failed) return 0;
    std::fprintf(stderr, "[frame-phase] dumped %llu frames -> %s\n", static_cast<unsigned long long>(written),
                 path_.c_str());
    std::fflush(stderr);
    return written;
}

}  // namespace pelmarine
