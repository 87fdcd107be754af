// Start-up steps on their own: the run mode a session falls back to when nothing limits it.
#include <gtest/gtest.h>

#include "session/session_steps.h"

namespace {

using pelmarine::Args;

// Each row fills only the inputs that decide the mode, runs the step once and compares the four
// fields it may change. With window_set true, window false and no limit, for example, frames_set
// must come out true and frames 1.
TEST(SessionSteps, RunModeWithoutLimits) {
    struct Case {
        const char* what;
        bool netplay, steps_set, frames_set;
        int32_t tcp_port;
        // window_set tells an explicit choice from none: false/false gives a quiet window,
        // true/false a single frame.
        bool window_set, window;
        // expected
        bool quiet, window_after, frames_set_after;
        // The rows never supply a frame count, so -1 is expected even where frames_set goes in
        // true.
        int32_t frames_after;
    } cases[] = {
        {"nothing given: a quiet window", false, false, false, 0, false, false, true, true, false, -1},
        {"--no-window alone: one frame", false, false, false, 0, true, false, false, false, true, 1},
        {"--window alone: as given", false, false, false, 0, true, true, false, true, false, -1},
        {"a step limit keeps the mode", false, true, false, 0, false, false, false, false, false, -1},
        {"a frame limit keeps the mode", false, false, true, 0, false, false, false, false, true, -1},
        {"the debug server keeps the mode", false, false, false, 4000, false, false, false, false, false, -1},
        {"netplay keeps the mode", true, false, false, 0, true, false, false, false, false, -1},
    };
    for (const Case& c : cases) {
        // Fresh for each row, since choose_run_mode changes it in place; quiet and frames keep
        // their defaults going in.
        Args args;
        args.steps_set = c.steps_set;
        args.frames_set = c.frames_set;
        args.tcp_port = c.tcp_port;
        args.window_set = c.window_set;
        args.window = c.window;
        pelmarine::choose_run_mode(args, c.netplay);
        // EXPECT, not ASSERT, lets the remaining fields and rows run after a mismatch.
        EXPECT_EQ(args.quiet, c.quiet) << c.what;
        EXPECT_EQ(args.window, c.window_after) << c.what;
        EXPECT_EQ(args.frames_set, c.frames_set_after) << c.what;
        EXPECT_EQ(args.frames, c.frames_after) << c.what;
    }
}

}  // namespace
