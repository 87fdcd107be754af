// Session execution (one instruction or one slice per step), slice safety of single
// instructions, and capture/restore of the execution and timing contexts.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <stdexcept>

#include "gba/bus/bus.h"
#include "gba/ppu/ppu.h"
#include "runtime/context.h"
#include "runtime/runtime.h"
#include "runtime_test_util.h"

namespace {

using namespace pelmarine;

// Word-aligned, so the same address serves ARM and Thumb opcodes; the put helpers turn it into
// offset 0x100 of the IWRAM array.
constexpr uint32_t kCode = 0x03000100;  // where the instruction under test sits

// Each test gets its own bus, but SetUp does not make it the active one: tests that pass the bus
// as an argument need no more, while those that let the session look at memory or interrupts call
// set_active_bus first.
class ContextTest : public RuntimeStateTest {
protected:
    void SetUp() override {
        RuntimeStateTest::SetUp();
        bus = std::make_unique<gba::GbaBus>();
        g_cpu.cpsr = 0x1F;  // System, ARM, interrupts enabled
    }
    // The session switches, the slice flag and the interrupt depths are globals, so they are put
    // back here or the next test would inherit them. The active bus is cleared only when it is
    // this fixture's own, and while `bus` is still alive, since the member is destroyed after
    // TearDown and the global would then dangle.
    void TearDown() override {
        runtime_session_execution(false);
        runtime_set_resumable_context(nullptr);
        runtime_set_return_yield(false);
        g_session_slice_stopped = 0;
        if (active_bus() == bus.get()) set_active_bus(nullptr);
        g_runtime_cycles = 0;
        g_irq_nest_depth = 0;
        g_irq_iret_depth = 0;
        RuntimeStateTest::TearDown();
    }
    // Writes straight into the IWRAM array without a bus access. The mask keeps the low 15 bits,
    // so 0x03000100 becomes offset 0x100; memcpy stores the word without any alignment or aliasing
    // concern.
    void put_arm(uint32_t address, uint32_t word) { std::memcpy(bus->iwram + (address & 0x7FFF), &word, 4); }
    void put_thumb(uint32_t address, uint16_t hw) { std::memcpy(bus->iwram + (address & 0x7FFF), &hw, 2); }

    std::unique_ptr<gba::GbaBus> bus;
};

// Checks the verdict for one opcode at a time. The CPU state is a local one passed by argument, so
// g_cpu plays no part, and the instruction is judged without being run.
TEST_F(ContextTest, SliceSafetyOfSingleInstructions) {
    // The bus keeps a raw pointer into this vector; 0x400 bytes cover the highest cartridge
    // address in the table, 0x08000200.
    std::vector<uint8_t> rom(0x400, 0);
    bus->rom = rom.data();
    bus->rom_size = rom.size();
    // `r1` is the base register of most opcodes below and so picks the memory region; `what` is
    // printed when a row fails.
    struct Case {
        const char* what;
        uint32_t opcode;
        bool thumb;
        uint32_t r1;
        bool safe;
    };
    // The verdict depends on more than the target region. With r2 = 1, the index shifted by 2
    // gives 0x03000004 and is accepted, while the shift by 5 gives 0x03000020, also IWRAM, and is
    // refused. Likewise a single store to 0x02000010 is accepted but a block load from 0x02000020
    // is not.
    const Case cases[] = {
        {"mov r0, r1", 0xE1A00001, false, 0, true},
        {"str r0, [r1] to I/O", 0xE5810000, false, 0x04000000, false},
        {"str r0, [r1] to EWRAM", 0xE5810000, false, 0x02000010, true},
        {"str r0, [r1] to VRAM", 0xE5810000, false, 0x06000000, true},
        {"ldr r0, [r1] from ROM after the header", 0xE5910000, false, 0x08000100, true},
        {"ldr r0, [r1] from the GPIO window", 0xE5910000, false, 0x080000C4, false},
        {"str r0, [r1] to ROM", 0xE5810000, false, 0x08000100, false},
        {"ldr r0, [r1, r2, lsl #2]", 0xE7910102, false, 0x03000000, true},
        {"ldr r0, [r1, r2, lsl #5]", 0xE7910282, false, 0x03000000, false},
        {"ldmia r1, {r0} inside IWRAM", 0xE8910001, false, 0x03000040, true},
        {"ldmia r1, {r0} at the start of EWRAM", 0xE8910001, false, 0x02000020, false},
        {"ldmia r1, {r0} from ROM", 0xE8910001, false, 0x08000200, true},
        {"stmia r1, {r0} to ROM", 0xE8810001, false, 0x08000200, false},
        {"ldmia r1, {r0} with a small base", 0xE8910001, false, 63, false},
        {"swi 0 (r0 as base, 0)", 0xEF000000, false, 0, false},
        {"ldr r0, [r1] from the BIOS", 0xE5910000, false, 0x00000100, false},
        {"bx r1", 0xE12FFF11, false, 0, true},
        {"undefined", 0xE7F000F0, false, 0, false},
        {"thumb ldr r0, [pc, #0]", 0x4800, true, 0, true},
        {"thumb str r0, [r1, #0] to I/O", 0x6008, true, 0x04000200, false},
        {"thumb str r0, [r1, #0] to IWRAM", 0x6008, true, 0x03007F00, true},
    };
    for (const Case& c : cases) {
        ArmCpuState cpu{};
        cpu.R[1] = c.r1;
        cpu.R[2] = 1;
        cpu.R[15] = kCode;
        // The T bit has to agree with the opcode's width, or a Thumb halfword would be decoded as
        // part of an ARM word.
        cpu.cpsr = 0x1Fu | (c.thumb ? uint32_t{CPSR_T_BIT} : 0u);
        if (c.thumb) {
            put_thumb(kCode, static_cast<uint16_t>(c.opcode));
        } else {
            put_arm(kCode, c.opcode);
        }
        // All rows share one pc, so the answer must follow the present opcode, state and registers
        // and not what an earlier row left behind.
        EXPECT_EQ(multiplayer_slice_safe(bus.get(), cpu), c.safe) << c.what;
    }
}

// Here the pc alone decides: the instruction is a harmless mov and the state stays ARM, which is
// why kCode + 2 counts as misaligned.
TEST_F(ContextTest, SliceSafetyRefusesUnfetchablePcs) {
    put_arm(kCode, 0xE1A00001);
    ArmCpuState cpu{};
    cpu.cpsr = 0x1F;
    const struct {
        uint32_t pc;
        const char* what;
    } cases[] = {
        {kCode + 2, "misaligned ARM pc"},
        {0x04000000, "I/O"},
        {0x00000000, "BIOS not loaded"},
        {0x08000000, "no cartridge image"},
    };
    for (const auto& c : cases) {
        cpu.R[15] = c.pc;
        EXPECT_FALSE(multiplayer_slice_safe(bus.get(), cpu)) << c.what;
    }
    // The control case: the same state at a fetchable pc is accepted, so the refusals above came
    // from the pc. A null bus gives false as well.
    cpu.R[15] = kCode;
    EXPECT_TRUE(multiplayer_slice_safe(bus.get(), cpu));
    EXPECT_FALSE(multiplayer_slice_safe(nullptr, cpu));
    // A changed opcode at a cached pc is decoded again.
    cpu.R[1] = 0x04000000;
    put_arm(kCode, 0xE5810000);
    EXPECT_FALSE(multiplayer_slice_safe(bus.get(), cpu));
}

// Each runtime_should_yield call stands for one instruction boundary; no guest code runs, so the
// test moves R15 by hand. The first check after begin_instruction lets the instruction through and
// the second one stops.
TEST_F(ContextTest, OneInstructionPerStepWithoutASlice) {
    runtime_session_execution(true);
    runtime_set_return_yield(true);
    runtime_session_begin_instruction();
    g_cpu.R[15] = 0x08000000;
    EXPECT_EQ(runtime_should_yield() & 0xFFu, 0u);
    g_cpu.R[15] = 0x08000004;
    EXPECT_EQ(runtime_should_yield() & 0xFFu, 1u);
    EXPECT_TRUE(g_dispatch_suspended);
    EXPECT_EQ(g_suspended_pc, 0x08000004u);
    // Every further check answers at once with the suspended pc.
    g_cpu.R[15] = 0x08000100;
    EXPECT_EQ(runtime_should_yield() & 0xFFu, 1u);
    // The check put R15 back from 0x08000100 to the suspended pc, so code unwinding through
    // further checks cannot lose the place to resume.
    EXPECT_EQ(g_cpu.R[15], 0x08000004u);

    // Throwing mode: the second instruction unwinds.
    runtime_set_return_yield(false);
    runtime_session_begin_instruction();
    EXPECT_EQ(runtime_should_yield() & 0xFFu, 0u);
    EXPECT_THROW(runtime_should_yield(), RuntimeDispatchYield);
}

// Unlike single stepping, a slice goes on past its first instruction while the deadline is ahead
// and the instruction at R15 is safe. R15 is left at the mov between checks, so repeated checks
// see the same safe opcode.
TEST_F(ContextTest, SliceRunsSafeInstructionsUntilTheDeadline) {
    set_active_bus(bus.get());
    runtime_session_execution(true);
    runtime_set_return_yield(true);
    put_arm(kCode, 0xE1A00001);      // mov: safe
    put_arm(kCode + 4, 0xE5810000);  // str r0, [r1] with r1 in I/O: not safe
    g_cpu.R[1] = 0x04000000;
    g_cpu.R[15] = kCode;

    // Deadline already reached: the first instruction still runs, the second suspends.
    g_runtime_cycles = 100;
    // The deadline equals the current cycle count, 100, so no time is left; letting the first
    // instruction through still guarantees progress.
    runtime_session_begin_slice(100);
    EXPECT_EQ(runtime_should_yield() & 0xFFu, 0u);
    EXPECT_EQ(runtime_should_yield() & 0xFFu, 1u);

    // Deadline ahead: safe instructions go on; an unsafe one suspends.
    runtime_set_return_yield(true);
    runtime_session_begin_slice(1000);
    EXPECT_EQ(runtime_should_yield() & 0xFFu, 0u);
    EXPECT_EQ(runtime_should_yield() & 0xFFu, 0u);
    g_cpu.R[15] = kCode + 4;
    EXPECT_EQ(runtime_should_yield() & 0xFFu, 1u);
    EXPECT_EQ(g_suspended_pc, kCode + 4);

    // An unsafe first instruction runs and ends the slice.
    runtime_set_return_yield(true);
    // R15 still points at the I/O store. Its check answers 0 but marks the slice as stopped, so
    // the next check suspends although it sees the safe mov and the deadline of 1000 is far off.
    runtime_session_begin_slice(1000);
    EXPECT_EQ(runtime_should_yield() & 0xFFu, 0u);
    EXPECT_EQ(g_session_slice_stopped, 1u);
    g_cpu.R[15] = kCode;
    EXPECT_EQ(runtime_should_yield() & 0xFFu, 1u);
}

// The outcome depends on whether an instruction has already started in this step. Before one has,
// the boundary just closes the slice and returns; after, it stores the target in R15 and throws,
// so that execution can resume there.
TEST_F(ContextTest, RamDispatchBoundaryEndsTheSliceOrUnwinds) {
    runtime_session_execution(true);
    runtime_session_begin_slice(1000);
    runtime_session_ram_dispatch_boundary(0x03000200);
    EXPECT_EQ(g_session_slice, 0u);
    g_session_instruction_started = 1;
    EXPECT_THROW(runtime_session_ram_dispatch_boundary(0x03000200), RuntimeDispatchYield);
    EXPECT_EQ(g_cpu.R[15], 0x03000200u);
    // Outside session execution it does nothing.
    runtime_session_execution(false);
    g_session_instruction_started = 1;
    g_cpu.R[15] = 0;
    EXPECT_NO_THROW(runtime_session_ram_dispatch_boundary(0x03000200));
    EXPECT_EQ(g_cpu.R[15], 0u);
}

// The pending interrupt is taken at the first check, which therefore suspends at once where it
// would otherwise let an instruction through. The handler is not run inside the check: the state
// is left at the vector and the way back is kept as a continuation in `ctx`.
TEST_F(ContextTest, InterruptAtABoundaryUnderAContextSuspendsAtTheVector) {
    set_active_bus(bus.get());
    bus->io.write16(gba::kRegIe, 1);
    bus->io.write16(gba::kRegIme, 1);
    bus->io.request_irq(1);
    ASSERT_TRUE(bus->io.irq_pending());
    RuntimeArmContext ctx;
    runtime_session_execution(true);
    runtime_set_resumable_context(&ctx);
    runtime_set_return_yield(true);
    runtime_session_begin_instruction();
    g_cpu.R[15] = 0x08000010;
    EXPECT_EQ(runtime_should_yield() & 0xFFu, 1u);
    EXPECT_EQ(g_suspended_pc, 0x18u);
    EXPECT_EQ(g_cpu.cpsr & 0x1Fu, 0x12u);
    // Interrupt entry stores the interrupted pc plus 4, so 0x08000010 gives 0x08000014, which a
    // handler undoes with subs pc, lr, #4. Mode 0x12 is IRQ.
    EXPECT_EQ(g_cpu.R[14], 0x08000014u);
    ASSERT_EQ(ctx.irq_continuations.size(), 1u);
    EXPECT_EQ(g_irq_nest_depth, 1u);
    EXPECT_TRUE(runtime_has_resumable_context());
}

TEST_F(ContextTest, CaptureAndRestoreRoundTrip) {
    // Unary plus below turns this captureless lambda into a plain function pointer, which can be
    // stored in the hook and compared after the restore.
    static auto force = [](uint32_t, uint32_t) { return false; };
    g_cpu.R[3] = 33;
    g_cpu.spsr[2] = 0x1234;
    const uint32_t stack[] = {0x08000100, 0x08000200, 0x08000300};
    runtime_call_stack_restore(stack, 3);
    g_call_return_floor = 1;
    g_irq_iret_depth = 4;
    g_runtime_resume_pc = 0x08000204;
    g_runtime_irq_from_halt = 1;
    g_runtime_irq_entries = 99;
    g_runtime_force_interp_hook = +force;
    RuntimeArmContext ctx;
    runtime_capture_arm_context(ctx);
    // The capture holds just the three live entries, not the whole fixed-size stack.
    EXPECT_EQ(ctx.call_return, std::vector<uint32_t>(std::begin(stack), std::end(stack)));

    // The live state is wiped between capture and restore, so values found afterwards can only
    // have come from `ctx`.
    reset_runtime();
    g_irq_iret_depth = 0;
    g_runtime_irq_from_halt = 0;
    g_runtime_irq_entries = 0;
    // Set to 1 to show that a restore clears a forced step in progress and does not leave it
    // running.
    g_runtime_force_interp_step_active = 1;
    runtime_restore_arm_context(ctx);
    EXPECT_EQ(g_cpu.R[3], 33u);
    EXPECT_EQ(g_cpu.spsr[2], 0x1234u);
    EXPECT_EQ(g_call_return_depth, 3u);
    EXPECT_EQ(g_call_return_stack[2], 0x08000300u);
    EXPECT_EQ(g_call_return_floor, 1u);
    EXPECT_EQ(g_irq_iret_depth, 4u);
    EXPECT_EQ(g_runtime_resume_pc, 0x08000204u);
    EXPECT_EQ(g_runtime_irq_from_halt, 1u);
    EXPECT_EQ(g_runtime_irq_entries, 99u);
    EXPECT_EQ(g_runtime_force_interp_hook, +force);
    EXPECT_EQ(g_runtime_force_interp_step_active, 0);
    g_runtime_force_interp_hook = nullptr;
    g_irq_iret_depth = 0;
    g_runtime_irq_from_halt = 0;
    g_runtime_irq_entries = 0;
}

// A restore must check the whole context before it writes anything. Each case breaks one rule in a
// copy of `good`, which has two call entries.
TEST_F(ContextTest, InvalidContextsAreRefusedWithoutChange) {
    RuntimeArmContext good;
    good.cpu.R[0] = 0xAAAA;
    good.call_return = {0x08000100, 0x08000200};
    struct Case {
        const char* what;
        void (*edit)(RuntimeArmContext&);
        const char* message;
    };
    const Case cases[] = {
        {"1025 entries", [](RuntimeArmContext& c) { c.call_return.assign(1025, 0x08000100); },
         "invalid runtime execution context"},
        {"floor above the entries", [](RuntimeArmContext& c) { c.call_return_floor = 3; },
         "invalid runtime execution context"},
        {"two continuations at depth 1",
         [](RuntimeArmContext& c) {
             c.irq_nest_depth = 1;
             c.irq_continuations.resize(2);
         },
         "invalid runtime execution context"},
        {"continuation floor above its depth",
         [](RuntimeArmContext& c) {
             // Depth 1 fits within the two entries, so the floor of 2 above it is the one thing
             // wrong here.
             c.irq_nest_depth = 1;
             c.irq_continuations.resize(1);
             c.irq_continuations[0].floor_before = 2;
             c.irq_continuations[0].depth_at_entry = 1;
         },
         "invalid IRQ continuation"},
        {"continuation depth beyond the entries",
         [](RuntimeArmContext& c) {
             c.irq_nest_depth = 1;
             c.irq_continuations.resize(1);
             c.irq_continuations[0].depth_at_entry = 3;
         },
         "invalid IRQ continuation"},
    };
    for (const Case& c : cases) {
        RuntimeArmContext bad = good;
        c.edit(bad);
        // Live values that differ from the context's: R0 is 1 against 0xAAAA and the stack depth
        // is 1 against 2, so a partial restore would show in the checks after the catch.
        g_cpu.R[0] = 1;
        const uint32_t one[] = {0x08000400};
        runtime_call_stack_restore(one, 1);
        // Caught by hand because the message is compared too; it tells a bad context from a bad
        // continuation.
        try {
            runtime_restore_arm_context(bad);
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), c.message) << c.what;
        }
        EXPECT_EQ(g_cpu.R[0], 1u) << c.what;
        EXPECT_EQ(g_call_return_depth, 1u) << c.what;
    }
    // 1,024 entries are fine.
    RuntimeArmContext full = good;
    // The upper limit itself is accepted, against the 1025 entries refused above.
    full.call_return.assign(1024, 0x08000100);
    EXPECT_NO_THROW(runtime_restore_arm_context(full));
    EXPECT_EQ(g_call_return_depth, 1024u);
}

// Timing values return exactly as captured, but what the idle-loop elision has learned must not
// survive, since it describes a timeline that the restore has left.
TEST_F(ContextTest, TimingContextRoundTripForgetsIdleLoops) {
    g_runtime_cycles = 1000;
    g_runtime_vblank_starts = 7;
    g_runtime_yielded_vblank_start = 6;
    g_pending_cycles = 12;
    g_event_budget = -3;
    RuntimeTimingContext t;
    runtime_capture_timing_context(t);

    // Teach the elision a loop, so that its third visit would skip.
    const uint64_t skipped = g_idle_skipped_iters;
    // One trip round a guest loop: 10 cycles pass, then the same backward branch is reported.
    auto visit = [] {
        g_runtime_cycles += 10;
        runtime_idle_backedge(0x08000500);
    };
    g_event_budget = 1000;
    visit();
    visit();
    // Made nonzero so that the zeros checked after the restore mean something.
    g_vcount_spin_progress = 5;
    g_last_mmio_read_pc = 0x08000500;
    // These epochs are not put back from the context; the restore advances each by one, so they
    // are read just before it and compared relative to that.
    const uint64_t epoch = g_runtime_state_epoch, disturb = g_idle_disturb_epoch;
    runtime_restore_timing_context(t);
    EXPECT_EQ(g_runtime_cycles, 1000u);
    EXPECT_EQ(g_runtime_vblank_starts, 7u);
    EXPECT_EQ(g_runtime_yielded_vblank_start, 6u);
    EXPECT_EQ(g_pending_cycles, 12u);
    EXPECT_EQ(g_event_budget, -3);
    EXPECT_EQ(g_runtime_state_epoch, epoch + 1);
    EXPECT_EQ(g_idle_disturb_epoch, disturb + 1);
    EXPECT_EQ(g_vcount_spin_progress, 0u);
    EXPECT_EQ(g_last_mmio_read_pc, 0u);
    // The learned site is gone: two more visits only learn again, nothing is skipped.
    g_event_budget = 1000;
    visit();
    visit();
    EXPECT_EQ(g_idle_skipped_iters, skipped);
    // The third visit does skip, which shows the loop can be elided and that the unchanged count
    // just before was due to the forgotten site.
    visit();
    EXPECT_GT(g_idle_skipped_iters, skipped);

    // The fixture's own TearDown resets the cycle count but not these four, so they are cleared
    // here.
    g_runtime_vblank_starts = 0;
    g_runtime_yielded_vblank_start = 0;
    g_pending_cycles = 0;
    g_event_budget = 0;
}

}  // namespace
