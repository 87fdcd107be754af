#include "runtime/interp_step.h"

#include "armv4t/interpreter_core.h"
#include "gba/bus/bus.h"

namespace armv4t {

// Translated code's record: one ARM-layout status word; the Thumb state is its T bit.
template <>
struct StateAccess<ArmCpuState> {
    static constexpr uint32_t kKept = CPSR_N_BIT | CPSR_Z_BIT | CPSR_C_BIT | CPSR_V_BIT | 0xFFu;
    static uint32_t* regs(ArmCpuState& cpu) { return cpu.R; }
    static bool flag_c(const ArmCpuState& cpu) { return (cpu.cpsr & CPSR_C_BIT) != 0; }
    static uint32_t mode(const ArmCpuState& cpu) { return cpu.cpsr & CPSR_MODE_MASK; }
    static uint32_t psr(const ArmCpuState& cpu) { return cpu.cpsr & kKept; }
    static void set_psr(ArmCpuState& cpu, uint32_t w) { cpu.cpsr = w & kKept; }
    static void set_thumb(ArmCpuState& cpu, bool t) { cpu.cpsr = (cpu.cpsr & ~CPSR_T_BIT) | (t ? CPSR_T_BIT : 0u); }
    static void set_nz(ArmCpuState& cpu, bool n, bool z) {
        cpu.cpsr = (cpu.cpsr & ~(CPSR_N_BIT | CPSR_Z_BIT)) | (n ? CPSR_N_BIT : 0u) | (z ? CPSR_Z_BIT : 0u);
    }
    static void set_cv(ArmCpuState& cpu, bool c, bool v) {
        cpu.cpsr = (cpu.cpsr & ~(CPSR_C_BIT | CPSR_V_BIT)) | (c ? CPSR_C_BIT : 0u) | (v ? CPSR_V_BIT : 0u);
    }
    static void set_c(ArmCpuState& cpu, bool c) { cpu.cpsr = (cpu.cpsr & ~CPSR_C_BIT) | (c ? CPSR_C_BIT : 0u); }
    static bool cond_passes(Cond cond, const ArmCpuState& cpu) { return interp_detail::cond_holds_nzcv(cond, cpu.cpsr >> 28); }
};

}  // namespace armv4t

namespace pelmarine {

uint32_t ForceInterpBus::access_cycles(uint32_t a, uint8_t w, bool seq) const { return bus_->access_cycles(a, w, seq); }

armv4t::StepStatus step_in_place(ArmCpuState& cpu, armv4t::Bus& bus, const armv4t::Instr& in, uint32_t* cycles) {
    return armv4t::step_on(cpu, bus, in, cycles);
}

armv4t::StepStatus step_in_place(ArmCpuState& cpu, ForceInterpBus& bus, const armv4t::Instr& in, uint32_t* cycles) {
    return armv4t::step_on(cpu, bus, in, cycles);
}

}  // namespace pelmarine
