// The binary interface between the program and a compiled overlay module: the table of runtime
// state and runtime functions the program hands to every module when it loads it. Modules and
// program are compiled separately (the module possibly by TCC, as C), so the layout is fixed byte
// by byte for the 64-bit host: a 32-bit version, padding, then 47 pointers; 384 bytes.
// This header compiles as C and as C++.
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

// The version in the table, the value of every module's overlay_abi export and the "abi6" of the
// cache folder name. Version 6: an undefined instruction leaves the module for the runtime's
// undefined-instruction exception (modules of version 5 end the session there instead).
#define PELMARINE_OVERLAY_ABI_VERSION 6u

typedef struct GbaOverlayCallbacks {
    uint32_t version;
    uint32_t pad;
    ArmCpuState* cpu;
    int* insn_trace;
    uint64_t* cycles;
    uint32_t* break_pc;
    uint32_t (*bus_read_u32)(uint32_t address);
    uint32_t (*bus_read_u16)(uint32_t address);
    uint32_t (*bus_read_u8)(uint32_t address);
    void (*bus_write_u32)(uint32_t address, uint32_t value);
    void (*bus_write_u16)(uint32_t address, uint32_t value);
    void (*bus_write_u8)(uint32_t address, uint32_t value);
    bool (*cond_passes)(uint32_t cond);
    uint32_t (*shift_lsl)(uint32_t value, uint32_t amount, int set_carry);
    uint32_t (*shift_lsr)(uint32_t value, uint32_t amount, int set_carry);
    uint32_t (*shift_asr)(uint32_t value, uint32_t amount, int set_carry);
    uint32_t (*shift_ror)(uint32_t value, uint32_t amount, int set_carry);
    uint32_t (*set_nz)(uint32_t result);
    uint32_t (*set_nzc_logic)(uint32_t result, uint32_t carry);
    uint32_t (*set_nzcv_add)(uint32_t a, uint32_t b, uint32_t result);
    uint32_t (*set_nzcv_adc)(uint32_t a, uint32_t b, uint32_t carry_in, uint32_t result);
    uint32_t (*set_nzcv_sub)(uint32_t a, uint32_t b, uint32_t result);
    uint32_t (*set_nzcv_sbc)(uint32_t a, uint32_t b, uint32_t carry_in, uint32_t result);
    int (*dispatch)(uint32_t target);
    int (*dispatch_with_exchange)(uint32_t target);
    void (*call_push_return)(uint32_t return_pc);
    bool (*call_should_return)(uint32_t pc);
    void (*call_cancel_return)(uint32_t return_pc);
    void (*tick)(uint32_t cycles);
    uint8_t (*should_yield)(void);
    uint32_t (*mem_cycles)(uint32_t address, uint32_t size, uint32_t sequential);
    uint32_t (*mul_cycles)(uint32_t rs, uint32_t is_signed, uint32_t extra);
    int (*swi)(uint32_t comment);
    int (*irq)(uint32_t return_pc);
    uint32_t (*mrs_cpsr)(void);
    uint32_t (*mrs_spsr)(void);
    void (*msr_cpsr)(uint32_t value, uint32_t fields);
    void (*msr_spsr)(uint32_t value, uint32_t fields);
    uint32_t (*read_user_reg)(uint32_t r);
    void (*write_user_reg)(uint32_t r, uint32_t value);
    void (*exception_return)(uint32_t target);
    void (*restore_cpsr_from_spsr)(void);
    void (*insn_fp)(void);
    void (*trace_event)(uint32_t kind, uint32_t pc, uint32_t target, uint32_t value, uint32_t aux);
    void (*unimplemented_op)(const char* what, uint32_t pc);
    void (**fn_entry_hook)(uint32_t entry);
    void (*idle_backedge)(uint32_t loop_head);
    int (*mod_function_entry)(uint32_t pc, uint32_t thumb, ArmCpuState* cpu);
    int* trace_enabled;
} GbaOverlayCallbacks;

#ifdef __cplusplus
}  // extern "C"
static_assert(sizeof(GbaOverlayCallbacks) == 384, "GbaOverlayCallbacks is 384 bytes");
static_assert(offsetof(GbaOverlayCallbacks, cpu) == 8, "the pointers start at byte 8");
static_assert(offsetof(GbaOverlayCallbacks, dispatch) == 176, "slot 22 at byte 176");
static_assert(offsetof(GbaOverlayCallbacks, should_yield) == 224, "slot 28 at byte 224");
static_assert(offsetof(GbaOverlayCallbacks, trace_enabled) == 376, "slot 47 at byte 376");
#else
_Static_assert(sizeof(GbaOverlayCallbacks) == 384, "GbaOverlayCallbacks is 384 bytes");
_Static_assert(offsetof(GbaOverlayCallbacks, dispatch) == 176, "slot 22 at byte 176");
_Static_assert(offsetof(GbaOverlayCallbacks, trace_enabled) == 376, "slot 47 at byte 376");
#endif
