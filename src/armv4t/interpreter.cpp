// Reference interpreter of the ARMv4T instruction set. The runtime's fatal messages point at this
// file when an operation is missing ("add its lowering in src/armv4t/interpreter").
#include "armv4t/interpreter.h"

#include "armv4t/interpreter_core.h"

namespace armv4t {

// The names are string literals, so the caller has nothing to free. A value outside the enum falls
// past the switch and gives "?".
const char* step_status_name(StepStatus status) {
    switch (status) {
        case StepStatus::Next: return "Next";
        case StepStatus::Branch: return "Branch";
        case StepStatus::ExceptionReturn: return "ExceptionReturn";
        case StepStatus::Swi: return "Swi";
        case StepStatus::Undefined: return "Undefined";
        case StepStatus::NotImplemented: return "NotImplemented";
    }
    return "?";
}

// Packs the four flag bits in the order the condition table is indexed by: Z alone set gives 4.
bool Interpreter::cond_passes(Cond cond, const CPSR& p) {
    return interp_detail::cond_holds_nzcv(cond, (p.N << 3) | (p.Z << 2) | (p.C << 1) | p.V);
}

// r[15] holds the plain instruction address, so the pipeline offset is added to instr.pc here.
uint32_t Interpreter::read_reg(const CPUState& cpu, unsigned reg, const Instr& instr) {
    if (reg == 15) return instr.pc + (instr.thumb ? 4u : 8u);
    return cpu.r[reg & 15u];
}

uint32_t stm_pc_store_value(const CPUState&, const Instr& instr) { return interp_detail::stm_pc_value(instr); }

void Interpreter::enter_irq(CPUState& cpu, uint32_t return_address) {
    cpu.spsr[2] = psr_word(cpu.cpsr);
    const unsigned current = bank_index(cpu.cpsr.mode);
    // The outgoing r13 and r14 are banked before IRQ's r13 is loaded. Entered from IRQ mode
    // itself, r13 gets its own value back.
    cpu.banked_r13[current] = cpu.r[13];
    cpu.banked_r14[current] = cpu.r[14];
    cpu.r[13] = cpu.banked_r13[2];
    cpu.r[14] = return_address + 4u;
    cpu.thumb = false;
    cpu.cpsr.T = 0;
    cpu.cpsr.I = 1;
    cpu.cpsr.mode = kModeIrq;
    cpu.r[15] = 0x18;
}

void Interpreter::enter_swi(CPUState& cpu, uint32_t return_address, bool /*flag*/) {
    cpu.spsr[3] = psr_word(cpu.cpsr);
    const unsigned current = bank_index(cpu.cpsr.mode);
    cpu.banked_r13[current] = cpu.r[13];
    cpu.banked_r14[current] = cpu.r[14];
    cpu.r[13] = cpu.banked_r13[3];
    // Unlike enter_irq, this stores the address as given, with no 4 added.
    cpu.r[14] = return_address;
    cpu.thumb = false;
    cpu.cpsr.T = 0;
    cpu.cpsr.I = 1;
    cpu.cpsr.mode = kModeSupervisor;
    cpu.r[15] = 0x08;
}

StepStatus Interpreter::step(CPUState& cpu, Bus& bus, const Instr& instr, uint32_t* cycles) {
    return step_on(cpu, bus, instr, cycles);
}

}  // namespace armv4t
