/*
 * Checks the text forms of recorded input and assist scripts, then the timing helpers of the frame
 * loop. Replay text is parsed into events that a cursor looks up by frame, and the recorder writes
 * the same kind of lines. The pacer and phase ring tests use the real clock and real files.
 */
#include "session/input_trace.h"
#include "session/frame_pacer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

using namespace pelmarine;

TEST(InputTrace, ReplayLines) {
    struct Case {
        const char* text;
        bool ok;
        const char* bad;
    };
    // Keys need a lowercase 0x prefix and must fit in ten bits, so 0x3FF passes and 0x400 fails.
    // Frames may not go backwards, and the first offending line is reported whole.
    const Case cases[] = {
        {"# pelmarine-keyinput-v1\n\n5,0x1FF trailing\n", true, ""},
        {"5,0x400\n", false, "5,0x400"},
        {"5,1FF\n", false, "5,1FF"},
        {"5,0X1FF\n", false, "5,0X1FF"},
        {"9,0x3FF\n5,0x3FE\n", false, "5,0x3FE"},
        {"x,0x1\n", false, "x,0x1"},
    };
    for (const auto& c : cases) {
        std::vector<ReplayEvent> ev;
        std::string bad;
        EXPECT_EQ(parse_replay_text(c.text, &ev, &bad), c.ok) << c.text;
        if (!c.ok) {
            EXPECT_EQ(bad, c.bad);
        }
    }
    std::vector<ReplayEvent> ev;
    ASSERT_TRUE(parse_replay_text("5,0x1FF trailing\n", &ev, nullptr));
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].frame, 5u);
    EXPECT_EQ(ev[0].keys, 0x1FF);
}

TEST(InputTrace, ReplayCursorAppliesEachEventUntilTheNext) {
    ReplayCursor c;
    ASSERT_TRUE(parse_replay_text("100,0x3FE\n100,0x3FD\n200,0x3FB\n", &c.events, nullptr));
    uint16_t keys = 0;
    // Before the first event there are no replay keys to apply, and the call says so by returning
    // false.
    EXPECT_FALSE(c.keys_for_frame(99, &keys));
    ASSERT_TRUE(c.keys_for_frame(100, &keys));
    EXPECT_EQ(keys, 0x3FD);  // the later of two events at one frame wins
    ASSERT_TRUE(c.keys_for_frame(199, &keys));
    EXPECT_EQ(keys, 0x3FD);
    ASSERT_TRUE(c.keys_for_frame(5000, &keys));
    EXPECT_EQ(keys, 0x3FB);  // the last event stays in force
}

TEST(InputTrace, AssistScript) {
    std::vector<AssistScriptEvent> ev;
    std::string bad;
    ASSERT_TRUE(parse_assist_script("60:fast_on;600:fast_off;900:save3;1200:load3;", &ev, &bad));
    ASSERT_EQ(ev.size(), 4u);
    EXPECT_EQ(ev[2].kind, 2u);
    EXPECT_EQ(ev[2].slot, 3u);
    EXPECT_EQ(ev[3].kind, 3u);
    EXPECT_EQ(ev[3].action, "load3");
    // Frames start at 1 and may not decrease, and slots 0 and 11 are out of range. An empty entry
    // between two others is refused, although a final semicolon is accepted above.
    const char* rejected[] = {
        "0:fast_on", "60:save0", "60:save11", "60:jump", "60:fast_on;30:fast_off", "60:fast_on;;70:fast_off",
        "fast_on",   "6x:rewind"};
    for (const char* s : rejected) EXPECT_FALSE(parse_assist_script(s, &ev, &bad)) << s;
    EXPECT_FALSE(parse_assist_script("60:fast_on;30:fast_off", &ev, &bad));
    EXPECT_EQ(bad, "30:fast_off");
}

TEST(InputTrace, RecorderWritesOnlyChanges) {
    const auto path = std::filesystem::temp_directory_path() / ("pelmarine_rec_" + std::to_string(::getpid()) + ".txt");
    {
        // The inner scope destroys the recorder, so its output is complete before the file is read
        // back.
        InputRecorder r;
        ASSERT_TRUE(r.open(path.string()));
        r.record(3, 0x3FF);
        // Same keys as frame 3, so no line is written for frame 4.
        r.record(4, 0x3FF);
        r.record(5, 0x3FE);
    }
    std::ifstream in(path);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::filesystem::remove(path);
    EXPECT_EQ(text, "# pelmarine-keyinput-v1\n# frame,keyinput_active_low\n3,0x03FF\n5,0x03FE\n");
}

TEST(FramePacer, PeriodAndBacklog) {
    FramePacer p(kConsoleFps);
    EXPECT_EQ(p.period_ns(), 16742706);
    // A rate of zero falls back to the console's period instead of dividing by zero.
    EXPECT_EQ(FramePacer(0).period_ns(), 16742706);
    // Far behind schedule (more than the 15 periods it makes up): the wait returns at once and
    // restarts from now.
    FramePacer late(1000.0);     // 1 ms period
    late.wait_for_next_frame();  // the first frame starts the schedule
    // Sleeps 30 ms, which is 30 periods of 1 ms and so well past the 15 that would be made up.
    struct timespec ts = {0, 30000000};
    nanosleep(&ts, nullptr);
    const uint64_t before = steady_now_ns();
    late.wait_for_next_frame();
    EXPECT_LT(steady_now_ns() - before, 1000000u);
    // Had the old schedule been kept, the next deadline would still lie in the past.
    EXPECT_GT(late.next_deadline_ns(), static_cast<int64_t>(before));
}

TEST(FramePhase, KeepsTheLastSlotsOldestFirst) {
    const auto path =
        std::filesystem::temp_directory_path() / ("pelmarine_phase_" + std::to_string(::getpid()) + ".csv");
    FramePhaseRing ring;
    ring.configure(path.string());
    // The ring holds 16384 frames, so of 20000 the first 20000 - 16384 = 3616 are overwritten and
    // the dump begins at frame 3616.
    for (uint64_t f = 0; f < 20000; ++f) ring.record(f, 1000 + f * 10, 2000 + f * 10, 0, 0, 0, 0);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(ring.dump(), 16384u);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[frame-phase] dumped 16384 frames -> " + path.string() + "\n");
    std::ifstream in(path);
    std::string header, first;
    std::getline(in, header);
    std::getline(in, first);
    std::filesystem::remove(path);
    EXPECT_EQ(first.substr(0, 5), "3616,");

    // A dump that cannot be written whole reports nothing.
    FramePhaseRing full;
    // This Linux device opens normally but fails each write as if the disk were full, so the error
    // appears only while writing.
    full.configure("/dev/full");
    full.record(1, 0, 0, 0, 0, 0, 0);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(full.dump(), 0u);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}
