// Rewind history: whole-machine states kept in memory every few frames, in a bounded queue; a
// rewind request restores the newest state at least 60 frames old and forgets what came after it.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "debug/snapshot.h"

namespace pelmarine {

class RewindHistory {
public:
    struct Point {
        uint64_t frame = 0;
        std::vector<uint8_t> bytes;
    };
    static constexpr uint64_t kStepBackFrames = 60;

    // Capacity ceil(seconds * 60 / interval) + 1, or 0 (off) for 0 seconds; interval 0 counts as 1.
    // The first capture is due at start_frame.
    void configure(uint32_t seconds, uint32_t interval, uint64_t start_frame);
    // Takes a state when one is due; prints a failure and keeps the history as it was.
    void capture(const debug::SnapshotContext& context, uint64_t frame);
    // Restores the newest state at least 60 frames before `frame` and drops the newer ones. True
    // when a state was restored (its line printed); the session then does its load bookkeeping.
    bool step_back(const debug::SnapshotContext& context, uint64_t frame);
    // After a slot load: empty, with a capture due at once.
    void reset(uint64_t frame);

    uint64_t capacity() const { return capacity_; }
    uint64_t next_capture() const { return next_capture_; }
    const std::deque<Point>& points() const { return points_; }

private:
    std::deque<Point> points_;
    uint64_t capacity_ = 0;
    uint64_t interval_ = 1;
    uint64_t next_capture_ = 0;
};

}  // namespace pelmarine
