/*
 * Feeds the presentation recorder made-up tick values, so no expected figure depends on real time.
 * One PresentCadence holds all the state: cadence_enable sets the counter frequency and dump path,
 * cadence_record adds one present at a time, and the summary line or CSV dump is then read back
 * and compared as text. With the counter at 1,000,000 ticks per second, one tick is one
 * microsecond, which lets the expected gap and block times equal the numbers passed in.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "fixture/test_folder.h"
#include "host/present_cadence.h"

using namespace pelmarine;

namespace {

// Presents every `gap` ticks of a 1 MHz counter, each taking `block` ticks.
void run(PresentCadence& c, int presents, uint64_t gap, uint64_t block, uint64_t first = 1000,
         uint64_t refresh_start = 0, bool fullscreen = false, std::FILE* log = nullptr) {
    // Starting from c.count lets a later call continue the same timeline: after 359 presents the
    // next one lands at first + 359 * gap, so its gap is the same as the others.
    uint64_t t = first + c.count * gap;
    for (int i = 0; i < presents; ++i, t += gap) {
        // Zero stands for an unknown refresh count, so a start of 0 keeps every present unknown
        // instead of counting up from zero.
        const uint64_t refresh = refresh_start ? refresh_start + c.count : 0;
        cadence_record(c, t, t + block, refresh, fullscreen, 0.0, log);
    }
}

std::string read_file(const std::string& path) { return test::read_text(path); }

}  // namespace

TEST(PresentCadence, SummaryEvery360Presents) {
    PresentCadence c;
    // A null path selects the default file name checked below.
    cadence_enable(c, 1000000, nullptr);
    EXPECT_EQ(c.dump_path, "_present_cadence.csv");
    std::FILE* log = std::tmpfile();
    run(c, 359, 16667, 500, 1000, 0, false, log);
    EXPECT_EQ(std::ftell(log), 0) << "no line before the 360th present";
    run(c, 1, 16667, 500, 1000, 0, false, log);
    std::rewind(log);
    char line[400] = {};
    ASSERT_NE(std::fgets(line, sizeof line, log), nullptr);
    std::fclose(log);
    // 359 non-zero gaps of 16,667 us (the first present has none), every present unknown to the compositor.
    EXPECT_STREQ(line,
                 "[present-cadence] n=360 fps=60.00 block_us p50=500 p95=500 max=500 gap_us p50=16667 "
                 "rdel{0:0 1:0 2:0 3:0 4:0 5+:0 na:360} dwm_hz=0.00 fs=0/360\n");
}

TEST(PresentCadence, SummaryCountsRefreshStepsAndFullscreen) {
    PresentCadence c;
    cadence_enable(c, 1000000, "x.csv");
    // Refresh counter advancing by one each present, in fullscreen.
    run(c, 360, 16000, 100, 1000, 50, true);
    // 1,000,000 / 16,000 gives 62.50 fps. The 360 presents have 359 refresh steps: the first has
    // no earlier count to subtract, yet is not counted under na because its own count is known.
    const std::string line = cadence_summary(c, 59.94);
    EXPECT_NE(line.find("rdel{0:0 1:359 2:0 3:0 4:0 5+:0 na:0} dwm_hz=59.94 fs=360/360"), std::string::npos) << line;
    EXPECT_NE(line.find("fps=62.50"), std::string::npos) << line;
}

TEST(PresentCadence, DumpKeepsTheLastRingOldestFirst) {
    const std::string path = (test::fresh_test_folder("cadence") / "cadence.csv").string();
    PresentCadence c;
    cadence_enable(c, 1000000, path.c_str());
    // Three more records than the ring holds overwrite indexes 0 to 2. Rows then run from 3 to
    // 16386, times restart at the oldest kept row, and that row keeps its 1000 us gap although its
    // predecessor is gone.
    run(c, PresentCadence::kRing + 3, 1000, 10);
    std::FILE* log = std::tmpfile();
    cadence_dump(c, log);
    std::rewind(log);
    char line[300] = {};
    ASSERT_NE(std::fgets(line, sizeof line, log), nullptr);
    std::fclose(log);
    EXPECT_EQ(std::string(line), "[present-cadence] dumped 16384 presents -> " + path + "\n");
    const std::string csv = read_file(path);
    // Searching backwards from position 0 can match at the very start alone, so this is a prefix
    // test.
    EXPECT_EQ(csv.rfind("idx,t_ms,gap_us,block_us,dwm_refresh,rdelta,fullscreen\n3,0.000,1000,10,0,-1,0\n4,1.000,", 0),
              0u)
        << csv.substr(0, 200);
    EXPECT_NE(csv.find("\n16386,16383.000,1000,10,0,-1,0\n"), std::string::npos);
}

TEST(PresentCadence, DumpRefreshDeltasSurviveUnknownCounts) {
    const std::string path = (test::fresh_test_folder("cadence") / "cadence.csv").string();
    PresentCadence c;
    cadence_enable(c, 1000000, path.c_str());
    // The step in the last row is 103 - 100 = 3, measured from the last known count across the
    // unknown present. Unknown rows and the first known one show -1.
    const uint64_t refresh[] = {0, 100, 0, 103};
    for (int i = 0; i < 4; ++i) cadence_record(c, 1000 + i * 1000, 1010 + i * 1000, refresh[i], false, 0.0, nullptr);
    cadence_dump(c, nullptr);
    EXPECT_EQ(read_file(path),
              "idx,t_ms,gap_us,block_us,dwm_refresh,rdelta,fullscreen\n"
              "0,0.000,0,10,0,-1,0\n"
              "1,1.000,1000,10,100,-1,0\n"
              "2,2.000,1000,10,0,-1,0\n"
              "3,3.000,1000,10,103,3,0\n");
}

TEST(PresentCadence, NothingDumpedWithoutRecordsAndUnwritablePathReported) {
    PresentCadence off;
    cadence_dump(off, nullptr);  // never enabled: nothing happens
    PresentCadence c;
    cadence_enable(c, 1000000, "/nonexistent-folder/cadence.csv");
    cadence_dump(c, nullptr);  // enabled, no record
    run(c, 1, 1000, 10);
    std::FILE* log = std::tmpfile();
    cadence_dump(c, log);
    std::rewind(log);
    char line[200] = {};
    ASSERT_NE(std::fgets(line, sizeof line, log), nullptr);
    std::fclose(log);
    EXPECT_STREQ(line, "[present-cadence] cannot write /nonexistent-folder/cadence.csv\n");
}
