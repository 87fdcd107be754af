// The guest processor record shared by translated routines, overlays, mod plugins, the
// interpreter bridge and snapshots. Its layout is an interface: 45 consecutive 32-bit words.
#pragma once

#include <cstdint>

extern "C" {

struct ArmCpuState {
    uint32_t R[16];          // live r0-r15 of the current mode; R[15] is the guest pc
    uint32_t cpsr;           // ARM bit layout
    uint32_t banked_r13[6];  // per bank index
    uint32_t banked_r14[6];
    uint32_t spsr[6];
    uint32_t usr_r8_r12[5];  // r8-r12 of the non-FIQ modes while FIQ is current
    uint32_t fiq_r8_r12[5];  // r8-r12 of FIQ mode while another mode is current
};

extern ArmCpuState g_cpu;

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
