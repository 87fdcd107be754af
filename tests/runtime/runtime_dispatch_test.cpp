// Dispatch through installed tables, the lookup cache, the call-return stack and suspension,
// with a few routines written the way translated code is.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gba/bus/bus.h"
#include "runtime/overlay_services.h"
#include "runtime_test_util.h"

namespace {

// The routines here log a name and R15 to g_log in place of real work, and the tests dispatch
// guest addresses and read the log to see which routine ran and where it was entered. The fixtures
// install small tables whose rows map a pc and a Thumb state to a routine. For a row inside a
// routine, the dispatcher passes the pc in g_runtime_resume_pc, which the routine must consume.
// Other tests work on the call-return stack, on suspension, and on guards that tie a work-RAM row
// to the bytes in RAM. The log, g_cpu and the runtime's state are globals, so fixtures prepare
// them before each test.
std::vector<std::string> g_log;

void note(const char* who) {
    char buf[64];
    // Logs R15 as it stands, so a routine has to set R15 before it calls this.
    std::snprintf(buf, sizeof buf, "%s@%08X", who, g_cpu.R[15]);
    g_log.push_back(buf);
}

// ARM routine at 0x08000100 with resume points 0x08000104 and 0x08000108.
void gf_afunc_08000100() {
    // The resume pc is taken and cleared before anything else. If it stayed set, the next routine
    // dispatched would believe that it was being resumed.
    if (uint32_t resume = g_runtime_resume_pc) {
        g_runtime_resume_pc = 0;
        if (resume == 0x08000104) goto L104;
        if (resume == 0x08000108) goto L108;
    }
    // A dispatch at the entry falls through both labels and logs three visits; resuming at
    // 0x08000104 logs the last two, and at 0x08000108 only the last.
    g_cpu.R[15] = 0x08000100;
    note("A");
L104:
    g_cpu.R[15] = 0x08000104;
    note("A");
L108:
    g_cpu.R[15] = 0x08000108;
    note("A");
    // Leaves R15 past the last instruction and returns to the host caller, without dispatching
    // further.
    g_cpu.R[15] = 0x0800010C;
}

// Thumb routine at the same address.
void gf_tfunc_08000100() {
    g_runtime_resume_pc = 0;
    g_cpu.R[15] = 0x08000100;
    note("T");
}

// Work-RAM routine at 0x03000C44.
void gf_afunc_03000C44() {
    g_runtime_resume_pc = 0;
    g_cpu.R[15] = 0x03000C44;
    note("W");
}

// BIOS routines: B starts at 0x1200; C starts at 0x11F0 and runs through 0x1200.
void bios_afunc_1200() {
    g_cpu.R[15] = 0x1200;
    // Shows in the log whether a resume pc was passed. An entry row must not pass one, so the
    // tests expect plain "B".
    note(g_runtime_resume_pc ? "B-resumed" : "B");
    g_runtime_resume_pc = 0;
}
void bios_afunc_11F0() {
    const uint32_t resume = g_runtime_resume_pc;
    g_runtime_resume_pc = 0;
    // Logs the address at which it was entered: reached through its interior row it would give
    // C@00001200, which tells it apart from B at the same pc.
    g_cpu.R[15] = resume ? resume : 0x11F0;
    note("C");
}
void bios_tfunc_1200() {
    // Its only table row is marked interior, so a resume pc does arrive here and has to be
    // cleared.
    g_runtime_resume_pc = 0;
    g_cpu.R[15] = 0x1200;
    note("BT");
}

// Callee at 0x08000300: returns with BX LR.
void gf_afunc_08000300() {
    g_runtime_resume_pc = 0;
    g_cpu.R[15] = 0x08000300;
    note("callee");
    // Bit 0 of LR is dropped, as it is for the entries on the call-return stack, so that the two
    // compare equal.
    g_cpu.R[15] = g_cpu.R[14] & ~1u;
    // When the address is on the call-return stack, a plain host return leads back to the
    // translated caller. Otherwise the return is treated as a jump and dispatched like one.
    if (runtime_call_should_return(g_cpu.R[15])) return;
    PELMARINE_TAIL_DISPATCH(g_cpu.R[15]);
}

// Callee at 0x08000400 that stops early (as a yield does), leaving R15 at its own instruction.
void gf_afunc_08000400() {
    g_runtime_resume_pc = 0;
    // This value differs from the return address the caller expects, and that difference is how
    // the caller learns that the call did not complete.
    g_cpu.R[15] = 0x08000404;
    note("stopper");
}

// Caller at 0x08000200: BL 0x08000300 (or the target in r0), then one more instruction.
void gf_afunc_08000200() {
    g_runtime_resume_pc = 0;
    g_cpu.R[15] = 0x08000200;
    // Zero in r0 selects the default callee. CalleeThatStopsEarlyIsCancelled puts 0x08000400 there
    // instead.
    const uint32_t target = g_cpu.R[0] ? g_cpu.R[0] : 0x08000300;
    g_cpu.R[14] = 0x08000204;
    g_cpu.R[15] = target;
    // Has to come before the dispatch, because the callee looks for this address while it runs.
    runtime_call_push_return(0x08000204);
    runtime_dispatch(target);
    // Any other R15 means that the callee did not return here. The pushed entry is withdrawn, or
    // it would stay on the stack for good, and R15 is left alone so that the outer code sees where
    // execution stopped.
    if (g_cpu.R[15] != 0x08000204) {
        runtime_call_cancel_return(0x08000204);
        return;
    }
    note("caller-after");
    g_cpu.R[15] = 0x08000208;
}

// The fields are the pc, the Thumb state, an interior flag, a guard number (0 for none) and the
// routine. Rows run in ascending pc order, with the ARM row before the Thumb row at 0x08000100. An
// interior row names the routine that contains the address.
const DispatchEntry kCart[] = {
    {0x03000C44, 0, 0, 0, gf_afunc_03000C44}, {0x08000100, 0, 0, 0, gf_afunc_08000100},
    {0x08000100, 1, 0, 0, gf_tfunc_08000100}, {0x08000104, 0, 1, 0, gf_afunc_08000100},
    {0x08000108, 0, 1, 0, gf_afunc_08000100}, {0x08000200, 0, 0, 0, gf_afunc_08000200},
    {0x08000300, 0, 0, 0, gf_afunc_08000300}, {0x08000400, 0, 0, 0, gf_afunc_08000400},
    {0x08000404, 0, 1, 0, gf_afunc_08000400},
};
// ARM pc 0x1200 appears twice on purpose: as the entry of B and as an address inside C.
const DispatchEntry kBios[] = {
    {0x11F0, 0, 0, 0, bios_afunc_11F0},
    {0x1200, 0, 0, 0, bios_afunc_1200},
    {0x1200, 0, 1, 0, bios_afunc_11F0},
    {0x1200, 1, 1, 0, bios_tfunc_1200},
};

class DispatchTest : public RuntimeStateTest {
protected:
    void SetUp() override {
        RuntimeStateTest::SetUp();
        runtime_install_dispatch_tables(kCart, std::size(kCart), kBios, std::size(kBios));
        g_log.clear();
        // System mode with the Thumb bit clear, so a dispatch starts in ARM state unless the test
        // changes it.
        g_cpu.cpsr = 0x1F;
    }
};

TEST_F(DispatchTest, EntryAndInteriorRows) {
    struct Case {
        uint32_t target;
        uint32_t thumb;
        std::vector<std::string> visits;
    } cases[] = {
        {0x08000100, 0, {"A@08000100", "A@08000104", "A@08000108"}},
        {0x08000104, 0, {"A@08000104", "A@08000108"}},
        {0x08000108, 0, {"A@08000108"}},
        {0x08000100, 1, {"T@08000100"}},
        {0x03000C44, 0, {"W@03000C44"}},  // work RAM lives in the cartridge table
        {0x1200, 0, {"B@00001200"}},      // entry row wins over the interior row of C
        {0x1200, 1, {"BT@00001200"}},
        {0x11F0, 0, {"C@000011F0"}},
        {0x08000101, 0, {"A@08000100", "A@08000104", "A@08000108"}},  // odd address in ARM state
    };
    for (const Case& c : cases) {
        g_log.clear();
        // The Thumb bit, not the address, selects between the routines that share 0x08000100 and
        // 0x1200. An odd target in ARM state still runs the ARM routine at the even address.
        g_cpu.cpsr = 0x1F | (c.thumb ? CPSR_T_BIT : 0u);
        EXPECT_EQ(runtime_dispatch(c.target), 0);
        EXPECT_EQ(g_log, c.visits) << std::hex << c.target;
        // The routine must have consumed the resume pc, whether or not the row was an interior
        // one.
        EXPECT_EQ(g_runtime_resume_pc, 0u);
        // The second visit is answered from the cache and must agree.
        g_log.clear();
        runtime_dispatch(c.target);
        EXPECT_EQ(g_log, c.visits) << "cached " << std::hex << c.target;
    }
}

TEST_F(DispatchTest, ExchangeSetsThumbFromBitZero) {
    // Bit 0 sets the state and is then dropped, so the routine runs at 0x08000100. Plain
    // runtime_dispatch ignores that bit when it picks the state.
    runtime_dispatch_with_exchange(0x08000101);
    EXPECT_TRUE(g_cpu.cpsr & CPSR_T_BIT);
    EXPECT_EQ(g_log, std::vector<std::string>{"T@08000100"});
    g_log.clear();
    // The Thumb bit is still set from the call above, so this shows that an even address clears
    // it.
    runtime_dispatch_with_exchange(0x08000100);
    EXPECT_FALSE(g_cpu.cpsr & CPSR_T_BIT);
    EXPECT_EQ(g_log.front(), "A@08000100");
}

TEST_F(DispatchTest, StaticEntryQueries) {
    // Interior rows count as entries too, but only in their own state. An odd pc is accepted, as
    // 0x1201 shows by finding the Thumb row at 0x1200.
    EXPECT_TRUE(runtime_has_static_entry(0x08000104, 0));
    EXPECT_FALSE(runtime_has_static_entry(0x08000104, 1));
    EXPECT_TRUE(runtime_has_static_entry(0x1201, 1));
    EXPECT_FALSE(runtime_has_static_entry(0x08000500, 0));
    // The cartridge table is never searched for BIOS pcs.
    runtime_install_dispatch_tables(kCart, std::size(kCart), nullptr, 0);
    EXPECT_FALSE(runtime_has_static_entry(0x1200, 0));
    EXPECT_FALSE(runtime_has_static_entry(0x11F0, 0));
}

TEST_F(DispatchTest, CacheIsPerTable) {
    // Fill the cache from one set of tables, then install others with the same pcs.
    runtime_dispatch(0x08000100);
    // The same pc now leads to a different routine, which logs its own address 0x03000C44. A row
    // still cached from the first table would log the A visits instead.
    static const DispatchEntry other[] = {{0x08000100, 0, 0, 0, gf_afunc_03000C44}};
    runtime_install_dispatch_tables(other, 1, nullptr, 0);
    g_log.clear();
    runtime_dispatch(0x08000100);
    EXPECT_EQ(g_log, std::vector<std::string>{"W@03000C44"});
}

TEST_F(DispatchTest, GeneratedTablesAreEmptyInThisBuild) {
    // Replaces the test tables with those linked into the program. They have no rows in this
    // build, so every lookup fails.
    runtime_reset_dispatch_tables();
    EXPECT_EQ(kDispatchTableLen, 0u);
    EXPECT_EQ(kBiosDispatchTableLen, 0u);
    EXPECT_FALSE(runtime_has_static_entry(0x08000100, 0));
    EXPECT_FALSE(runtime_has_static_entry(0x0, 0));
}

TEST_F(DispatchTest, CallReturnsThroughTheHostStack) {
    // The caller pushes 0x08000204 and dispatches 0x08000300; the callee finds that address, pops
    // it and returns. R15 then equals 0x08000204, so the caller goes on to its last instruction
    // and ends at 0x08000208.
    runtime_dispatch(0x08000200);
    EXPECT_EQ(g_log, (std::vector<std::string>{"callee@08000300", "caller-after@08000204"}));
    EXPECT_EQ(runtime_call_stack_depth(), 0u);
    EXPECT_EQ(g_cpu.R[15], 0x08000208u);
}

TEST_F(DispatchTest, CalleeThatStopsEarlyIsCancelled) {
    g_cpu.R[0] = 0x08000400;
    runtime_dispatch(0x08000200);
    EXPECT_EQ(g_log, std::vector<std::string>{"stopper@08000404"});
    // The caller withdrew its own entry, and its remaining instruction did not run. R15 still
    // shows where the callee stopped.
    EXPECT_EQ(runtime_call_stack_depth(), 0u);
    EXPECT_EQ(g_cpu.R[15], 0x08000404u);
}

TEST_F(DispatchTest, ForceInterpretHookAndRamHook) {
    // Static, so that lambdas without captures can write to them and still convert to plain
    // function pointers.
    static uint32_t seen_pc, seen_thumb;
    g_runtime_ram_dispatch_hook = [](uint32_t pc, uint32_t thumb) {
        seen_pc = pc;
        seen_thumb = thumb;
        // Non-zero means that the hook has dealt with the pc, so the table is not consulted. The
        // hook receives the pc with bit 0 cleared.
        return 1;
    };
    runtime_dispatch(0x03000C45);
    EXPECT_EQ(seen_pc, 0x03000C44u);
    EXPECT_EQ(seen_thumb, 0u);
    EXPECT_TRUE(g_log.empty());  // the hook handled it
    // Zero passes the pc on to the table, where the installed routine is found.
    g_runtime_ram_dispatch_hook = [](uint32_t, uint32_t) { return 0; };
    runtime_dispatch(0x03000C44);
    EXPECT_EQ(g_log, std::vector<std::string>{"W@03000C44"});
}

TEST_F(DispatchTest, SuspensionStopsDispatchAndCancel) {
    // While suspended, a push still works, but the dispatch runs nothing and R15 ends at the
    // suspended pc. The cancel leaves its entry in place, because the call it belongs to has not
    // been given up and may still return; hence depth 1.
    pelmarine::g_dispatch_suspended = true;
    pelmarine::g_suspended_pc = 0x08000108;
    runtime_call_push_return(0x08000204);
    runtime_dispatch(0x08000100);
    runtime_call_cancel_return(0x08000204);
    EXPECT_TRUE(g_log.empty());
    EXPECT_EQ(g_cpu.R[15], 0x08000108u);
    EXPECT_EQ(runtime_call_stack_depth(), 1u);
    EXPECT_TRUE(pelmarine::runtime_dispatch_suspended());
    pelmarine::g_dispatch_suspended = false;

    // Suspending throws unless return-yield is on.
    g_cpu.R[15] = 0x08000104;
    // Without return-yield the suspension unwinds the host stack by an exception. With it, the
    // call returns 1 and keeps R15 as the pc to go on from.
    EXPECT_THROW(pelmarine::runtime_suspend_dispatch(), pelmarine::RuntimeDispatchYield);
    pelmarine::g_return_yield = true;
    EXPECT_EQ(pelmarine::runtime_suspend_dispatch(), 1);
    EXPECT_TRUE(pelmarine::g_dispatch_suspended);
    EXPECT_EQ(pelmarine::g_suspended_pc, 0x08000104u);
    // Both flags are cleared by hand, as a suspension left on would stop the dispatches that
    // follow.
    pelmarine::g_return_yield = false;
    pelmarine::g_dispatch_suspended = false;
}

// ---- Call-return stack -------------------------------------------------------------------------

using CallStackTest = RuntimeStateTest;

// B has bit 0 set, as a Thumb return address does, to check that it plays no part in comparisons.
constexpr uint32_t A = 0x08001000, B = 0x08002001, C = 0x08003000, D = 0x08004000;

void push_abc() {
    // Leaves A at index 0 and C on top, at depth 3.
    runtime_call_push_return(A);
    runtime_call_push_return(B);
    runtime_call_push_return(C);
}

TEST_F(CallStackTest, PushClearsBitZero) {
    runtime_call_push_return(B);
    EXPECT_EQ(runtime_call_stack_data()[0], 0x08002000u);
}

TEST_F(CallStackTest, ShouldReturnAndCancel) {
    struct Case {
        const char* what;
        // Entries below this index are hidden from lookups and cancels. With a floor of 2, A and B
        // are out of reach and only C can be found.
        uint32_t floor;
        void (*op)();
        bool answer;  // of the last should-return, when the op asks one
        // Depth after the operation. Returning to B, at index 1, removes it and C above it, which
        // leaves 1. A cancel only removes the top entry, so cancelling B under C leaves 3.
        uint32_t depth;
    } cases[] = {
        {"return to deeper entry", 0, [] { EXPECT_TRUE(runtime_call_should_return(B)); }, true, 1},
        {"return to top", 0, [] { EXPECT_TRUE(runtime_call_should_return(C)); }, true, 2},
        {"return not found", 0, [] { EXPECT_FALSE(runtime_call_should_return(D)); }, false, 3},
        {"cancel of a deeper entry", 0, [] { runtime_call_cancel_return(B); }, false, 3},
        {"cancel of the top", 0, [] { runtime_call_cancel_return(C | 1); }, false, 2},
        {"floor hides A", 2, [] { EXPECT_FALSE(runtime_call_should_return(A)); }, false, 3},
        {"floor: cancel C then B", 2,
         [] {
             // Removes C and brings the depth down to the floor of 2, so the cancel of B that
             // follows must do nothing.
             runtime_call_cancel_return(C);
             runtime_call_cancel_return(B);
         },
         false, 2},
        {"floor: return to C", 2, [] { EXPECT_TRUE(runtime_call_should_return(C)); }, true, 2},
    };
    for (const Case& c : cases) {
        runtime_init(nullptr);
        push_abc();
        // Set after the pushes, so that the three entries are in place before some of them are
        // hidden.
        g_call_return_floor = c.floor;
        c.op();
        EXPECT_EQ(runtime_call_stack_depth(), c.depth) << c.what;
    }
}

TEST_F(CallStackTest, EmptyStackAtTheFloor) {
    // Neither call may go below index 0 on an empty stack; the depth stays 0.
    EXPECT_FALSE(runtime_call_should_return(A));
    runtime_call_cancel_return(A);
    EXPECT_EQ(runtime_call_stack_depth(), 0u);
}

TEST_F(CallStackTest, RestoreKeepsTheFirst1024AndLowersTheFloor) {
    // More than the 1024 entries that the stack holds. Restoring keeps indices 0 to 1023 and drops
    // the rest.
    std::vector<uint32_t> values(2000);
    for (uint32_t i = 0; i < values.size(); ++i) values[i] = 0x08000000 + 4 * i;
    g_call_return_floor = 0;
    runtime_call_stack_restore(values.data(), values.size());
    EXPECT_EQ(runtime_call_stack_depth(), 1024u);
    EXPECT_EQ(runtime_call_stack_data()[1023], 0x08000000u + 4 * 1023);
    // Higher than the depth after the next restore. It must come down to 3, or the floor would lie
    // above the top of the stack.
    g_call_return_floor = 1000;
    runtime_call_stack_restore(values.data(), 3);
    EXPECT_EQ(runtime_call_stack_depth(), 3u);
    EXPECT_EQ(g_call_return_floor, 3u);
}

TEST_F(CallStackTest, InitAndShutdownEmptyTheStack) {
    push_abc();
    // Only its address matters: the runtime has to hand back the same pointer.
    int handle;
    runtime_init(&handle);
    EXPECT_EQ(runtime_call_stack_depth(), 0u);
    EXPECT_EQ(pelmarine::runtime_arm::g_bus_handle, &handle);
    push_abc();
    runtime_shutdown();
    EXPECT_EQ(runtime_call_stack_depth(), 0u);
    EXPECT_EQ(pelmarine::runtime_arm::g_bus_handle, nullptr);
}

TEST_F(CallStackTest, TracedOperationsRecordCallEvents) {
    runtime_trace_reset();
    g_runtime_trace_enabled = 1;
    // These three pushes are events 0 to 2, and the two lookups below are events 3 and 4.
    push_abc();
    runtime_call_should_return(A);  // deeper: aux 5
    runtime_call_should_return(D);  // not found: aux 3, target = top (empty: 0xFFFFFFFF)
    RuntimeTraceEntry e[8];
    const uint32_t n = runtime_trace_copy_recent(e, 8);
    // Stops the test when events are missing, as the rest of the array is uninitialized.
    ASSERT_EQ(n, 5u);
    EXPECT_EQ(e[2].aux, 1u);
    EXPECT_EQ(e[2].value, 3u);
    // Records the depth before the removal: finding A at the bottom takes all three entries off,
    // yet the value is 3.
    EXPECT_EQ(e[3].aux, 5u);
    EXPECT_EQ(e[3].value, 3u);
    EXPECT_EQ(e[4].aux, 3u);
    EXPECT_EQ(e[4].target, 0xFFFFFFFFu);
    g_runtime_trace_enabled = 0;
}

TEST_F(CallStackTest, OverflowDropsTheOldestEntryAndAsksForAnUnwind) {
    runtime_init(nullptr);
    // Fills the stack exactly, which drops nothing yet.
    for (uint32_t i = 0; i < 1024; ++i) runtime_call_push_return(0x08000000 + 4 * i);
    EXPECT_EQ(runtime_call_stack_depth(), 1024u);
    g_call_return_floor = 10;
    // One entry too many: 0x08000000 gives way and the others move down by one, so index 0 now
    // holds 0x08000004. The floor moves from 10 to 9 with them and goes on hiding the same
    // surviving entries.
    runtime_call_push_return(0x08123456);
    EXPECT_EQ(runtime_call_stack_depth(), 1024u);
    EXPECT_EQ(g_call_return_stack[0], 0x08000004u);
    EXPECT_EQ(g_call_return_stack[1023], 0x08123456u);
    EXPECT_EQ(g_call_return_floor, 9u);
    // Translated code unwinds once; the entry that gave way is found by address later.
    EXPECT_EQ(runtime_should_yield() & 0xFFu, 1u);
    EXPECT_EQ(runtime_should_yield() & 0xFFu, 0u);
    // The dropped address is no longer found, and the failed lookup leaves the stack as it was, so
    // the newest entry is still there for the next line.
    EXPECT_FALSE(runtime_call_should_return(0x08000000));
    EXPECT_TRUE(runtime_call_should_return(0x08123456));
    g_call_return_floor = 0;
    runtime_init(nullptr);
}

// ---- Guarded work-RAM routines ----------------------------------------------------------------

// Two routines made from different code for the same work-RAM address 0x03000100, the first with
// a resume point at 0x03000104; and one whose bytes cross into the next 256-byte block.
void gf_afunc_03000100_sum() {
    const uint32_t resume = g_runtime_resume_pc;
    g_runtime_resume_pc = 0;
    // Logs the entry or the resume point, whichever the dispatcher selected.
    g_cpu.R[15] = resume ? resume : 0x03000100;
    note("sum");
}
void gf_afunc_03000100_mix() {
    g_runtime_resume_pc = 0;
    g_cpu.R[15] = 0x03000100;
    note("mix");
}
void gf_afunc_030001F8() {
    g_runtime_resume_pc = 0;
    g_cpu.R[15] = 0x030001F8;
    note("edge");
}

const uint8_t kSumBytes[12] = {0x0A, 0x10, 0xA0, 0xE3, 0x01, 0x00, 0x80, 0xE0, 0x1E, 0xFF, 0x2F, 0xE1};
const uint8_t kMixBytes[12] = {0x07, 0x10, 0xA0, 0xE3, 0x80, 0x01, 0x20, 0xE0, 0x1E, 0xFF, 0x2F, 0xE1};
// These 16 bytes start at 0x030001F8 and end at 0x03000207, so the last two words lie past the
// 256-byte boundary at 0x03000200.
const uint8_t kEdgeBytes[16] = {0x01, 0x00, 0x80, 0xE2, 0x02, 0x00, 0x80, 0xE2,
                                0x03, 0x00, 0x80, 0xE2, 0x1E, 0xFF, 0x2F, 0xE1};
// Each guard gives an address, a length and the bytes that RAM must hold there. Two guards may
// cover the same address, since their bytes differ.
const RamGuard kGuards[] = {
    {0x03000100, sizeof kSumBytes, kSumBytes},
    {0x03000100, sizeof kMixBytes, kMixBytes},
    {0x030001F8, sizeof kEdgeBytes, kEdgeBytes},
};
// The fourth field is the number of the row's guard, counted from 1, so 2 means kGuards[1]. The
// resume point at 0x03000104 belongs to the first routine only, and the cartridge row has no
// guard.
const DispatchEntry kGuardedCart[] = {
    {0x03000100, 0, 0, 1, gf_afunc_03000100_sum}, {0x03000100, 0, 0, 2, gf_afunc_03000100_mix},
    {0x03000104, 0, 1, 1, gf_afunc_03000100_sum}, {0x030001F8, 0, 0, 3, gf_afunc_030001F8},
    {0x08000100, 0, 0, 0, gf_afunc_08000100},
};

class GuardedDispatchTest : public RuntimeStateTest {
protected:
    void SetUp() override {
        RuntimeStateTest::SetUp();
        // Guarded rows are checked against the memory of the active bus, so it has to be set
        // before any lookup.
        pelmarine::set_active_bus(&bus);
        runtime_install_dispatch_tables(kGuardedCart, std::size(kGuardedCart), nullptr, 0);
        runtime_install_ram_guards(kGuards, std::size(kGuards));
        g_log.clear();
        g_cpu.cpsr = 0x1F;
    }
    void TearDown() override {
        // The bus is a member of the fixture and is destroyed after this, so the runtime must not
        // keep the pointer.
        pelmarine::set_active_bus(nullptr);
        RuntimeStateTest::TearDown();
    }
    // Stores the bytes as the guest does, through the bus (which counts the write).
    void store(uint32_t address, const uint8_t* bytes, size_t n) {
        for (size_t i = 0; i < n; ++i) bus.write8(address + static_cast<uint32_t>(i), bytes[i]);
    }
    std::vector<std::string> dispatch(uint32_t pc) {
        g_log.clear();
        runtime_dispatch(pc);
        return g_log;
    }
    gba::GbaBus bus;
};

TEST_F(GuardedDispatchTest, TheRoutineWhoseBytesRamHoldsRuns) {
    using Log = std::vector<std::string>;
    // The steps build on each other: RAM keeps what earlier steps stored, so their order matters.
    struct Step {
        const char* what;
        const uint8_t* bytes;  // stored at 0x03000100 first (null: nothing stored)
        size_t n;
        uint32_t pc;
        Log runs;  // empty: no routine may run there
    } steps[] = {
        {"nothing loaded", nullptr, 0, 0x03000100, {}},
        {"the first routine loaded", kSumBytes, sizeof kSumBytes, 0x03000100, {"sum@03000100"}},
        {"its resume point", nullptr, 0, 0x03000104, {"sum@03000104"}},
        {"unchanged, again", nullptr, 0, 0x03000100, {"sum@03000100"}},
        {"the second routine loaded over it", kMixBytes, sizeof kMixBytes, 0x03000100, {"mix@03000100"}},
        {"no resume point in the second", nullptr, 0, 0x03000104, {}},
        {"the first loaded again", kSumBytes, sizeof kSumBytes, 0x03000100, {"sum@03000100"}},
        {"one word of it changed", kMixBytes, 4, 0x03000100, {}},
        {"the cartridge is never guarded", nullptr, 0, 0x08000100, {"A@08000100", "A@08000104", "A@08000108"}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        // Storing only the first 4 bytes of the second routine over the first leaves a mixture
        // that matches neither guard, so nothing may run there.
        if (s.bytes) store(0x03000100, s.bytes, s.n);
        // A step without a routine is only queried and not dispatched, since no table row could
        // serve it.
        EXPECT_EQ(runtime_has_static_entry(s.pc, 0), !s.runs.empty());
        if (!s.runs.empty()) {
            EXPECT_EQ(dispatch(s.pc), s.runs);
            EXPECT_EQ(dispatch(s.pc), s.runs) << "from the lookup cache";
        }
    }
}

TEST_F(GuardedDispatchTest, AWriteToAnyBlockOfTheRoutineIsSeen) {
    store(0x030001F8, kEdgeBytes, sizeof kEdgeBytes);
    EXPECT_EQ(dispatch(0x030001F8), std::vector<std::string>{"edge@030001F8"});
    // The routine's last word lies in the next 256-byte block.
    bus.write32(0x03000204, 0xE12FFF1Fu);
    // A single changed byte in the second block is enough to rule the routine out, although the
    // block with its entry point was not written to.
    EXPECT_FALSE(runtime_has_static_entry(0x030001F8, 0));
    // Putting the old word back makes the routine valid again, so the bytes decide and not the
    // mere fact that a write took place.
    bus.write32(0x03000204, 0xE12FFF1Eu);
    EXPECT_EQ(dispatch(0x030001F8), std::vector<std::string>{"edge@030001F8"});
    // Writes elsewhere leave it running.
    bus.write32(0x03000300, 0);
    // This address shares the 256-byte block of the routine's entry but lies 8 bytes before it, so
    // the write must not rule the routine out.
    bus.write32(0x030001F0, 0);
    EXPECT_EQ(dispatch(0x030001F8), std::vector<std::string>{"edge@030001F8"});
}

TEST_F(GuardedDispatchTest, ARowWithoutItsGuardNeverRuns) {
    // The rows still name guards 1 to 3, but none is installed. Even with the right bytes in RAM
    // such a row must not match, while the unguarded cartridge row still does.
    runtime_install_ram_guards(nullptr, 0);
    store(0x03000100, kSumBytes, sizeof kSumBytes);
    EXPECT_FALSE(runtime_has_static_entry(0x03000100, 0));
    EXPECT_TRUE(runtime_has_static_entry(0x08000100, 0));
}

TEST(OverlayQueries, NothingLoaded) {
    // The starting values are non-zero so that a write can be told from none: a failed query must
    // leave calls at 77, while overlay_counters has to overwrite all four ones with 0.
    uint64_t calls = 77, a = 1, b = 1, c = 1, d = 1;
    EXPECT_EQ(overlay_entry(0x08000100, 0), nullptr);
    EXPECT_FALSE(overlay_request_compile(0x08000100, 1));
    EXPECT_FALSE(overlay_query(0x08000100, 0, &calls));
    EXPECT_EQ(calls, 77u);
    overlay_counters(&a, &b, &c, &d);
    EXPECT_EQ(a + b + c + d, 0u);
    // Each output pointer may be null, for callers that want only some of the counters.
    overlay_counters(nullptr, nullptr, nullptr, nullptr);
    EXPECT_FALSE(overlay_was_enabled());
}

}  // namespace
