// Session features around save states: the rewind history, suspend and resume beside the
// cartridge, session diagnostics files (parsed back), and the memory change trace.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <limits>
#include <fstream>
#include <map>
#include <sstream>

#include "debug/state_hash.h"
#include "fixture/machine_fixture.h"
#include "fixture/strict_json.h"
#include "fixture/test_folder.h"
#include "host/touch/touch_hub.h"
#include "session/memory_trace.h"
#include "session/rewind.h"
#include "session/session_diagnostics.h"
#include "session/session_steps.h"
#include "session/state_files.h"
#include "session/suspend.h"

namespace {

namespace fs = std::filesystem;
using pelmarine::RewindHistory;
using pelmarine::test::MachineFixture;

// Tests what the session builds on machine snapshots: rewind entries, the suspend state with its
// marker file, diagnostics text and the trace of changed memory. The tests work in a folder that
// TempDir makes before each one and removes afterwards. Rewind tests feed chosen frame numbers to
// the history and recognise an entry by a marker byte in work RAM; the suspend test runs guest
// frames and compares the machine before and after a resume. Diagnostics are parsed again after
// they are produced. The environment variable and the touch hub belong to the whole process, so
// tests that change them also reset them.
const std::string kScene = std::string(PELMARINE_GUEST_DIR) + "/debug_scene.gba";

using pelmarine::test::read_text;

// A strict reader of one JSON value; the top-level object's members come back as raw text.
class Json {
public:
    explicit Json(const std::string& t) : t_(t) {}
    // Walks the members from left to right and stops with false at the first mismatch; members
    // read before that stay in the map. The map is not emptied first, and a repeated key keeps its
    // last value.
    bool object(std::map<std::string, std::string>* members) {
        ws();
        if (!eat('{')) return false;
        ws();
        if (eat('}')) return end();
        do {
            ws();
            std::string key;
            if (!string(&key)) return false;
            ws();
            if (!eat(':')) return false;
            ws();
            // Whitespace is already skipped and value() stops right behind the value, so the slice
            // is the exact source text. A string keeps its quotes: the member for exit is compared
            // with "\"exit\"".
            const size_t start = i_;
            if (!value()) return false;
            (*members)[key] = t_.substr(start, i_ - start);
            ws();
        } while (eat(','));
        return eat('}') && end();
    }

private:
    // Only whitespace may follow the closing brace. This lets the newline at the end of a
    // diagnostics file pass, while a second value behind the object fails.
    bool end() {
        ws();
        return i_ == t_.size();
    }
    void ws() {
        while (i_ < t_.size() && std::isspace(static_cast<unsigned char>(t_[i_]))) ++i_;
    }
    // Consumes the character only on a match, so a failed call leaves the position where it was
    // and the caller can try something else.
    bool eat(char c) {
        if (i_ < t_.size() && t_[i_] == c) return ++i_, true;
        return false;
    }
    // Reads a quoted string; out may be null when only the position matters, as in value().
    bool string(std::string* out) {
        if (!eat('"')) return false;
        while (i_ < t_.size() && t_[i_] != '"') {
            if (static_cast<unsigned char>(t_[i_]) < 0x20) return false;
            // Steps over the backslash so that an escaped quote does not end the string. The
            // escaped character is copied as it stands: a\"b gives a"b, and \n would give the
            // letter n. A backslash at the very end moves the position past the text, and the
            // closing eat() then fails.
            if (t_[i_] == '\\') ++i_;
            if (out && i_ < t_.size()) out->push_back(t_[i_]);
            ++i_;
        }
        return eat('"');
    }
    // Checks one value of any kind and leaves the position just behind it. Objects and arrays
    // recurse, so nesting uses the call stack.
    bool value() {
        if (i_ >= t_.size()) return false;
        const char c = t_[i_];
        if (c == '"') return string(nullptr);
        if (c == '{' || c == '[') {
            const char close = c == '{' ? '}' : ']';
            ++i_;
            ws();
            // Empty containers are accepted only here. After a comma the loop demands another
            // entry, so [1,] fails: value() finds the bracket and consumes nothing.
            if (eat(close)) return true;
            do {
                ws();
                if (c == '{') {
                    if (!string(nullptr)) return false;
                    ws();
                    if (!eat(':')) return false;
                    ws();
                }
                if (!value()) return false;
                ws();
            } while (eat(','));
            return eat(close);
        }
        for (const char* word : {"null", "true", "false"})
            if (t_.compare(i_, std::strlen(word), word) == 0) return i_ += std::strlen(word), true;
        const size_t start = i_;
        if (t_[i_] == '-') ++i_;
        while (i_ < t_.size() && (std::isdigit(static_cast<unsigned char>(t_[i_])) || t_[i_] == '.')) ++i_;
        // At least one character must have been consumed; this is what rejects a missing value
        // such as {"a":}.
        return i_ > start;
    }
    // A reference, not a copy: the text has to outlive the reader. A temporary is fine only when
    // the parse happens in the same expression.
    const std::string& t_;
    size_t i_ = 0;
};

// The folder name holds the process id and the test name, so test processes running side by side
// do not share files. SetUp also clears leftovers of an earlier process with the same id.
class TempDir : public testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("pelmarine_state_" + std::to_string(getpid()) + "_" +
                                           testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

class RewindTest : public TempDir {
protected:
    void SetUp() override {
        TempDir::SetUp();
        ASSERT_TRUE(m.load_cartridge(kScene));
        m.start_with_hle_bios();
        // The context points into the fixture's machine and at the frame member below, so m and
        // frame must live as long as ctx is used.
        ctx.bus = m.bus.get();
        ctx.ppu = m.ppu.get();
        ctx.frame = &frame;
    }
    // Captures at every frame from..to with a marker byte in work RAM naming the frame.
    void play(RewindHistory& h, uint64_t from, uint64_t to) {
        for (uint64_t f = from; f <= to; ++f) {
            // The marker is one byte and wraps: frame 300 is stored as 44. Tests that read it back
            // capture no further than frame 45.
            m.bus->iwram[0x7000] = static_cast<uint8_t>(f);
            h.capture(ctx, f);
        }
    }
    MachineFixture m;
    pelmarine::debug::SnapshotContext ctx;
    uint64_t frame = 0;
};

TEST_F(RewindTest, CapacityAndWhatTheHistoryKeeps) {
    struct Case {
        uint32_t seconds, interval;
        uint64_t capacity;
    };
    // The expected capacity is seconds * 60 / interval + 1: ten seconds every 15 frames give 600 /
    // 15 + 1 = 41. Zero seconds give no history at all, and interval 0 counts as 1, hence 60 + 1 =
    // 61.
    for (const Case& c : {Case{10, 15, 41}, Case{2, 15, 9}, Case{0, 15, 0}, Case{1, 0, 61}}) {
        RewindHistory h;
        h.configure(c.seconds, c.interval, 0);
        EXPECT_EQ(h.capacity(), c.capacity) << c.seconds << "s every " << c.interval;
    }
    RewindHistory h;
    h.configure(2, 15, 0);
    // Captures fall due at 0, 15, ... 300, which is 21 entries for 9 places. The oldest are
    // dropped, leaving 180 to 300.
    play(h, 0, 300);
    ASSERT_EQ(h.points().size(), 9u);
    EXPECT_EQ(h.points().front().frame, 180u);
    EXPECT_EQ(h.points().back().frame, 300u);

    RewindHistory off;
    off.configure(0, 15, 0);
    play(off, 0, 100);
    EXPECT_TRUE(off.points().empty());
    EXPECT_FALSE(off.step_back(ctx, 100)) << "depth 0: never ready";
}

TEST_F(RewindTest, StepBackRestoresAndDropsNewerEntries) {
    RewindHistory h;
    h.configure(10, 15, 0);
    play(h, 0, 45);
    // Overwrites the marker with a value no capture holds, so the 30 below can only come from the
    // restored entry.
    m.bus->iwram[0x7000] = 0xEE;
    ASSERT_TRUE(h.step_back(ctx, 100));
    EXPECT_EQ(m.bus->iwram[0x7000], 30) << "threshold 40: the entry at frame 30";
    ASSERT_EQ(h.points().size(), 3u);
    EXPECT_EQ(h.points().back().frame, 30u) << "the restored entry stays, the one at 45 is gone";
    // The restore also sets the session's frame counter through the context, in step with the
    // picture unit's own count.
    EXPECT_EQ(frame, m.ppu->frame_count);
    // Less than 60 frames have passed, so the threshold stops at 0 instead of wrapping below it,
    // and the entry at frame 0 qualifies.
    ASSERT_TRUE(h.step_back(ctx, 59));
    EXPECT_EQ(m.bus->iwram[0x7000], 0) << "at frame 59 the entry at frame 0";

    h.reset(200);
    EXPECT_FALSE(h.step_back(ctx, 300)) << "right after a slot load the history is empty";
    EXPECT_EQ(h.next_capture(), 200u);
}

using SuspendTest = TempDir;

// The suffix replaces the cartridge's extension; a name without one simply gets it appended.
TEST_F(SuspendTest, PathsBesideTheCartridge) {
    EXPECT_EQ(pelmarine::suspend_state_path("roms/game.gba"), "roms/game.suspend.state");
    EXPECT_EQ(pelmarine::suspend_pending_path("roms/game.gba"), "roms/game.suspend.pending");
    EXPECT_EQ(pelmarine::suspend_state_path("roms/game"), "roms/game.suspend.state");
}

TEST_F(SuspendTest, SuspendThenResumeAtStart) {
    MachineFixture m;
    ASSERT_TRUE(m.load_cartridge(kScene));
    m.start_with_hle_bios();
    m.run_frames(5);
    const std::string rom = (dir / "game.gba").string();
    pelmarine::RunOptions options;
    pelmarine::Args args;
    pelmarine::Loop loop(options, args, *m.bus, *m.ppu);
    // The loop has not run, so its frame number is set by hand; it is the number the marker file
    // must show.
    loop.slice_frame = m.ppu->frame_count;

    pelmarine::SuspendRequest request;
    request.rom_path = rom;
    request.terminating = true;
    const auto result = pelmarine::suspend_session(request, loop.snapshot_context(), loop.slice_frame);
    EXPECT_TRUE(result.state_written);
    EXPECT_TRUE(result.marker_written);
    EXPECT_EQ(read_text(dir / "game.suspend.pending"), std::to_string(loop.slice_frame) + "\n");
    const uint64_t suspended_frame = m.ppu->frame_count;
    const auto suspended = pelmarine::debug::state_hash(*m.bus, 0);

    // Moves the machine on, so that the frame count and work RAM match again only if the resume
    // really restored them.
    m.run_frames(5);
    EXPECT_TRUE(pelmarine::resume_suspended_state(rom, loop));
    EXPECT_EQ(m.ppu->frame_count, suspended_frame);
    EXPECT_EQ(pelmarine::debug::state_hash(*m.bus, 0).iwram, suspended.iwram);
    EXPECT_FALSE(fs::exists(dir / "game.suspend.pending")) << "the marker goes after a resume";
    EXPECT_TRUE(fs::exists(dir / "game.suspend.state")) << "the state stays";
    EXPECT_FALSE(pelmarine::resume_suspended_state(rom, loop)) << "without a marker nothing happens";

    // A damaged state with a marker: the resume fails, the marker goes, the machine stays.
    std::ofstream(dir / "game.suspend.state") << "GBAS";
    std::ofstream(dir / "game.suspend.pending") << "1\n";
    EXPECT_FALSE(pelmarine::resume_suspended_state(rom, loop));
    EXPECT_FALSE(fs::exists(dir / "game.suspend.pending"));
    // Still the frame of the first resume: no frames have run since, and the failed load must not
    // have touched the count.
    EXPECT_EQ(m.ppu->frame_count, suspended_frame);

    // Termination with a folder that cannot take the state: no marker.
    request.rom_path = (dir / "missing" / "game.gba").string();
    const auto failed = pelmarine::suspend_session(request, loop.snapshot_context(), 1);
    EXPECT_FALSE(failed.state_written);
    EXPECT_FALSE(fs::exists(dir / "missing" / "game.suspend.pending"));
    EXPECT_NE(failed.error.find("snapshot: cannot open for write: "), std::string::npos);
}

// The variable is removed in TearDown because that also runs after a failed ASSERT, which leaves
// the test body early.
class DiagnosticsTest : public TempDir {
protected:
    void TearDown() override {
        unsetenv("PELMARINE_SESSION_DIAGNOSTICS");
        TempDir::TearDown();
    }
};

void game_json(pelmarine::AppendTextFn append, void* context) {
    static const char kText[] = "{\"level\":3,\"name\":\"a\\\"b\"}";
    // The length leaves out the terminating zero, which would otherwise end up inside the JSON
    // text.
    append(context, kText, sizeof kText - 1);
}

TEST_F(DiagnosticsTest, FilesParseBackAndTheNewestEightStay) {
    pelmarine::RunOptions options;
    options.diagnostics_json = game_json;
    const std::string folder = (dir / "diagnostics").string();
    setenv("PELMARINE_SESSION_DIAGNOSTICS", "0", 1);
    EXPECT_FALSE(pelmarine::write_session_diagnostics(options, "exit", 1, folder));
    setenv("PELMARINE_SESSION_DIAGNOSTICS", "false", 1);  // only the first character counts
    // The variable no longer switches writing off here, so the refusal comes from the options,
    // which carry no diagnostics function.
    pelmarine::RunOptions no_functions;
    EXPECT_FALSE(pelmarine::write_session_diagnostics(no_functions, "exit", 1, folder));

    for (uint64_t frame = 10; frame < 20; ++frame)
        ASSERT_TRUE(pelmarine::write_session_diagnostics(options, "exit", frame, folder));
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(folder)) files.push_back(e.path());
    ASSERT_EQ(files.size(), 8u);
    // Directory order is unspecified, so the names are sorted before the last is taken. The frame
    // numbers all have two digits, so names differing only in the frame sort in writing order.
    std::sort(files.begin(), files.end());
    EXPECT_NE(files.back().filename().string().find("-19-exit.json"), std::string::npos);

    std::map<std::string, std::string> members;
    const std::string text = read_text(files.back());
    ASSERT_TRUE(Json(text).object(&members)) << text;
    EXPECT_EQ(members["reason"], "\"exit\"");
    EXPECT_EQ(members["frame"], "19");
    EXPECT_EQ(members["game"], "{\"level\":3,\"name\":\"a\\\"b\"}");
    EXPECT_EQ(text.back(), '\n');

    pelmarine::RunOptions silent;
    silent.diagnostics_json = [](pelmarine::AppendTextFn, void*) {};
    members.clear();
    ASSERT_TRUE(Json(pelmarine::session_diagnostics_json(silent, "background", 5, 7)).object(&members));
    EXPECT_EQ(members["game"], "null") << "a game that appends nothing";
}

// The touch part of the diagnostics is JSON whatever position reached the hub.
TEST_F(DiagnosticsTest, TheTouchPartStaysJson) {
    pelmarine::TouchHub& hub = pelmarine::TouchHub::instance();
    // The hub is one instance for the process: events from earlier tests would show up in this
    // text, and the reset at the end keeps this event out of later ones.
    hub.reset_for_tests();
    pelmarine::TouchEvent e;
    // JSON has no number form for infinity or NaN, so printing these floats unchanged would make
    // the text unparsable.
    e.dx = std::numeric_limits<float>::infinity();
    e.vy = std::numeric_limits<float>::quiet_NaN();
    hub.submit(e);
    pelmarine::RunOptions options;
    options.diagnostics_json = game_json;
    const std::string text = pelmarine::session_diagnostics_json(options, "exit", 1, 2);
    std::string error;
    EXPECT_TRUE(pelmarine::test::parse_json(text, nullptr, &error)) << error;
    hub.reset_for_tests();
}

using MemoryTraceTest = TempDir;

TEST_F(MemoryTraceTest, OneLinePerChangedByteInTheWindow) {
    MachineFixture m;
    pelmarine::MemoryTrace trace;
    const fs::path file = dir / "trace.jsonl";
    // Both bounds are inclusive: equal addresses watch exactly one byte.
    ASSERT_TRUE(trace.open(file.string(), 0x03000000, 0x03000000, *m.bus));
    m.bus->iwram[0] = 0x12;
    m.bus->iwram[1] = 0x55;
    m.bus->ewram[0] = 0x77;  // outside the window: never reported, and not watched
    trace.step();            // primes
    EXPECT_EQ(read_text(file), "");
    m.bus->iwram[0] = 0x34;
    m.bus->iwram[1] = 0x66;  // inside the watched region, outside the window
    trace.step();
    // The first step only takes the values to compare with; the step after it writes f as 1. The
    // file is read while the trace is still open, so the line must be on disk once step() returns.
    const std::string first_line = "{\"f\":1,\"adr\":\"0x03000000\",\"old\":\"0x12\",\"val\":\"0x34\"}\n";
    EXPECT_EQ(read_text(file), first_line);
    m.bus->iwram[0] = 0x99;
    m.bus->iwram[0] = 0x34;  // changed and changed back within a step
    trace.step();
    EXPECT_EQ(read_text(file), first_line);
}

}  // namespace
