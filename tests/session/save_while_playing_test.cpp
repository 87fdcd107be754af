// The save reaches its file while a translated game plays, not only when play ends: a game that
// busy-waits for each frame (it polls VCOUNT and never halts) keeps translated code running inside
// the present hook, and the periodic flush must run there. Runs are killed at random moments, as a
// crash or a power cut would end them, and several sessions share one save.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fixture/planted_files.h"
#include "fixture/private_x_server.h"
#include "fixture/test_folder.h"
#include "guest_player.h"

namespace fs = std::filesystem;
using pelmarine::test::read_text;
using Clock = std::chrono::steady_clock;
using session_test::Player;

namespace {

constexpr uint32_t kFlushPeriod = 60;  // frames between periodic flushes

// The frame number the guest last wrote, when the file is a whole save (the SRAM size, the record
// and its complement agreeing).
std::optional<uint32_t> saved_frame(const fs::path& sav) {
    const std::string s = read_text(sav);
    if (s.size() != 32768) return std::nullopt;
    auto u32 = [&](size_t at) {
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(s[at + static_cast<size_t>(i)]);
        return v;
    };
    if (u32(0) != ~u32(4)) return std::nullopt;
    return u32(0);
}

// The newest frame the guest has written, read from the memory of its stopped runner: the largest
// frame of any copy of the save record (frame, complement, the tag "SAVEPOLL") there. The chip's
// own bytes hold the newest; older copies (a flush's buffer) hold older frames.
std::optional<uint32_t> frame_in_memory(pid_t pid) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    const int mem = ::open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
    if (!maps || mem < 0) {
        if (mem >= 0) ::close(mem);
        return std::nullopt;
    }
    static constexpr char kTag[] = "SAVEPOLL";
    std::optional<uint32_t> newest;
    std::vector<uint8_t> chunk;
    std::string line;
    while (std::getline(maps, line)) {
        unsigned long long start = 0, end = 0;
        char perms[5] = {};
        if (std::sscanf(line.c_str(), "%llx-%llx %4s", &start, &end, perms) != 3 || perms[0] != 'r' || perms[1] != 'w')
            continue;
        // The runner's data lies in ordinary mappings; a sanitizer build also maps terabytes of
        // shadow memory, which reading through would take hours.
        if (end - start > (1ull << 30)) continue;
        // Read in chunks that overlap by a record, so none is missed at a chunk's edge.
        constexpr size_t kChunk = 1u << 20, kRecord = 16;
        for (unsigned long long at = start; at < end; at += kChunk) {
            const size_t want = static_cast<size_t>(std::min<unsigned long long>(kChunk + kRecord, end - at));
            chunk.resize(want);
            const ssize_t got = ::pread(mem, chunk.data(), want, static_cast<off_t>(at));
            if (got <= 0) break;
            const uint8_t* base = chunk.data();
            for (const uint8_t* p = base + 8; p + 8 <= base + got;) {
                const void* hit = ::memmem(p, static_cast<size_t>(base + got - p), kTag, 8);
                if (!hit) break;
                const uint8_t* tag = static_cast<const uint8_t*>(hit);
                uint32_t frame = 0, complement = 0;
                std::memcpy(&frame, tag - 8, 4);
                std::memcpy(&complement, tag - 4, 4);
                if (frame == ~complement && (!newest || frame > *newest)) newest = frame;
                p = tag + 1;
            }
        }
    }
    ::close(mem);
    return newest;
}

size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Plays until the save on disk shows at least two flush periods of play, then waits a random
// moment more within the next two periods (timed by how long the second one took), stops the run, reads the frame the guest has reached from its memory and kills it.
// What the kill leaves must be a whole save, never older than what was already on disk, and at
// most one flush period (and the frames a flush in progress may take) behind the guest. Failures
// are described in *why.
bool kill_at_random_and_check(Player& p, std::mt19937& random, std::chrono::seconds limit, std::string* why) {
    if (!p.started()) {
        *why = "the runner did not start";
        return false;
    }
    const auto end = Clock::now() + limit;
    uint32_t seen = 0;
    std::optional<Clock::time_point> first_period;
    while (seen < 2 * kFlushPeriod) {
        if (!first_period && seen >= kFlushPeriod) first_period = Clock::now();
        if (!p.running()) {
            *why = "play ended early:\n" + p.err();
            return false;
        }
        if (Clock::now() > end) {
            *why = "no save on disk after " + std::to_string(limit.count()) + " s of play (last frame seen " +
                   std::to_string(seen) + ")\n" + p.err();
            return false;
        }
        if (const auto f = saved_frame(p.save())) seen = *f;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const auto period = Clock::now() - first_period.value_or(Clock::now());
    std::uniform_int_distribution<long long> extra(
        0, 2 * std::chrono::duration_cast<std::chrono::milliseconds>(period).count());
    std::this_thread::sleep_for(std::chrono::milliseconds(extra(random)));
    if (const auto f = saved_frame(p.save())) seen = *f;
    // The guest writes its record a byte at a time; a stop that lands between those writes finds
    // the chip's record half new and half old. Let it run on a moment and look again.
    std::optional<uint32_t> reached;
    for (int look = 0; look < 50 && !reached; ++look) {
        if (look > 0) {
            ::kill(p.pid(), SIGCONT);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ::kill(p.pid(), SIGSTOP);
        int status = 0;
        ::waitpid(p.pid(), &status, WUNTRACED);
        reached = frame_in_memory(p.pid());
    }
    p.kill();
    const auto left = saved_frame(p.save());
    if (!left) {
        *why = "the kill left no whole save";
        return false;
    }
    if (*left < seen) {
        *why = "the save went back from frame " + std::to_string(seen) + " to " + std::to_string(*left);
        return false;
    }
    if (!reached) {
        *why = "the guest's frame was not found in the runner's memory";
        return false;
    }
    if (*reached > *left + kFlushPeriod + 2) {
        *why = "the guest was at frame " + std::to_string(*reached) + " and the save on disk at frame " +
               std::to_string(*left);
        return false;
    }
    return true;
}

// Runs `runs` kills, `parallel` at a time (a new run starts as soon as one ends), each in a folder
// of its own.
void kill_many(const fs::path& base, int runs, int parallel, const std::vector<std::string>& args,
               const std::vector<std::string>& env, std::chrono::seconds limit) {
    std::vector<std::string> failures(static_cast<size_t>(runs));
    std::atomic<int> next{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < parallel; ++w) {
        workers.emplace_back([&] {
            for (int i = next++; i < runs; i = next++) {
                std::mt19937 random(static_cast<unsigned>(i) * 7919u + 17u);
                Player p("save_poll", base / ("run" + std::to_string(i)), args, env);
                std::string why;
                if (!kill_at_random_and_check(p, random, limit, &why)) failures[static_cast<size_t>(i)] = why;
            }
        });
    }
    for (auto& t : workers) t.join();
    for (int i = 0; i < runs; ++i) {
        EXPECT_EQ(failures[static_cast<size_t>(i)], "") << "run " << i;
    }
}

class SaveWhilePlaying : public ::testing::Test {
protected:
    void SetUp() override { dir_ = pelmarine::test::fresh_test_folder("pelmarine_save_playing"); }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

}  // namespace

// Headless runs flush on the frame loop's schedule, translated as interpreted: every 60 frames
// while the chip changes, not only at the end.
TEST_F(SaveWhilePlaying, HeadlessRunsFlushEverySixtyFrames) {
    constexpr int kFrames = 130;
    size_t flushes[2] = {};
    for (const bool interpreted : {false, true}) {
        SCOPED_TRACE(interpreted ? "interpreted" : "translated");
        Player p("save_poll", dir_ / (interpreted ? "interpreted" : "translated"),
                 {"--no-window", "--frames", std::to_string(kFrames)},
                 interpreted ? std::vector<std::string>{"PELMARINE_FORCE_INTERP=1"} : std::vector<std::string>{});
        ASSERT_EQ(p.wait(std::chrono::seconds(60)), 0) << p.err();
        flushes[interpreted] = count_of(p.out(), "save_flushed path=");
        EXPECT_GE(flushes[interpreted], kFrames / kFlushPeriod) << p.out();
        const auto left = saved_frame(p.save());
        ASSERT_TRUE(left.has_value());
        EXPECT_GE(*left, static_cast<uint32_t>(kFrames - 2));
    }
    EXPECT_EQ(flushes[0], flushes[1]);
}

// Fifty translated headless runs, each killed at a random moment after two flush periods. Each run
// must play those 120 frames first, so the test takes some seconds even with the runs in parallel.
TEST_F(SaveWhilePlaying, KilledHeadlessRunsLeaveAWholeRecentSave) {
    kill_many(dir_, 50, 10, {"--no-window", "--frames", "100000000"}, {}, std::chrono::seconds(90));
}

// Ten windowed runs killed the same way, on a private X server. Fast-forward (as the player holds it) keeps
// each run short; frames it does not present still pass through the present hook.
TEST_F(SaveWhilePlaying, KilledWindowedRunsLeaveAWholeRecentSave) {
    pelmarine::test::PrivateXServer x;
    if (!x.start()) GTEST_SKIP() << "Xvfb could not be started";
    kill_many(dir_, 10, 10, {"--window"}, {"DISPLAY=" + x.display(), "PELMARINE_ASSIST_SCRIPT=1:fast_on"},
              std::chrono::seconds(90));
}

// Four sessions play on one save at once for at least 20 seconds: none of their flushes fails (a failure
// prints its line on standard error at once), the save on disk is always one session's whole chip,
// and it keeps moving on. (The writers' race itself is pinned faster, with many writes a second, by
// the atomic writer's own test.)
TEST_F(SaveWhilePlaying, FourSessionsOnOneSaveNeverFailAFlush) {
    const std::string shared = (dir_ / "shared.sav").string();
    std::vector<std::unique_ptr<Player>> players;
    for (int i = 0; i < 4; ++i) {
        players.push_back(std::make_unique<Player>(
            "save_poll", dir_ / ("s" + std::to_string(i)),
            std::vector<std::string>{"--no-window", "--frames", "100000000", "--save", shared}));
    }
    // 20 seconds of play, and on a slow machine longer, until the save has moved on a few times.
    const auto start = Clock::now();
    std::set<uint32_t> saved;
    int torn = 0;
    auto playing = [&] {
        const auto played = Clock::now() - start;
        return (played < std::chrono::seconds(20) || saved.size() < 4) && played < std::chrono::seconds(120);
    };
    while (playing() && std::all_of(players.begin(), players.end(), [](auto& p) { return p->running(); })) {
        if (fs::exists(shared)) {
            if (const auto f = saved_frame(shared)) saved.insert(*f);
            else ++torn;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    for (auto& p : players) {
        EXPECT_TRUE(p->running()) << "a session ended early:\n" << p->err();
        p->kill();
        EXPECT_EQ(p->err().find("save"), std::string::npos) << p->err();
    }
    EXPECT_EQ(torn, 0) << "reads of a torn save";
    EXPECT_GE(saved.size(), 4u) << "the save hardly moved on";
}

// A run killed in the middle of a save flush (or of a state write) leaves its scratch file beside
// the file; the next start removes it. A scratch file of a running process and every other file
// stay as they are.
TEST_F(SaveWhilePlaying, AStartRemovesTheScratchFilesOfKilledRuns) {
    const fs::path run = dir_ / "run";
    fs::create_directories(run);
    pelmarine::test::write_text(run / "game.sav", std::string(32768, '\0'));
    std::vector<std::string> stale;
    pid_t gone = 0;
    for (const char* name : {"game.sav", "game.sav", "game.suspend.state", "game.state3"})
        stale.push_back(pelmarine::test::scratch_of_a_killed_writer((run / name).string(), &gone));
    for (const std::string& s : stale) ASSERT_FALSE(s.empty());
    std::string running;
    const int fd = pelmarine::platform::create_scratch_file((run / "game.sav").string(), 0600, &running);
    ASSERT_GE(fd, 0);
    ::close(fd);
    const std::string g = std::to_string(gone);
    const std::vector<std::string> others = {"game.sav.tmp", "game.sav.tmp." + g + ".7.bak",
                                             "notes.txt.tmp." + g + ".0",
                                             "game.sav.tmp." + std::to_string(::getpid()) + ".4000000099"};
    for (const std::string& name : others) pelmarine::test::write_text(run / name, name);

    Player p("save_poll", run, {"--no-window", "--frames", "1"});
    ASSERT_EQ(p.wait(std::chrono::seconds(60)), 0) << p.err();
    for (const std::string& s : stale) EXPECT_FALSE(fs::exists(s)) << s;
    EXPECT_TRUE(fs::exists(running)) << "a running process's scratch file stays";
    for (const std::string& name : others) EXPECT_EQ(read_text(run / name), name);
}
