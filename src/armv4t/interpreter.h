// Reference interpreter: executes one decoded instruction on its own CPU state through an
// abstract bus. It never fetches or decodes and never enters exceptions by itself: SWI and
// undefined instructions are reported to the caller.
#pragma once

#include <cstdint>

#include "armv4t/arm_semantics.h"
#include "armv4t/bus.h"
#include "armv4t/instr.h"

namespace armv4t {

// Program status in packed form: N, Z, C, V, I, F, T from bit 0, the mode in the next byte.
// The spare bits carry nothing; writers leave them as they are.
struct CPSR {
    uint32_t N : 1 = 0;
    uint32_t Z : 1 = 0;
    uint32_t C : 1 = 0;
    uint32_t V : 1 = 0;
    uint32_t I : 1 = 0;
    uint32_t F : 1 = 0;
    uint32_t T : 1 = 0;
    uint32_t spare0 : 1 = 0;
    uint32_t mode : 5 = 0;
    uint32_t spare1 : 19 = 0;
};

enum : uint32_t {
    kModeUser = ARM_MODE_USER,
    kModeFiq = ARM_MODE_FIQ,
    kModeIrq = ARM_MODE_IRQ,
    kModeSupervisor = ARM_MODE_SUPERVISOR,
    kModeAbort = ARM_MODE_ABORT,
    kModeUndefined = ARM_MODE_UNDEFINED,
    kModeSystem = ARM_MODE_SYSTEM,
};

// Bank index of a mode: FIQ 1, IRQ 2, supervisor 3, abort 4, undefined 5, anything else 0.
constexpr unsigned bank_index(uint32_t mode) { return arm_bank_index(mode); }

constexpr bool is_user_or_system(uint32_t mode) { return arm_mode_is_user_or_system(mode) != 0; }

// The packed status as an ARM-layout PSR word (N 31, Z 30, C 29, V 28, I 7, F 6, T 5, mode 4:0).
constexpr uint32_t psr_word(const CPSR& p) {
    return (uint32_t(p.N) << 31) | (uint32_t(p.Z) << 30) | (uint32_t(p.C) << 29) | (uint32_t(p.V) << 28) |
           (uint32_t(p.I) << 7) | (uint32_t(p.F) << 6) | (uint32_t(p.T) << 5) | (uint32_t(p.mode) & 0x1F);
}

// Sets the flags and the mode from an ARM-layout PSR word; the spare bits are kept.
constexpr void set_psr_word(CPSR& p, uint32_t w) {
    p.N = (w >> 31) & 1;
    p.Z = (w >> 30) & 1;
    p.C = (w >> 29) & 1;
    p.V = (w >> 28) & 1;
    p.I = (w >> 7) & 1;
    p.F = (w >> 6) & 1;
    p.T = (w >> 5) & 1;
    p.mode = w & 0x1F;
}

struct CPUState {
    uint32_t r[16] = {};  // current mode's r0-r15; r15 = address of the instruction
    CPSR cpsr;
    uint32_t banked_r13[6] = {};  // per bank index
    uint32_t banked_r14[6] = {};
    uint32_t spsr[6] = {};        // ARM layout; index 0 belongs to no exception mode
    uint32_t usr_r8_r12[5] = {};  // r8-r12 of every mode but FIQ, while FIQ's are current
    uint32_t fiq_r8_r12[5] = {};  // r8-r12 of FIQ, while another mode's are current
    bool thumb = false;           // kept equal to cpsr.T
};

enum class StepStatus : uint8_t {
    Next = 0,             // executed or skipped; r15 advanced by the instruction size
    Branch = 1,           // r15 was written and holds the next address
    ExceptionReturn = 2,  // r15 written and the CPSR restored from the SPSR
    Swi = 3,              // nothing changed; r15 still addresses the SWI
    Undefined = 4,        // undefined record; nothing changed
    NotImplemented = 5,   // an operation the interpreter lacks; nothing changed
};

// "Next", "Branch", "ExceptionReturn", "Swi", "Undefined", "NotImplemented".
const char* step_status_name(StepStatus status);

struct Interpreter {
    // Executes one instruction. When `cycles` is given, stores the instruction's cycles there.
    static StepStatus step(CPUState& cpu, Bus& bus, const Instr& instr, uint32_t* cycles = nullptr);

    // Whether the condition holds for the packed status (NV and values above 15 never pass).
    static bool cond_passes(Cond cond, const CPSR& cpsr);

    // A register as the instruction sees it: r15 reads as address + 8 (ARM) or + 4 (Thumb).
    static uint32_t read_reg(const CPUState& cpu, unsigned reg, const Instr& instr);

    // Exception entry on the interpreter's own state (the runtime enters exceptions on the
    // translated code's state instead).
    static void enter_irq(CPUState& cpu, uint32_t return_address);
    static void enter_swi(CPUState& cpu, uint32_t return_address, bool flag);
};

// The value an STM stores for r15: ARM address + 12; Thumb (address + 4, bit 1 cleared) + 4.
uint32_t stm_pc_store_value(const CPUState& cpu, const Instr& instr);

}  // namespace armv4t
