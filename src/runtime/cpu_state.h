// The guest processor record shared by translated routines, overlays, mod plugins, the
// interpreter bridge and snapshots. Its layout is an interface: 45 consecutive 32-bit words.
// This header compiles as C and as C++ (translated units may be either).
#pragma once

#ifdef __cplusplus
#include <cstdint>
extern "C" {
#else
#include <stdint.h>
#endif

typedef struct ArmCpuState {
    uint32_t R[16];          // live r0-r15 of the current mode; R[15] is the guest pc
    uint32_t cpsr;           // ARM bit layout
    uint32_t banked_r13[6];  // per bank index
    uint32_t banked_r14[6];
    uint32_t spsr[6];
    uint32_t usr_r8_r12[5];  // r8-r12 of the non-FIQ modes while FIQ is current
    uint32_t fiq_r8_r12[5];  // r8-r12 of FIQ mode while another mode is current
} ArmCpuState;

extern ArmCpuState g_cpu;

// Bank index of a mode: 0 User/System/undefined values, 1 FIQ, 2 IRQ, 3 Supervisor, 4 Abort,
// 5 Undefined.
static inline uint32_t arm_bank_index(uint32_t mode) {
    uint32_t m = mode & 0x1Fu;
    switch (m) {
        case 0x11: return 1;
        case 0x12: return 2;
        case 0x13: return 3;
        case 0x17: return 4;
        case 0x1B: return 5;
        default: return 0;
    }
}

// User (0x10) or System (0x1F): membership of the mode in the bit set 0x80010000.
static inline int arm_mode_is_user_or_system(uint32_t mode) {
    return (int)((0x80010000u >> (mode & 0x1Fu)) & 1u);
}

// Moves r8-r14 between the live registers and the banks for a change from old_mode to
// new_mode. Every mode-changing operation uses it; the CPSR itself is the caller's business.
void arm_bank_switch(uint32_t old_mode, uint32_t new_mode);

#ifdef __cplusplus
}  // extern "C"
static_assert(sizeof(ArmCpuState) == 180, "ArmCpuState is 45 words");

enum : uint32_t {
    CPSR_N_BIT = 1u << 31,
    CPSR_Z_BIT = 1u << 30,
    CPSR_C_BIT = 1u << 29,
    CPSR_V_BIT = 1u << 28,
    CPSR_I_BIT = 1u << 7,
    CPSR_F_BIT = 1u << 6,
    CPSR_T_BIT = 1u << 5,
    CPSR_MODE_MASK = 0x1Fu,
};

enum : uint32_t {
    ARM_MODE_USER = 0x10,
    ARM_MODE_FIQ = 0x11,
    ARM_MODE_IRQ = 0x12,
    ARM_MODE_SUPERVISOR = 0x13,
    ARM_MODE_ABORT = 0x17,
    ARM_MODE_UNDEFINED = 0x1B,
    ARM_MODE_SYSTEM = 0x1F,
};
#else
_Static_assert(sizeof(ArmCpuState) == 180, "ArmCpuState is 45 words");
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
#endif
