/*
 * Picks, once for each decoded instruction, the function that will run it, and copies the fields
 * that function reads into a RunOp. Data processing is looked up in constant tables of template
 * instances; transfers, multiplies, block transfers and branches are chosen by switches. Forms
 * that a direct handler can't run, mostly those involving r15, fall back to the interpreter's
 * step. No processor state is touched here; the choice depends on the instruction alone, so it
 * holds for every later run of it.
 */
#include "runtime/interp_ops.h"

#include <utility>

namespace pelmarine {

namespace {

using armv4t::Instr;
using armv4t::IrOp;
using armv4t::Op2;
using armv4t::ShiftType;

constexpr unsigned kDpFirst = static_cast<unsigned>(IrOp::AND);  // AND..MVN are 1..16

// Handlers by flag setting and operation (AND..MVN).
struct DpRow {
    RunHandler fn[2][16];
};

template <unsigned... I>
constexpr DpRow dp_imm_row(std::integer_sequence<unsigned, I...>) {
    return DpRow{{{&run_ops::dp_imm<static_cast<IrOp>(kDpFirst + I), false>...},
                  {&run_ops::dp_imm<static_cast<IrOp>(kDpFirst + I), true>...}}};
}

template <ShiftType kShift, unsigned... I>
constexpr DpRow dp_reg_row(std::integer_sequence<unsigned, I...>) {
    return DpRow{{{&run_ops::dp_reg<static_cast<IrOp>(kDpFirst + I), false, kShift>...},
                  {&run_ops::dp_reg<static_cast<IrOp>(kDpFirst + I), true, kShift>...}}};
}

template <ShiftType kShift, unsigned... I>
constexpr DpRow dp_reg_reg_row(std::integer_sequence<unsigned, I...>) {
    return DpRow{{{&run_ops::dp_reg_reg<static_cast<IrOp>(kDpFirst + I), false, kShift>...},
                  {&run_ops::dp_reg_reg<static_cast<IrOp>(kDpFirst + I), true, kShift>...}}};
}

constexpr auto kSeq16 = std::make_integer_sequence<unsigned, 16>{};
constexpr DpRow kDpImm = dp_imm_row(kSeq16);
// By shift type (LSL, LSR, ASR, ROR, RRX).
constexpr DpRow kDpReg[5] = {dp_reg_row<ShiftType::LSL>(kSeq16), dp_reg_row<ShiftType::LSR>(kSeq16),
                             dp_reg_row<ShiftType::ASR>(kSeq16), dp_reg_row<ShiftType::ROR>(kSeq16),
                             dp_reg_row<ShiftType::RRX>(kSeq16)};

// By shift type (LSL, LSR, ASR, ROR).
constexpr DpRow kDpRegReg[4] = {dp_reg_reg_row<ShiftType::LSL>(kSeq16), dp_reg_reg_row<ShiftType::LSR>(kSeq16),
                                dp_reg_reg_row<ShiftType::ASR>(kSeq16), dp_reg_reg_row<ShiftType::ROR>(kSeq16)};

using run_ops::Offset;

// kShift matters only for a register offset; the other two kinds keep the default.
template <Offset kOffset, ShiftType kShift = ShiftType::LSL>
RunHandler transfer(IrOp op) {
    switch (op) {
        case IrOp::LDR: return &run_ops::transfer<IrOp::LDR, kOffset, kShift>;
        case IrOp::LDRB: return &run_ops::transfer<IrOp::LDRB, kOffset, kShift>;
        case IrOp::LDRH: return &run_ops::transfer<IrOp::LDRH, kOffset, kShift>;
        case IrOp::LDRSB: return &run_ops::transfer<IrOp::LDRSB, kOffset, kShift>;
        case IrOp::LDRSH: return &run_ops::transfer<IrOp::LDRSH, kOffset, kShift>;
        default: break;
    }
    // Stores have no literal form: a pc-relative store reaches the step at the end, and no store
    // handler is instantiated for that kind.
    if constexpr (kOffset != Offset::Literal) {
        switch (op) {
            case IrOp::STR: return &run_ops::transfer<IrOp::STR, kOffset, kShift>;
            case IrOp::STRB: return &run_ops::transfer<IrOp::STRB, kOffset, kShift>;
            case IrOp::STRH: return &run_ops::transfer<IrOp::STRH, kOffset, kShift>;
            default: break;
        }
    }
    return &run_ops::step;
}

RunHandler transfer_register(IrOp op, ShiftType shift) {
    switch (shift) {
        case ShiftType::LSL: return transfer<Offset::Register, ShiftType::LSL>(op);
        case ShiftType::LSR: return transfer<Offset::Register, ShiftType::LSR>(op);
        case ShiftType::ASR: return transfer<Offset::Register, ShiftType::ASR>(op);
        case ShiftType::ROR: return transfer<Offset::Register, ShiftType::ROR>(op);
        case ShiftType::RRX: return transfer<Offset::Register, ShiftType::RRX>(op);
    }
    return &run_ops::step;
}

// Null when an operand is r15, which sends the caller to step_as. The Thumb state is a template
// argument because the wait cycles of MUL depend on rm there and on rs in ARM state. rn counts
// only when accumulating, since MUL doesn't read it.
template <bool kAccumulate>
RunHandler multiply(const Instr& in) {
    if (in.rd == 15 || in.rm == 15 || in.rs == 15 || (kAccumulate && in.rn == 15)) return nullptr;
    if (in.thumb) {
        return in.s ? &run_ops::multiply<kAccumulate, true, true> : &run_ops::multiply<kAccumulate, false, true>;
    }
    return in.s ? &run_ops::multiply<kAccumulate, true, false> : &run_ops::multiply<kAccumulate, false, false>;
}

RunHandler block_transfer(const Instr& in) {
    const armv4t::BlockTransfer& b = in.block;
    if (b.rn == 15 || b.regs == 0 || b.user_bank) return nullptr;
    if (in.op == IrOp::LDM) return &run_ops::block_transfer<true>;
    // A load may include r15, as its handler then ends in a branch; a store of r15 is left to the
    // step.
    return (b.regs & 0x8000u) ? nullptr : &run_ops::block_transfer<false>;
}

bool is_transfer(IrOp op) {
    switch (op) {
        case IrOp::LDR:
        case IrOp::STR:
        case IrOp::LDRB:
        case IrOp::STRB:
        case IrOp::LDRH:
        case IrOp::STRH:
        case IrOp::LDRSB:
        case IrOp::LDRSH: return true;
        default: return false;
    }
}

// A pc-relative load with an address fixed by its place (pre-indexed, no write-back).
bool literal_load(const Instr& in) {
    return is_transfer(in.op) && in.mem.rn == 15 && in.mem.pre && !in.mem.writeback && !in.mem.reg_offset;
}

uint32_t literal_address(const Instr& in) {
    // Thumb rounds the base down to a word: an instruction at 0x08000102 gives 0x08000106, then
    // 0x08000104, so an upward offset of 8 addresses 0x0800010C. ARM adds 8 without rounding.
    const uint32_t base = in.thumb ? ((in.pc + 4u) & ~3u) : in.pc + 8u;
    return in.mem.up ? base + in.mem.imm : base - in.mem.imm;
}

bool data_processing(IrOp op) {
    const unsigned i = static_cast<unsigned>(op);
    return i >= kDpFirst && i < kDpFirst + 16;
}

// Never answers null, so a RunOp can be run without a check. Undefined instructions are sorted out
// first, before their operation is looked at.
RunHandler handler(const Instr& in) {
    if (in.undefined) return &run_ops::step;
    if (data_processing(in.op)) {
        const unsigned i = static_cast<unsigned>(in.op) - kDpFirst;
        const bool uses_rn = in.op != IrOp::MOV && in.op != IrOp::MVN;
        // Direct handlers read registers straight from g_cpu, where r15 is the instruction's own
        // address, not the one further ahead that an operand should see. They also finish by
        // setting r15 to the next instruction, which would overwrite a result in rd. MOV and MVN
        // ignore rn, so its value doesn't matter for them.
        if (in.rd == 15 || (uses_rn && in.rn == 15)) return &run_ops::step;
        if (in.op2.kind == Op2::kImmediate) return kDpImm.fn[in.s ? 1 : 0][i];
        const unsigned shift = static_cast<unsigned>(in.op2.shift);
        // Tested after the immediate form, which has no rm. The bound keeps the index within the
        // five rows of kDpReg.
        if (in.op2.rm == 15 || shift > 4) return &run_ops::step;
        if (in.op2.shift_by_reg) {
            // With a shift by register, the low four bits of amount are the register's number.
            // kDpRegReg has no RRX row, hence the tighter bound.
            if ((in.op2.amount & 15u) == 15 || shift > 3) return &run_ops::step;
            return kDpRegReg[shift].fn[in.s ? 1 : 0][i];
        }
        return kDpReg[shift].fn[in.s ? 1 : 0][i];
    }
    if (is_transfer(in.op)) {
        if (in.rd == 15) return &run_ops::step;
        // Must come before the test of rn below, which would send every pc-relative load to the
        // step.
        if (literal_load(in)) return transfer<Offset::Literal>(in.op);
        if (in.mem.rn == 15) return &run_ops::step;
        if (!in.mem.reg_offset) return transfer<Offset::Immediate>(in.op);
        if (in.mem.rm == 15 || static_cast<unsigned>(in.mem.shift) > 4) return &run_ops::step;
        return transfer_register(in.op, in.mem.shift);
    }
    switch (in.op) {
        case IrOp::B: return &run_ops::branch;
        case IrOp::BL: return &run_ops::branch_link;
        case IrOp::BX: return in.rm == 15 ? &run_ops::step : &run_ops::branch_exchange;
        case IrOp::LDM:
            // Null means that the direct handler doesn't cover this form; step_as then runs it
            // with the operation already fixed.
            if (RunHandler h = block_transfer(in)) return h;
            return &run_ops::step_as<IrOp::LDM>;
        case IrOp::STM:
            if (RunHandler h = block_transfer(in)) return h;
            return &run_ops::step_as<IrOp::STM>;
        case IrOp::MUL:
            if (RunHandler h = multiply<false>(in)) return h;
            return &run_ops::step_as<IrOp::MUL>;
        case IrOp::MLA:
            if (RunHandler h = multiply<true>(in)) return h;
            return &run_ops::step_as<IrOp::MLA>;
        case IrOp::UMULL: return &run_ops::step_as<IrOp::UMULL>;
        case IrOp::UMLAL: return &run_ops::step_as<IrOp::UMLAL>;
        case IrOp::SMULL: return &run_ops::step_as<IrOp::SMULL>;
        case IrOp::SMLAL: return &run_ops::step_as<IrOp::SMLAL>;
        case IrOp::SWP: return &run_ops::step_as<IrOp::SWP>;
        case IrOp::SWPB: return &run_ops::step_as<IrOp::SWPB>;
        case IrOp::MRS: return &run_ops::step_as<IrOp::MRS>;
        default: return &run_ops::step;
    }
}

}  // namespace

// The RunOp keeps a pointer to the instruction, read by block transfers and the step handlers, so
// the instruction must stay in place and unchanged while the RunOp is in use.
RunOp make_run_op(const Instr& in) {
    RunOp op;
    op.run = handler(in);
    op.instr = &in;
    op.pc = in.pc;
    op.next = in.pc + (in.thumb ? 2u : 4u);
    op.cond = static_cast<uint8_t>(in.cond);
    op.rd = in.rd;
    op.rn = (data_processing(in.op) || in.op == IrOp::MLA) ? in.rn : in.mem.rn;
    const bool multiplies = in.op == IrOp::MUL || in.op == IrOp::MLA;
    op.rm = (in.op == IrOp::BX || multiplies) ? in.rm : in.op2.rm;
    // For a shift by an immediate this is just the low bits of the amount (20 gives 4), which does
    // no harm because dp_reg doesn't read rs.
    op.rs = multiplies ? in.rs : in.op2.amount & 15u;
    op.amount = in.op2.amount;
    op.carry = static_cast<uint8_t>(in.op2.carry);
    switch (in.op) {
        case IrOp::B:
        case IrOp::BL: op.imm = in.target; break;
        case IrOp::LDR:
        case IrOp::STR:
        case IrOp::LDRB:
        case IrOp::STRB:
        case IrOp::LDRH:
        case IrOp::STRH:
        case IrOp::LDRSB:
        case IrOp::LDRSH:
            // A literal load gets its finished address here, so its handler adds nothing at run
            // time; the other forms keep the bare offset and apply it to the base when run.
            op.imm = literal_load(in) ? literal_address(in) : in.mem.imm;
            op.pre = in.mem.pre;
            op.up = in.mem.up;
            op.writeback = in.mem.writeback;
            // Replaces the rm and, below, the amount taken from operand 2 above: a transfer's
            // register offset has its own fields.
            op.rm = in.mem.rm;
            op.shift = static_cast<uint8_t>(in.mem.shift);
            op.amount = in.mem.amount;
            break;
        default: op.imm = in.op2.imm; break;
    }
    return op;
}

}  // namespace pelmarine
