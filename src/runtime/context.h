// Execution contexts: the state a lock-step host captures and restores, and the session-
// execution switches that change how the runtime ticks and yields. Nothing in this program turns
// session execution on; the runtime only reads these switches.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/runtime.h"

extern "C" {
// Session execution state (all zero at start).
extern uint8_t g_session_execution;
extern uint8_t g_session_slice;
extern uint8_t g_session_slice_stopped;
extern uint8_t g_session_instruction_started;
extern uint64_t g_session_slice_deadline;
}

namespace pelmarine {

// Kept per interrupt taken under a resumable context: 32 bytes.
struct IrqContinuation {
    uint32_t r0_r3[4];
    uint32_t r12;
    uint32_t floor_before;
    uint32_t depth_at_entry;
    uint32_t iret_depth_before;
};
static_assert(sizeof(IrqContinuation) == 32);

struct RuntimeArmContext {
    ArmCpuState cpu{};
    std::vector<uint32_t> call_return;
    std::vector<IrqContinuation> irq_continuations;
    uint32_t call_return_floor = 0;
    uint32_t irq_nest_depth = 0;
    uint32_t irq_iret_depth = 0;
    uint32_t resume_pc = 0;
    uint32_t irq_from_halt = 0;
    uint64_t irq_entries = 0;
    RuntimeThumbAluImmOverride thumb_alu_imm_override = nullptr;
    RuntimeBusReadOverride bus_read_override = nullptr;
    RuntimeRamDispatchHook ram_dispatch_hook = nullptr;
    int (*ram_gate)(uint32_t pc, uint32_t thumb) = nullptr;
    void (*ram_notice)(uint32_t pc) = nullptr;
    RuntimeForceInterpHook force_interp_hook = nullptr;
    RuntimeFnEntryHook fn_entry_hook = nullptr;
    RuntimeBiosHleHook bios_hle_hook = nullptr;
    int (*dispatch_gate)(uint32_t pc, uint32_t thumb) = nullptr;
};

struct RuntimeTimingContext {
    uint64_t cycles = 0;
    uint64_t vblank_starts = 0;
    uint64_t yielded_vblank_start = 0;
    uint64_t pending_cycles = 0;
    int64_t event_budget = 0;
};

}  // namespace pelmarine
