// The order of a session's shut-down, as the files it writes show it: the frame-phase and I/O
// capture dumps of the loop first, then the save, the exit picture, and only after the overlay
// loader has installed its last compiles the exit reports and memory dumps.
#include <sys/inotify.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "fixture/private_x_server.h"
#include "fixture/test_folder.h"
#include "guest_player.h"

namespace fs = std::filesystem;
using session_test::Player;

namespace {

// The names of the files finished in a folder (closed after writing, or renamed into it), in the
// order the kernel saw them finished.
class FinishedFiles {
public:
    explicit FinishedFiles(const fs::path& dir) {
        fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ >= 0) ::inotify_add_watch(fd_, dir.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO);
    }
    ~FinishedFiles() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool watching() const { return fd_ >= 0; }
    // Everything finished so far; each name once, at its first finish.
    std::vector<std::string> names() {
        alignas(inotify_event) char buffer[16384];
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0) break;
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
                if (e->len > 0) {
                    const std::string name = e->name;
                    if (std::find(names_.begin(), names_.end(), name) == names_.end()) names_.push_back(name);
                }
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
        return names_;
    }

private:
    int fd_ = -1;
    std::vector<std::string> names_;
};

// The names of `all` that are in `wanted`, in the order of `all`.
std::vector<std::string> only(const std::vector<std::string>& all, const std::vector<std::string>& wanted) {
    std::vector<std::string> kept;
    for (const auto& n : all)
        if (std::find(wanted.begin(), wanted.end(), n) != wanted.end()) kept.push_back(n);
    return kept;
}

}  // namespace

// Windowed play (the frame-phase ring records presented frames), ended by its frame limit.
TEST(ShutDown, FilesAreWrittenInTheSessionsOrder) {
    pelmarine::test::PrivateXServer x;
    if (!x.start()) GTEST_SKIP() << "Xvfb could not be started";
    const fs::path dir = pelmarine::test::fresh_test_folder("pelmarine_shutdown_order");
    const std::vector<std::string> order = {"phase.csv", "mmio.csv",      "game.sav",
                                            "last.png",  "coverage.json", "iwram.bin"};
    FinishedFiles finished(dir);
    ASSERT_TRUE(finished.watching());
    Player p("save_poll", dir, {"--window", "--frames", "20", "--dump-png", "last.png"},
             {"DISPLAY=" + x.display(), "PELMARINE_FRAME_PHASE=phase.csv", "PELMARINE_MMIO_DUMP=mmio.csv",
              "PELMARINE_COVERAGE_JSON=coverage.json", "PELMARINE_IWRAM_DUMP=iwram.bin"});
    ASSERT_EQ(p.wait(std::chrono::seconds(60)), 0) << p.err();
    EXPECT_EQ(only(finished.names(), order), order);
    fs::remove_all(dir);
}

// A compile still running when play ends is finished and installed (here: it fails) before the
// exit reports are written, so they count it where it ended, not as still in flight.
TEST(ShutDown, ExitReportsFollowTheLastCompiles) {
    const fs::path dir = pelmarine::test::fresh_test_folder("pelmarine_shutdown_reports");
    const fs::path compiler = dir / "slow-cc";
    pelmarine::test::write_text(compiler, "#!/bin/sh\nsleep 0.3\nexit 1\n");
    fs::permissions(compiler, fs::perms::owner_all);
    Player p("late_routine", dir / "run", {"--no-window", "--frames", "3"},
             {"PELMARINE_SELFHEAL_RECOMPILE=1", "PELMARINE_HEAL_BACKEND=tcc", "PELMARINE_HEAL_TCC=" + compiler.string(),
              "PELMARINE_COVERAGE_JSON=coverage.json"});
    ASSERT_EQ(p.wait(std::chrono::seconds(60)), 0) << p.err();
    const std::string report = pelmarine::test::read_text(dir / "run" / "coverage.json");
    EXPECT_NE(report.find("\"distinct_misses\":1,"), std::string::npos) << report;
    EXPECT_NE(report.find("\"inflight\":0,"), std::string::npos) << report;
    EXPECT_NE(report.find("\"failed\":1,"), std::string::npos) << report;
    const std::string out = p.out();
    EXPECT_NE(out.find("inflight=0 failed=1"), std::string::npos) << out;
    fs::remove_all(dir);
}
