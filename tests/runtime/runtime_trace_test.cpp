// Trace ring, abort triggers, fingerprint file and CSVs, IRQ and SWI logs.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "fixture/test_folder.h"
#include "runtime/symbol_map.h"
#include "runtime_test_util.h"

namespace {

using pelmarine::test::read_text;

// Only builds the name and creates no file. The process id suffix keeps parallel runs apart, and a
// death-test child that calls this gets a name of its own, so each test has to remove the file it
// wrote.
std::string temp_path(const char* name) {
    return (std::filesystem::temp_directory_path() /
            (std::string("rt_trace_") + name + "_" + std::to_string(::getpid())))
        .string();
}

// Counts newline characters, so a last line without one would not be counted.
size_t count_lines(const std::string& s) { return static_cast<size_t>(std::count(s.begin(), s.end(), '\n')); }

// Gives each test an empty ring with tracing on. The switches and logs are process-wide globals,
// so whatever a test turns on has to be turned off again here.
class TraceTest : public RuntimeStateTest {
protected:
    void SetUp() override {
        RuntimeStateTest::SetUp();
        // The reset comes first because it also sets g_runtime_trace_enabled from the environment;
        // enabling afterwards makes the tests independent of the caller's PELMARINE_RUNTIME_TRACE.
        runtime_trace_reset();
        g_runtime_trace_enabled = 1;
    }
    void TearDown() override {
        g_runtime_trace_enabled = 0;
        g_runtime_insn_trace = 0;
        runtime_fp_reset();
        RuntimeStateTest::TearDown();
    }
};

// One event more than the ring holds. Event i gets seq i + 1, so event 0 (seq 1) is overwritten
// and the oldest survivor is i = 1, with seq 2 and pc 1.
TEST_F(TraceTest, RingWrapsAfter4096Events) {
    for (uint32_t i = 0; i < 4097; ++i) runtime_trace_event(RUNTIME_TRACE_DISPATCH, i, i, 0, 0);
    // Larger than the ring, so the returned 4096 is the ring's limit and not the buffer's.
    static RuntimeTraceEntry out[5000];
    ASSERT_EQ(runtime_trace_copy_recent(out, 5000), 4096u);
    EXPECT_EQ(out[0].seq, 2u);
    EXPECT_EQ(out[0].pc, 1u);
    EXPECT_EQ(out[4095].seq, 4097u);
    // A short request takes the newest entries but still lists them oldest first: 4095, 4096,
    // 4097.
    EXPECT_EQ(runtime_trace_copy_recent(out, 3), 3u);
    EXPECT_EQ(out[0].seq, 4095u);
    EXPECT_EQ(runtime_trace_copy_recent(nullptr, 3), 0u);
    EXPECT_EQ(runtime_trace_copy_recent(out, 0), 0u);
}

TEST_F(TraceTest, RecordsRegistersAndClock) {
    // Every register gets a different value, so a swapped field shows up. R[13] and R[14] come
    // back as sp and lr.
    g_cpu.R[0] = 10;
    g_cpu.R[5] = 15;
    g_cpu.R[12] = 12;
    g_cpu.R[13] = 0x03007F00;
    g_cpu.R[14] = 0x08000001;
    g_cpu.cpsr = 0x3F;
    g_runtime_cycles = 1234;
    runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, 0x08000010, 0x02000000, 0xAB, 1);
    RuntimeTraceEntry e;
    ASSERT_EQ(runtime_trace_copy_recent(&e, 1), 1u);
    EXPECT_EQ(e.seq, 1u);
    EXPECT_EQ(e.cycles, 1234u);
    // The bare number pins the value of RUNTIME_TRACE_MEM_WRITE, which must agree with "mem_w" at
    // index 4 in KindNames.
    EXPECT_EQ(e.kind, 4u);
    EXPECT_EQ(e.cpsr, 0x3Fu);
    EXPECT_EQ(e.target, 0x02000000u);
    EXPECT_EQ(e.value, 0xABu);
    EXPECT_EQ(e.aux, 1u);
    EXPECT_EQ(e.r0, 10u);
    EXPECT_EQ(e.r5, 15u);
    EXPECT_EQ(e.r12, 12u);
    EXPECT_EQ(e.sp, 0x03007F00u);
    EXPECT_EQ(e.lr, 0x08000001u);
}

TEST_F(TraceTest, OffMeansNothingRecorded) {
    g_runtime_trace_enabled = 0;
    runtime_trace_event(RUNTIME_TRACE_BRANCH, 1, 2, 0, 0);
    // Tracing is back on before the copy, so the 0 below shows that the event was dropped when it
    // was raised and not merely hidden from the reader.
    g_runtime_trace_enabled = 1;
    RuntimeTraceEntry e;
    EXPECT_EQ(runtime_trace_copy_recent(&e, 1), 0u);
}

TEST_F(TraceTest, DumpPrintsHeaderAndOldestFirst) {
    // The last event has a kind outside the known range; it must still be printed, as "unknown",
    // with seq 10 and pc 0x100 + 9.
    for (uint32_t i = 0; i < 10; ++i) runtime_trace_event(i == 9 ? 99 : RUNTIME_TRACE_SWI, 0x100 + i, 0, 0, 0);
    testing::internal::CaptureStderr();
    // Asks for more events than exist; the header must give the 10 actually printed, which with
    // the header makes 11 lines.
    runtime_trace_dump_recent(96);
    const std::string out = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count_lines(out), 11u);
    // rfind with position 0 can match only at the very start, so this is a prefix test.
    EXPECT_EQ(out.rfind("runtime_trace: last 10 event(s)\n", 0), 0u);
    EXPECT_NE(out.find("  #1 swi      pc=0x00000100 cpsr="), std::string::npos);
    EXPECT_NE(out.find("  #10 unknown  pc=0x00000109"), std::string::npos);
}

TEST_F(TraceTest, KindNames) {
    // Indexed by kind value. 0 and 9 lie just outside the named range 1 to 8, so both ends of the
    // bounds check are covered.
    const char* names[] = {"unknown", "dispatch", "exchange", "swi",   "mem_w",
                           "branch",  "irq",      "call",     "mem_r", "unknown"};
    for (uint32_t k = 0; k < 10; ++k) EXPECT_STREQ(runtime_trace_kind_name(k), names[k]);
}

TEST_F(TraceTest, FingerprintFileLayout) {
    g_runtime_insn_trace = 1;
    for (uint32_t i = 0; i < 3; ++i) {
        // Each value encodes its record and register, for example 0x100F for r15 of record 1, so a
        // misplaced word tells where it came from.
        for (uint32_t r = 0; r < 16; ++r) g_cpu.R[r] = 0x1000 * i + r;
        g_cpu.cpsr = 0x1F + i;
        // Needs more than 32 bits: record 1 has 0x100000001, so a writer that dropped the high
        // word would fail.
        g_runtime_cycles = 0x100000000ull + i;
        runtime_insn_fp();
    }
    ASSERT_EQ(runtime_fp_count(), 3u);
    const std::string path = temp_path("fp.bin");
    ASSERT_EQ(runtime_fp_save_file(path.c_str()), 3u);
    const std::string b = read_text(path);
    // A 16-byte header, then 80 bytes per record: 8 for cycles, 4 for pc, 4 for cpsr and 16
    // registers of 4 bytes.
    ASSERT_EQ(b.size(), 16u + 3 * 80);
    // Assembles a little-endian word byte by byte, whatever the host order. The cast to uint8_t
    // stops bytes of 0x80 and above from being sign-extended into the upper bits.
    auto u32 = [&](size_t at) {
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(b[at + i]);
        return v;
    };
    // Header words in order: the tag, the record size, the record count and a zero word.
    EXPECT_EQ(b.substr(0, 4), "GFP1");
    EXPECT_EQ(u32(4), 80u);
    EXPECT_EQ(u32(8), 3u);
    EXPECT_EQ(u32(12), 0u);
    const size_t rec1 = 16 + 80;         // second record
    EXPECT_EQ(u32(rec1), 1u);            // cycles low word
    EXPECT_EQ(u32(rec1 + 4), 1u);        // cycles high word
    EXPECT_EQ(u32(rec1 + 8), 0x100Fu);   // pc = r15
    EXPECT_EQ(u32(rec1 + 12), 0x20u);    // cpsr
    EXPECT_EQ(u32(rec1 + 16), 0x1000u);  // r0
    // r15 is stored twice, once as pc and again in the last register slot.
    EXPECT_EQ(u32(rec1 + 16 + 15 * 4), 0x100Fu);
    std::filesystem::remove(path);

    EXPECT_EQ(runtime_fp_save_file(nullptr), 0u);
    EXPECT_EQ(runtime_fp_save_file("/nonexistent-dir/x/fp.bin"), 0u);
}

TEST_F(TraceTest, FingerprintCsvAndQueries) {
    g_runtime_insn_trace = 1;
    for (uint32_t i = 0; i < 12; ++i) {
        // Odd steps use 0x08000010 and even steps 0x08000020, so each address is hit six times and
        // the cycle value tells which step a record came from.
        g_cpu.R[15] = (i % 2) ? 0x08000010 : 0x08000020;
        g_runtime_cycles = i;
        runtime_insn_fp();
    }
    const std::string path = temp_path("fp.csv");
    // n = 0 means every record, and an n above the number held is cut down to the 12 available.
    struct Case {
        uint32_t n;
        uint32_t rows;
    } cases[] = {{0, 12}, {5, 5}, {40, 12}};
    for (const Case& c : cases) {
        ASSERT_EQ(runtime_fp_save_tail_csv(path.c_str(), c.n), c.rows);
        const std::string csv = read_text(path);
        EXPECT_EQ(count_lines(csv), c.rows + 1u);
        EXPECT_EQ(csv.rfind("idx,cycles,pc,cpsr,r0,r1,r2,r3,r4,r5,r6,r7,r8,r9,r10,r11,r12,sp,lr,r15\n", 0), 0u);
    }
    // With n = 5 the first row is fingerprint 7 (the oldest of the last five), indexed 0.
    ASSERT_EQ(runtime_fp_save_tail_csv(path.c_str(), 5), 5u);
    EXPECT_NE(read_text(path).find("\n0,7,0x08000010,"), std::string::npos);
    std::filesystem::remove(path);

    uint64_t cycles[8] = {};
    // The address matches at cycles 1, 3, 5, 7, 9 and 11. A limit of 4 keeps the earliest matches,
    // 1 to 7, unlike the copy_recent calls, which keep the newest.
    ASSERT_EQ(runtime_fp_query_pc(0x08000010, 4, cycles), 4u);
    EXPECT_EQ(cycles[0], 1u);
    EXPECT_EQ(cycles[3], 7u);
    EXPECT_EQ(runtime_fp_query_pc(0x08000030, 4, cycles), 0u);

    // A reset empties the ring.
    runtime_trace_reset();
    EXPECT_EQ(runtime_fp_count(), 0u);
    EXPECT_EQ(runtime_fp_save_tail_csv(path.c_str(), 0), 0u);
}

TEST_F(TraceTest, IrqLogCsv) {
    // The fixture does not promise an empty IRQ log, so the counts are checked relative to this
    // start value.
    const uint32_t before = runtime_irq_log_count();
    g_runtime_cycles = 500;
    g_runtime_irq_from_halt = 1;
    runtime_irq_log_record(0x0001, 0x08000104, 0x1F);
    // Cleared before the entry is read back, so from_halt can be 1 only if it was captured at
    // record time.
    g_runtime_irq_from_halt = 0;
    RuntimeIrqLogEntry e;
    ASSERT_EQ(runtime_irq_log_copy_recent(&e, 1), 1u);
    EXPECT_EQ(e.cycles, 500u);
    EXPECT_EQ(e.from_halt, 1u);
    EXPECT_EQ(runtime_irq_log_count(), before + 1);
    const std::string path = temp_path("irq.csv");
    ASSERT_EQ(runtime_irq_log_save_file(path.c_str()), before + 1);
    const std::string csv = read_text(path);
    EXPECT_EQ(csv.rfind("seq,cycles,src,ret,cpsr,from_halt\n", 0), 0u);
    // The search starts at the comma after seq, because seq depends on how many entries were
    // logged earlier.
    EXPECT_NE(csv.find("," + std::to_string(500) + ",0x0001,0x08000104,0x0000001f,1\n"), std::string::npos);
    std::filesystem::remove(path);
}

TEST(TraceFiles, SwiLogOnlyWhenSwitchedOn) {
    // The threadsafe style re-executes the test binary for each child, so a switch already read in
    // this process does not carry over.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The switch is read once per process at the first record, so each case runs in a child.
    EXPECT_EXIT(
        {
            ::unsetenv("PELMARINE_SWI_LOG");
            std::exit(runtime_swi_log_record(5, 0x08000102, 1, 2, 3, 4, 0x20) == 0 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
    // The arguments after the SWI number map to ret, r0, r1, r2, lr and iwflags; the distinct
    // values 1 to 4 expose any swapped column.
    EXPECT_EXIT(
        {
            ::setenv("PELMARINE_SWI_LOG", "swi.csv", 1);
            g_runtime_cycles = 9;
            runtime_swi_log_record(5, 0x08000102, 1, 2, 3, 4, 0x20);
            const std::string path = temp_path("swi.csv");
            const bool ok = runtime_swi_log_save_file(path.c_str()) == 1 &&
                            read_text(path) ==
                                "seq,cycles,imm,ret,r0,r1,r2,lr,iwflags\n"
                                "0,9,5,0x08000102,0x00000001,0x00000002,0x00000003,0x00000004,0x00000020\n";
            std::filesystem::remove(path);
            std::exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// A writer that cannot write its file (a full device) reports 0 records, so the exit status line
// never claims a file that is not there. Runs in a child: the SWI log switch is read once.
int writers_reporting_records_on_a_full_device() {
    ::setenv("PELMARINE_SWI_LOG", "swi.csv", 1);
    g_runtime_insn_trace = 1;
    // Fills all three logs first, so a 0 from a writer cannot come from having nothing to save.
    for (int i = 0; i < 200; ++i) {
        runtime_insn_fp();
        runtime_irq_log_record(1, 0x08000000, 0x1F);
        runtime_swi_log_record(5, 0x08000102, 1, 2, 3, 4, 0x20);
    }
    // Captureless lambdas convert to plain function pointers, which lets writers with different
    // signatures share one table.
    struct Writer {
        const char* what;
        uint64_t (*write)(const char*);
    } writers[] = {
        {"fp", [](const char* p) { return runtime_fp_save_file(p); }},
        {"fp csv", [](const char* p) { return uint64_t{runtime_fp_save_tail_csv(p, 0)}; }},
        {"irq", [](const char* p) { return uint64_t{runtime_irq_log_save_file(p)}; }},
        {"swi", [](const char* p) { return uint64_t{runtime_swi_log_save_file(p)}; }},
    };
    int failed = 0;
    for (const Writer& w : writers) {
        // /dev/full opens normally and fails only when data is written out, so a writer that
        // checks just the open would still report its records.
        if (w.write("/dev/full") != 0) {
            std::fprintf(stderr, "%s reported records on a full device\n", w.what);
            ++failed;
        }
    }
    // Becomes the child's exit status, so 0 means that every writer reported the failure.
    return failed;
}

TEST(TraceFiles, WriteErrorsReportZero) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(writers_reporting_records_on_a_full_device()), testing::ExitedWithCode(0), "");
}

// ---- Abort triggers: each runs in a fresh child, since the switches are read once ------------------

struct TriggerCase {
    // Used as the test name suffix, so it must be unique and contain only letters, digits and
    // underscores.
    const char* name;
    std::vector<std::pair<const char*, const char*>> env;
    void (*events)();
    // Matched as a regular expression against the child's stderr, so literal parentheses and plus
    // signs in it must be escaped.
    const char* message;  // empty: the events must not abort
};

// Event i has pc 0x08000000 + 4 * i, so the pc in an abort message tells which branch fired it.
void branches(int n) {
    for (int i = 0; i < n; ++i) runtime_trace_event(RUNTIME_TRACE_BRANCH, 0x08000000 + 4 * i, 0x08001000, 0, 0);
}

class TraceTriggerDeathTest : public testing::TestWithParam<TriggerCase> {};

TEST_P(TraceTriggerDeathTest, AbortsWhereAsked) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const TriggerCase& c = GetParam();
    // The variables must be set before the reset and the events, since the runtime reads its
    // switches once.
    auto run = [&c] {
        for (auto [k, v] : c.env) ::setenv(k, v, 1);
        runtime_trace_reset();
        c.events();
    };
    if (c.message[0]) {
        EXPECT_DEATH(run(), c.message);
    } else {
        // Exit code 2 means tracing was off. Without it, a case whose events were never looked at
        // would pass as one that correctly did not abort.
        EXPECT_EXIT(
            {
                run();
                std::exit(g_runtime_trace_enabled ? 0 : 2);
            },
            testing::ExitedWithCode(0), "");
    }
}

// A branch limit of N lets N branches pass and aborts on the next: with 2, the third one at
// 0x08000008. A branch pc of 0 is a real address to watch, not "unset", and it turns tracing on
// even against PELMARINE_RUNTIME_TRACE=0. In mem_write_min_frame the address matches, but no frame
// has passed, so the minimum of 3 holds the abort back.
INSTANTIATE_TEST_SUITE_P(
    Triggers, TraceTriggerDeathTest,
    testing::Values(
        TriggerCase{"after0",
                    {{"PELMARINE_ABORT_AFTER_BRANCHES", "0"}},
                    [] { branches(1); },
                    "branch abort at pc=0x08000000 target=0x08001000"},
        TriggerCase{
            "after2", {{"PELMARINE_ABORT_AFTER_BRANCHES", "2"}}, [] { branches(3); }, "branch abort at pc=0x08000008"},
        TriggerCase{"after2_two_pass", {{"PELMARINE_ABORT_AFTER_BRANCHES", "2"}}, [] { branches(2); }, ""},
        TriggerCase{"branch_pc_zero_turns_tracing_on",
                    {{"PELMARINE_RUNTIME_TRACE", "0"}, {"PELMARINE_ABORT_ON_BRANCH_PC", "0"}},
                    [] { runtime_trace_event(RUNTIME_TRACE_BRANCH, 0, 4, 0, 0); },
                    "branch-pc abort at pc=0x00000000 target=0x00000004"},
        TriggerCase{"branch_pc_hex",
                    {{"PELMARINE_ABORT_ON_BRANCH_PC", "0x08000004"}},
                    [] { branches(3); },
                    "branch-pc abort at pc=0x08000004"},
        TriggerCase{"bios_write",
                    {{"PELMARINE_ABORT_ON_BIOS_WRITE", "1"}},
                    [] {
                        // 0x4000 is the first address past the region and must pass; 0x3FFC is its
                        // last word and must abort. The pc in the message shows which write fired.
                        runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, 0x08000010, 0x4000, 1, 4);
                        runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, 0x08000014, 0x3FFC, 7, 4);
                    },
                    "generated BIOS-region write pc=0x08000014 addr=0x00003FFC value=0x00000007 width=4"},
        TriggerCase{
            "mem_write_addr_value",
            {{"PELMARINE_ABORT_ON_MEM_WRITE_ADDR", "0x02000010"}, {"PELMARINE_ABORT_ON_MEM_WRITE_VALUE", "0x1234"}},
            [] {
                // The address matches but the value does not, so only the second write, at pc
                // 0x08000020, may abort.
                runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, 0x08000010, 0x02000010, 0x99, 2);
                runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, 0x08000020, 0x02000010, 0x1234, 2);
            },
            "mem-write-addr abort pc=0x08000020 addr=0x02000010 value=0x00001234 width=2 "
            "\\(vblanks=0\\)"},
        TriggerCase{"mem_write_addr_symbols_and_depth",
                    {{"PELMARINE_ABORT_ON_MEM_WRITE_ADDR", "0x02000010"}, {"PELMARINE_TRACE_DUMP_DEPTH", "2"}},
                    [] {
                        // The code symbol has size 0 and must still name addresses after it, such
                        // as +0x24. The data symbol spans 0x40 bytes, so 0x02000010 falls inside
                        // it at +0x10.
                        static const GbaSymbolEntry code[] = {{0x08000000, 0, "gf_afunc_08000000"}};
                        static const GbaDataSymbolEntry data[] = {{0x02000000, 0x40, "sprite_table"}};
                        gba_symbol_register_cart(code, 1);
                        gba_data_symbol_register_cart(data, 1);
                        // The branches take seq 1 to 5 and the write takes 6. A dump of depth 2
                        // therefore starts at #5, which shows that the write that fires the
                        // trigger is recorded before the dump.
                        branches(5);
                        runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, 0x08000024, 0x02000010, 5, 4);
                    },
                    "mem-write-addr abort pc=0x08000024 <gf_afunc_08000000\\+0x24> addr=0x02000010 "
                    "<sprite_table\\+0x10> value=0x00000005 width=4 \\(vblanks=0\\)\n"
                    "runtime_trace: last 2 event\\(s\\)\n"
                    "  #5 branch   pc=0x08000010 <gf_afunc_08000000\\+0x10> cpsr="},
        TriggerCase{
            "mem_write_min_frame",
            {{"PELMARINE_ABORT_ON_MEM_WRITE_ADDR", "0x02000010"}, {"PELMARINE_ABORT_ON_MEM_WRITE_MIN_FRAME", "3"}},
            [] { runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, 0x08000010, 0x02000010, 1, 2); },
            ""},
        TriggerCase{"high_read",
                    {{"PELMARINE_ABORT_ON_MEM_READ_HIGH", "1"}},
                    [] {
                        // The last address below the high range must pass; the next one,
                        // 0x0E000000, must abort. Both share a pc, so the address in the message
                        // tells them apart.
                        runtime_trace_event(RUNTIME_TRACE_MEM_READ, 0x08000010, 0x0DFFFFFF, 0, 1);
                        runtime_trace_event(RUNTIME_TRACE_MEM_READ, 0x08000010, 0x0E000000, 0xFF, 1);
                    },
                    "high mem-read abort pc=0x08000010 addr=0x0E000000 value=0x000000FF width=1"}),
    [](const testing::TestParamInfo<TriggerCase>& info) { return std::string(info.param.name); });

// Checks the value that the reset takes from the environment: "0" leaves tracing off, while
// another text such as "yes" turns it on. The child passes the result back as its exit status.
TEST(TraceSwitch, ZeroLeavesTracingOff) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ::setenv("PELMARINE_RUNTIME_TRACE", "0", 1);
            runtime_trace_reset();
            std::exit(g_runtime_trace_enabled);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EXIT(
        {
            ::setenv("PELMARINE_RUNTIME_TRACE", "yes", 1);
            runtime_trace_reset();
            std::exit(g_runtime_trace_enabled ? 3 : 0);
        },
        testing::ExitedWithCode(3), "");
}

}  // namespace
