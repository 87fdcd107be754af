// The guest processor record shared by translated routines, overlays, mod plugins, the
// interpreter bridge and snapshots. Its layout is an interface: 45 consecutive 32-bit words.
// This header compiles as C and as C++ (translated units may be either).
#pragma once

// The status word's bits, the mode numbers, arm_bank_index and arm_mode_is_user_or_system are the
// processor's own (armv4t/arm_semantics.h).
#include "armv4t/arm_semantics.h"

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

// Moves r8-r14 between the live registers and the banks for a change from old_mode to
// new_mode. Every mode-changing operation uses it; the CPSR itself is the caller's business.
void arm_bank_switch(uint32_t old_mode, uint32_t new_mode);

#ifdef __cplusplus
}  // extern "C"
static_assert(sizeof(ArmCpuState) == 180, "ArmCpuState is 45 words");
#else
_Static_assert(sizeof(ArmCpuState) == 180, "ArmCpuState is 45 words");
#endif
