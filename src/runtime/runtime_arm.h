// The interface translated guest routines are written against: every global they read or
// write and every runtime entry point they call. The recompiler's generated units and the
// compiled overlays include this header and nothing else of the runtime.
//
// Language: the header compiles as C11 and as C++20, so generated units may be either. Every
// entry point is extern "C" with the platform's standard calling convention (overlays bind them
// by address). Nothing throws through translated routines; a C unit must still be built with
// -fexceptions if it ever runs under an execution context that suspends by throwing.
//
// Generated units are built at -O2 (at least -O1 -foptimize-sibling-calls) so that the
// PELMARINE_TAIL_* forms below become sibling calls and dispatch chains run in constant host
// stack.
//
// Contract of a translated routine (void, no arguments, all state in the globals):
//   - with interior resume points: when g_runtime_resume_pc != 0, copy it, clear it and jump to
//     that instruction (an unknown value falls through to the entry); at the entry call
//     g_runtime_fn_entry_hook(entry) when it is set;
//   - every instruction: R[15] = pc; if (runtime_should_yield() & 0xFF) return;
//     if (g_runtime_insn_trace) runtime_insn_fp(); conditional ones test arm_cond_passes(cond);
//   - every instruction ends with R[15] = next pc, then runtime_tick(cost);
//   - calls: R[14] = return (bit 0 set in Thumb), R[15] = target,
//     runtime_call_push_return(ret), runtime_tick(3), runtime_dispatch(target); afterwards
//     R[15] != ret means the callee stopped early: runtime_call_cancel_return(ret); return;
//   - returns and indirect branches: if (runtime_call_should_return(R[15])) return; otherwise
//     PELMARINE_TAIL_DISPATCH(R[15]) or PELMARINE_TAIL_DISPATCH_WITH_EXCHANGE(target);
//   - SWI: R[15] = next pc; PELMARINE_TAIL_SWI(comment).
//
// Dispatch tables (DispatchEntry rows) are generated data. The build links one definition of
// kDispatchTable/kDispatchTableLen and kBiosDispatchTable/kBiosDispatchTableLen: the empty
// tables in generated/dispatch_tables.cpp unless the recompiler's build integration replaces
// that file with real ones. A table is an array of at least one row (C++ has no zero-length
// arrays); the Len constant counts the real rows, and rows beyond it are ignored. Tests and tools
// may install other tables at run time with runtime_install_dispatch_tables (runtime/runtime.h).
#pragma once

#include "runtime/cpu_state.h"

#ifdef __cplusplus
#include <cstddef>
#include <cstdint>
extern "C" {
#else
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#endif

// ---- Dispatch tables --------------------------------------------------------------------------

typedef void (*RuntimeHostFn)(void);

// One row: the guest pc of an instruction and the translated routine that contains it.
typedef struct DispatchEntry {
    uint32_t pc;        // bit 0 clear
    uint8_t thumb;      // 1 Thumb, 0 ARM
    uint8_t interior;   // 0 the routine's entry, 1 a resume point inside it
    uint16_t reserved;  // 0
    RuntimeHostFn fn;
} DispatchEntry;
#ifdef __cplusplus
static_assert(sizeof(DispatchEntry) == 16 && offsetof(DispatchEntry, fn) == 8, "DispatchEntry is 16 bytes");
#else
_Static_assert(sizeof(DispatchEntry) == 16 && offsetof(DispatchEntry, fn) == 8, "DispatchEntry is 16 bytes");
#endif

// Sorted by pc, then thumb (ARM first), then interior (entry rows first).
extern const DispatchEntry kDispatchTable[];
extern const size_t kDispatchTableLen;
extern const DispatchEntry kBiosDispatchTable[];
extern const size_t kBiosDispatchTableLen;

// ---- Globals of the translated-code interface -------------------------------------------------

typedef void (*RuntimeFnEntryHook)(uint32_t entry);
typedef int (*RuntimeBiosHleHook)(uint32_t swi_number);
typedef bool (*RuntimeForceInterpHook)(uint32_t pc, uint32_t thumb);
typedef int (*RuntimeRamDispatchHook)(uint32_t pc, uint32_t thumb);
typedef int (*RuntimeBusReadOverride)(uint32_t pc, uint32_t address, uint32_t width,
                                      uint32_t value, uint32_t* out);
typedef int (*RuntimeThumbAluImmOverride)(uint32_t pc, uint32_t opcode, uint32_t* out);

extern uint32_t g_runtime_resume_pc;
extern RuntimeFnEntryHook g_runtime_fn_entry_hook;
extern int g_runtime_insn_trace;
extern int g_runtime_trace_enabled;
extern uint64_t g_runtime_cycles;
extern uint32_t g_runtime_break_pc;

// Runtime state shared by several runtime units (guest thread only).
extern uint32_t g_irq_nest_depth;
extern uint32_t g_irq_iret_depth;
extern uint64_t g_runtime_irq_entries;
extern uint64_t g_runtime_irq_max_depth;
extern uint32_t g_runtime_irq_from_halt;
extern RuntimeBiosHleHook g_bios_hle_hook;
extern RuntimeForceInterpHook g_runtime_force_interp_hook;
extern int g_runtime_force_interp_step_active;
extern RuntimeRamDispatchHook g_runtime_ram_dispatch_hook;
extern RuntimeBusReadOverride g_runtime_bus_read_override;
extern RuntimeThumbAluImmOverride g_runtime_thumb_alu_imm_override;
extern uint64_t g_runtime_vblank_starts;
extern uint64_t g_runtime_state_epoch;
extern uint64_t g_idle_disturb_epoch;
extern uint32_t g_runtime_shadow_tick;
extern uint64_t g_runtime_shadow_cycles;

// ---- Condition, flag and shift helpers (touch only g_cpu.cpsr) ---------------------------------

bool arm_cond_passes(uint32_t cond);
uint32_t arm_set_nz(uint32_t result);
uint32_t arm_set_nzc_logic(uint32_t result, uint32_t carry);
uint32_t arm_set_nzcv_add(uint32_t a, uint32_t b, uint32_t result);
uint32_t arm_set_nzcv_adc(uint32_t a, uint32_t b, uint32_t carry_in, uint32_t result);
uint32_t arm_set_nzcv_sub(uint32_t a, uint32_t b, uint32_t result);
uint32_t arm_set_nzcv_sbc(uint32_t a, uint32_t b, uint32_t carry_in, uint32_t result);
uint32_t arm_shift_lsl(uint32_t value, uint32_t amount, int set_carry);
uint32_t arm_shift_lsr(uint32_t value, uint32_t amount, int set_carry);
uint32_t arm_shift_asr(uint32_t value, uint32_t amount, int set_carry);
uint32_t arm_shift_ror(uint32_t value, uint32_t amount, int set_carry);
uint32_t runtime_current_pc(void);

// The current C flag as 0 or 1 (RRX is formed inline from it).
static inline uint32_t cpsr_c(void) { return (g_cpu.cpsr >> 29) & 1u; }

// ---- Dispatch and the call-return stack --------------------------------------------------------

int runtime_dispatch(uint32_t target);
int runtime_dispatch_with_exchange(uint32_t target);
// The same dispatches without a result, for the tail forms: a hit ends in a true sibling call of
// the routine, so chains of tail dispatches keep the host stack flat.
void runtime_dispatch_tail(uint32_t target);
void runtime_dispatch_with_exchange_tail(uint32_t target);
bool runtime_has_static_entry(uint32_t pc, uint32_t thumb);
void runtime_call_push_return(uint32_t return_pc);
bool runtime_call_should_return(uint32_t pc);
void runtime_call_cancel_return(uint32_t return_pc);

// ---- Modes, SWI and IRQ -----------------------------------------------------------------------

int runtime_swi(uint32_t comment);
// The SWI without a result, for PELMARINE_TAIL_SWI: the vector's routine runs as a sibling call.
void runtime_swi_tail(uint32_t comment);
int runtime_irq(uint32_t return_pc);
uint32_t runtime_mrs_cpsr(void);
uint32_t runtime_mrs_spsr(void);
// fields: c = 1, x = 2, s = 4, f = 8
void runtime_msr_cpsr(uint32_t value, uint32_t fields);
void runtime_msr_spsr(uint32_t value, uint32_t fields);
void runtime_exception_return(uint32_t target);
void runtime_restore_cpsr_from_spsr(void);
uint32_t runtime_read_user_reg(uint32_t r);
void runtime_write_user_reg(uint32_t r, uint32_t value);

// ---- Timing -----------------------------------------------------------------------------------

void runtime_tick(uint32_t cycles);
uint32_t runtime_should_yield(void);
uint32_t runtime_mem_cycles(uint32_t address, uint32_t size, uint32_t sequential);
uint32_t runtime_mul_cycles(uint32_t rs, uint32_t is_signed, uint32_t extra);

// ---- Memory -----------------------------------------------------------------------------------

uint32_t bus_read_u8(uint32_t address);
uint32_t bus_read_u16(uint32_t address);
uint32_t bus_read_u32(uint32_t address);
void bus_write_u8(uint32_t address, uint32_t value);
void bus_write_u16(uint32_t address, uint32_t value);
void bus_write_u32(uint32_t address, uint32_t value);
void runtime_idle_backedge(uint32_t loop_head);

// ---- Traces -----------------------------------------------------------------------------------

enum RuntimeTraceKind {
    RUNTIME_TRACE_DISPATCH = 1,
    RUNTIME_TRACE_EXCHANGE = 2,
    RUNTIME_TRACE_SWI = 3,
    RUNTIME_TRACE_MEM_WRITE = 4,
    RUNTIME_TRACE_BRANCH = 5,
    RUNTIME_TRACE_IRQ = 6,
    RUNTIME_TRACE_CALL = 7,
    RUNTIME_TRACE_MEM_READ = 8,
};

void runtime_trace_event(uint32_t kind, uint32_t pc, uint32_t target, uint32_t value,
                         uint32_t aux);
void runtime_insn_fp(void);
static inline int runtime_trace_enabled(void) { return g_runtime_trace_enabled; }

// ---- Mod hooks and fatal reports --------------------------------------------------------------

int gba_mod_function_entry(uint32_t pc, uint32_t thumb, ArmCpuState* cpu);
#ifdef __cplusplus
[[noreturn]]
#else
_Noreturn
#endif
void runtime_unimplemented_op(const char* what, uint32_t pc);

#ifdef __cplusplus
}  // extern "C"
#endif

// ---- Tail forms: end the routine with a dispatch or SWI, discarding its result -----------------

#define PELMARINE_TAIL_CALL(fn) \
    do {                        \
        fn();                   \
        return;                 \
    } while (0)
#define PELMARINE_TAIL_DISPATCH(target)   \
    do {                                  \
        runtime_dispatch_tail(target);    \
        return;                           \
    } while (0)
#define PELMARINE_TAIL_DISPATCH_WITH_EXCHANGE(target) \
    do {                                              \
        runtime_dispatch_with_exchange_tail(target);  \
        return;                                       \
    } while (0)
#define PELMARINE_TAIL_SWI(comment)  \
    do {                             \
        runtime_swi_tail(comment);   \
        return;                      \
    } while (0)
