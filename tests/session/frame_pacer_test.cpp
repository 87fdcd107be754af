#include "session/frame_pacer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>

#include "fixture/realtime_audio.h"

using namespace pelmarine;

namespace {

constexpr int64_t kMs = 1000000;

// A frame loop paced by the pacer on a clock of its own: each frame's work takes `work_ns`, and
// each wait ends `late(frame)` after its deadline, as on a busy machine whose sleeps overshoot.
struct PacedLoop {
    FramePacer pacer{kConsoleFps};
    int64_t now = int64_t(steady_now_ns());  // the pacer's own clock, from its making on
    int64_t first_wait = -1;                 // when the first frame's wait started the schedule
    int frames_without_wait = 0;             // after the first frame

    // One frame's work, then the pacer's wait.
    void frame(int index, int64_t work_ns, const std::function<int64_t(int)>& late) {
        now += work_ns;
        if (first_wait < 0) first_wait = now;
        const int64_t deadline = pacer.wait_target(now);
        if (deadline < 0 || deadline <= now) {
            if (index > 0) ++frames_without_wait;
            if (deadline < 0) return;
        }
        now = std::max(now, deadline) + late(index);
        pacer.woke_at(now);
    }
};

}  // namespace

// Wake-ups a little late and stalls of up to 15 frames are made up: after 600 frames the schedule
// is where the console's rate puts it, the frames a stall held up going at once. A stall longer
// than that starts the schedule over from its end, with no frames rushed after it. The schedule
// starts at the first frame, however long after the pacer was made (the session's start-up).
TEST(FramePacer, KeepsTheConsolesRateThroughLateWakeUpsAndShortStalls) {
    struct Case {
        const char* what;
        std::function<int64_t(int)> late;
        int64_t stall_ns;  // at frame 300
        bool made_up;
    };
    const int64_t period = FramePacer(kConsoleFps).period_ns();
    const Case cases[] = {
        {"on time", [](int) { return int64_t(0); }, 0, true},
        {"every wake-up 2 ms late", [](int) { return 2 * kMs; }, 0, true},
        {"every 4th wake-up 9 ms late", [](int i) { return i % 4 == 0 ? 9 * kMs : 0; }, 0, true},
        {"a 100 ms stall", [](int) { return int64_t(0); }, 100 * kMs, true},
        {"a 240 ms stall", [](int) { return int64_t(0); }, 240 * kMs, true},
        {"a 400 ms stall", [](int) { return int64_t(0); }, 400 * kMs, false},
    };
    for (const Case& c : cases) {
        PacedLoop loop;
        loop.now += 200 * kMs;  // the session's start-up, from the window's opening to its first frame
        for (int i = 0; i < 600; ++i) loop.frame(i, (i == 300 ? c.stall_ns : 0) + 3 * kMs, c.late);
        const int64_t scheduled = loop.first_wait + 600 * period;
        if (c.made_up) {
            EXPECT_EQ(loop.pacer.next_deadline_ns(), scheduled) << c.what;
            // The frames behind go one after the other, each taking its 3 ms of work.
            EXPECT_NEAR(loop.frames_without_wait, double(c.stall_ns) / double(period - 3 * kMs), 1.0) << c.what;
        } else {
            EXPECT_GT(loop.pacer.next_deadline_ns(), scheduled + c.stall_ns - 20 * period) << c.what;
            EXPECT_EQ(loop.frames_without_wait, 1) << c.what;  // the stalled frame itself
        }
    }
}

// End to end on a busy machine: play paced by the pacer whose wake-ups are often late (a quarter
// by 1.5-8 ms, one in thirty by 8-14 ms) feeds the audio bridge at the console's rate, and a
// device that takes 2,048 frames at 65,536 Hz every 31.25 ms plays a minute of it without a frame
// concealed after the first second, its fill near the target throughout.
TEST(FramePacer, PlayOnABusyMachineKeepsTheSoundDeviceFed) {
    FramePacer pacer(kConsoleFps);
    const int64_t base = 1000000 * kMs;  // any clock
    uint32_t seed = 12345;
    auto random = [&] {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) / double(1u << 24);
    };
    test::RealtimeAudioRun run;
    run.seconds = 60.0;
    // After a push: the host's services, the pacer's wait (or the schedule starting over when the
    // push waited for the device), then the next frame's guest work and picture.
    run.next_push = [&](double last, bool waited) {
        if (last == 0.0) return 0.06;
        int64_t now = base + int64_t(last * 1e9) + kMs / 2;
        if (waited) pacer.reset(now);
        const int64_t deadline = pacer.wait_target(now);
        if (deadline >= 0) {
            const double r = random();
            const int64_t late = r < 0.25    ? int64_t((1.5 + 6.5 * random()) * kMs)
                                 : r < 0.283 ? int64_t((8.0 + 6.0 * random()) * kMs)
                                             : int64_t(random() * 0.3 * kMs);
            now = std::max(now, deadline) + late;
            pacer.woke_at(now);
        }
        return double(now - base + 3 * kMs) / 1e9;
    };
    run.run();
    EXPECT_EQ(run.stats.overruns, 0u);
    EXPECT_EQ(run.stats.underruns, 0u);
    EXPECT_EQ(run.concealed_from(1.0), 0u);
    double low = 1e9, high = 0.0;
    for (const auto& p : run.pulls) {
        if (p.t < 1.0) continue;
        low = std::min(low, p.fill_ms);
        high = std::max(high, p.fill_ms);
    }
    EXPECT_GT(low, 35.0);
    EXPECT_LT(high, 85.0);
}
