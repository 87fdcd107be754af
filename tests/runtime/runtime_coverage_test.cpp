// Coverage reports from the miss map: clustering, verdict, proposal file and JSON summary.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>

#include "fixture/test_folder.h"
#include "gba/bus/bus.h"
#include "runtime/coverage_report.h"
#include "runtime/dispatch_miss.h"
#include "runtime/runtime.h"

namespace {

using namespace pelmarine;

using pelmarine::test::read_text;

// The tests fill the global miss map and counters by hand, with no guest code dispatched, and
// check what the report writers make of them. Most go through miss() to record a pc, then report()
// to capture the verdict printed on stdout, and then read back the proposal file or the JSON
// summary. The misses, counters and program identity are globals shared by all tests, so SetUp and
// TearDown reset the self-heal state around each one. Values outside that state, such as the
// dispatch tables, g_force_interp and the active bus, are put back by the test that changes them.
class CoverageTest : public testing::Test {
protected:
    void SetUp() override {
        self_heal_reset();
        // Clears a title or code that an earlier test may have set. NothingMissedIsFullyStatic
        // compares the whole JSON text and expects empty strings for all three.
        self_heal_set_program_identity(nullptr, nullptr, nullptr);
        // The process id keeps test processes running at the same time apart. Tests within one
        // process share the name, so TearDown must remove the directory or a proposal file left
        // behind could be read by the next test.
        dir = std::filesystem::temp_directory_path() / ("rt_coverage_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
    }
    void TearDown() override {
        self_heal_reset();
        std::filesystem::remove_all(dir);
    }
    // Writes straight into the map and replaces a record already there for the same pc. No counter
    // changes, so a test that wants interpreted instructions sets g_interp_insns itself.
    static void miss(uint32_t pc, bool thumb, uint64_t bridged) { g_misses[pc] = MissRec{thumb, bridged, false}; }
    std::string report(const char* path, bool ok = true) {
        testing::internal::CaptureStdout();
        // EXPECT_EQ does not leave the function on a mismatch, so the capture started above is
        // ended on the next line in either case.
        EXPECT_EQ(self_heal_write_report(path), ok);
        return testing::internal::GetCapturedStdout();
    }
    std::filesystem::path dir;
};

TEST_F(CoverageTest, Clustering) {
    struct Case {
        // Printed with each failed check, as the loop runs all cases inside one test.
        const char* what;
        std::vector<SelfHealMiss> misses;
        // Runs are half-open index ranges into the misses: {0, 3, true} covers misses 0, 1 and 2.
        std::vector<SelfHealMissCluster> runs;
    } cases[] = {
        {"three close thumb misses",
         {{0x08001000, true, 1}, {0x08001040, true, 1}, {0x08001080, true, 1}},
         {{0, 3, true}}},
        {"0x100 apart",
         {{0x08001000, true, 1}, {0x08001100, true, 1}, {0x08001200, true, 1}},
         {{0, 1, false}, {1, 2, false}, {2, 3, false}}},
        {"alternating modes",
         {{0x08001000, true, 1}, {0x08001004, false, 1}, {0x08001008, true, 1}},
         {{0, 1, false}, {1, 2, false}, {2, 3, false}}},
        {"two close", {{0x08001000, false, 1}, {0x08001080, false, 1}}, {{0, 2, false}}},
        {"gap 129 splits", {{0x08001000, false, 1}, {0x08001081, false, 1}}, {{0, 1, false}, {1, 2, false}}},
        {"none", {}, {}},
    };
    for (const Case& c : cases) {
        // 128 is the largest gap that still joins two misses, and 3 is the shortest run that is
        // flagged. 0x08001000 and 0x08001080 lie 128 apart and join, yet a run of two is no
        // candidate; 0x08001081 makes the gap 129 and splits them. A change of mode splits a run
        // even at a gap of 4.
        const auto runs = self_heal_cluster_misses(c.misses, 128, 3);
        // Stops the test on a wrong count, because the loop below indexes the expected runs with
        // the actual size.
        ASSERT_EQ(runs.size(), c.runs.size()) << c.what;
        for (size_t i = 0; i < runs.size(); ++i) {
            EXPECT_EQ(runs[i].first, c.runs[i].first) << c.what;
            EXPECT_EQ(runs[i].end, c.runs[i].end) << c.what;
            EXPECT_EQ(runs[i].jump_table_candidate, c.runs[i].jump_table_candidate) << c.what;
        }
    }
}

TEST_F(CoverageTest, NothingMissedIsFullyStatic) {
    const std::string path = (dir / "frag.toml").string();
    // Compared as a whole: this verdict ends after healed_native, without the native_calls,
    // inflight and failed fields that the NOT_STATIC line carries.
    EXPECT_EQ(report(path.c_str()),
              "self_heal_coverage=FULLY_STATIC dispatch_misses=0 interpreted_insns=0 healed_native=0\n");
    // With nothing to propose, no file is created even though a path was given, and the call still
    // reports success.
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(
        self_heal_misses_json(),
        "{\"ok\":true,\"program\":\"\",\"code\":\"\",\"sha1\":\"\",\"coverage\":\"FULLY_STATIC\",\"enabled\":false,"
        "\"distinct_misses\":0,\"interpreted_insns\":0,\"healed_native\":0,\"native_calls\":0,\"inflight\":0,"
        "\"failed\":0,\"jump_table_candidate_regions\":0,\"misses\":[]}");
    const std::string json_path = (dir / "cov.json").string();
    EXPECT_TRUE(self_heal_write_coverage_json(json_path.c_str()));
    // The written file is the same JSON text with one newline added.
    EXPECT_EQ(read_text(json_path), self_heal_misses_json() + "\n");
    EXPECT_FALSE(self_heal_any_misses());
}

TEST_F(CoverageTest, CandidateRunInTheProposal) {
    // Three Thumb misses 0x40 apart make one run long enough to be flagged. The fourth is ARM code
    // and lies 0xF80 beyond the last of them, so it stays on its own.
    miss(0x08001000, true, 2);
    miss(0x08001040, true, 1);
    miss(0x08001080, true, 1);
    miss(0x08002001 & ~1u, false, 0);  // recorded only by a top-level bridge
    g_interp_insns = 77;
    // The quotes in the title show the difference between the outputs: the proposal header prints
    // them as they are, while the JSON puts a backslash before each. The null hash must appear as
    // "(unknown)" in the header.
    self_heal_set_program_identity("TOVIK \"Q\"", "KQZE", nullptr);
    const std::string path = (dir / "frag.toml").string();
    const std::string out = report(path.c_str());
    // rfind with position 0 can only match at the very start, so this is a starts-with check. The
    // fourth miss counts among the 4 although it was bridged zero times.
    EXPECT_EQ(out.rfind("self_heal_coverage=NOT_STATIC dispatch_misses=4 interpreted_insns=77 healed_native=0 "
                        "native_calls=0 inflight=0 failed=0\n",
                        0),
              0u);
    EXPECT_NE(out.find("  (the interpreter bridged 4 distinct PC(s) this session; see " + path), std::string::npos);
    EXPECT_NE(out.find("  1 jump-table candidate region(s) flagged"), std::string::npos);
    EXPECT_NE(out.find("    bridged 0x08001000 (thumb) x2\n"), std::string::npos);
    EXPECT_NE(out.find("    bridged 0x08002000 (arm) x0\n"), std::string::npos);

    const std::string frag = read_text(path);
    EXPECT_EQ(frag.rfind("# recomp_master_misses.toml.frag \u2014 AUTO-GENERATED proposal.\n", 0), 0u);
    EXPECT_NE(frag.find("#\n# game:  TOVIK \"Q\"\n# code:  KQZE\n# sha1:  (unknown)\n\n"), std::string::npos);
    // The closing bracket holds the pc of the last miss in the run, 0x08001080, not an address
    // past it.
    EXPECT_NE(frag.find("# \u2500\u2500 JUMP-TABLE CANDIDATE: 3 consecutive thumb misses in [0x08001000, 0x08001080] "
                        "\u2500\u2500\n"),
              std::string::npos);
    // Members of a flagged run still get their own entry; only the note differs, as the comparison
    // with 0x08002000 below shows.
    EXPECT_NE(frag.find("[[extra_func]]\naddr = 0x08001040\nmode = \"thumb\"\nnote = \"proposed from self-heal "
                        "miss-log; bridged x1; part of a JUMP-TABLE CANDIDATE (prefer a sized [[jump_table]])\"\n\n"),
              std::string::npos);
    EXPECT_NE(frag.find("[[extra_func]]\naddr = 0x08002000\nmode = \"arm\"\nnote = \"proposed from self-heal "
                        "miss-log; bridged x0\"\n\n"),
              std::string::npos);
    // Counts the entries to make sure that none is missing or doubled: three from the run and one
    // alone give 4. Searching on from at + 1 keeps find from returning the same block again.
    size_t blocks = 0;
    for (size_t at = frag.find("[[extra_func]]\n"); at != std::string::npos;
         at = frag.find("[[extra_func]]\n", at + 1)) {
        ++blocks;
    }
    EXPECT_EQ(blocks, 4u);

    const std::string json = self_heal_misses_json();
    EXPECT_NE(json.find("\"program\":\"TOVIK \\\"Q\\\"\",\"code\":\"KQZE\""), std::string::npos);
    EXPECT_NE(json.find("\"coverage\":\"NOT_STATIC\""), std::string::npos);
    EXPECT_NE(json.find("\"jump_table_candidate_regions\":1,"), std::string::npos);
    // The comma after this object and the closing brackets after the next one fix the order:
    // 0x08001000 has an entry after it, and 0x08002000 ends the list.
    EXPECT_NE(json.find("{\"pc\":\"0x08001000\",\"mode\":\"thumb\",\"bridged\":2,\"healed\":false,\"native_calls\":0,"
                        "\"jump_table_candidate\":true},"),
              std::string::npos);
    EXPECT_NE(json.find(",{\"pc\":\"0x08002000\",\"mode\":\"arm\",\"bridged\":0,\"healed\":false,\"native_calls\":0,"
                        "\"jump_table_candidate\":false}]}"),
              std::string::npos);
}

// BIOS code is proposed for the BIOS's configuration: behind '# ' after the cartridge's entries,
// so the file merges into the cartridge's configuration as it is; the header names no file that
// is not there.
TEST_F(CoverageTest, BiosEntriesAreProposedForTheBios) {
    miss(0x08000400, false, 3);
    // Both BIOS pcs are lower than the cartridge's, yet they must come after it in the file, so
    // plain address order would fail here.
    miss(0x00000128, false, 2);
    miss(0x00000B40, true, 1);
    const std::string path = (dir / "frag.toml").string();
    report(path.c_str());
    const std::string frag = read_text(path);
    const size_t heading = frag.find("# \u2500\u2500 BIOS code: for the BIOS's configuration");
    // Must stop the test when the heading is absent, as substr would throw on npos below.
    ASSERT_NE(heading, std::string::npos) << frag;
    const std::string cart = frag.substr(0, heading), bios = frag.substr(heading);
    EXPECT_NE(cart.find("[[extra_func]]\naddr = 0x08000400\n"), std::string::npos) << frag;
    EXPECT_EQ(cart.find("0x00000128"), std::string::npos) << frag;
    EXPECT_NE(bios.find("# [[extra_func]]\n# addr = 0x00000128\n# mode = \"arm\"\n"), std::string::npos) << frag;
    EXPECT_NE(bios.find("# [[extra_func]]\n# addr = 0x00000B40\n# mode = \"thumb\"\n"), std::string::npos) << frag;
    // Every line from the heading on must be empty or begin with "# ", so that a TOML parser skips
    // the whole part. An uncommented entry, or a bare "#", fails the check.
    std::istringstream lines(bios);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_TRUE(line.empty() || line.rfind("# ", 0) == 0) << line;
    }
    for (const char* absent : {"PRINCIPLES.md", "game.toml", "gba_bios.toml"}) {
        EXPECT_EQ(frag.find(absent), std::string::npos) << absent;
    }
}

// The verdict says what ran: forced interpretation is no measure of the translation's coverage,
// and instructions that the force-interpret hook sent to the interpreter are counted.
TEST_F(CoverageTest, VerdictSaysWhatRan) {
    struct Case {
        const char* what;
        bool translated;  // the program has cartridge code translated into it
        // Both FORCED_INTERP cases set this to 1. The reason given in the verdict differs by
        // whether a cartridge table is installed.
        int force_all;
        uint64_t forced_insns;
        bool missed;
        const char* verdict;
        const char* coverage;
    } cases[] = {
        {"every instruction forced", true, 1, 1234, false,
         "self_heal_coverage=FORCED_INTERP dispatch_misses=0 interpreted_insns=1234 healed_native=0\n"
         "  (every instruction ran in the reference interpreter (PELMARINE_FORCE_INTERP); no translated code ran, so "
         "this run does not measure the translation's coverage)\n",
         "FORCED_INTERP"},
        {"nothing translated into the program", false, 1, 99, false,
         "self_heal_coverage=FORCED_INTERP dispatch_misses=0 interpreted_insns=99 healed_native=0\n"
         "  (every instruction ran in the reference interpreter (no cartridge code is translated into this program); "
         "no translated code ran, so this run does not measure the translation's coverage)\n",
         "FORCED_INTERP"},
        {"hook-chosen pcs only", true, 0, 40, false,
         "self_heal_coverage=FULLY_STATIC dispatch_misses=0 interpreted_insns=40 healed_native=0\n", "FULLY_STATIC"},
        {"misses and hook-chosen pcs", true, 0, 40, true,
         "self_heal_coverage=NOT_STATIC dispatch_misses=1 interpreted_insns=47 healed_native=0 native_calls=0 "
         "inflight=0 failed=0\n",
         "NOT_STATIC"},
    };
    // One row at a cartridge address is enough to count as translated code. Its function is null
    // because this test only writes reports and dispatches nothing.
    const DispatchEntry row = {0x08000000, 0, 0, 0, nullptr};
    for (const Case& c : cases) {
        runtime_install_dispatch_tables(c.translated ? &row : nullptr, 1, nullptr, 0);
        // Comes before the values of the case are set, since the reset empties the miss map and
        // zeroes g_interp_insns.
        self_heal_reset();
        g_force_interp = c.force_all;
        g_forced_interp_insns = c.forced_insns;
        if (c.missed) {
            miss(0x08001000, false, 1);
            // Added to the forced instructions in the report: 7 + 40 gives the 47 in the expected
            // verdict.
            g_interp_insns = 7;
        }
        // A null path is accepted here: the verdict is printed and the call succeeds without a
        // proposal file.
        const std::string out = report(nullptr);
        // Only the start is compared, because a verdict with misses is followed by further lines,
        // such as the list of bridged pcs.
        EXPECT_EQ(out.substr(0, std::strlen(c.verdict)), c.verdict) << c.what;
        EXPECT_NE(self_heal_misses_json().find(std::string("\"coverage\":\"") + c.coverage + "\""), std::string::npos)
            << c.what;
    }
    // The fixture does not restore these two, and a forced-interpretation flag left on would
    // change the verdict of later tests.
    runtime_reset_dispatch_tables();
    g_force_interp = 0;
}

// A bridged pc in work RAM whose bytes are found in the cartridge gets a [[code_copy]] block:
// the matching words around it, blank words at the ends left out, the pc's own word kept.
TEST_F(CoverageTest, CopiedCodeFoundByItsBytes) {
    auto bus = std::make_unique<gba::GbaBus>();
    // All of the ROM outside the two pieces of code is zero, and so is the RAM around each copy.
    // Those zeros match each other, which is why blank words at the ends have to be left out of a
    // block.
    std::vector<uint8_t> rom(0x1000, 0);
    // Five words, 0x14 bytes. The zero word in the middle must not end the match, and the last
    // word is non-zero so that the expected size covers all five.
    const uint32_t code[] = {0xE92D4010, 0xE2800001, 0, 0xE8BD8010, 0x12345678};
    // Three words, 0xC bytes. The leading zero would be trimmed as blank, but the miss is at that
    // word, so it stays and the block starts there.
    const uint32_t zero_first[] = {0, 0xE2800001, 0xE12FFF1E};
    const uint32_t loop_not_in_rom[] = {0xE2811001, 0xEAFFFFFD, 0xE1A00000};
    // Offset 0x800 in the ROM is seen by the guest at 0x08000800, and 0xA00 at 0x08000A00, which
    // are the source addresses expected below.
    std::memcpy(rom.data() + 0x800, code, sizeof code);
    std::memcpy(rom.data() + 0xA00, zero_first, sizeof zero_first);
    bus->rom = rom.data();
    bus->rom_size = rom.size();
    pelmarine::set_active_bus(bus.get());
    struct Case {
        const char* what;
        // Null leaves the work RAM blank for this case.
        uint8_t* ram;
        const uint32_t* words;
        size_t size;
        uint32_t pc;
        const char* block;  // empty: no code copy proposed
    } cases[] = {
        {"IWRAM copy, missed at its second word", bus->iwram + 0x200, code, sizeof code, 0x03000204,
         "[[code_copy]]\nrun = 0x03000200\nsource = 0x08000800\nsize = 0x14\n"},
        {"EWRAM copy", bus->ewram + 0x40, code, sizeof code, 0x02000040,
         "[[code_copy]]\nrun = 0x02000040\nsource = 0x08000800\nsize = 0x14\n"},
        {"missed at the zero word inside", bus->iwram + 0x200, code, sizeof code, 0x03000208,
         "[[code_copy]]\nrun = 0x03000200\nsource = 0x08000800\nsize = 0x14\n"},
        {"a copy that starts with a zero word, missed there", bus->iwram + 0x300, zero_first, sizeof zero_first,
         0x03000300, "[[code_copy]]\nrun = 0x03000300\nsource = 0x08000A00\nsize = 0xC\n"},
        {"RAM code that is not in the cartridge", bus->iwram + 0x100, loop_not_in_rom, sizeof loop_not_in_rom,
         0x03000100, ""},
        {"blank RAM", nullptr, nullptr, 0, 0x03000400, ""},
        {"cartridge pc", nullptr, nullptr, 0, 0x08000800, ""},
    };
    for (const Case& c : cases) {
        // Wipes both work RAMs, so that code stored by the previous case cannot be matched again.
        std::memset(bus->iwram, 0, sizeof bus->iwram);
        std::memset(bus->ewram, 0, sizeof bus->ewram);
        if (c.ram) std::memcpy(c.ram, c.words, c.size);
        self_heal_reset();
        miss(c.pc, false, 1);
        // All cases write to the same path, so each report must replace the file: a block left
        // from an earlier case would fail those that expect none.
        const std::string path = (dir / "frag.toml").string();
        report(path.c_str());
        const std::string frag = read_text(path);
        if (*c.block) {
            EXPECT_NE(frag.find(c.block), std::string::npos) << c.what << "\n" << frag;
        } else {
            EXPECT_EQ(frag.find("[[code_copy]]"), std::string::npos) << c.what << "\n" << frag;
        }
    }
    // The bus is destroyed when the test ends, so the runtime must let go of the pointer first.
    pelmarine::set_active_bus(nullptr);
}

TEST_F(CoverageTest, UnwritableProposalKeepsTheVerdict) {
    miss(0x08001000, false, 1);
    // The directory "missing" is never created, so opening the file fails whatever rights the user
    // has.
    const std::string path = (dir / "missing" / "frag.toml").string();
    testing::internal::CaptureStderr();
    // Failing to write the proposal makes the call return false, but the verdict must still reach
    // stdout. The stderr capture spans the stdout capture inside report(), which works because
    // they are separate streams.
    const std::string out = report(path.c_str(), false);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("self_heal_coverage=NOT_STATIC dispatch_misses=1"), std::string::npos);
    EXPECT_EQ(err, "self_heal: could not open " + path + " for the miss proposal\n");
    // Null counts as a failure for the JSON summary, whereas self_heal_write_report accepts it.
    EXPECT_FALSE(self_heal_write_coverage_json(nullptr));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(self_heal_write_coverage_json(path.c_str()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "self_heal: could not open " + path + " for the coverage summary\n");
}

TEST_F(CoverageTest, JsonIsEscapedAndNeverCut) {
    // Long enough to overflow a modest fixed-size buffer; the check below needs all 2000
    // characters followed by the escaped tail.
    const std::string title(2000, 'T');
    self_heal_set_program_identity((title + "\n\\").c_str(), "KQ\x01", "");
    const std::string json = self_heal_misses_json();
    EXPECT_NE(json.find("\"program\":\"" + title + "\\u000A\\\\\""), std::string::npos);
    EXPECT_NE(json.find("\"code\":\"KQ\\u0001\""), std::string::npos);
    // The closing brackets prove that the text runs to its end despite the long title.
    EXPECT_EQ(json.substr(json.size() - 2), "]}");
}

TEST_F(CoverageTest, ResetAndCounters) {
    miss(0x08001000, false, 1);
    g_interp_insns = 9;
    EXPECT_TRUE(self_heal_any_misses());
    EXPECT_EQ(self_heal_distinct_misses(), 1u);
    EXPECT_EQ(self_heal_interpreted_insns(), 9u);
    // Must clear the misses and the instruction count together, or a later verdict would mix two
    // sessions.
    self_heal_reset();
    EXPECT_FALSE(self_heal_any_misses());
    EXPECT_EQ(self_heal_interpreted_insns(), 0u);
}

}  // namespace
