// Whole-record comparison of decoded instructions, so a test also catches fields a decoder
// should have left zero.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>

#include "armv4t/instr.h"

namespace armv4t_test {

// Flattens a decoded instruction into one line of text, and equality is defined on that text, so
// two records match when each printed field matches. The builders below make the expected record:
// start from an ARM or Thumb base, then fill in the operand and the control-flow flags that the
// test expects. A field added to the record is compared only once it is printed here too.
inline std::string describe(const armv4t::Instr& i) {
    std::ostringstream o;
    // The int casts make narrow integers print as numbers, not characters. The hex mode sticks to
    // the stream until std::dec, so each switch matters.
    o << std::hex << "pc=" << i.pc << " thumb=" << i.thumb << " raw=" << i.raw << std::dec << " cond=" << int(i.cond)
      << " op=" << int(i.op) << " s=" << i.s << " rd=" << int(i.rd) << " rn=" << int(i.rn) << " rs=" << int(i.rs)
      << " rm=" << int(i.rm) << " op2{kind=" << int(i.op2.kind) << std::hex << " imm=" << i.op2.imm << std::dec
      << " carry=" << i.op2.carry << " rm=" << int(i.op2.rm) << " shift=" << int(i.op2.shift)
      << " byreg=" << i.op2.shift_by_reg << " amount=" << int(i.op2.amount) << "}"
      << " mem{rn=" << int(i.mem.rn) << " pre=" << i.mem.pre << " up=" << i.mem.up << " wb=" << i.mem.writeback
      << " byte=" << i.mem.byte << " reg=" << i.mem.reg_offset << " imm=" << i.mem.imm << " rm=" << int(i.mem.rm)
      << " shift=" << int(i.mem.shift) << " amount=" << int(i.mem.amount) << "}"
      << " block{rn=" << int(i.block.rn) << " pre=" << i.block.pre << " up=" << i.block.up
      << " user=" << i.block.user_bank << " wb=" << i.block.writeback << " load=" << i.block.load << std::hex
      << " regs=" << i.block.regs << "}"
      << " target=" << i.target << std::dec << " link=" << i.link << " exchange=" << i.exchange
      << " swi_imm=" << i.swi_imm << " psr_mask=" << int(i.psr_mask) << " spsr=" << i.psr_spsr
      << " flow=" << i.is_branch << i.is_call << i.is_return << i.is_indirect << i.writes_pc
      << " undefined=" << i.undefined;
    return o.str();
}

inline bool same(const armv4t::Instr& a, const armv4t::Instr& b) { return describe(a) == describe(b); }

// The record a decoder starts from: only address, word, mode and condition set.
inline armv4t::Instr arm_base(uint32_t word, uint32_t pc) {
    armv4t::Instr r{};
    r.pc = pc;
    r.raw = word;
    // The top four bits hold the ARM condition: 0xE1A00000 >> 28 gives 14, AL.
    r.cond = static_cast<armv4t::Cond>(word >> 28);
    return r;
}

inline armv4t::Instr thumb_base(uint16_t hw, uint32_t pc) {
    armv4t::Instr r{};
    r.pc = pc;
    r.thumb = true;
    r.raw = hw;
    // The halfword's own condition, if it has one, is not extracted; a test expecting another must
    // overwrite this.
    r.cond = armv4t::Cond::AL;
    return r;
}

inline armv4t::Op2 reg_op2(uint8_t rm, armv4t::ShiftType shift = armv4t::ShiftType::LSL, uint8_t amount = 0,
                           bool by_reg = false) {
    armv4t::Op2 o{};
    o.kind = armv4t::Op2::kRegister;
    o.rm = rm;
    o.shift = shift;
    o.amount = amount;
    o.shift_by_reg = by_reg;
    return o;
}

// An omitted carry becomes 2, whereas reg_op2 leaves that field as Op2{} initialises it.
inline armv4t::Op2 imm_op2(uint32_t imm, uint32_t carry = 2) {
    armv4t::Op2 o{};
    o.kind = armv4t::Op2::kImmediate;
    o.imm = imm;
    o.carry = carry;
    return o;
}

// Overwrites all five flags, in the order describe prints them: true, false, false, false, true
// shows as flow=10001.
inline void set_flow(armv4t::Instr& r, bool branch, bool call, bool ret, bool indirect, bool writes_pc) {
    r.is_branch = branch;
    r.is_call = call;
    r.is_return = ret;
    r.is_indirect = indirect;
    r.writes_pc = writes_pc;
}

}  // namespace armv4t_test
