/*
 * Keeps a queue of machine states, oldest at the front, and goes back through it on request. The
 * session calls configure first, then capture with the frame count, which stores a state once
 * next_capture_ is reached. step_back loads an old state and cuts the queue there; reset empties
 * it after a different load.
 */
#include "session/rewind.h"

#include <cstdio>

#include "gba/ppu/ppu.h"
#include "session/state_files.h"

namespace pelmarine {

void RewindHistory::configure(uint32_t seconds, uint32_t interval, uint64_t start_frame) {
    interval_ = interval ? interval : 1;
    // Rounds up, plus one because n intervals need n + 1 points: 10 seconds at interval 4 gives
    // 603 / 4 + 1 = 151 points, spanning 600 frames.
    capacity_ = seconds ? (uint64_t{seconds} * 60 + interval_ - 1) / interval_ + 1 : 0;
    next_capture_ = start_frame;
    points_.clear();
}

void RewindHistory::capture(const debug::SnapshotContext& context, uint64_t frame) {
    if (capacity_ == 0 || frame < next_capture_) return;
    Point point{frame, {}};
    std::string error;
    if (debug::save_state_bytes(&point.bytes, context, &error)) {
        points_.push_back(std::move(point));
        while (points_.size() > capacity_) points_.pop_front();
    } else {
        std::fprintf(stderr, "[pelmarine:runtime] rewind capture failed: %s\n", error.c_str());
    }
    // Moves on after a failure too, so a failing capture is retried one interval later, not on
    // every frame.
    next_capture_ = frame + interval_;
}

bool RewindHistory::step_back(const debug::SnapshotContext& context, uint64_t frame) {
    // Clamped because the unsigned subtraction would wrap in the first 60 frames and make every
    // point look old enough.
    const uint64_t threshold = frame >= kStepBackFrames ? frame - kStepBackFrames : 0;
    auto it = points_.rbegin();
    while (it != points_.rend() && it->frame > threshold) ++it;
    if (it == points_.rend()) {
        std::fprintf(stderr, "[pelmarine:runtime] rewind history is not ready yet\n");
        return false;
    }
    std::string error;
    if (!debug::load_state_bytes(it->bytes.data(), it->bytes.size(), context, &error)) {
        std::fprintf(stderr, "[pelmarine:runtime] rewind failed: %s\n", error.c_str());
        return false;
    }
    note_state_loaded(context, false);
    // base() is the element after the restored one, so that point stays and can be restored again.
    points_.erase(it.base(), points_.end());
    const uint64_t now = context.ppu->frame_count;
    // The frame count has just gone back; the old due frame would leave a gap in the history.
    next_capture_ = now + interval_;
    std::printf("rewind_loaded frame=%llu\n", static_cast<unsigned long long>(now));
    std::fflush(stdout);
    return true;
}

void RewindHistory::reset(uint64_t frame) {
    points_.clear();
    next_capture_ = frame;
}

}  // namespace pelmarine
