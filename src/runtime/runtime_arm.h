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
//   (generated code writes these steps as the PM_* frame forms below, whose fast paths skip the
//   calls, and the r15 store at an instruction's end, while nothing needs them, and the
//   call-return stack's steps as pm_call_push and pm_call_return);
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

#include "armv4t/arm_semantics.h"
#include "gba/bus/access_cycles.h"
#include "runtime/cpu_state.h"

#ifdef __cplusplus
#include <cstddef>
#include <cstdint>
#include <cstring>
using std::memcpy;
extern "C" {
#else
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>
#endif

// The helpers straight-line runs are made of are inlined whatever the size of the routine.
#if defined(__GNUC__) && !defined(__TINYC__)
#define PM_INLINE static inline __attribute__((always_inline))
#else
#define PM_INLINE static inline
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

// The work-RAM bytes a translated routine was made from. A routine whose entry lies in work RAM
// runs only while RAM holds exactly these bytes; each of its rows names its record in `reserved`
// (1 + the index into kRamGuardTable; 0 for rows of the cartridge and the BIOS, which nothing
// overwrites). Several routines may have rows for one address: a program can load different code
// into the same place in turn.
typedef struct RamGuard {
    uint32_t start;        // the routine's entry
    uint32_t size;         // bytes [start, start + size): every instruction the routine translates
    const uint8_t* bytes;  // those bytes as the translation read them
} RamGuard;
#ifdef __cplusplus
static_assert(sizeof(RamGuard) == 16 && offsetof(RamGuard, bytes) == 8, "RamGuard is 16 bytes");
#else
_Static_assert(sizeof(RamGuard) == 16 && offsetof(RamGuard, bytes) == 8, "RamGuard is 16 bytes");
#endif

// Sorted by pc, then thumb (ARM first), then interior (entry rows first), then guard.
extern const DispatchEntry kDispatchTable[];
extern const size_t kDispatchTableLen;
extern const DispatchEntry kBiosDispatchTable[];
extern const size_t kBiosDispatchTableLen;
// The guards of the cartridge table's work-RAM routines (at least one row; the Len counts them).
extern const RamGuard kRamGuardTable[];
extern const size_t kRamGuardTableLen;

// ---- Globals of the translated-code interface -------------------------------------------------

typedef void (*RuntimeFnEntryHook)(uint32_t entry);
typedef int (*RuntimeBiosHleHook)(uint32_t swi_number);
typedef bool (*RuntimeForceInterpHook)(uint32_t pc, uint32_t thumb);
typedef int (*RuntimeRamDispatchHook)(uint32_t pc, uint32_t thumb);
typedef int (*RuntimeBusReadOverride)(uint32_t pc, uint32_t address, uint32_t width, uint32_t value, uint32_t* out);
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
extern uint64_t g_runtime_swi_entries;         // software interrupts entered
extern uint64_t g_runtime_vblank_irqs_raised;  // VBlank interrupt requests of the device ticker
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

// The immediate a Thumb ALU instruction at pc uses, for the addresses the code generator reads
// it at run time: the encoded one (nothing in this program replaces it).
uint32_t runtime_thumb_alu_immediate(uint32_t pc, uint32_t encoded_immediate);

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
// How a compiled overlay ends with a tail transfer: it names the transfer here and returns, and
// the runtime's entry of overlays performs it in its own frame, so that chains of overlays keep
// the host stack flat whichever compiler built them (overlay_runtime_arm.h).
enum RuntimeOverlayLeave {
    RUNTIME_LEAVE_DISPATCH = 1,                // runtime_dispatch_tail(value)
    RUNTIME_LEAVE_DISPATCH_WITH_EXCHANGE = 2,  // runtime_dispatch_with_exchange_tail(value)
    RUNTIME_LEAVE_SWI = 3,                     // runtime_swi_tail(value)
    RUNTIME_LEAVE_UNDEFINED = 4,               // runtime_undefined_tail(value)
};
void runtime_overlay_leave(uint32_t kind, uint32_t value);
// Runs guest code at pc in the reference interpreter until translated code can take over (0 for
// stop_pc and max_insns: the bridge chooses). A routine with nothing translatable at its entry
// hands it over here.
int runtime_bridge_interpret(uint32_t pc, uint32_t thumb, uint32_t stop_pc, uint64_t max_insns);
void runtime_call_push_return(uint32_t return_pc);
bool runtime_call_should_return(uint32_t pc);
void runtime_call_cancel_return(uint32_t return_pc);

// ---- Modes, SWI and IRQ -----------------------------------------------------------------------

int runtime_swi(uint32_t comment);
// The SWI without a result, for PELMARINE_TAIL_SWI: the vector's routine runs as a sibling call.
void runtime_swi_tail(uint32_t comment);
int runtime_irq(uint32_t return_pc);
// The undefined-instruction exception of the instruction at pc (in the current state): Undefined
// mode with IRQs disabled, ARM state, SPSR_und = CPSR, r14_und = the next instruction, r15 = 0x04,
// its cycles charged. The first time for an address one line goes to standard error; in strict
// static mode the program aborts there instead. The tail form then runs the vector as a sibling
// call.
void runtime_undefined_enter(uint32_t pc);
void runtime_undefined_tail(uint32_t pc);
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
// The slow paths of the frame forms, one call each: r15 = next, then runtime_tick(cycles); and
// the yield check followed, when it does not answer, by the instruction trace (its answer).
void runtime_tick_at(uint32_t next, uint32_t cycles);
uint32_t runtime_frame_enter(void);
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
// The write generations of n words stored from a (aligned, in work RAM), each in its own block.
void runtime_ram_words_written(uint32_t address, uint32_t n);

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

void runtime_trace_event(uint32_t kind, uint32_t pc, uint32_t target, uint32_t value, uint32_t aux);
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

// ---- Fast paths of the instruction frame ------------------------------------------------------
//
// The common tick moves only the clock and the event budget, and the common yield check answers
// 0. g_runtime_fast_gate is 0 only while that holds: no session execution or shadow ticking, a
// machine attached, no cycle probe, DMA stall, enabled interrupt request,
// HALT, pending VBlank yield, quit, break point, watchdog or forced interpretation. The runtime
// sets it again after everything that can change one of these (device ticks, I/O writes, SWIs,
// hook setters, dispatch from outside); while it is set, the full out-of-line forms run. It is
// also set while the instruction trace is on, so the frame tests one word for both.
// g_runtime_run_gate is 0 only while the fast gate is 0 and nothing watches memory or branches
// (no write trace, read override or write observer): the one word a run whose members read or
// write memory tests at its start. The runtime sets both words together; a trace, override or
// observer installed from outside takes effect at the next entry into translated code
// (runtime_dispatch checks the gates again).

extern int64_t g_event_budget;
extern uint64_t g_pending_cycles;
extern uint32_t g_runtime_fast_gate;
extern uint32_t g_runtime_run_gate;

// PELMARINE_ASSUME(c): c holds here, so the compiler may drop a later test of it.
#if defined(__GNUC__) && !defined(__TINYC__)
#define PELMARINE_UNLIKELY(x) __builtin_expect(!!(x), 0)
#define PELMARINE_LIKELY(x) __builtin_expect(!!(x), 1)
#define PELMARINE_ASSUME(c)                \
    do {                                   \
        if (!(c)) __builtin_unreachable(); \
    } while (0)
#else
#define PELMARINE_UNLIKELY(x) (x)
#define PELMARINE_LIKELY(x) (x)
#define PELMARINE_ASSUME(c) ((void)0)
#endif

// The call-return stack's common cases inline: a push with room and no trace, and a return to
// the address on top with no trace; everything else takes the entry points above.
#ifndef PELMARINE_OVERLAY
extern uint32_t g_call_return_stack[1024];
extern uint32_t g_call_return_depth;
extern uint32_t g_call_return_floor;
static inline void pm_call_push(uint32_t return_pc) {
    const uint32_t d = g_call_return_depth;
    if (PELMARINE_LIKELY(d < 1024u && !g_runtime_trace_enabled)) {
        g_call_return_stack[d] = return_pc & ~1u;
        g_call_return_depth = d + 1u;
        return;
    }
    runtime_call_push_return(return_pc);
}
static inline bool pm_call_return(uint32_t pc) {
    const uint32_t d = g_call_return_depth;
    if (PELMARINE_LIKELY(d > g_call_return_floor && g_call_return_stack[d - 1u] == (pc & ~1u) &&
                         !g_runtime_trace_enabled)) {
        g_call_return_depth = d - 1u;
        return true;
    }
    return runtime_call_should_return(pc);
}
#else
static inline void pm_call_push(uint32_t return_pc) { runtime_call_push_return(return_pc); }
static inline bool pm_call_return(uint32_t pc) { return runtime_call_should_return(pc); }
#endif

#ifndef PELMARINE_OVERLAY
// What the common tick of n cycles does: the clock and the event budget move.
PM_INLINE void pm_clock_advance(uint32_t n) {
    g_runtime_cycles += n;
    g_event_budget -= (int64_t)n;
    g_pending_cycles += n;
}

// runtime_tick(n) with the common case inline.
static inline void pm_tick(uint32_t n) {
    if (PELMARINE_UNLIKELY(g_runtime_fast_gate != 0 || g_event_budget <= (int64_t)n)) {
        runtime_tick(n);
        return;
    }
    pm_clock_advance(n);
}

// The end of an instruction: r15 = next, then the tick. The store is left to the slow path,
// because the next instruction's frame stores its own address before anything reads r15.
static inline void pm_tick_at(uint32_t next, uint32_t n) {
    if (PELMARINE_UNLIKELY(g_runtime_fast_gate != 0 || g_event_budget <= (int64_t)n)) {
        runtime_tick_at(next, n);
        return;
    }
    pm_clock_advance(n);
}

// runtime_should_yield() for an instruction outside the BIOS.
static inline uint32_t pm_should_yield(void) {
    return PELMARINE_UNLIKELY(g_runtime_fast_gate != 0) ? runtime_should_yield() : 0u;
}
#else
// Overlays reach the runtime through their callback table only: the plain forms.
static inline void pm_tick(uint32_t n) { runtime_tick(n); }
static inline void pm_tick_at(uint32_t next, uint32_t n) {
    g_cpu.R[15] = next;
    runtime_tick(n);
}
static inline uint32_t pm_should_yield(void) { return runtime_should_yield(); }
#endif

// Whether condition `cond` passes with the flags n, z, c and v (each 0 or 1); with a constant
// condition it folds to one flag test.
PM_INLINE bool pm_cond_nzcv(uint32_t cond, uint32_t n, uint32_t z, uint32_t c, uint32_t v) {
    return arm_cond_holds(cond, n, z, c, v);
}
// arm_cond_passes(cond) inline.
static inline bool pm_cond(uint32_t cond) { return arm_cond_psr(cond, g_cpu.cpsr); }

// The wait cycles of one access (runtime_mem_cycles with a machine attached): they depend only on
// the region, the width and, for the cartridge, whether the access is sequential.
PM_INLINE uint32_t pm_mem_cycles(uint32_t address, uint32_t size, uint32_t sequential) {
    return gba_access_cycles(address, size, sequential);
}

// The wait cycles of a block transfer of n words from a: the first access, then n - 1 sequential
// ones, each in the region of its own address.
PM_INLINE uint32_t pm_block_cycles(uint32_t a, uint32_t n) {
    const uint32_t first = a & ~3u, last = first + 4u * (n - 1u);
    uint32_t c = pm_mem_cycles(first, 4u, 0u);
    if ((first >> 24) == (last >> 24) && last >= first) return c + (n - 1u) * pm_mem_cycles(first, 4u, 1u);
    for (uint32_t i = 1; i < n; ++i) c += pm_mem_cycles((a + 4u * i) & ~3u, 4u, 1u);
    return c;
}

// Flag updates (the arm_set_* helpers inline).
static inline uint32_t pm_nz_bits(uint32_t r) { return arm_psr_nz_bits(r); }
static inline void pm_flags_nz(uint32_t r) { g_cpu.cpsr = arm_psr_nz(g_cpu.cpsr, r); }
static inline void pm_flags_logic(uint32_t r, uint32_t carry) { g_cpu.cpsr = arm_psr_nzc(g_cpu.cpsr, r, carry); }
static inline void pm_flags_nzcv(uint32_t r, uint32_t c, uint32_t v) { g_cpu.cpsr = arm_psr_nzcv(g_cpu.cpsr, r, c, v); }
static inline void pm_flags_add(uint32_t a, uint32_t b, uint32_t r) { g_cpu.cpsr = arm_psr_add(g_cpu.cpsr, a, b, r); }
static inline void pm_flags_adc(uint32_t a, uint32_t b, uint32_t cin, uint32_t r) {
    g_cpu.cpsr = arm_psr_adc(g_cpu.cpsr, a, b, cin, r);
}
static inline void pm_flags_sub(uint32_t a, uint32_t b, uint32_t r) { g_cpu.cpsr = arm_psr_sub(g_cpu.cpsr, a, b, r); }
static inline void pm_flags_sbc(uint32_t a, uint32_t b, uint32_t cin, uint32_t r) {
    g_cpu.cpsr = arm_psr_sbc(g_cpu.cpsr, a, b, cin, r);
}
static inline void pm_flags_long(uint64_t r) { g_cpu.cpsr = arm_psr_nz_long(g_cpu.cpsr, r); }

// Results that set the flags: the flag update of the operation, then its result.
static inline uint32_t pm_add_s(uint32_t a, uint32_t b) {
    const uint32_t r = a + b;
    pm_flags_add(a, b, r);
    return r;
}
static inline uint32_t pm_sub_s(uint32_t a, uint32_t b) {
    const uint32_t r = a - b;
    pm_flags_sub(a, b, r);
    return r;
}
static inline uint32_t pm_adc_s(uint32_t a, uint32_t b) {
    const uint32_t cin = cpsr_c();
    const uint32_t r = a + b + cin;
    pm_flags_adc(a, b, cin, r);
    return r;
}
static inline uint32_t pm_sbc_s(uint32_t a, uint32_t b) {
    const uint32_t cin = cpsr_c();
    const uint32_t r = a - b - (1u - cin);
    pm_flags_sbc(a, b, cin, r);
    return r;
}
static inline uint32_t pm_logic_s(uint32_t r, uint32_t carry) {
    pm_flags_logic(r, carry);
    return r;
}
static inline uint32_t pm_nz_s(uint32_t r) {
    pm_flags_nz(r);
    return r;
}

// Shifts by a register (count = Rs & 0xFF): the value, and the carry out through *c, which holds
// the current C flag on entry.
static inline uint32_t pm_lsl_reg(uint32_t v, uint32_t n, uint32_t* c) { return arm_lsl(v, n, c); }
static inline uint32_t pm_lsr_reg(uint32_t v, uint32_t n, uint32_t* c) { return arm_lsr(v, n, c); }
static inline uint32_t pm_asr_reg(uint32_t v, uint32_t n, uint32_t* c) { return arm_asr(v, n, c); }
static inline uint32_t pm_ror_reg(uint32_t v, uint32_t n, uint32_t* c) { return arm_ror(v, n, c); }

// The work RAMs of the active machine (null without a machine), and its write observer slot (a
// store goes through the bus while an observer is set).
extern uint8_t* g_runtime_ewram;
extern uint8_t* g_runtime_iwram;
extern void* const* g_runtime_write_observer;
// The machine's write generations of work RAM, one counter per 256-byte block (the 1,024 blocks
// of 0x02... first, then the 128 of 0x03...). The bus counts every write it makes; a store that
// code makes straight to the RAM (the inline paths below) counts itself with pm_ram_written, so
// that overlays made from RAM bytes know when to look at them again.
extern uint64_t* g_runtime_ram_write_gen;
PM_INLINE uint32_t pm_ram_block(uint32_t a) {
    return (a & 0x01000000u) ? 1024u + ((a & 0x7FFFu) >> 8) : ((a & 0x3FFFFu) >> 8);
}
PM_INLINE void pm_ram_written(uint32_t a) { ++g_runtime_ram_write_gen[pm_ram_block(a)]; }

// Direct windows into the active machine's memory, one per 16 MB region (address >> 24): an access
// of w bytes at address a reaches base + o, o = (a & mask) - lo, when o < lim[w >> 1]. A limit of 0
// sends every access of that width to the bus entry point. The read windows cover the work RAMs,
// palette, VRAM (not its mirror of the sprite area) and OAM, and the cartridge image past its GPIO
// registers while no mapper or image read override changes what it answers; the write windows
// cover the work RAMs, and video memory for halfwords and words. `disturbs` (reads) is set where
// the entry point counts the read as a disturbance of idle loops; every store counts as one. The
// runtime keeps the tables in step with the active machine.
typedef struct RuntimeMemWindow {
    uint8_t* base;
    uint32_t mask;
    uint32_t lo;
    uint32_t lim[3];  // bytes, halfwords, words
    uint32_t disturbs;
} RuntimeMemWindow;
extern RuntimeMemWindow g_runtime_read_windows[256];
extern RuntimeMemWindow g_runtime_write_windows[256];

// The window of `table` that an access at a reaches, the offset of a in it (the access lands in the
// window when the offset is below the limit of its width), and what a read or a store that lands
// there does besides: the disturbance count and work-RAM write generation the bus entry points add
// (a store's address is aligned, so it lies in one 256-byte block), and the place in the store.
// (Overlays have no windows: every access of theirs misses, and nothing here names a runtime
// global in them.)
PM_INLINE const RuntimeMemWindow* pm_window(const RuntimeMemWindow* table, uint32_t a) { return &table[a >> 24]; }
PM_INLINE uint32_t pm_window_offset(const RuntimeMemWindow* m, uint32_t a) { return (a & m->mask) - m->lo; }
PM_INLINE const uint8_t* pm_read_at(const RuntimeMemWindow* m, uint32_t o) {
#ifndef PELMARINE_OVERLAY
    if (m->disturbs) ++g_idle_disturb_epoch;
#endif
    return m->base + o;
}
PM_INLINE uint8_t* pm_write_at(const RuntimeMemWindow* m, uint32_t a, uint32_t o) {
#ifndef PELMARINE_OVERLAY
    ++g_idle_disturb_epoch;
    if ((a >> 25) == 1u) pm_ram_written(a);  // work RAM: its write generation, as the bus counts
#else
    (void)a;
#endif
    return m->base + o;
}

// Where an access of w bytes at a lands: its window, the offset and whether the window holds it.
typedef struct PmSpot {
    const RuntimeMemWindow* m;
    uint32_t o;
    bool hit;
} PmSpot;
PM_INLINE PmSpot pm_spot(const RuntimeMemWindow* m, uint32_t a, uint32_t w) {
    PmSpot s;
    s.m = m;
    s.o = pm_window_offset(m, a);
    s.hit = s.o < m->lim[w >> 1];
    return s;
}
#ifndef PELMARINE_OVERLAY
PM_INLINE PmSpot pm_read_spot(uint32_t a, uint32_t w) { return pm_spot(pm_window(g_runtime_read_windows, a), a, w); }
PM_INLINE PmSpot pm_write_spot(uint32_t a, uint32_t w) { return pm_spot(pm_window(g_runtime_write_windows, a), a, w); }
#else
PM_INLINE PmSpot pm_miss(void) {
    PmSpot s;
    s.m = 0;
    s.o = 0;
    s.hit = false;
    return s;
}
PM_INLINE PmSpot pm_read_spot(uint32_t a, uint32_t w) {
    (void)a;
    (void)w;
    return pm_miss();
}
PM_INLINE PmSpot pm_write_spot(uint32_t a, uint32_t w) {
    (void)a;
    (void)w;
    return pm_miss();
}
#endif

// The store of an access of w bytes at a (aligned) when it hits its window, with the effects
// above; null, with no effect, on a miss. Runs use the loads and stores below, which take their
// fast form only without a read override, write observer or write trace (PM_RUN_M), and leave
// before the instruction on a miss.
PM_INLINE const uint8_t* pm_run_rd(uint32_t a, uint32_t w) {
    const PmSpot s = pm_read_spot(a, w);
    if (PELMARINE_UNLIKELY(!s.hit)) return 0;
    const uint8_t* p = pm_read_at(s.m, s.o);
    PELMARINE_ASSUME(p != 0);  // a window with a limit has a store: callers' miss tests fold
    return p;
}
PM_INLINE uint8_t* pm_run_wr(uint32_t a, uint32_t w) {
    const PmSpot s = pm_write_spot(a, w);
    if (PELMARINE_UNLIKELY(!s.hit)) return 0;
    uint8_t* p = pm_write_at(s.m, a, s.o);
    PELMARINE_ASSUME(p != 0);
    return p;
}
// The same for the per-instruction forms, which also send reads to the bus entry point while a
// read override is installed and writes while a write observer is set.
static inline const uint8_t* pm_rwin(uint32_t a, uint32_t w) {
#ifndef PELMARINE_OVERLAY
    if (g_runtime_bus_read_override) return 0;
#endif
    return pm_run_rd(a, w);
}
static inline uint8_t* pm_wwin(uint32_t a, uint32_t w) {
#ifndef PELMARINE_OVERLAY
    if (*g_runtime_write_observer) return 0;
#endif
    return pm_run_wr(a, w);
}
static inline uint32_t pm_rd8(uint32_t a) {
    const uint8_t* p = pm_rwin(a, 1u);
    return p ? *p : bus_read_u8(a);
}
static inline uint32_t pm_rd16(uint32_t a) {
    const uint8_t* p = pm_rwin(a, 2u);
    if (p) {
        uint16_t v;
        memcpy(&v, p, 2);
        return v;
    }
    return bus_read_u16(a);
}
static inline uint32_t pm_rd32(uint32_t a) {
    const uint8_t* p = pm_rwin(a, 4u);
    if (p) {
        uint32_t v;
        memcpy(&v, p, 4);
        return v;
    }
    return bus_read_u32(a);
}
// Stores arrive with the address the instruction computed; the bus entry point aligns halfwords
// and words outside the save window, which has no direct window.
static inline void pm_wr8(uint32_t a, uint32_t v) {
    uint8_t* p = pm_wwin(a, 1u);
    if (p) {
        *p = (uint8_t)v;
        return;
    }
    bus_write_u8(a, v);
}
static inline void pm_wr16(uint32_t a, uint32_t v) {
    uint8_t* p = pm_wwin(a & ~1u, 2u);
    if (p) {
        const uint16_t h = (uint16_t)v;
        memcpy(p, &h, 2);
        return;
    }
    bus_write_u16(a, v);
}
static inline void pm_wr32(uint32_t a, uint32_t v) {
    uint8_t* p = pm_wwin(a & ~3u, 4u);
    if (p) {
        memcpy(p, &v, 4);
        return;
    }
    bus_write_u32(a, v);
}

// Loads as the processor forms them from the bus: a misaligned word rotates, a misaligned
// halfword rotates, a misaligned signed halfword reads the byte.
PM_INLINE uint32_t pm_rotate_word(uint32_t w, uint32_t a) {
    const uint32_t rot = (a & 3u) * 8u;
    return rot == 0u ? w : (w >> rot) | (w << (32u - rot));
}
static inline uint32_t pm_ldr(uint32_t a) { return pm_rotate_word(pm_rd32(a & ~3u), a); }
static inline uint32_t pm_ldrh(uint32_t a) {
    const uint32_t h = pm_rd16(a & ~1u);
    return (a & 1u) ? (h >> 8) | (h << 24) : h;
}
static inline uint32_t pm_ldrsb(uint32_t a) { return (uint32_t)(int32_t)(int8_t)pm_rd8(a); }
static inline uint32_t pm_ldrsh(uint32_t a) {
    return (a & 1u) ? (uint32_t)(int32_t)(int8_t)pm_rd8(a) : (uint32_t)(int32_t)(int16_t)pm_rd16(a);
}
// A word of the cartridge's fixed region read when the routine was translated; a read override
// installed at run time still sees the access.
static inline uint32_t pm_literal(uint32_t a, uint32_t value) {
#ifndef PELMARINE_OVERLAY
    return PELMARINE_UNLIKELY(g_runtime_bus_read_override != 0) ? bus_read_u32(a) : value;
#else
    (void)value;
    return bus_read_u32(a);
#endif
}
// Stores, with the write trace when it is on.
static inline void pm_str(uint32_t pc, uint32_t a, uint32_t v) {
    if (PELMARINE_UNLIKELY(g_runtime_trace_enabled)) runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, pc, a & ~3u, v, 4u);
    pm_wr32(a, v);
}
static inline void pm_strh(uint32_t pc, uint32_t a, uint32_t v) {
    if (PELMARINE_UNLIKELY(g_runtime_trace_enabled))
        runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, pc, a & ~1u, v & 0xFFFFu, 2u);
    pm_wr16(a, v & 0xFFFFu);
}
static inline void pm_strb(uint32_t pc, uint32_t a, uint32_t v) {
    if (PELMARINE_UNLIKELY(g_runtime_trace_enabled)) runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, pc, a, v & 0xFFu, 1u);
    pm_wr8(a, v & 0xFFu);
}

// ---- Straight-line runs ------------------------------------------------------------------------
//
// Inside a run's fast form the guest registers it touches are locals, and the flags are the four
// locals of a PmFlags (each 0 or 1), so that the compiler keeps them in host registers and drops
// the flags nothing reads. The run loads them from g_cpu at its start and stores the ones it
// writes at each exit.
typedef ArmFlags PmFlags;
PM_INLINE PmFlags pm_flags_get(void) { return arm_flags_of(g_cpu.cpsr); }
// Stores the flags of `mask` (CPSR bits) from f.
PM_INLINE void pm_flags_put(const PmFlags* f, uint32_t mask) { g_cpu.cpsr = arm_psr_with(g_cpu.cpsr, f, mask); }
PM_INLINE bool pm_cond_f(const PmFlags* f, uint32_t cond) { return arm_cond_holds(cond, f->n, f->z, f->c, f->v); }
PM_INLINE void pm_flags_nz_f(PmFlags* f, uint32_t r) { arm_nz(f, r); }
PM_INLINE void pm_flags_long_f(PmFlags* f, uint64_t r) { arm_nz_long(f, r); }
PM_INLINE uint32_t pm_nz_f(PmFlags* f, uint32_t r) { return arm_nz(f, r); }
PM_INLINE uint32_t pm_logic_f(PmFlags* f, uint32_t r, uint32_t carry) { return arm_logic(f, r, carry); }
PM_INLINE uint32_t pm_add_f(PmFlags* f, uint32_t a, uint32_t b) { return arm_add(f, a, b); }
PM_INLINE uint32_t pm_sub_f(PmFlags* f, uint32_t a, uint32_t b) { return arm_sub(f, a, b); }
PM_INLINE uint32_t pm_adc_f(PmFlags* f, uint32_t a, uint32_t b) { return arm_adc(f, a, b); }
PM_INLINE uint32_t pm_sbc_f(PmFlags* f, uint32_t a, uint32_t b) { return arm_sbc(f, a, b); }

// The wait cycles of a multiply by rs (runtime_mul_cycles inline): one for each byte of rs up to
// its highest significant one (of ~rs when a signed multiply's rs is negative), at least one. The
// byte count comes from the highest set bit, without a branch on the operand's value.
PM_INLINE uint32_t pm_mul_cycles(uint32_t rs, uint32_t is_signed, uint32_t base) {
    if (is_signed) rs ^= (uint32_t)((int32_t)rs >> 31);
#if defined(__GNUC__) && !defined(__TINYC__)
    return base + (((31u ^ (uint32_t)__builtin_clz(rs | 0xFFu)) + 8u) >> 3);
#else
    if (rs < 0x100u) return base + 1u;
    if (rs < 0x10000u) return base + 2u;
    if (rs < 0x1000000u) return base + 3u;
    return base + 4u;
#endif
}

// n words from a (aligned) in one window: the same windows' offsets stay contiguous, since every
// window's offsets wrap only past its limit. Each word counts as pm_run_rd/pm_run_wr count it.
PM_INLINE const uint8_t* pm_run_rd_block(uint32_t a, uint32_t n) {
#ifndef PELMARINE_OVERLAY
    const RuntimeMemWindow* m = pm_window(g_runtime_read_windows, a);
    const uint32_t o = pm_window_offset(m, a), span = 4u * (n - 1u);
    if (PELMARINE_LIKELY(o < m->lim[2] && o + span < m->lim[2] && ((a + span) >> 24) == (a >> 24))) {
        if (m->disturbs) g_idle_disturb_epoch += n;
        return m->base + o;
    }
#else
    (void)a;
    (void)n;
#endif
    return 0;
}
PM_INLINE uint8_t* pm_run_wr_block(uint32_t a, uint32_t n) {
#ifndef PELMARINE_OVERLAY
    const RuntimeMemWindow* m = pm_window(g_runtime_write_windows, a);
    const uint32_t o = pm_window_offset(m, a), span = 4u * (n - 1u);
    if (PELMARINE_LIKELY(o < m->lim[2] && o + span < m->lim[2] && ((a + span) >> 24) == (a >> 24))) {
        g_idle_disturb_epoch += n;
        // Work RAM: each word counts in its 256-byte block, most often all in the first (the
        // words' offsets run on without wrapping, as above).
        if ((a >> 25) == 1u) {
            if (PELMARINE_LIKELY((a & 0xFFu) + span < 0x100u)) g_runtime_ram_write_gen[pm_ram_block(a)] += n;
            else runtime_ram_words_written(a, n);
        }
        return m->base + o;
    }
#else
    (void)a;
    (void)n;
#endif
    return 0;
}
PM_INLINE uint32_t pm_get32(const uint8_t* p) {
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}
PM_INLINE void pm_put32(uint8_t* p, uint32_t v) { memcpy(p, &v, 4); }
// The loads of pm_ldr, pm_ldrh, pm_rd8, pm_ldrsb and pm_ldrsh, and the stores of pm_str, pm_strh
// and pm_strb, in a run: false (nothing done) on a miss. Each answers the window test itself and
// acts only inside it, so that the caller's way out on a miss is that one test: translated code is
// compiled without the pass that would thread a returned constant into the caller's branch.
PM_INLINE bool pm_run_ldr(uint32_t a, uint32_t* v) {
    const PmSpot s = pm_read_spot(a & ~3u, 4u);
    if (PELMARINE_LIKELY(s.hit)) *v = pm_rotate_word(pm_get32(pm_read_at(s.m, s.o)), a);
    return s.hit;
}
PM_INLINE bool pm_run_ldrh(uint32_t a, uint32_t* v) {
    const PmSpot s = pm_read_spot(a & ~1u, 2u);
    if (PELMARINE_LIKELY(s.hit)) {
        uint16_t h;
        memcpy(&h, pm_read_at(s.m, s.o), 2);
        *v = (a & 1u) ? ((uint32_t)h >> 8) | ((uint32_t)h << 24) : h;
    }
    return s.hit;
}
PM_INLINE bool pm_run_ldrb(uint32_t a, uint32_t* v) {
    const PmSpot s = pm_read_spot(a, 1u);
    if (PELMARINE_LIKELY(s.hit)) *v = *pm_read_at(s.m, s.o);
    return s.hit;
}
PM_INLINE bool pm_run_ldrsb(uint32_t a, uint32_t* v) {
    const PmSpot s = pm_read_spot(a, 1u);
    if (PELMARINE_LIKELY(s.hit)) *v = (uint32_t)(int32_t)(int8_t)*pm_read_at(s.m, s.o);
    return s.hit;
}
PM_INLINE bool pm_run_ldrsh(uint32_t a, uint32_t* v) {
    if (a & 1u) return pm_run_ldrsb(a, v);
    const PmSpot s = pm_read_spot(a, 2u);
    if (PELMARINE_LIKELY(s.hit)) {
        int16_t h;
        memcpy(&h, pm_read_at(s.m, s.o), 2);
        *v = (uint32_t)(int32_t)h;
    }
    return s.hit;
}
PM_INLINE bool pm_run_str(uint32_t a, uint32_t v) {
    const PmSpot s = pm_write_spot(a & ~3u, 4u);
    if (PELMARINE_LIKELY(s.hit)) pm_put32(pm_write_at(s.m, a & ~3u, s.o), v);
    return s.hit;
}
PM_INLINE bool pm_run_strh(uint32_t a, uint32_t v) {
    const PmSpot s = pm_write_spot(a & ~1u, 2u);
    if (PELMARINE_LIKELY(s.hit)) {
        const uint16_t h = (uint16_t)v;
        memcpy(pm_write_at(s.m, a & ~1u, s.o), &h, 2);
    }
    return s.hit;
}
PM_INLINE bool pm_run_strb(uint32_t a, uint32_t v) {
    const PmSpot s = pm_write_spot(a, 1u);
    if (PELMARINE_LIKELY(s.hit)) *pm_write_at(s.m, a, s.o) = (uint8_t)v;
    return s.hit;
}

#ifdef __cplusplus
}  // extern "C"
#endif

// ---- Frame forms of generated code ------------------------------------------------------------
//
// Addresses are written as eight hexadecimal digits without "0x" and "u". Built with
// PELMARINE_OVERLAY (compiled overlays, which reach the runtime only through their callback
// table), every form takes its plain out-of-line meaning and no folded literal is trusted.
// PM_I(pc): r15 = pc, the yield check (return when it answers), the instruction trace (the gate
// is also closed while the trace is on). PM_IB(pc): the same for an instruction inside the BIOS
// (the full yield check latches the BIOS opcode). PM_T(next, n): r15 = next and the tick of n
// cycles. PM_NV(pc, next): the frame of an instruction whose condition is never: r15 = pc, the
// trace, r15 = next, a tick of 1 cycle. PM_L(pc): the label of an instruction that is also a
// resume point, its case of the resume switch. PM_J(pc): PM_L(pc) followed by PM_I(pc).
#ifndef PELMARINE_OVERLAY
#define PM_I(pc)                                                                           \
    do {                                                                                   \
        g_cpu.R[15] = 0x##pc##u;                                                           \
        if (PELMARINE_UNLIKELY(g_runtime_fast_gate != 0) && runtime_frame_enter()) return; \
    } while (0)
#else
#define PM_I(pc) PM_IB(pc)
#endif
#define PM_IB(pc)                                    \
    do {                                             \
        g_cpu.R[15] = 0x##pc##u;                     \
        if (runtime_should_yield()) return;          \
        if (g_runtime_insn_trace) runtime_insn_fp(); \
    } while (0)
#define PM_T(next, n) pm_tick_at(0x##next##u, (n))
// PM_RUN(most): whether a straight-line run whose cycles are at most `most` may take its fast
// form: the frame gate is open and the event budget outlasts the run, so that none of its
// per-instruction checks would answer and none of its ticks would leave the fast path.
// PM_RUN_END(n): the run's n cycles in one update. Overlays always take the per-instruction forms.
// PM_RUN_M(most): the same for a run whose members read or write memory or branch: also no read
// override, write observer or trace (its stores and branches print none), which the run gate
// answers in one word. Such a run checks the budget again before each member that may leave it
// (the cycles it may take up to the next such member, against PM_RUN_BUDGET read at the start)
// and before it goes round again when it branches back to its start; where the budget falls
// short it leaves to that member's per-instruction form.
#ifndef PELMARINE_OVERLAY
#define PM_RUN(most) (g_runtime_fast_gate == 0 && g_event_budget > (int64_t)(most))
#define PM_RUN_M(most) (g_runtime_run_gate == 0 && g_event_budget > (int64_t)(most))
#define PM_RUN_END(n) pm_clock_advance(n)
#define PM_RUN_BUDGET g_event_budget
#else
#define PM_RUN(most) 0
#define PM_RUN_M(most) 0
#define PM_RUN_END(n) ((void)(n))
#define PM_RUN_BUDGET 0
#endif
#define PM_NV(pc, next)                              \
    do {                                             \
        g_cpu.R[15] = 0x##pc##u;                     \
        if (g_runtime_insn_trace) runtime_insn_fp(); \
        pm_tick_at(0x##next##u, 1u);                 \
    } while (0)
// The head and tail of a routine. A routine with resume points is the body of its resume switch,
// PM_RESUME_SWITCH(shift) { PM_RESUME_ENTRY: ... }, whose cases are the labels of those points
// (PM_L), so each point costs no line of its own. g_runtime_resume_pc is read, and cleared when it
// is set; the common entry without one jumps straight to the entry (PM_RESUME_ENTRY), and a value
// without a case also runs from the entry. The switch is on the address rotated right by the
// routine's instruction width (shift 2 for ARM, 1 for Thumb), so that its jump table has one entry
// per instruction rather than one per byte of the routine; an address whose low bits are set
// rotates them to the top, beyond every case. Then the entry hook, and the fall-through into the
// routine that follows (r15 = pc, then a tail dispatch).
#define PM_RESUME_SWITCH(shift)                                         \
    enum { PM_rs = (shift) };                                           \
    uint32_t _resume = g_runtime_resume_pc;                             \
    if (PELMARINE_LIKELY(_resume == 0u)) goto PM_entry; /* no resume */ \
    g_runtime_resume_pc = 0u;                                           \
    switch ((_resume >> PM_rs) | (_resume << (32 - PM_rs)))
#define PM_RESUME_ENTRY \
    default:            \
        PM_entry
#define PM_L(pc) L_##pc : case (0x##pc##u >> PM_rs)
#define PM_J(pc) PM_L(pc) : PM_I(pc)
#define PM_ENTRY(pc) \
    if (g_runtime_fn_entry_hook) g_runtime_fn_entry_hook(0x##pc##u)
#define PM_FALL(pc)                       \
    do {                                  \
        g_cpu.R[15] = 0x##pc##u;          \
        runtime_dispatch_tail(0x##pc##u); \
        return;                           \
    } while (0)
// A call of a translated routine or of the dispatcher that returns to ret: a callee that came
// back anywhere else stopped early, and this routine stops too.
#define PM_RET_CHECK(ret)                    \
    do {                                     \
        if (g_cpu.R[15] != (ret)) {          \
            runtime_call_cancel_return(ret); \
            return;                          \
        }                                    \
    } while (0)

// ---- Tail forms: end the routine with a dispatch or SWI, discarding its result -----------------

#define PELMARINE_TAIL_CALL(fn) \
    do {                        \
        fn();                   \
        return;                 \
    } while (0)
#define PELMARINE_TAIL_DISPATCH(target) \
    do {                                \
        runtime_dispatch_tail(target);  \
        return;                         \
    } while (0)
#define PELMARINE_TAIL_DISPATCH_WITH_EXCHANGE(target) \
    do {                                              \
        runtime_dispatch_with_exchange_tail(target);  \
        return;                                       \
    } while (0)
#define PELMARINE_TAIL_SWI(comment) \
    do {                            \
        runtime_swi_tail(comment);  \
        return;                     \
    } while (0)
#define PELMARINE_TAIL_UNDEFINED(pc) \
    do {                             \
        runtime_undefined_tail(pc);  \
        return;                      \
    } while (0)
