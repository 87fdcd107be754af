/*
 * Checks dumping of rendered frames at three levels: settings read from environment variables, a
 * dumper fed frames by hand, and a whole player process run once per way of presenting. The
 * settings decide the first frame and how many follow; each dumped frame gives a PNG and a line on
 * stderr, and the dump call's result tells the caller when to stop.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "fixture/private_x_server.h"
#include "fixture/test_folder.h"
#include "gba/bus/io.h"
#include "guest_player.h"
#include "session/frame_dump.h"

using namespace pelmarine;
using session_test::Player;
namespace fs = std::filesystem;

namespace {

const char* const kVars[] = {"PELMARINE_FRAMEDUMP_DIR", "PELMARINE_FRAMEDUMP_START", "PELMARINE_FRAMEDUMP_COUNT"};

// Sets the dump variables for one scope. All three are cleared first, so values inherited from the
// shell or a previous case cannot leak in, and cleared again at the end; earlier values are not
// restored.
struct Env {
    explicit Env(const std::vector<std::pair<const char*, const char*>>& vars) {
        for (const char* v : kVars) ::unsetenv(v);
        for (const auto& [k, v] : vars) ::setenv(k, v, 1);
    }
    ~Env() {
        for (const char* v : kVars) ::unsetenv(v);
    }
};

}  // namespace

TEST(FrameDump, Settings) {
    struct Case {
        std::vector<std::pair<const char*, const char*>> env;
        bool enabled;
        uint64_t start;
        int64_t count;
    };
    // Numbers follow C prefixes: "0x100" gives 256 and "010" is octal, giving 8. A folder variable
    // that is set but empty still enables dumping, a missing count means 200, and a negative count
    // is kept as it is.
    const Case cases[] = {
        {{}, false, 0, 200},
        {{{"PELMARINE_FRAMEDUMP_DIR", ""}}, true, 0, 200},
        {{{"PELMARINE_FRAMEDUMP_DIR", "d"}, {"PELMARINE_FRAMEDUMP_START", "0x100"}}, true, 256, 200},
        {{{"PELMARINE_FRAMEDUMP_DIR", "d"}, {"PELMARINE_FRAMEDUMP_START", "010"}, {"PELMARINE_FRAMEDUMP_COUNT", "5"}},
         true,
         8,
         5},
        {{{"PELMARINE_FRAMEDUMP_DIR", "d"}, {"PELMARINE_FRAMEDUMP_COUNT", "-3"}}, true, 0, -3},
    };
    for (const auto& c : cases) {
        Env env(c.env);
        const FrameDumpSettings s = read_frame_dump_settings();
        EXPECT_EQ(s.enabled, c.enabled);
        EXPECT_EQ(s.start, c.start);
        EXPECT_EQ(s.count, c.count);
    }
    // Frame numbers are padded to six digits, and longer ones are not cut.
    EXPECT_EQ(FrameDumper::path_for("out", 256), "out/f_000256.png");
    EXPECT_EQ(FrameDumper::path_for("out", 1000000), "out/f_1000000.png");
}

TEST(FrameDump, DumpsFromStartUntilTheCountAndCreatesTheFolder) {
    // The process id keeps runs going at the same time apart; leftovers under a reused id are
    // deleted first. Neither this folder nor its subfolder exists when dumping starts.
    const fs::path base = fs::temp_directory_path() / ("pelmarine_framedump_" + std::to_string(::getpid()));
    fs::remove_all(base);
    const fs::path dir = base / "frames";
    auto io = std::make_unique<gba::GbaIo>();
    // Registers and palette are little-endian bytes: 0x03, 0x04 is logged as DISPCNT 0403, and
    // 0x1F, 0x7C as PAL0 7C1F.
    io->regs[0] = 0x03;
    io->regs[1] = 0x04;
    uint8_t palette[1024] = {0x1F, 0x7C};
    const std::vector<uint8_t> rgb(240 * 160 * 3, 0x80);

    FrameDumpSettings s;
    s.enabled = true;
    s.dir = dir.string();
    s.start = 256;
    s.count = 2;
    FrameDumper dumper(s);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(dumper.dump(255, rgb.data(), 240, 160, *io, palette));
    EXPECT_FALSE(dumper.dump(256, rgb.data(), 240, 160, *io, palette));
    EXPECT_TRUE(dumper.dump(257, rgb.data(), 240, 160, *io, palette));  // the count is reached: stop
    // Past the count the result is false again, so the stop signal comes once, with the last
    // dumped frame.
    EXPECT_FALSE(dumper.dump(258, rgb.data(), 240, 160, *io, palette));
    const std::string err = ::testing::internal::GetCapturedStderr();
    // Finding the prefix at position 0 also proves that frame 255 logged nothing before it.
    EXPECT_EQ(err.rfind("framedump f=256 DISPCNT=0403 BG2CNT=", 0), 0u) << err;
    EXPECT_NE(err.find(" PAL0=7C1F\nframedump f=257 "), std::string::npos) << err;
    EXPECT_EQ(err.find("f=258"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "f_000255.png"));
    // The size is exact because the PNG data is stored uncompressed, so it depends on the
    // dimensions and not on the picture.
    EXPECT_EQ(fs::file_size(dir / "f_000256.png"), 115433u);
    EXPECT_TRUE(fs::exists(dir / "f_000257.png"));
    EXPECT_FALSE(fs::exists(dir / "f_000258.png"));
    EXPECT_EQ(dumper.dumped(), 2u);

    // A count of 0 dumps nothing and never stops the loop.
    s.count = 0;
    FrameDumper none(s);
    EXPECT_FALSE(none.dump(300, rgb.data(), 240, 160, *io, palette));
    EXPECT_FALSE(fs::exists(dir / "f_000300.png"));

    // A folder that cannot be made: the failure is said, and the frame still counts.
    std::ofstream(base / "file") << "x";
    // A regular file stands where the folder should be, so creating it fails. Writing that file
    // relies on the base folder made by the first dumper above.
    s.dir = (base / "file").string();
    s.count = 1;
    FrameDumper blocked(s);
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(blocked.dump(400, rgb.data(), 240, 160, *io, palette));
    EXPECT_EQ(::testing::internal::GetCapturedStderr().rfind(
                  "[pelmarine:runtime] failed to write " + (base / "file" / "f_000400.png").string() + "\n", 0),
              0u);
    fs::remove_all(base);
}

// Windowed play dumps the frames it shows whether they are presented in place, from inside the
// guest's own frame (the default), or from the frame loop: the same frames, the same pictures.
TEST(FrameDump, WindowedPlayDumpsTheSameFramesPresentedInPlaceOrFromTheLoop) {
    pelmarine::test::PrivateXServer x;
    if (!x.start()) GTEST_SKIP() << "Xvfb could not be started";
    const fs::path base = pelmarine::test::fresh_test_folder("pelmarine_framedump_windowed");
    std::vector<std::string> names[2];
    std::string pictures[2];
    // Index 0 is the run presented from the loop and index 1 the one presented in place; each has
    // its own folder, so their dumps cannot mix.
    for (int in_place = 0; in_place < 2; ++in_place) {
        const fs::path dir = base / (in_place ? "in_place" : "from_loop");
        Player p("save_poll", dir, {"--window", "--frames", "12"},
                 {"DISPLAY=" + x.display(), "PELMARINE_FRAMEDUMP_DIR=dumps", "PELMARINE_FRAMEDUMP_START=3",
                  "PELMARINE_FRAMEDUMP_COUNT=4", std::string("PELMARINE_PRESENT_IN_PLACE=") + (in_place ? "1" : "0")});
        ASSERT_EQ(p.wait(std::chrono::seconds(60)), 0) << p.err();
        for (const auto& e : fs::directory_iterator(dir / "dumps")) names[in_place].push_back(e.path().filename());
        // Directory iteration has no defined order, so names are sorted before they are compared
        // and before the contents are joined.
        std::sort(names[in_place].begin(), names[in_place].end());
        for (const auto& n : names[in_place]) pictures[in_place] += pelmarine::test::read_text(dir / "dumps" / n);
    }
    const std::vector<std::string> expected = {"f_000003.png", "f_000004.png", "f_000005.png", "f_000006.png"};
    EXPECT_EQ(names[0], expected);
    EXPECT_EQ(names[1], expected);
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing the binary PNG contents.
    EXPECT_TRUE(pictures[0] == pictures[1]);
    fs::remove_all(base);
}
