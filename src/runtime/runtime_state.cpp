// Globals of the translated-code interface and the runtime state several runtime units share.
// All zero at start; all belong to the guest thread.
#include "runtime/context.h"
#include "runtime/runtime.h"

extern "C" {

uint32_t g_runtime_resume_pc;
RuntimeFnEntryHook g_runtime_fn_entry_hook;
int g_runtime_insn_trace;
int g_runtime_trace_enabled;
uint64_t g_runtime_cycles;
// Zero means that no break point is set, so guest address 0 cannot serve as one.
uint32_t g_runtime_break_pc;

uint32_t g_irq_nest_depth;
// Once this equals a nonzero g_irq_nest_depth, the innermost handler has returned but its entry is
// still being left, and irq_entry_allowed holds back the next interrupt.
uint32_t g_irq_iret_depth;
uint64_t g_runtime_irq_entries;
uint64_t g_runtime_swi_entries;
uint64_t g_runtime_vblank_irqs_raised;
uint64_t g_runtime_irq_max_depth;
uint32_t g_runtime_irq_from_halt;
RuntimeBiosHleHook g_bios_hle_hook;
RuntimeForceInterpHook g_runtime_force_interp_hook;
int g_runtime_force_interp_step_active;
RuntimeRamDispatchHook g_runtime_ram_dispatch_hook;
RuntimeBusReadOverride g_runtime_bus_read_override;
RuntimeThumbAluImmOverride g_runtime_thumb_alu_imm_override;
uint64_t g_runtime_vblank_starts;
// The yield check compares this before and after the present hook; a change makes it unwind
// instead of continuing in place.
uint64_t g_runtime_state_epoch;
uint64_t g_idle_disturb_epoch;
// While nonzero, ticks add to g_runtime_shadow_cycles and leave the guest clock and the devices
// where they are.
uint32_t g_runtime_shadow_tick;
uint64_t g_runtime_shadow_cycles;

uint8_t g_session_execution;
uint8_t g_session_slice;
uint8_t g_session_slice_stopped;
uint8_t g_session_instruction_started;
uint64_t g_session_slice_deadline;

int g_force_interp;

uint32_t runtime_thumb_alu_immediate(uint32_t pc, uint32_t encoded_immediate) {
    (void)pc;
    return encoded_immediate;
}

}  // extern "C"

namespace pelmarine {
namespace runtime_arm {
void* g_bus_handle;
}
bool g_dispatch_suspended;
uint32_t g_suspended_pc;
bool g_return_yield;
RuntimeArmContext* g_resumable_context;
}  // namespace pelmarine
