// The instructions of forced-interpretation runs, decoded once more into a handler and the
// fields it reads. The common forms (data processing with an immediate or an immediately shifted
// register, loads and stores with an immediate offset, branches) have handlers of their own, made
// from the same parts as the interpreter's step (interpreter_core.h); every other instruction runs
// through the step itself. A handler runs an instruction whose condition holds, on g_cpu, with
// r15 at the instruction's address, and leaves r15 at the next instruction's address.
#pragma once

#include <cstdint>

#include "armv4t/instr.h"
#include "armv4t/interpreter_core.h"
#include "runtime/interp_step.h"

namespace pelmarine {

struct RunOp;
// Answers the instruction's cycles, plus its step status (armv4t::StepStatus) times kRunStatus.
using RunHandler = uint32_t (*)(const RunOp&, RunBus&);
inline constexpr uint32_t kRunStatus = 1u << 24;

struct RunOp {
    RunHandler run = nullptr;
    const armv4t::Instr* instr = nullptr;
    uint32_t pc = 0;
    uint32_t next = 0;  // pc + the instruction's size
    uint32_t imm = 0;   // operand-2 immediate, transfer offset, branch target
    uint8_t cond = 0;
    uint8_t rd = 0;
    uint8_t rn = 0;
    uint8_t rm = 0;
    uint8_t rs = 0;      // the shift-amount register of operand 2
    uint8_t shift = 0;   // shift type (ShiftType) of a register offset
    uint8_t amount = 0;  // shift amount of operand 2 or of a register offset
    uint8_t carry = 0;   // immediate operand 2: its carry out, or 2 for the C flag unchanged
    uint8_t pre = 0;
    uint8_t up = 0;
    uint8_t writeback = 0;
};

// The handler and fields of a decoded instruction.
RunOp make_run_op(const armv4t::Instr& in);

namespace run_ops {

using armv4t::IrOp;
using armv4t::ShiftType;
using armv4t::StepStatus;

[[gnu::always_inline]] inline bool flag_c() { return (g_cpu.cpsr & CPSR_C_BIT) != 0; }

// The data-processing operation on a and b with its flags, as Step::data_processing makes it for
// a destination other than r15.
template <IrOp kOp, bool kS>
[[gnu::always_inline]] inline void data_processing(const RunOp& op, uint32_t a, uint32_t b, bool shifter_carry) {
    const uint32_t c = flag_c() ? 1u : 0u;
    const armv4t::interp_detail::AluResult alu = armv4t::interp_detail::alu_op<kOp>(a, b, c);
    const uint32_t result = alu.result;
    const bool arithmetic = alu.arithmetic;
    if (!armv4t::interp_detail::is_test(kOp)) g_cpu.R[op.rd] = result;
    if (kS) {
        g_cpu.cpsr = arithmetic ? arm_psr_nzcv(g_cpu.cpsr, result, alu.flags.c, alu.flags.v)
                                : arm_psr_nzc(g_cpu.cpsr, result, shifter_carry);
    }
}

constexpr bool uses_operand1(IrOp op) { return op != IrOp::MOV && op != IrOp::MVN; }

// Data processing with an immediate operand 2; rd and rn are not r15.
template <IrOp kOp, bool kS>
uint32_t dp_imm(const RunOp& op, RunBus&) {
    const uint32_t a = uses_operand1(kOp) ? g_cpu.R[op.rn] : 0u;
    const bool carry = op.carry == 2 ? flag_c() : op.carry != 0;
    data_processing<kOp, kS>(op, a, op.imm, carry);
    g_cpu.R[15] = op.next;
    return 1;
}

// Data processing with a register shifted by an immediate amount; rd, rn and rm are not r15.
template <IrOp kOp, bool kS, ShiftType kShift>
uint32_t dp_reg(const RunOp& op, RunBus&) {
    const uint32_t a = uses_operand1(kOp) ? g_cpu.R[op.rn] : 0u;
    const armv4t::interp_detail::ShiftResult sh =
        armv4t::interp_detail::barrel_shift(kShift, g_cpu.R[op.rm], op.amount, false, flag_c());
    data_processing<kOp, kS>(op, a, sh.value, sh.carry);
    g_cpu.R[15] = op.next;
    return 1;
}

// Data processing with a register shifted by a register; rd, rn, rm and rs are not r15.
template <IrOp kOp, bool kS, ShiftType kShift>
uint32_t dp_reg_reg(const RunOp& op, RunBus&) {
    const uint32_t a = uses_operand1(kOp) ? g_cpu.R[op.rn] : 0u;
    const armv4t::interp_detail::ShiftResult sh =
        armv4t::interp_detail::barrel_shift(kShift, g_cpu.R[op.rm], g_cpu.R[op.rs] & 0xFFu, true, flag_c());
    data_processing<kOp, kS>(op, a, sh.value, sh.carry);
    g_cpu.R[15] = op.next;
    return 2;  // the internal cycle of a shift by a register
}

// How a single transfer forms its address.
enum class Offset : uint8_t {
    Immediate,  // base register and immediate offset
    Register,   // base register and a register shifted by an immediate amount
    Literal,    // the address itself, pc-relative (pre-indexed, no write-back)
};

// A single load or store as Step::single_transfer makes it; rd and rn (and a register offset's
// rm) are not r15. kShift: the shift of a register offset.
template <IrOp kOp, Offset kOffset, ShiftType kShift = ShiftType::LSL>
uint32_t transfer(const RunOp& op, RunBus& bus) {
    using armv4t::interp_detail::load_value;
    using armv4t::interp_detail::store_address;
    uint32_t* r = g_cpu.R;
    uint32_t base = 0, moved = 0, address = 0, written_back = 0;
    if constexpr (kOffset == Offset::Literal) {
        address = op.imm;
    } else {
        base = r[op.rn];
        uint32_t offset = op.imm;
        if constexpr (kOffset == Offset::Register) {
            offset = armv4t::interp_detail::barrel_shift(kShift, r[op.rm], op.amount, false, flag_c()).value;
        }
        moved = op.up ? base + offset : base - offset;
        address = op.pre ? moved : base;
        written_back = op.pre ? address : moved;
    }
    uint32_t size = 4;
    switch (kOp) {
        case IrOp::LDRB:
        case IrOp::STRB:
        case IrOp::LDRSB: size = 1; break;
        case IrOp::LDRH:
        case IrOp::STRH:
        case IrOp::LDRSH: size = 2; break;
        default: break;
    }
    const uint32_t cycles =
        armv4t::instr_cycle_base(kOp) + bus.access_cycles(address, static_cast<uint8_t>(size), false);
    constexpr bool load =
        kOp == IrOp::LDR || kOp == IrOp::LDRB || kOp == IrOp::LDRH || kOp == IrOp::LDRSB || kOp == IrOp::LDRSH;
    if constexpr (!load) {
        const uint32_t data = r[op.rd];
        switch (kOp) {
            case IrOp::STRB: bus.write8(address, static_cast<uint8_t>(data)); break;
            case IrOp::STRH: bus.write16(store_address(address, 2), static_cast<uint16_t>(data)); break;
            default: bus.write32(store_address(address, 4), data); break;
        }
        if (kOffset != Offset::Literal && op.writeback) r[op.rn] = written_back;
    } else {
        const uint32_t value = load_value<kOp>(bus, address);
        if (kOffset != Offset::Literal && op.writeback && op.rn != op.rd) r[op.rn] = written_back;
        r[op.rd] = value;
    }
    r[15] = op.next;
    return cycles;
}

inline uint32_t branch(const RunOp& op, RunBus&) {
    g_cpu.R[15] = op.imm;
    return armv4t::instr_cycle_base(IrOp::B) + kRunStatus * static_cast<uint32_t>(StepStatus::Branch);
}

inline uint32_t branch_link(const RunOp& op, RunBus&) {
    g_cpu.R[14] = op.next;
    g_cpu.R[15] = op.imm;
    return armv4t::instr_cycle_base(IrOp::BL) + kRunStatus * static_cast<uint32_t>(StepStatus::Branch);
}

// LDM and STM as Step::block_transfer makes them, for a base other than r15, a register list
// that is not empty, no "^" and, for STM, no r15 in the list.
template <bool kLoad>
uint32_t block_transfer(const RunOp& op, RunBus& bus) {
    uint32_t* r = g_cpu.R;
    const armv4t::BlockTransfer& b = op.instr->block;
    const uint32_t base = r[b.rn];
    const uint32_t regs = b.regs;
    const uint32_t span = 4u * static_cast<uint32_t>(__builtin_popcount(regs));
    uint32_t start;
    if (b.up) start = b.pre ? base + 4u : base;
    else start = b.pre ? base - span : base - span + 4u;
    const uint32_t written_back = b.up ? base + span : base - span;
    uint32_t cycles = armv4t::instr_cycle_base(kLoad ? IrOp::LDM : IrOp::STM);
    uint32_t address = start;
    bool sequential = false;
    if constexpr (!kLoad) {
        const uint32_t lowest = static_cast<uint32_t>(__builtin_ctz(regs));
        for (uint32_t left = regs; left != 0; left &= left - 1) {
            const uint32_t reg = static_cast<uint32_t>(__builtin_ctz(left));
            cycles += bus.access_cycles(address, 4, sequential);
            sequential = true;
            const uint32_t value = (reg == b.rn && b.writeback && reg != lowest) ? written_back : r[reg];
            bus.write32(address & ~3u, value);
            address += 4;
        }
        if (b.writeback) r[b.rn] = written_back;
        r[15] = op.next;
        return cycles;
    } else {
        uint32_t pc_value = 0;
        for (uint32_t left = regs; left != 0; left &= left - 1) {
            const uint32_t reg = static_cast<uint32_t>(__builtin_ctz(left));
            cycles += bus.access_cycles(address, 4, sequential);
            sequential = true;
            const uint32_t value = bus.read32(address & ~3u);
            if (reg == 15) pc_value = value;
            else r[reg] = value;
            address += 4;
        }
        if (b.writeback && !(regs & (1u << b.rn))) r[b.rn] = written_back;
        if (!(regs & 0x8000u)) {
            r[15] = op.next;
            return cycles;
        }
        r[15] = pc_value & ~1u;
        return cycles + 2 + kRunStatus * static_cast<uint32_t>(StepStatus::Branch);
    }
}

// MUL and MLA as Step::multiply makes them, for rd, rm, rs (and MLA's rn) other than r15.
template <bool kAccumulate, bool kS, bool kThumb>
uint32_t multiply(const RunOp& op, RunBus&) {
    uint32_t* r = g_cpu.R;
    const uint32_t rm = r[op.rm];
    const uint32_t rs = r[op.rs];
    uint32_t result = rm * rs;
    uint32_t cycles = armv4t::instr_cycle_base(kAccumulate ? IrOp::MLA : IrOp::MUL);
    if constexpr (kAccumulate) {
        result += r[op.rn];
        cycles += armv4t::mul_wait_cycles(rs, true, 1);
    } else {
        cycles += armv4t::mul_wait_cycles(kThumb ? rm : rs, true, 0);
    }
    r[op.rd] = result;
    if constexpr (kS) {
        g_cpu.cpsr = arm_psr_nz(g_cpu.cpsr, result);
    }
    r[15] = op.next;
    return cycles;
}

// BX to a register other than r15.
inline uint32_t branch_exchange(const RunOp& op, RunBus&) {
    const uint32_t target = g_cpu.R[op.rm];
    g_cpu.cpsr = (g_cpu.cpsr & ~CPSR_T_BIT) | ((target & 1u) ? CPSR_T_BIT : 0u);
    g_cpu.R[15] = target & ~1u;
    return armv4t::instr_cycle_base(IrOp::BX) + kRunStatus * static_cast<uint32_t>(StepStatus::Branch);
}

// An instruction of operation kOp through the step's own part for it (block transfers, multiplies,
// swaps, MRS).
template <IrOp kOp>
uint32_t step_as(const RunOp& op, RunBus& bus) {
    armv4t::interp_detail::Step<ArmCpuState, RunBus> s(g_cpu, bus, *op.instr, true);
    const StepStatus status = s.template run_as<kOp>();
    if (status == StepStatus::Next) g_cpu.R[15] = op.next;
    return s.cycles() + kRunStatus * static_cast<uint32_t>(status);
}

// Any instruction, through the step.
inline uint32_t step(const RunOp& op, RunBus& bus) {
    uint32_t cycles = 1;
    const StepStatus s = armv4t::step_on(g_cpu, bus, *op.instr, &cycles);
    return cycles + kRunStatus * static_cast<uint32_t>(s);
}

}  // namespace run_ops
}  // namespace pelmarine
