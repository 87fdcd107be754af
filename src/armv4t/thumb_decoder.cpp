/*
 * Decodes a single 16-bit Thumb halfword into an Instr record. decode narrows the encoding from
 * the top bits down and hands it to one fmt function, which starts from base_record and sets the
 * fields that differ from zero. Thumb shorthand is rewritten as general operations: shifts become
 * MOV with a shifted operand, NEG becomes RSB, and push and pop become STM and LDM on r13. Nothing
 * is kept between calls, so a long branch comes out as two separate records.
 */
#include "armv4t/thumb_decoder.h"

namespace armv4t {
namespace {

// Both ends are inclusive. The mask starts from 2u rather than 1u so that a full 32-bit field
// never needs a shift by 32; bits 7 to 0 give (2 << 7) - 1 = 0xFF.
constexpr uint32_t bits(uint32_t w, unsigned hi, unsigned lo) { return (w >> lo) & ((2u << (hi - lo)) - 1u); }
constexpr bool bit(uint32_t w, unsigned n) { return ((w >> n) & 1u) != 0; }

constexpr uint8_t reg(uint32_t w, unsigned lo) { return static_cast<uint8_t>(bits(w, lo + 2, lo)); }

// Everything not set here is zero, so the fmt functions rely on s, link, the branch flags and the
// offsets being off by default.
Instr base_record(uint16_t hw, uint32_t pc) {
    Instr r{};
    r.pc = pc;
    r.thumb = true;
    r.raw = hw;
    r.cond = Cond::AL;
    return r;
}

Op2 imm_op2(uint32_t value) {
    Op2 o{};
    o.kind = Op2::kImmediate;
    o.imm = value;
    o.carry = 2;
    return o;
}

// The zeroed shift fields mean LSL by 0, an unshifted register.
Op2 reg_op2(uint8_t rm) {
    Op2 o{};
    o.kind = Op2::kRegister;
    o.rm = rm;
    return o;
}

// Sign-extends the low `width` bits of v.
constexpr uint32_t sext(uint32_t v, unsigned width) {
    const uint32_t m = 1u << (width - 1);
    v &= (m << 1) - 1u;
    // Flipping the sign bit and subtracting it again copies it upwards: for width 8, 0xFE becomes
    // 0x7E, and minus 0x80 that is 0xFFFFFFFE, or -2.
    return (v ^ m) - m;
}

// For instructions that load r15 with a value known only at run time, so target stays zero.
void mark_indirect_pc_write(Instr& r) {
    r.is_branch = true;
    r.is_indirect = true;
    r.writes_pc = true;
}

}  // namespace

Instr ThumbDecoder::decode(uint16_t hw, uint32_t pc) {
    switch (hw >> 13) {
        case 0b000: return bits(hw, 12, 11) == 0b11 ? fmt2_add_sub(hw, pc) : fmt1_shift_imm(hw, pc);
        case 0b001: return fmt3_alu_imm(hw, pc);
        case 0b010:
            // Within 010 the narrow patterns are tested first; by the last line bit 12 is known to
            // be set, and bit 9 alone separates the two register-offset formats.
            if (bits(hw, 12, 10) == 0b000) return fmt4_alu_reg(hw, pc);
            if (bits(hw, 12, 10) == 0b001) return fmt5_hi_reg(hw, pc);
            if (bits(hw, 12, 11) == 0b01) return fmt6_pc_rel_load(hw, pc);
            return bit(hw, 9) ? fmt8_ldst_sext_reg(hw, pc) : fmt7_ldst_reg(hw, pc);
        case 0b011: return fmt9_ldst_imm(hw, pc);
        case 0b100: return bit(hw, 12) ? fmt11_sp_rel(hw, pc) : fmt10_ldst_halfword_imm(hw, pc);
        case 0b101:
            if (!bit(hw, 12)) return fmt12_load_address(hw, pc);
            // Push and pop match 1011x10x, with bit 11 choosing between them; the stack adjustment
            // needs 10110000 exactly.
            if (bit(hw, 10) && !bit(hw, 9)) return fmt14_pushpop(hw, pc);
            if (bits(hw, 12, 8) == 0b10000) return fmt13_add_sub_sp(hw, pc);
            return undefined(hw, pc);
        case 0b110:
            if (!bit(hw, 12)) return fmt15_multi_ldst(hw, pc);
            // Condition 1111 is not a branch but the SWI encoding, so it has to be caught first.
            if (bits(hw, 11, 8) == 0b1111) return fmt17_swi(hw, pc);
            return fmt16_cond_branch(hw, pc);
        default:
            if (bits(hw, 12, 11) == 0b00) return fmt18_uncond_branch(hw, pc);
            if (bits(hw, 12, 11) == 0b01) return undefined(hw, pc);
            return fmt19_long_branch(hw, pc);
    }
}

Instr ThumbDecoder::fmt1_shift_imm(uint16_t hw, uint32_t pc) {
    const uint32_t type = bits(hw, 12, 11);
    // Type 11 belongs to fmt2_add_sub. decode already sends it there; the check keeps the cast
    // below within the three shift types.
    if (type == 0b11) return undefined(hw, pc);
    Instr r = base_record(hw, pc);
    r.op = IrOp::MOV;
    r.s = true;
    r.rd = reg(hw, 0);
    r.op2 = reg_op2(reg(hw, 3));
    r.op2.shift = static_cast<ShiftType>(type);
    // The amount is kept as encoded. The architecture reads 0 as a shift by 32 for LSR and ASR,
    // and that is left to whoever uses the record.
    r.op2.amount = static_cast<uint8_t>(bits(hw, 10, 6));
    return r;
}

Instr ThumbDecoder::fmt2_add_sub(uint16_t hw, uint32_t pc) {
    Instr r = base_record(hw, pc);
    r.op = bit(hw, 9) ? IrOp::SUB : IrOp::ADD;
    r.s = true;
    r.rd = reg(hw, 0);
    r.rn = reg(hw, 3);
    // Bits 8 to 6 are either a small constant or a register number: 0x1C48 has bit 10 set and 1 in
    // that field, giving adds r0,r1,#0x1.
    r.op2 = bit(hw, 10) ? imm_op2(bits(hw, 8, 6)) : reg_op2(reg(hw, 6));
    return r;
}

Instr ThumbDecoder::fmt3_alu_imm(uint16_t hw, uint32_t pc) {
    static constexpr IrOp ops[4] = {IrOp::MOV, IrOp::CMP, IrOp::ADD, IrOp::SUB};
    Instr r = base_record(hw, pc);
    r.op = ops[bits(hw, 12, 11)];
    r.s = true;
    r.rd = reg(hw, 8);
    // The two-operand form reads and writes the same register. MOV gets rn too, though it has no
    // first operand.
    r.rn = r.rd;
    r.op2 = imm_op2(bits(hw, 7, 0));
    return r;
}

// The four-bit index picks the operation, and rd doubles as the first operand unless a case below
// changes that.
Instr ThumbDecoder::fmt4_alu_reg(uint16_t hw, uint32_t pc) {
    static constexpr IrOp ops[16] = {
        IrOp::AND, IrOp::EOR, IrOp::MOV, IrOp::MOV, IrOp::MOV, IrOp::ADC, IrOp::SBC, IrOp::MOV,
        IrOp::TST, IrOp::RSB, IrOp::CMP, IrOp::CMN, IrOp::ORR, IrOp::MUL, IrOp::BIC, IrOp::MVN,
    };
    const uint32_t index = bits(hw, 9, 6);
    const uint8_t rd = reg(hw, 0);
    const uint8_t rs = reg(hw, 3);
    Instr r = base_record(hw, pc);
    r.op = ops[index];
    r.s = true;
    r.rd = rd;
    r.rn = rd;
    switch (index) {
        case 13:  // MUL: Rd = Rd * Rs
            r.rs = rs;
            r.rm = rd;
            break;
        case 9:  // NEG: RSB Rd, Rs, #0
            r.rn = rs;
            r.op2 = imm_op2(0);
            break;
        case 2:
        case 3:
        case 4:
        case 7: {
            // Indexed by the same ALU index, so just entries 2, 3, 4 and 7 are reached; the others
            // are filler. Index 7 yields a MOV of rd from rd, rotated right by the register rs.
            static constexpr ShiftType shifts[8] = {ShiftType::LSL, ShiftType::LSL, ShiftType::LSL, ShiftType::LSR,
                                                    ShiftType::ASR, ShiftType::LSL, ShiftType::LSL, ShiftType::ROR};
            r.op2 = reg_op2(rd);
            r.op2.shift = shifts[index];
            r.op2.shift_by_reg = true;
            r.op2.amount = rs;
            break;
        }
        default: r.op2 = reg_op2(rs); break;
    }
    return r;
}

Instr ThumbDecoder::fmt5_hi_reg(uint16_t hw, uint32_t pc) {
    // The destination's top bit sits apart in bit 7, while the source is one four-bit field, so
    // both reach r0 to r15.
    const uint8_t d = static_cast<uint8_t>((bit(hw, 7) ? 8 : 0) | bits(hw, 2, 0));
    const uint8_t m = static_cast<uint8_t>(bits(hw, 6, 3));
    Instr r = base_record(hw, pc);
    switch (bits(hw, 9, 8)) {
        case 0b00:
        case 0b10:
            // s stays clear: unlike the low-register forms, these leave the flags alone.
            r.op = bits(hw, 9, 8) == 0 ? IrOp::ADD : IrOp::MOV;
            r.rd = d;
            r.rn = d;
            r.op2 = reg_op2(m);
            if (d == 15) mark_indirect_pc_write(r);
            break;
        case 0b01:
            r.op = IrOp::CMP;
            r.s = true;
            r.rd = d;
            r.rn = d;
            r.op2 = reg_op2(m);
            break;
        default:
            r.op = IrOp::BX;
            r.rm = m;
            r.exchange = true;
            r.is_branch = true;
            r.is_indirect = true;
            // A branch through the link register counts as a return, so 0x4770 (bx r14) sets this.
            r.is_return = m == 14;
            break;
    }
    return r;
}

Instr ThumbDecoder::fmt6_pc_rel_load(uint16_t hw, uint32_t pc) {
    Instr r = base_record(hw, pc);
    r.op = IrOp::LDR;
    r.rd = reg(hw, 8);
    // The record names r15 and the bare offset. In Thumb state the base is pc + 4 with bit 1
    // cleared, which the user of the record has to apply.
    r.mem.rn = 15;
    r.mem.pre = true;
    r.mem.up = true;
    r.mem.imm = bits(hw, 7, 0) * 4;
    return r;
}

Instr ThumbDecoder::fmt7_ldst_reg(uint16_t hw, uint32_t pc) {
    const bool load = bit(hw, 11);
    const bool byte = bit(hw, 10);
    Instr r = base_record(hw, pc);
    r.op = load ? (byte ? IrOp::LDRB : IrOp::LDR) : (byte ? IrOp::STRB : IrOp::STR);
    r.rd = reg(hw, 0);
    r.mem.rn = reg(hw, 3);
    r.mem.pre = true;
    r.mem.up = true;
    r.mem.reg_offset = true;
    r.mem.byte = byte;
    r.mem.rm = reg(hw, 6);
    return r;
}

Instr ThumbDecoder::fmt8_ldst_sext_reg(uint16_t hw, uint32_t pc) {
    static constexpr IrOp ops[4] = {IrOp::STRH, IrOp::LDRSB, IrOp::LDRH, IrOp::LDRSH};
    Instr r = base_record(hw, pc);
    // H is the high bit of the index, so S alone gives 1 (LDRSB) and H alone gives 2 (LDRH).
    r.op = ops[bits(hw, 11, 10)];  // H (bit 11), S (bit 10)
    r.rd = reg(hw, 0);
    r.mem.rn = reg(hw, 3);
    r.mem.pre = true;
    r.mem.up = true;
    r.mem.reg_offset = true;
    r.mem.rm = reg(hw, 6);
    return r;
}

Instr ThumbDecoder::fmt9_ldst_imm(uint16_t hw, uint32_t pc) {
    const bool byte = bit(hw, 12);
    const bool load = bit(hw, 11);
    Instr r = base_record(hw, pc);
    r.op = load ? (byte ? IrOp::LDRB : IrOp::LDR) : (byte ? IrOp::STRB : IrOp::STR);
    r.rd = reg(hw, 0);
    r.mem.rn = reg(hw, 3);
    r.mem.pre = true;
    r.mem.up = true;
    // The field counts units of the access size: 31 means 31 bytes for a byte access and 124 for a
    // word.
    r.mem.imm = bits(hw, 10, 6) * (byte ? 1 : 4);
    return r;
}

Instr ThumbDecoder::fmt10_ldst_halfword_imm(uint16_t hw, uint32_t pc) {
    Instr r = base_record(hw, pc);
    r.op = bit(hw, 11) ? IrOp::LDRH : IrOp::STRH;
    r.rd = reg(hw, 0);
    r.mem.rn = reg(hw, 3);
    r.mem.pre = true;
    r.mem.up = true;
    r.mem.imm = bits(hw, 10, 6) * 2;
    return r;
}

Instr ThumbDecoder::fmt11_sp_rel(uint16_t hw, uint32_t pc) {
    Instr r = base_record(hw, pc);
    r.op = bit(hw, 11) ? IrOp::LDR : IrOp::STR;
    r.rd = reg(hw, 8);
    r.mem.rn = 13;
    r.mem.pre = true;
    r.mem.up = true;
    r.mem.imm = bits(hw, 7, 0) * 4;
    return r;
}

Instr ThumbDecoder::fmt12_load_address(uint16_t hw, uint32_t pc) {
    Instr r = base_record(hw, pc);
    r.op = IrOp::ADD;
    r.rd = reg(hw, 8);
    // An r15 base needs the same word-aligned pc + 4 as the literal load.
    r.rn = bit(hw, 11) ? 13 : 15;
    r.op2 = imm_op2(bits(hw, 7, 0) * 4);
    return r;
}

Instr ThumbDecoder::fmt13_add_sub_sp(uint16_t hw, uint32_t pc) {
    Instr r = base_record(hw, pc);
    r.op = bit(hw, 7) ? IrOp::SUB : IrOp::ADD;
    r.rd = 13;
    r.rn = 13;
    // Bit 7 is the sign and the rest a word count, so 0xB082 subtracts 8.
    r.op2 = imm_op2(bits(hw, 6, 0) * 4);
    return r;
}

Instr ThumbDecoder::fmt14_pushpop(uint16_t hw, uint32_t pc) {
    Instr r = base_record(hw, pc);
    r.block.rn = 13;
    r.block.writeback = true;
    const uint16_t low = static_cast<uint16_t>(bits(hw, 7, 0));
    if (!bit(hw, 11)) {
        r.op = IrOp::STM;
        // up stays false, so this stores downwards with the decrement first; the pop leaves pre
        // false and loads upwards afterwards. Bit 8 adds r14 to a push and r15 to a pop: 0xB510
        // pushes r4 and r14.
        r.block.pre = true;
        r.block.regs = static_cast<uint16_t>(low | (bit(hw, 8) ? 0x4000u : 0u));
    } else {
        r.op = IrOp::LDM;
        r.block.up = true;
        r.block.load = true;
        r.block.regs = static_cast<uint16_t>(low | (bit(hw, 8) ? 0x8000u : 0u));
        if (bit(hw, 8)) {
            mark_indirect_pc_write(r);
            r.is_return = true;
        }
    }
    return r;
}

Instr ThumbDecoder::fmt15_multi_ldst(uint16_t hw, uint32_t pc) {
    Instr r = base_record(hw, pc);
    r.op = bit(hw, 11) ? IrOp::LDM : IrOp::STM;
    r.block.rn = reg(hw, 8);
    r.block.up = true;
    // Set even when the base is also in the list, and an empty list gives regs 0; neither case is
    // resolved here.
    r.block.writeback = true;
    r.block.load = bit(hw, 11);
    r.block.regs = static_cast<uint16_t>(bits(hw, 7, 0));
    return r;
}

Instr ThumbDecoder::fmt16_cond_branch(uint16_t hw, uint32_t pc) {
    const uint32_t cond = bits(hw, 11, 8);
    if (cond == 0b1111) return fmt17_swi(hw, pc);
    Instr r = base_record(hw, pc);
    r.op = IrOp::B;
    r.cond = static_cast<Cond>(cond);
    // Offsets count halfwords from pc + 4. A field of 0xFE is -2, so -4 bytes, and the branch
    // lands on itself.
    r.target = pc + 4u + (sext(bits(hw, 7, 0), 8) << 1);
    r.is_branch = true;
    return r;
}

Instr ThumbDecoder::fmt17_swi(uint16_t hw, uint32_t pc) {
    Instr r = base_record(hw, pc);
    r.op = IrOp::SWI;
    r.swi_imm = bits(hw, 7, 0);
    return r;
}

Instr ThumbDecoder::fmt18_uncond_branch(uint16_t hw, uint32_t pc) {
    Instr r = base_record(hw, pc);
    r.op = IrOp::B;
    r.target = pc + 4u + (sext(bits(hw, 10, 0), 11) << 1);
    r.is_branch = true;
    return r;
}

// The first half puts pc + 4 plus the upper offset in target; the second carries the low offset in
// swi_imm and leaves target zero. The destination is the sum of the two: an upper field of 0 and a
// lower field of 1 reach the first half's pc + 6.
Instr ThumbDecoder::fmt19_long_branch(uint16_t hw, uint32_t pc) {
    Instr r = base_record(hw, pc);
    r.link = true;
    r.is_branch = true;
    r.is_call = true;
    if (!bit(hw, 11)) {
        r.op = IrOp::BL_HI;
        r.target = pc + 4u + (sext(bits(hw, 10, 0), 11) << 12);
    } else {
        r.op = IrOp::BL_LO;
        r.swi_imm = bits(hw, 10, 0) * 2;
    }
    return r;
}

// op keeps its zero value and raw holds the halfword, which is what format_ir prints.
Instr ThumbDecoder::undefined(uint16_t hw, uint32_t pc) {
    Instr r = base_record(hw, pc);
    r.undefined = true;
    return r;
}

}  // namespace armv4t
