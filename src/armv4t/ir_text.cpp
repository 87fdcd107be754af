/*
 * Turns one decoded Instr into a single line of text. format_ir writes the prefix (address, state
 * letter, mnemonic, condition, s) and then picks an operand layout by operation, with the local
 * helpers appending operands to the same string. Records flagged undefined, and operations without
 * a layout of their own, show the raw instruction word instead. The name tables are indexed by
 * enum value, so their order is tied to the enums.
 */
#include "armv4t/ir_text.h"

#include <cstdarg>
#include <cstdio>

#include "armv4t/text_append.h"

namespace armv4t {
namespace {

// Indexed by the numeric IrOp value. A new operation needs its name at the matching position; a
// list that is too short still compiles and leaves null pointers at the end.
constexpr const char* kOpNames[kIrOpCount] = {
    "UND",   "and",  "eor", "sub",  "rsb",   "add",   "adc",   "sbc",   "rsc",   "tst", "teq",
    "cmp",   "cmn",  "orr", "mov",  "bic",   "mvn",   "b",     "bl",    "bx",    "blx", "bl.hi",
    "bl.lo", "ldr",  "str", "ldrb", "strb",  "ldrh",  "strh",  "ldrsb", "ldrsh", "ldm", "stm",
    "swp",   "swpb", "mul", "mla",  "umull", "umlal", "smull", "smlal", "swi",   "mrs", "msr",
};

// fmt16_cond_branch casts the raw four-bit condition field to Cond, so this order follows the
// instruction encoding: field 1 gives ne.
constexpr const char* kCondTexts[16] = {
    "eq", "ne", "cs", "cc", "mi", "pl", "vs", "vc", "hi", "ls", "ge", "lt", "gt", "le", "", "nv",
};

void append_op2(std::string& out, const Op2& op2) {
    if (op2.kind == Op2::kImmediate) {
        appendf(out, "#0x%x", op2.imm);
        return;
    }
    appendf(out, "r%u", unsigned(op2.rm));
    // A plain register is stored as LSL by 0 and prints bare. The shift_by_reg test matters
    // because amount then holds a register number, and 0 would mean r0.
    if (op2.shift == ShiftType::LSL && !op2.shift_by_reg && op2.amount == 0) return;
    static constexpr const char* kShiftNames[5] = {"lsl", "lsr", "asr", "ror", "rrx"};
    const unsigned shift = static_cast<unsigned>(op2.shift);
    out += ',';
    out += shift < 5 ? kShiftNames[shift] : "?";
    if (op2.shift == ShiftType::RRX) return;
    if (op2.shift_by_reg) appendf(out, " r%u", unsigned(op2.amount));
    else appendf(out, " #%u", unsigned(op2.amount));
}

// The bracket closes before the offset for post-indexing and after it for pre-indexing:
// r0,[r1],#0x4 against r0,[r1,#0x4]. A zero immediate is left out, and ! appears for pre-indexed
// writeback only.
void append_addressing(std::string& out, const Instr& in) {
    const MemTransfer& m = in.mem;
    appendf(out, "r%u,[r%u", unsigned(in.rd), unsigned(m.rn));
    if (!m.pre) out += ']';
    if (m.reg_offset) {
        appendf(out, ",%sr%u", m.up ? "+" : "-", unsigned(m.rm));
    } else if (m.imm != 0) {
        appendf(out, ",#%s0x%x", m.up ? "" : "-", m.imm);
    }
    if (m.pre) {
        out += ']';
        if (m.writeback) out += '!';
    }
}

// Bit i stands for register i, so 0x4003 gives {r0,r1,r14} and an empty mask gives {}.
void append_reg_list(std::string& out, uint16_t regs) {
    out += '{';
    bool first = true;
    for (unsigned i = 0; i < 16; ++i) {
        if (!(regs & (1u << i))) continue;
        if (!first) out += ',';
        appendf(out, "r%u", i);
        first = false;
    }
    out += '}';
}

}  // namespace

const char* ir_op_name(IrOp op) {
    const unsigned v = static_cast<unsigned>(op);
    return v < kIrOpCount ? kOpNames[v] : "?";
}

const char* cond_text(Cond cond) {
    const unsigned v = static_cast<unsigned>(cond);
    return v < 16 ? kCondTexts[v] : "??";
}

std::string format_ir(const Instr& in) {
    std::string out;
    out.reserve(48);
    // The s follows the condition, so a conditional flag-setting add reads addeqs.
    appendf(out, "%08x %s %s%s%s ", in.pc, in.thumb ? "T" : "A", ir_op_name(in.op), cond_text(in.cond),
            in.s ? "s" : "");
    // Tested before the switch, since op says nothing about the operands of an undefined record.
    if (in.undefined) {
        appendf(out, "raw=0x%08x", in.raw);
        return out;
    }
    switch (in.op) {
        case IrOp::AND:
        case IrOp::EOR:
        case IrOp::SUB:
        case IrOp::RSB:
        case IrOp::ADD:
        case IrOp::ADC:
        case IrOp::SBC:
        case IrOp::RSC:
        case IrOp::ORR:
        case IrOp::BIC:
            appendf(out, "r%u,r%u,", unsigned(in.rd), unsigned(in.rn));
            append_op2(out, in.op2);
            break;
        // Compares have no destination, so rd is skipped even where the Thumb decoder fills it in.
        case IrOp::TST:
        case IrOp::TEQ:
        case IrOp::CMP:
        case IrOp::CMN:
            appendf(out, "r%u,", unsigned(in.rn));
            append_op2(out, in.op2);
            break;
        case IrOp::MOV:
        case IrOp::MVN:
            appendf(out, "r%u,", unsigned(in.rd));
            append_op2(out, in.op2);
            break;
        case IrOp::B:
        case IrOp::BL:
        case IrOp::BL_HI:
        case IrOp::BL_LO: appendf(out, "0x%08x", in.target); break;
        case IrOp::BX:
        case IrOp::BLX: appendf(out, "r%u", unsigned(in.rm)); break;
        case IrOp::LDR:
        case IrOp::STR:
        case IrOp::LDRB:
        case IrOp::STRB:
        case IrOp::LDRH:
        case IrOp::STRH:
        case IrOp::LDRSB:
        case IrOp::LDRSH: append_addressing(out, in); break;
        case IrOp::LDM:
        case IrOp::STM:
            appendf(out, "r%u%s%s,", unsigned(in.block.rn), in.block.writeback ? "!" : "",
                    in.block.user_bank ? "^" : "");
            append_reg_list(out, in.block.regs);
            break;
        case IrOp::MUL: appendf(out, "r%u,r%u,r%u", unsigned(in.rd), unsigned(in.rm), unsigned(in.rs)); break;
        case IrOp::MLA:
            appendf(out, "r%u,r%u,r%u,r%u", unsigned(in.rd), unsigned(in.rm), unsigned(in.rs), unsigned(in.rn));
            break;
        case IrOp::SWI: appendf(out, "#0x%x", in.swi_imm); break;
        case IrOp::MRS: appendf(out, "r%u,%s", unsigned(in.rd), in.psr_spsr ? "spsr" : "cpsr"); break;
        // Mask bits 0 to 3 select the fields c, x, s and f, so a mask of 9 prints cpsr_cf.
        case IrOp::MSR: {
            out += in.psr_spsr ? "spsr" : "cpsr";
            out += '_';
            if (in.psr_mask & 1) out += 'c';
            if (in.psr_mask & 2) out += 'x';
            if (in.psr_mask & 4) out += 's';
            if (in.psr_mask & 8) out += 'f';
            out += ',';
            if (in.op2.kind == Op2::kImmediate) appendf(out, "#0x%x", in.op2.imm);
            else appendf(out, "r%u", unsigned(in.op2.rm));
            break;
        }
        default:  // UND, SWP, SWPB, the long multiplies, out-of-range values
            appendf(out, "raw=0x%08x", in.raw);
            break;
    }
    return out;
}

}  // namespace armv4t
