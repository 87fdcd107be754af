// Execution contexts: the state a lock-step host captures and restores, the session-execution
// switches that change how the runtime ticks and yields, and the operations with which such a
// host steps the guest. Nothing in this program turns session execution on or installs a context.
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

namespace pelmarine {

// ---- Session execution: the owner steps the guest one instruction or one slice at a time ----

// Turns session execution on or off; clears the slice and instruction-started flags.
void runtime_session_execution(bool on);
// The next step runs exactly one instruction.
void runtime_session_begin_instruction();
// The next step runs slice-safe instructions until the clock reaches the deadline.
void runtime_session_begin_slice(uint64_t deadline);
// A RAM dispatch target: throws RuntimeDispatchYield at pc once an instruction has started,
// otherwise ends the slice.
void runtime_session_ram_dispatch_boundary(uint32_t pc);
// Runs the device ticker for that many cycles on the active machine.
void runtime_session_tick_devices(uint64_t cycles);
// The yield check while session execution is on (runtime_should_yield forwards to it).
uint32_t runtime_session_should_yield();
// Whether the instruction at cpu.R[15] may run inside a slice: it touches only work RAM, the
// picture memories or cartridge ROM.
bool multiplayer_slice_safe(const gba::GbaBus* bus, const ArmCpuState& cpu);

// ---- Execution contexts ----

void runtime_capture_arm_context(RuntimeArmContext& ctx);
// Validates first (std::invalid_argument "invalid runtime execution context" or "invalid IRQ
// continuation", nothing changed), then restores.
void runtime_restore_arm_context(const RuntimeArmContext& ctx);
// Installs (or, with null, removes) the resumable context; clears suspension and return-yield.
void runtime_set_resumable_context(RuntimeArmContext* ctx);
bool runtime_has_resumable_context();
// Clears suspension; true: suspension sets a flag and returns, false: it throws.
void runtime_set_return_yield(bool on);

void runtime_capture_timing_context(RuntimeTimingContext& ctx);
// Restores the five values, forgets every idle-loop site, bumps the disturbance and state
// epochs.
void runtime_restore_timing_context(const RuntimeTimingContext& ctx);

}  // namespace pelmarine
