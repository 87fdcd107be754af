// What the processor computes, written once: when a condition holds, what the barrel shifter
// makes of a value and of the carry, and the results and condition flags of the adder and of the
// logical operations. The interpreter, the runtime's named helpers (arm_cond_passes,
// arm_set_nzcv_add, arm_shift_lsl, ...) and translated code (through runtime_arm.h, in the units
// built ahead of time and in the overlays g++ or tcc compile while the game runs) all use these,
// so a flag rule changes in one place.
//
// Plain C99 that also compiles as C++: static inline functions on plain words, no processor
// record. A flag is a word holding 0 or 1; a status word is in the ARM layout (N bit 31, Z 30,
// C 29, V 28), and the functions that take one change only the flags they name. In C++ the
// functions are also constexpr, so that tables can be made from them at compile time.
//
// Include this header outside any namespace or extern "C" block: its #pragma once lets only the
// first inclusion count.
#pragma once

#ifdef __cplusplus
#include <cstdint>
#else
#include <stdbool.h>
#include <stdint.h>
#endif

// Every caller sits on a hot path (the interpreter's handlers, straight-line runs of translated
// code): the functions are inlined whatever the size of the caller.
#if defined(__cplusplus)
#define ARM_SEM static constexpr inline __attribute__((always_inline))
#elif defined(__GNUC__) && !defined(__TINYC__)
#define ARM_SEM static inline __attribute__((always_inline))
#else
#define ARM_SEM static inline
#endif

// ---- The status word and the modes ------------------------------------------------------------

#define CPSR_N_BIT 0x80000000u
#define CPSR_Z_BIT 0x40000000u
#define CPSR_C_BIT 0x20000000u
#define CPSR_V_BIT 0x10000000u
#define CPSR_I_BIT 0x80u
#define CPSR_F_BIT 0x40u
#define CPSR_T_BIT 0x20u
#define CPSR_MODE_MASK 0x1Fu
#define ARM_MODE_USER 0x10u
#define ARM_MODE_FIQ 0x11u
#define ARM_MODE_IRQ 0x12u
#define ARM_MODE_SUPERVISOR 0x13u
#define ARM_MODE_ABORT 0x17u
#define ARM_MODE_UNDEFINED 0x1Bu
#define ARM_MODE_SYSTEM 0x1Fu

// The bank of r13, r14 and the SPSR that a mode (the low five bits of `mode`) uses: 0 User,
// System and the values that name no mode, 1 FIQ, 2 IRQ, 3 Supervisor, 4 Abort, 5 Undefined.
ARM_SEM uint32_t arm_bank_index(uint32_t mode) {
    switch (mode & CPSR_MODE_MASK) {
        case ARM_MODE_FIQ: return 1;
        case ARM_MODE_IRQ: return 2;
        case ARM_MODE_SUPERVISOR: return 3;
        case ARM_MODE_ABORT: return 4;
        case ARM_MODE_UNDEFINED: return 5;
        default: return 0;
    }
}

// User (0x10) or System (0x1F), the modes without an SPSR: membership of the mode in the bit set
// 0x80010000.
ARM_SEM int arm_mode_is_user_or_system(uint32_t mode) { return (int)((0x80010000u >> (mode & CPSR_MODE_MASK)) & 1u); }

// ---- Conditions --------------------------------------------------------------------------------

// Whether condition `cond` (its low four bits count) holds with the flags n, z, c and v (each 0
// or 1). 14 (AL) always holds and 15 (the never condition of ARMv4) never does. With a constant
// condition it folds to one flag test.
ARM_SEM bool arm_cond_holds(uint32_t cond, uint32_t n, uint32_t z, uint32_t c, uint32_t v) {
    switch (cond & 0xFu) {
        case 0x0: return z;             // EQ
        case 0x1: return !z;            // NE
        case 0x2: return c;             // CS
        case 0x3: return !c;            // CC
        case 0x4: return n;             // MI
        case 0x5: return !n;            // PL
        case 0x6: return v;             // VS
        case 0x7: return !v;            // VC
        case 0x8: return c && !z;       // HI
        case 0x9: return !c || z;       // LS
        case 0xA: return n == v;        // GE
        case 0xB: return n != v;        // LT
        case 0xC: return !z && n == v;  // GT
        case 0xD: return z || n != v;   // LE
        case 0xE: return true;          // AL
        default: return false;
    }
}

// The same for the flags of a status word.
ARM_SEM bool arm_cond_psr(uint32_t cond, uint32_t psr) {
    return arm_cond_holds(cond, (psr >> 31) & 1u, (psr >> 30) & 1u, (psr >> 29) & 1u, (psr >> 28) & 1u);
}

// ---- The barrel shifter ------------------------------------------------------------------------
//
// A shift by an amount from a register (its low byte: 0 to 255): the result, and the carry out
// through *c, which holds the C flag on entry. An amount of 0 leaves value and carry as they
// are. Immediate amounts are the decoder's business: LSR #0 and ASR #0 mean 32, ROR #0 is RRX.

ARM_SEM uint32_t arm_lsl(uint32_t v, uint32_t n, uint32_t* c) {
    if (n == 0u) return v;
    if (n < 32u) {
        *c = (v >> (32u - n)) & 1u;
        return v << n;
    }
    *c = n == 32u ? (v & 1u) : 0u;
    return 0u;
}

ARM_SEM uint32_t arm_lsr(uint32_t v, uint32_t n, uint32_t* c) {
    if (n == 0u) return v;
    if (n < 32u) {
        *c = (v >> (n - 1u)) & 1u;
        return v >> n;
    }
    *c = n == 32u ? (v >> 31) : 0u;
    return 0u;
}

// 32 and above fill the word with bit 31, which is also the carry.
ARM_SEM uint32_t arm_asr(uint32_t v, uint32_t n, uint32_t* c) {
    if (n == 0u) return v;
    if (n < 32u) {
        *c = (v >> (n - 1u)) & 1u;
        return (uint32_t)((int32_t)v >> n);
    }
    *c = v >> 31;
    return (v & 0x80000000u) ? 0xFFFFFFFFu : 0u;
}

// A rotation by n counts n mod 32; the carry is bit 31 of the result (32, 64, ...: of the value).
ARM_SEM uint32_t arm_ror(uint32_t v, uint32_t n, uint32_t* c) {
    if (n == 0u) return v;
    const uint32_t r = n & 31u;
    const uint32_t out = r == 0u ? v : (v >> r) | (v << (32u - r));
    *c = out >> 31;
    return out;
}

// Rotate right by one through the carry: the carry comes in at bit 31, bit 0 goes out.
ARM_SEM uint32_t arm_rrx(uint32_t v, uint32_t* c) {
    const uint32_t out = (*c << 31) | (v >> 1);
    *c = v & 1u;
    return out;
}

// ---- Carry and overflow of the adder -----------------------------------------------------------
//
// r is the 32-bit result the operation produced from its operands; the carry of a subtraction
// is "no borrow".

// r = a + b.
ARM_SEM uint32_t arm_add_carry(uint32_t a, uint32_t r) { return r < a; }
ARM_SEM uint32_t arm_add_overflow(uint32_t a, uint32_t b, uint32_t r) { return (~(a ^ b) & (a ^ r)) >> 31; }
// r = a - b.
ARM_SEM uint32_t arm_sub_carry(uint32_t a, uint32_t b) { return a >= b; }
ARM_SEM uint32_t arm_sub_overflow(uint32_t a, uint32_t b, uint32_t r) { return ((a ^ b) & (a ^ r)) >> 31; }
// r = a + b + cin and r = a - b - (1 - cin), cin 0 or 1: the 33-bit sum, a + NOT b + cin for the
// subtraction, whose bit 32 is the carry; the overflow is that of the addition or subtraction.
ARM_SEM uint64_t arm_adc_sum(uint32_t a, uint32_t b, uint32_t cin) { return (uint64_t)a + (uint64_t)b + cin; }
ARM_SEM uint32_t arm_adc_carry(uint32_t a, uint32_t b, uint32_t cin) {
    return (uint32_t)(arm_adc_sum(a, b, cin) >> 32);
}
ARM_SEM uint32_t arm_sbc_carry(uint32_t a, uint32_t b, uint32_t cin) { return arm_adc_carry(a, ~b, cin); }

// ---- Flags in a status word --------------------------------------------------------------------
//
// Each answers psr with the flags it names replaced and every other bit kept: N and Z from the
// result, C from c and V from v (any non-zero value counts as 1).

ARM_SEM uint32_t arm_psr_nz_bits(uint32_t r) { return (r & CPSR_N_BIT) | (r == 0u ? CPSR_Z_BIT : 0u); }
ARM_SEM uint32_t arm_psr_nz(uint32_t psr, uint32_t r) {
    return (psr & ~(CPSR_N_BIT | CPSR_Z_BIT)) | arm_psr_nz_bits(r);
}
ARM_SEM uint32_t arm_psr_nzc(uint32_t psr, uint32_t r, uint32_t c) {
    return (psr & ~(CPSR_N_BIT | CPSR_Z_BIT | CPSR_C_BIT)) | arm_psr_nz_bits(r) | (c != 0u ? CPSR_C_BIT : 0u);
}
ARM_SEM uint32_t arm_psr_nzcv(uint32_t psr, uint32_t r, uint32_t c, uint32_t v) {
    return (psr & ~(CPSR_N_BIT | CPSR_Z_BIT | CPSR_C_BIT | CPSR_V_BIT)) | arm_psr_nz_bits(r) | (c ? CPSR_C_BIT : 0u) |
           (v ? CPSR_V_BIT : 0u);
}
// N from bit 63 and Z from the whole of a 64-bit result (the long multiplies).
ARM_SEM uint32_t arm_psr_nz_long(uint32_t psr, uint64_t r) {
    return (psr & ~(CPSR_N_BIT | CPSR_Z_BIT)) | ((r >> 63) ? CPSR_N_BIT : 0u) | (r == 0u ? CPSR_Z_BIT : 0u);
}
// The flags of the adder's operations: r = a + b, a - b, a + b + cin, a - b - (1 - cin).
ARM_SEM uint32_t arm_psr_add(uint32_t psr, uint32_t a, uint32_t b, uint32_t r) {
    return arm_psr_nzcv(psr, r, arm_add_carry(a, r), arm_add_overflow(a, b, r));
}
ARM_SEM uint32_t arm_psr_sub(uint32_t psr, uint32_t a, uint32_t b, uint32_t r) {
    return arm_psr_nzcv(psr, r, arm_sub_carry(a, b), arm_sub_overflow(a, b, r));
}
// Only bit 0 of cin counts.
ARM_SEM uint32_t arm_psr_adc(uint32_t psr, uint32_t a, uint32_t b, uint32_t cin, uint32_t r) {
    return arm_psr_nzcv(psr, r, arm_adc_carry(a, b, cin & 1u), arm_add_overflow(a, b, r));
}
ARM_SEM uint32_t arm_psr_sbc(uint32_t psr, uint32_t a, uint32_t b, uint32_t cin, uint32_t r) {
    return arm_psr_nzcv(psr, r, arm_sbc_carry(a, b, cin & 1u), arm_sub_overflow(a, b, r));
}

// ---- Operations on four flag words -------------------------------------------------------------
//
// The flags as four words (each 0 or 1), so that a caller can keep them in host registers and a
// compiler can drop the ones nothing reads. Each operation answers its result and sets the flags
// it defines: N and Z always, C for the logical operations (from the shifter's carry, any
// non-zero value counting as 1) and C and V for the adder's. The carry in of adc, sbc and rsc is
// f->c.
typedef struct ArmFlags {
    uint32_t n, z, c, v;
} ArmFlags;

ARM_SEM ArmFlags arm_flags_of(uint32_t psr) {
    const ArmFlags f = {psr >> 31, (psr >> 30) & 1u, (psr >> 29) & 1u, (psr >> 28) & 1u};
    return f;
}
// psr with the flags of `mask` (status-word bits) taken from f.
ARM_SEM uint32_t arm_psr_with(uint32_t psr, const ArmFlags* f, uint32_t mask) {
    const uint32_t bits = (f->n << 31) | (f->z << 30) | (f->c << 29) | (f->v << 28);
    return (psr & ~mask) | (bits & mask);
}

ARM_SEM uint32_t arm_nz(ArmFlags* f, uint32_t r) {
    f->n = r >> 31;
    f->z = r == 0u;
    return r;
}
ARM_SEM void arm_nz_long(ArmFlags* f, uint64_t r) {
    f->n = (uint32_t)(r >> 63);
    f->z = r == 0u;
}
ARM_SEM uint32_t arm_logic(ArmFlags* f, uint32_t r, uint32_t carry) {
    arm_nz(f, r);
    f->c = carry != 0u;
    return r;
}
ARM_SEM uint32_t arm_add(ArmFlags* f, uint32_t a, uint32_t b) {
    const uint32_t r = a + b;
    arm_nz(f, r);
    f->c = arm_add_carry(a, r);
    f->v = arm_add_overflow(a, b, r);
    return r;
}
ARM_SEM uint32_t arm_sub(ArmFlags* f, uint32_t a, uint32_t b) {
    const uint32_t r = a - b;
    arm_nz(f, r);
    f->c = arm_sub_carry(a, b);
    f->v = arm_sub_overflow(a, b, r);
    return r;
}
ARM_SEM uint32_t arm_adc(ArmFlags* f, uint32_t a, uint32_t b) {
    const uint64_t sum = arm_adc_sum(a, b, f->c);
    const uint32_t r = (uint32_t)sum;
    arm_nz(f, r);
    f->c = (uint32_t)(sum >> 32);
    f->v = arm_add_overflow(a, b, r);
    return r;
}
ARM_SEM uint32_t arm_sbc(ArmFlags* f, uint32_t a, uint32_t b) {
    const uint64_t sum = arm_adc_sum(a, ~b, f->c);
    const uint32_t r = (uint32_t)sum;
    arm_nz(f, r);
    f->c = (uint32_t)(sum >> 32);
    f->v = arm_sub_overflow(a, b, r);
    return r;
}
// The reversed subtractions: b - a and b - a - (1 - C).
ARM_SEM uint32_t arm_rsb(ArmFlags* f, uint32_t a, uint32_t b) { return arm_sub(f, b, a); }
ARM_SEM uint32_t arm_rsc(ArmFlags* f, uint32_t a, uint32_t b) { return arm_sbc(f, b, a); }
