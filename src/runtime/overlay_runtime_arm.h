// What a compiled overlay unit includes: the translated-code interface (runtime_arm.h, so an
// overlay's body reads exactly as a translated routine's) and the overlay table. The names the
// table carries resolve through the module's g_ovl, which overlay_init sets before the function
// runs. The inline fast paths of runtime_arm.h and the few names the table has no slot for
// (the tail transfers, the frame gate and event budget, the resume pc) bind to the program's
// own symbols when the module is loaded, so a program that loads overlays exports its symbols
// (linked with -rdynamic).
#pragma once

#include "runtime/runtime_arm.h"
#include "runtime/overlay_abi.h"

#ifdef __cplusplus
extern "C" {
#endif
extern const GbaOverlayCallbacks* g_ovl;
#ifdef __cplusplus
}
#endif

#define g_cpu (*g_ovl->cpu)
#define g_runtime_insn_trace (*g_ovl->insn_trace)
#define g_runtime_cycles (*g_ovl->cycles)
#define g_runtime_break_pc (*g_ovl->break_pc)
#define g_runtime_fn_entry_hook (*g_ovl->fn_entry_hook)
#define runtime_trace_enabled() (*g_ovl->trace_enabled)
#define bus_read_u32 g_ovl->bus_read_u32
#define bus_read_u16 g_ovl->bus_read_u16
#define bus_read_u8 g_ovl->bus_read_u8
#define bus_write_u32 g_ovl->bus_write_u32
#define bus_write_u16 g_ovl->bus_write_u16
#define bus_write_u8 g_ovl->bus_write_u8
#define arm_cond_passes g_ovl->cond_passes
#define arm_shift_lsl g_ovl->shift_lsl
#define arm_shift_lsr g_ovl->shift_lsr
#define arm_shift_asr g_ovl->shift_asr
#define arm_shift_ror g_ovl->shift_ror
#define arm_set_nz g_ovl->set_nz
#define arm_set_nzc_logic g_ovl->set_nzc_logic
#define arm_set_nzcv_add g_ovl->set_nzcv_add
#define arm_set_nzcv_adc g_ovl->set_nzcv_adc
#define arm_set_nzcv_sub g_ovl->set_nzcv_sub
#define arm_set_nzcv_sbc g_ovl->set_nzcv_sbc
#define runtime_dispatch g_ovl->dispatch
#define runtime_dispatch_with_exchange g_ovl->dispatch_with_exchange
#define runtime_call_push_return g_ovl->call_push_return
#define runtime_call_should_return g_ovl->call_should_return
#define runtime_call_cancel_return g_ovl->call_cancel_return
#define runtime_tick g_ovl->tick
#define runtime_should_yield() ((uint32_t)g_ovl->should_yield())
#define runtime_mem_cycles g_ovl->mem_cycles
#define runtime_mul_cycles g_ovl->mul_cycles
#define runtime_swi g_ovl->swi
#define runtime_irq g_ovl->irq
#define runtime_mrs_cpsr g_ovl->mrs_cpsr
#define runtime_mrs_spsr g_ovl->mrs_spsr
#define runtime_msr_cpsr g_ovl->msr_cpsr
#define runtime_msr_spsr g_ovl->msr_spsr
#define runtime_read_user_reg g_ovl->read_user_reg
#define runtime_write_user_reg g_ovl->write_user_reg
#define runtime_exception_return g_ovl->exception_return
#define runtime_restore_cpsr_from_spsr g_ovl->restore_cpsr_from_spsr
#define runtime_insn_fp g_ovl->insn_fp
#define runtime_trace_event g_ovl->trace_event
#define runtime_unimplemented_op g_ovl->unimplemented_op
#define runtime_idle_backedge g_ovl->idle_backedge
#define gba_mod_function_entry g_ovl->mod_function_entry

// Tail transfers leave the overlay: the runtime performs them after it has returned (a table
// hit's sibling call, which a compiler such as TCC never makes, would nest one host frame per
// transfer).
#undef PM_FALL
#define PM_FALL(pc)                                               \
    do {                                                          \
        g_cpu.R[15] = 0x##pc##u;                                  \
        runtime_overlay_leave(RUNTIME_LEAVE_DISPATCH, 0x##pc##u); \
        return;                                                   \
    } while (0)
#undef PELMARINE_TAIL_DISPATCH
#define PELMARINE_TAIL_DISPATCH(target)                          \
    do {                                                         \
        runtime_overlay_leave(RUNTIME_LEAVE_DISPATCH, (target)); \
        return;                                                  \
    } while (0)
#undef PELMARINE_TAIL_DISPATCH_WITH_EXCHANGE
#define PELMARINE_TAIL_DISPATCH_WITH_EXCHANGE(target)                          \
    do {                                                                       \
        runtime_overlay_leave(RUNTIME_LEAVE_DISPATCH_WITH_EXCHANGE, (target)); \
        return;                                                                \
    } while (0)
#undef PELMARINE_TAIL_SWI
#define PELMARINE_TAIL_SWI(comment)                          \
    do {                                                     \
        runtime_overlay_leave(RUNTIME_LEAVE_SWI, (comment)); \
        return;                                              \
    } while (0)
#undef PELMARINE_TAIL_UNDEFINED
#define PELMARINE_TAIL_UNDEFINED(pc)                          \
    do {                                                      \
        runtime_overlay_leave(RUNTIME_LEAVE_UNDEFINED, (pc)); \
        return;                                               \
    } while (0)
