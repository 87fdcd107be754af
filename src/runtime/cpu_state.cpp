// The guest processor record, the bank rule and the condition, flag and shift helpers of
// translated code. All of them touch only g_cpu.
#include "runtime/cpu_state.h"

#include "runtime/runtime_arm.h"

namespace {

// A shift of the barrel shifter by n with the C flag as its carry; the flag takes the carry out
// only when set_carry asks for it.
template <uint32_t (*kShift)(uint32_t, uint32_t, uint32_t*)>
uint32_t shift_by(uint32_t value, uint32_t n, int set_carry) {
    uint32_t c = cpsr_c();
    const uint32_t result = kShift(value, n, &c);
    if (set_carry) g_cpu.cpsr = (g_cpu.cpsr & ~CPSR_C_BIT) | (c << 29);
    return result;
}

}  // namespace

extern "C" {

ArmCpuState g_cpu;

void arm_bank_switch(uint32_t old_mode, uint32_t new_mode) {
    uint32_t a = arm_bank_index(old_mode);
    uint32_t b = arm_bank_index(new_mode);
    if (a == b) return;
    g_cpu.banked_r13[a] = g_cpu.R[13];
    g_cpu.banked_r14[a] = g_cpu.R[14];
    uint32_t* save = (old_mode & 0x1Fu) == ARM_MODE_FIQ ? g_cpu.fiq_r8_r12 : g_cpu.usr_r8_r12;
    for (int i = 0; i < 5; ++i) save[i] = g_cpu.R[8 + i];
    g_cpu.R[13] = g_cpu.banked_r13[b];
    g_cpu.R[14] = g_cpu.banked_r14[b];
    const uint32_t* load = (new_mode & 0x1Fu) == ARM_MODE_FIQ ? g_cpu.fiq_r8_r12 : g_cpu.usr_r8_r12;
    for (int i = 0; i < 5; ++i) g_cpu.R[8 + i] = load[i];
}

// The named helpers are the inline forms of runtime_arm.h, whose rules live in
// armv4t/arm_semantics.h; each answers the new CPSR.
bool arm_cond_passes(uint32_t cond) { return pm_cond(cond); }

uint32_t arm_set_nz(uint32_t result) {
    pm_flags_nz(result);
    return g_cpu.cpsr;
}

uint32_t arm_set_nzc_logic(uint32_t result, uint32_t carry) {
    pm_flags_logic(result, carry);
    return g_cpu.cpsr;
}

uint32_t arm_set_nzcv_add(uint32_t a, uint32_t b, uint32_t result) {
    pm_flags_add(a, b, result);
    return g_cpu.cpsr;
}

uint32_t arm_set_nzcv_adc(uint32_t a, uint32_t b, uint32_t carry_in, uint32_t result) {
    pm_flags_adc(a, b, carry_in, result);
    return g_cpu.cpsr;
}

uint32_t arm_set_nzcv_sub(uint32_t a, uint32_t b, uint32_t result) {
    pm_flags_sub(a, b, result);
    return g_cpu.cpsr;
}

uint32_t arm_set_nzcv_sbc(uint32_t a, uint32_t b, uint32_t carry_in, uint32_t result) {
    pm_flags_sbc(a, b, carry_in, result);
    return g_cpu.cpsr;
}

uint32_t arm_shift_lsl(uint32_t value, uint32_t n, int set_carry) { return shift_by<arm_lsl>(value, n, set_carry); }
uint32_t arm_shift_lsr(uint32_t value, uint32_t n, int set_carry) { return shift_by<arm_lsr>(value, n, set_carry); }
uint32_t arm_shift_asr(uint32_t value, uint32_t n, int set_carry) { return shift_by<arm_asr>(value, n, set_carry); }
uint32_t arm_shift_ror(uint32_t value, uint32_t n, int set_carry) { return shift_by<arm_ror>(value, n, set_carry); }

uint32_t runtime_current_pc(void) { return g_cpu.R[15]; }

}  // extern "C"
