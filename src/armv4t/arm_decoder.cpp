/*
 * Turns one ARM word and its address into an Instr record, reading no memory and keeping no state
 * between calls. decode tests bit patterns in an order that matters, because several families
 * share the encoding space of data processing, then hands the word to one family builder. Builders
 * start from base_record and copy fixed bit fields into it. The halfword builder alone can still
 * reject its word, and then answers with the undefined record.
 */
#include "armv4t/arm_decoder.h"

namespace armv4t {
namespace {

// Both ends are inclusive. Starting from 2u keeps a full 32-bit field legal: 2u << 31 wraps to 0,
// and subtracting 1 gives all ones, while 1u << 32 would be undefined.
constexpr uint32_t bits(uint32_t w, unsigned hi, unsigned lo) { return (w >> lo) & ((2u << (hi - lo)) - 1u); }
constexpr bool bit(uint32_t w, unsigned n) { return ((w >> n) & 1u) != 0; }

constexpr uint32_t ror32(uint32_t v, unsigned n) {
    n &= 31;
    // A zero count returns early because v << 32 is undefined in C++.
    return n == 0 ? v : (v >> n) | (v << (32 - n));
}

Instr base_record(uint32_t word, uint32_t pc) {
    // Value-initialised, so fields a builder does not set keep their defaults.
    Instr r{};
    r.pc = pc;
    r.raw = word;
    r.cond = static_cast<Cond>(word >> 28);
    return r;
}

// Leaves target unset: the destination is known only at run time.
void mark_indirect_pc_write(Instr& r) {
    r.is_branch = true;
    r.is_indirect = true;
    r.writes_pc = true;
}

// These operations only set flags, so an rd field of 15 in them is no jump.
bool is_test_op(IrOp op) { return op == IrOp::TST || op == IrOp::TEQ || op == IrOp::CMP || op == IrOp::CMN; }

// Opcode field (bits 24:21) to operation.
constexpr IrOp dp_ops[16] = {
    IrOp::AND, IrOp::EOR, IrOp::SUB, IrOp::RSB, IrOp::ADD, IrOp::ADC, IrOp::SBC, IrOp::RSC,
    IrOp::TST, IrOp::TEQ, IrOp::CMP, IrOp::CMN, IrOp::ORR, IrOp::MOV, IrOp::BIC, IrOp::MVN,
};

}  // namespace

Instr ArmDecoder::decode(uint32_t word, uint32_t pc) {
    // Must come first: with bits 24:23 at 10 and bit 20 clear, this word would otherwise be taken
    // for a status-register move.
    if ((word & 0x0FFFFFF0u) == 0x012FFF10u) return decode_branch_exchange(word, pc);
    if (bits(word, 27, 25) == 0b101) return decode_branch(word, pc);
    if (bits(word, 27, 24) == 0b1111) return decode_software_interrupt(word, pc);
    if (bits(word, 27, 25) == 0b100) return decode_block_data_transfer(word, pc);
    if (bits(word, 27, 26) == 0b01) {
        // A register offset is shifted by a constant only; bit 4 set here belongs to the undefined
        // space.
        if (bit(word, 25) && bit(word, 4)) return decode_undefined(word, pc);
        return decode_single_data_transfer(word, pc);
    }
    if (bits(word, 27, 26) == 0b00) {
        // A shift by register has bit 4 set and bit 7 clear, so both set with bit 25 clear marks
        // multiplies, swaps and halfword transfers instead.
        if (!bit(word, 25) && bits(word, 7, 4) == 0b1001) {
            const uint32_t top = bits(word, 27, 23);
            if (top == 0b00000) return decode_multiply(word, pc);
            if (top == 0b00001) return decode_multiply_long(word, pc);
            if (top == 0b00010 && bits(word, 21, 20) == 0) return decode_swap(word, pc);
            // Bits 6:5 are 0 on this path, so the halfword builder turns the word into an
            // undefined record.
            return decode_halfword_transfer(word, pc);
        }
        if (!bit(word, 25) && bit(word, 7) && bit(word, 4)) return decode_halfword_transfer(word, pc);
        // Opcodes 8 to 11 (TST to CMN) without the S bit would do nothing; their encodings hold
        // MRS and MSR, so this test precedes data processing.
        if (!bit(word, 20) && bits(word, 24, 23) == 0b10) return decode_psr_transfer(word, pc);
        return decode_data_processing(word, pc);
    }
    // What remains has bits 27:26 at 11 and is not SWI: the coprocessor space.
    return decode_undefined(word, pc);
}

Op2 ArmDecoder::decode_op2(uint32_t word) {
    Op2 o{};
    if (bit(word, 25)) {
        const uint32_t rot = bits(word, 11, 8);
        o.kind = Op2::kImmediate;
        o.imm = ror32(bits(word, 7, 0), rot * 2);
        // The value 2 means the C flag stays as it was. For example, 0xFF with rot 4 rotates by 8
        // to 0xFF000000, giving carry 1.
        o.carry = rot != 0 ? (o.imm >> 31) : 2;
        return o;
    }
    o.kind = Op2::kRegister;
    o.rm = static_cast<uint8_t>(bits(word, 3, 0));
    o.shift = static_cast<ShiftType>(bits(word, 6, 5));
    if (bit(word, 4)) {
        o.shift_by_reg = true;
        // Here amount is the number of the register holding the shift, not a count.
        o.amount = static_cast<uint8_t>(bits(word, 11, 8));
    } else {
        o.amount = static_cast<uint8_t>(bits(word, 11, 7));
        // ROR by constant 0 encodes RRX, a one-bit rotation through the carry.
        if (bits(word, 11, 5) == 0b0000011) o.shift = ShiftType::RRX;
    }
    return o;
}

Instr ArmDecoder::decode_data_processing(uint32_t word, uint32_t pc) {
    Instr r = base_record(word, pc);
    r.op = dp_ops[bits(word, 24, 21)];
    r.s = bit(word, 20);
    r.rd = static_cast<uint8_t>(bits(word, 15, 12));
    r.rn = static_cast<uint8_t>(bits(word, 19, 16));
    r.op2 = decode_op2(word);
    if (r.rd == 15 && !is_test_op(r.op)) mark_indirect_pc_write(r);
    return r;
}

Instr ArmDecoder::decode_psr_transfer(uint32_t word, uint32_t pc) {
    Instr r = base_record(word, pc);
    r.psr_spsr = bit(word, 22);
    if (bit(word, 21)) {
        r.op = IrOp::MSR;
        r.psr_mask = static_cast<uint8_t>(bits(word, 19, 16));
        if (bit(word, 25)) {
            r.op2 = decode_op2(word);
        } else {
            // Filled by hand, since the register form of MSR has no shift to decode.
            r.op2.kind = Op2::kRegister;
            r.op2.rm = static_cast<uint8_t>(bits(word, 3, 0));
        }
    } else {
        r.op = IrOp::MRS;
        r.rd = static_cast<uint8_t>(bits(word, 15, 12));
    }
    return r;
}

Instr ArmDecoder::decode_branch(uint32_t word, uint32_t pc) {
    Instr r = base_record(word, pc);
    r.link = bit(word, 24);
    r.op = r.link ? IrOp::BL : IrOp::B;
    r.is_branch = true;
    r.is_call = r.link;
    // Sign-extend the 24-bit field and scale by 4, all modulo 2^32.
    const uint32_t offset = ((word & 0x00FFFFFFu) ^ 0x00800000u) - 0x00800000u;
    // r15 reads as the instruction's address plus 8. A field of 0xFFFFFE becomes -2, scaled to -8,
    // so the branch targets itself.
    r.target = pc + 8u + (offset << 2);
    return r;
}

Instr ArmDecoder::decode_branch_exchange(uint32_t word, uint32_t pc) {
    Instr r = base_record(word, pc);
    r.op = IrOp::BX;
    r.rm = static_cast<uint8_t>(bits(word, 3, 0));
    r.exchange = true;
    r.is_branch = true;
    r.is_indirect = true;
    // By convention r14 holds the return address.
    r.is_return = r.rm == 14;
    return r;
}

Instr ArmDecoder::decode_single_data_transfer(uint32_t word, uint32_t pc) {
    Instr r = base_record(word, pc);
    const bool load = bit(word, 20);
    const bool byte = bit(word, 22);
    r.op = load ? (byte ? IrOp::LDRB : IrOp::LDR) : (byte ? IrOp::STRB : IrOp::STR);
    r.rd = static_cast<uint8_t>(bits(word, 15, 12));
    r.mem.rn = static_cast<uint8_t>(bits(word, 19, 16));
    r.mem.pre = bit(word, 24);
    r.mem.up = bit(word, 23);
    // Post-indexing (bit 24 clear) updates the base whatever bit 21 says.
    r.mem.writeback = bit(word, 21) || !bit(word, 24);
    r.mem.byte = byte;
    // The opposite sense to data processing, where bit 25 set means an immediate.
    r.mem.reg_offset = bit(word, 25);
    if (r.mem.reg_offset) {
        r.mem.rm = static_cast<uint8_t>(bits(word, 3, 0));
        r.mem.shift = static_cast<ShiftType>(bits(word, 6, 5));
        r.mem.amount = static_cast<uint8_t>(bits(word, 11, 7));
        if (bits(word, 11, 5) == 0b0000011) r.mem.shift = ShiftType::RRX;
    } else {
        r.mem.imm = bits(word, 11, 0);
    }
    // A store with rd 15 only reads r15, so control does not leave.
    if (load && r.rd == 15) mark_indirect_pc_write(r);
    return r;
}

Instr ArmDecoder::decode_halfword_transfer(uint32_t word, uint32_t pc) {
    const bool load = bit(word, 20);
    const uint32_t sh = bits(word, 6, 5);
    // UND marks combinations without an operation: loads with sh 0, and stores with sh other than
    // 1.
    IrOp op = IrOp::UND;
    if (load) {
        if (sh == 1) op = IrOp::LDRH;
        else if (sh == 2) op = IrOp::LDRSB;
        else if (sh == 3) op = IrOp::LDRSH;
    } else if (sh == 1) {
        op = IrOp::STRH;
    }
    if (op == IrOp::UND) return decode_undefined(word, pc);

    Instr r = base_record(word, pc);
    r.op = op;
    r.rd = static_cast<uint8_t>(bits(word, 15, 12));
    r.mem.rn = static_cast<uint8_t>(bits(word, 19, 16));
    r.mem.pre = bit(word, 24);
    r.mem.up = bit(word, 23);
    r.mem.writeback = bit(word, 21) || !bit(word, 24);
    r.mem.reg_offset = !bit(word, 22);
    if (bit(word, 22)) {
        // The 8-bit offset is split around bits 7:4: halves 0xA and 0x5 join to 0xA5.
        r.mem.imm = (bits(word, 11, 8) << 4) | bits(word, 3, 0);
    } else {
        r.mem.rm = static_cast<uint8_t>(bits(word, 3, 0));
    }
    return r;
}

Instr ArmDecoder::decode_block_data_transfer(uint32_t word, uint32_t pc) {
    Instr r = base_record(word, pc);
    r.op = bit(word, 20) ? IrOp::LDM : IrOp::STM;
    r.block.rn = static_cast<uint8_t>(bits(word, 19, 16));
    r.block.pre = bit(word, 24);
    r.block.up = bit(word, 23);
    r.block.user_bank = bit(word, 22);
    r.block.writeback = bit(word, 21);
    r.block.load = bit(word, 20);
    r.block.regs = static_cast<uint16_t>(bits(word, 15, 0));
    // Bit 15 of the list is r15. An empty list counts too, because the ARM7TDMI then transfers r15
    // alone.
    if (r.block.load && (r.block.regs == 0 || (r.block.regs & 0x8000u) != 0)) {
        mark_indirect_pc_write(r);
        r.is_return = true;
    }
    return r;
}

Instr ArmDecoder::decode_swap(uint32_t word, uint32_t pc) {
    Instr r = base_record(word, pc);
    r.op = bit(word, 22) ? IrOp::SWPB : IrOp::SWP;
    r.rd = static_cast<uint8_t>(bits(word, 15, 12));
    r.rn = static_cast<uint8_t>(bits(word, 19, 16));
    r.rm = static_cast<uint8_t>(bits(word, 3, 0));
    return r;
}

Instr ArmDecoder::decode_multiply(uint32_t word, uint32_t pc) {
    Instr r = base_record(word, pc);
    r.op = bit(word, 21) ? IrOp::MLA : IrOp::MUL;
    r.s = bit(word, 20);
    // Multiplies swap the usual places: rd is in bits 19:16 and rn, the accumulator of MLA, in
    // bits 15:12.
    r.rd = static_cast<uint8_t>(bits(word, 19, 16));
    r.rn = static_cast<uint8_t>(bits(word, 15, 12));
    r.rs = static_cast<uint8_t>(bits(word, 11, 8));
    r.rm = static_cast<uint8_t>(bits(word, 3, 0));
    return r;
}

Instr ArmDecoder::decode_multiply_long(uint32_t word, uint32_t pc) {
    Instr r = base_record(word, pc);
    // Needs UMULL, UMLAL, SMULL and SMLAL to stay consecutive in IrOp, in that order: bits 22:21
    // at 10 add 2 and give SMULL.
    r.op = static_cast<IrOp>(static_cast<uint16_t>(IrOp::UMULL) + bits(word, 22, 21));
    r.s = bit(word, 20);
    // rd receives the high word of the 64-bit result and rn the low word.
    r.rd = static_cast<uint8_t>(bits(word, 19, 16));
    r.rn = static_cast<uint8_t>(bits(word, 15, 12));
    r.rs = static_cast<uint8_t>(bits(word, 11, 8));
    r.rm = static_cast<uint8_t>(bits(word, 3, 0));
    return r;
}

Instr ArmDecoder::decode_software_interrupt(uint32_t word, uint32_t pc) {
    Instr r = base_record(word, pc);
    r.op = IrOp::SWI;
    r.swi_imm = bits(word, 23, 0);
    return r;
}

Instr ArmDecoder::decode_undefined(uint32_t word, uint32_t pc) {
    Instr r = base_record(word, pc);
    // op keeps its default, so users must test undefined before op, as emit_instr does.
    r.undefined = true;
    return r;
}

}  // namespace armv4t
