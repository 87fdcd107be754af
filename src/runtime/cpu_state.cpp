// The guest processor record, the bank rule and the condition, flag and shift helpers of
// translated code. All of them touch only g_cpu.
#include "runtime/cpu_state.h"

#include "runtime/runtime_arm.h"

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

bool arm_cond_passes(uint32_t cond) {
    uint32_t f = g_cpu.cpsr;
    bool n = (f & CPSR_N_BIT) != 0, z = (f & CPSR_Z_BIT) != 0;
    bool c = (f & CPSR_C_BIT) != 0, v = (f & CPSR_V_BIT) != 0;
    switch (cond & 0xFu) {
        case 0x0: return z;
        case 0x1: return !z;
        case 0x2: return c;
        case 0x3: return !c;
        case 0x4: return n;
        case 0x5: return !n;
        case 0x6: return v;
        case 0x7: return !v;
        case 0x8: return c && !z;
        case 0x9: return !c || z;
        case 0xA: return n == v;
        case 0xB: return n != v;
        case 0xC: return !z && n == v;
        case 0xD: return z || n != v;
        case 0xE: return true;
        default: return false;
    }
}

static inline uint32_t nz_bits(uint32_t result) {
    return (result & CPSR_N_BIT) | (result == 0 ? CPSR_Z_BIT : 0u);
}

uint32_t arm_set_nz(uint32_t result) {
    g_cpu.cpsr = (g_cpu.cpsr & ~(CPSR_N_BIT | CPSR_Z_BIT)) | nz_bits(result);
    return g_cpu.cpsr;
}

uint32_t arm_set_nzc_logic(uint32_t result, uint32_t carry) {
    g_cpu.cpsr = (g_cpu.cpsr & ~(CPSR_N_BIT | CPSR_Z_BIT | CPSR_C_BIT)) | nz_bits(result) |
                 (carry != 0 ? CPSR_C_BIT : 0u);
    return g_cpu.cpsr;
}

static inline uint32_t set_nzcv(uint32_t result, bool c, bool v) {
    g_cpu.cpsr = (g_cpu.cpsr & ~(CPSR_N_BIT | CPSR_Z_BIT | CPSR_C_BIT | CPSR_V_BIT)) |
                 nz_bits(result) | (c ? CPSR_C_BIT : 0u) | (v ? CPSR_V_BIT : 0u);
    return g_cpu.cpsr;
}

uint32_t arm_set_nzcv_add(uint32_t a, uint32_t b, uint32_t result) {
    return set_nzcv(result, result < a, ((~(a ^ b) & (a ^ result)) >> 31) != 0);
}

uint32_t arm_set_nzcv_adc(uint32_t a, uint32_t b, uint32_t carry_in, uint32_t result) {
    uint64_t sum = (uint64_t)a + b + (carry_in & 1u);
    return set_nzcv(result, (sum >> 32) != 0, ((~(a ^ b) & (a ^ result)) >> 31) != 0);
}

uint32_t arm_set_nzcv_sub(uint32_t a, uint32_t b, uint32_t result) {
    return set_nzcv(result, a >= b, (((a ^ b) & (a ^ result)) >> 31) != 0);
}

uint32_t arm_set_nzcv_sbc(uint32_t a, uint32_t b, uint32_t carry_in, uint32_t result) {
    uint64_t sum = (uint64_t)a + (uint64_t)(~b) + (carry_in & 1u);
    return set_nzcv(result, (sum >> 32) != 0, (((a ^ b) & (a ^ result)) >> 31) != 0);
}

static inline void set_c(int set_carry, bool c) {
    if (set_carry) g_cpu.cpsr = (g_cpu.cpsr & ~CPSR_C_BIT) | (c ? CPSR_C_BIT : 0u);
}

uint32_t arm_shift_lsl(uint32_t value, uint32_t n, int set_carry) {
    if (n == 0) return value;
    if (n < 32) {
        set_c(set_carry, ((value >> (32 - n)) & 1u) != 0);
        return value << n;
    }
    set_c(set_carry, n == 32 ? (value & 1u) != 0 : false);
    return 0;
}

uint32_t arm_shift_lsr(uint32_t value, uint32_t n, int set_carry) {
    if (n == 0) return value;
    if (n < 32) {
        set_c(set_carry, ((value >> (n - 1)) & 1u) != 0);
        return value >> n;
    }
    set_c(set_carry, n == 32 ? (value >> 31) != 0 : false);
    return 0;
}

uint32_t arm_shift_asr(uint32_t value, uint32_t n, int set_carry) {
    if (n == 0) return value;
    if (n < 32) {
        set_c(set_carry, ((value >> (n - 1)) & 1u) != 0);
        return (uint32_t)((int32_t)value >> n);
    }
    bool sign = (value >> 31) != 0;
    set_c(set_carry, sign);
    return sign ? 0xFFFFFFFFu : 0u;
}

uint32_t arm_shift_ror(uint32_t value, uint32_t n, int set_carry) {
    if (n == 0) return value;
    uint32_t r = n & 31u;
    uint32_t result = r == 0 ? value : (value >> r) | (value << (32 - r));
    set_c(set_carry, (result >> 31) != 0);
    return result;
}

uint32_t runtime_current_pc(void) { return g_cpu.R[15]; }

}  // extern "C"
