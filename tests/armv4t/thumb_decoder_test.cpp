// Thumb decoder: edge cases of the formats and every one of the 65,536 halfwords.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "armv4t/thumb_decoder.h"
#include "instr_test_util.h"

using namespace armv4t;
using namespace armv4t_test;

namespace {

// Branch cases count from this address: Thumb reads PC as the instruction's address plus 4, so an
// offset of 0 lands on kPc + 4.
constexpr uint32_t kPc = 0x08000000;

// The fill callback edits a record that thumb_base has already built from hw and pc, so each case
// sets just the fields that differ from that base. The name is used only in the failure message.
struct ThumbCase {
    const char* name;
    uint16_t hw;
    uint32_t pc;
    std::function<void(Instr&)> fill;
};

const ThumbCase kThumbCases[] = {
    {"LSL r0, r0, #0", 0x0000, kPc,
     [](Instr& r) {
         r.op = IrOp::MOV;
         r.s = true;
         r.op2 = reg_op2(0);
     }},
    {"LSR r0, r0, #0 (means 32)", 0x0800, kPc,
     [](Instr& r) {
         r.op = IrOp::MOV;
         r.s = true;
         // The amount stays at the encoded 0. Code that uses this record has to read LSR with 0 as
         // a shift by 32, since decoding does not convert it.
         r.op2 = reg_op2(0, ShiftType::LSR, 0);
     }},
    {"LSL r0, r1, #2", 0x0088, kPc,
     [](Instr& r) {
         r.op = IrOp::MOV;
         r.s = true;
         // Bits 10-6 of 0x0088 give the amount 2 and bits 5-3 give the source r1. An immediate
         // shift becomes a flag-setting MOV with a shifted operand.
         r.op2 = reg_op2(1, ShiftType::LSL, 2);
     }},
    {"ASR r7, r6, #31", 0x17F7, kPc,
     [](Instr& r) {
         r.op = IrOp::MOV;
         r.s = true;
         r.rd = 7;
         r.op2 = reg_op2(6, ShiftType::ASR, 31);
     }},
    {"ADD r0, r1, r2", 0x1888, kPc,
     [](Instr& r) {
         r.op = IrOp::ADD;
         r.s = true;
         r.rn = 1;
         r.op2 = reg_op2(2);
     }},
    {"SUB r3, r4, #7", 0x1FE3, kPc,
     [](Instr& r) {
         r.op = IrOp::SUB;
         r.s = true;
         r.rd = 3;
         r.rn = 4;
         // 0x1FE3 has bit 10 set for an immediate and bit 9 set for SUB, so bits 8-6 are the value
         // 7 and not a register number.
         r.op2 = imm_op2(7);
     }},
    {"CMP r5, #0xFF", 0x2DFF, kPc,
     [](Instr& r) {
         r.op = IrOp::CMP;
         r.s = true;
         // CMP writes no register, yet the record carries the register field in both rd and rn.
         r.rd = 5;
         r.rn = 5;
         r.op2 = imm_op2(0xFF);
     }},
    {"NEG r0, r1", 0x4248, kPc,
     [](Instr& r) {
         // NEG has no operation of its own here: reverse subtract with 0 gives 0 - r1, so the
         // source goes to rn and the immediate must be 0.
         r.op = IrOp::RSB;
         r.s = true;
         r.rd = 0;
         r.rn = 1;
         r.op2 = imm_op2(0);
     }},
    {"MUL r0, r1", 0x4348, kPc,
     [](Instr& r) {
         r.op = IrOp::MUL;
         r.s = true;
         r.rs = 1;
         // The Thumb form multiplies the destination by the source, so the destination r0
         // reappears as the operand rm and the source field goes to rs.
         r.rm = 0;
     }},
    {"ROR r2, r3", 0x41DA, kPc,
     [](Instr& r) {
         r.op = IrOp::MOV;
         r.s = true;
         r.rd = 2;
         r.rn = 2;
         // With the last argument true, the 3 is the number of the register that holds the amount,
         // not a shift by three. The shifted value is r2, which is also the destination.
         r.op2 = reg_op2(2, ShiftType::ROR, 3, true);
     }},
    {"ASR r1, r4 (register)", 0x4121, kPc,
     [](Instr& r) {
         r.op = IrOp::MOV;
         r.s = true;
         r.rd = 1;
         r.rn = 1;
         r.op2 = reg_op2(1, ShiftType::ASR, 4, true);
     }},
    {"TST r1, r2", 0x4211, kPc,
     [](Instr& r) {
         r.op = IrOp::TST;
         r.s = true;
         r.rd = 1;
         r.rn = 1;
         r.op2 = reg_op2(2);
     }},
    {"BX LR", 0x4770, kPc,
     [](Instr& r) {
         r.op = IrOp::BX;
         r.rm = 14;
         r.exchange = true;
         // Among the cases with flow flags, the third flag is true only for BX LR and POP {PC}. BX
         // through another register and MOV PC, LR leave it false.
         set_flow(r, true, false, true, true, false);
     }},
    {"BX r3 with bit 7 set (ignored)", 0x47D8, kPc,
     [](Instr& r) {
         r.op = IrOp::BX;
         // Bit 6 is the top bit of the source number, so the low bits 011 become 1011, which is
         // 11. Bit 7 leaves no trace in the record except in the raw halfword.
         r.rm = 11;
         r.exchange = true;
         set_flow(r, true, false, false, true, false);
     }},
    {"MOV PC, LR", 0x46F7, kPc,
     [](Instr& r) {
         r.op = IrOp::MOV;
         // Bits 7 and 6 extend the two 3-bit fields of 0x46F7: 111 becomes 15 for the destination
         // and 110 becomes 14 for the source. The s flag stays unset, as the high-register MOV
         // does not touch the condition flags.
         r.rd = 15;
         r.rn = 15;
         r.op2 = reg_op2(14);
         set_flow(r, true, false, false, true, true);
     }},
    {"ADD r0, PC", 0x4478, kPc,
     [](Instr& r) {
         r.op = IrOp::ADD;
         r.op2 = reg_op2(15);
     }},
    {"CMP r8, r1", 0x4588, kPc,
     [](Instr& r) {
         r.op = IrOp::CMP;
         // CMP is the high-register operation that sets flags, so s is true here but not in the
         // ADD and MOV cases of the same format.
         r.s = true;
         r.rd = 8;
         r.rn = 8;
         r.op2 = reg_op2(1);
     }},
    {"LDR r2, [PC, #0x3FC]", 0x4AFF, kPc,
     [](Instr& r) {
         r.op = IrOp::LDR;
         r.rd = 2;
         r.mem.rn = 15;
         r.mem.pre = true;
         r.mem.up = true;
         // The 8-bit field counts words: 0xFF * 4 = 0x3FC. The base stays r15 in the record, and
         // no address is worked out while decoding.
         r.mem.imm = 0x3FC;
     }},
    {"STRB r0, [r1, r2]", 0x5488, kPc,
     [](Instr& r) {
         r.op = IrOp::STRB;
         r.mem.rn = 1;
         r.mem.pre = true;
         r.mem.up = true;
         r.mem.reg_offset = true;
         // This is the only case in the table that expects the byte flag. The LDRSB case and the
         // immediate LDRB case leave it clear, so the access width has to be taken from op.
         r.mem.byte = true;
         r.mem.rm = 2;
     }},
    {"LDRSH r0, [r1, r2]", 0x5E88, kPc,
     [](Instr& r) {
         r.op = IrOp::LDRSH;
         r.mem.rn = 1;
         r.mem.pre = true;
         r.mem.up = true;
         r.mem.reg_offset = true;
         r.mem.rm = 2;
     }},
    {"LDRSB r0, [r1, r2]", 0x5688, kPc,
     [](Instr& r) {
         r.op = IrOp::LDRSB;
         r.mem.rn = 1;
         r.mem.pre = true;
         r.mem.up = true;
         r.mem.reg_offset = true;
         r.mem.rm = 2;
     }},
    {"LDR r0, [r1, #124]", 0x6FC8, kPc,
     [](Instr& r) {
         r.op = IrOp::LDR;
         r.mem.rn = 1;
         r.mem.pre = true;
         r.mem.up = true;
         // The 5-bit offset is scaled by the access size. The same field value 31 gives 124 for
         // this word load, 31 for the LDRB case and 62 for the STRH case.
         r.mem.imm = 124;
     }},
    {"LDRB r0, [r1, #31] (byte flag clear)", 0x7FC8, kPc,
     [](Instr& r) {
         r.op = IrOp::LDRB;
         r.mem.rn = 1;
         r.mem.pre = true;
         r.mem.up = true;
         r.mem.imm = 31;
     }},
    {"STRH r0, [r1, #62]", 0x87C8, kPc,
     [](Instr& r) {
         r.op = IrOp::STRH;
         r.mem.rn = 1;
         r.mem.pre = true;
         r.mem.up = true;
         r.mem.imm = 62;
     }},
    {"STR r3, [SP, #8]", 0x9302, kPc,
     [](Instr& r) {
         r.op = IrOp::STR;
         r.rd = 3;
         r.mem.rn = 13;
         r.mem.pre = true;
         r.mem.up = true;
         r.mem.imm = 8;
     }},
    {"ADD r0, PC, #0", 0xA000, kPc,
     [](Instr& r) {
         r.op = IrOp::ADD;
         r.rn = 15;
         r.op2 = imm_op2(0);
     }},
    {"ADD r1, SP, #1020", 0xA9FF, kPc,
     [](Instr& r) {
         r.op = IrOp::ADD;
         r.rd = 1;
         r.rn = 13;
         r.op2 = imm_op2(1020);
     }},
    {"ADD SP, #-4", 0xB081, kPc,
     [](Instr& r) {
         // Bit 7 of 0xB081 is the sign and the low seven bits count words, so 1 * 4 = 4 is
         // subtracted. The immediate is kept positive and the sign moves into the choice of SUB.
         r.op = IrOp::SUB;
         r.rd = 13;
         r.rn = 13;
         r.op2 = imm_op2(4);
     }},
    {"ADD SP, #508", 0xB07F, kPc,
     [](Instr& r) {
         r.op = IrOp::ADD;
         r.rd = 13;
         r.rn = 13;
         r.op2 = imm_op2(508);
     }},
    {"PUSH {LR}", 0xB500, kPc,
     [](Instr& r) {
         r.op = IrOp::STM;
         // The halfword's own list is empty. Its bit 8 adds LR, which is bit 14 of the 16-bit
         // list, or 0x4000. The second and third values swap between PUSH and POP: decrement
         // before against increment after.
         r.block = {13, true, false, false, true, false, 0x4000};
     }},
    {"POP {PC}", 0xBD00, kPc,
     [](Instr& r) {
         r.op = IrOp::LDM;
         r.block = {13, false, true, false, true, true, 0x8000};
         // In a POP, bit 8 adds PC (0x8000) instead of LR. Loading PC makes this a jump, so flow
         // flags are expected here but not for POP {r0}.
         set_flow(r, true, false, true, true, true);
     }},
    {"POP {r0}", 0xBC01, kPc,
     [](Instr& r) {
         r.op = IrOp::LDM;
         r.block = {13, false, true, false, true, true, 0x0001};
     }},
    {"LDMIA r0!, {} (no flow)", 0xC800, kPc,
     [](Instr& r) {
         r.op = IrOp::LDM;
         // An empty list is recorded as 0, with no register put in its place and no flow flags.
         r.block = {0, false, true, false, true, true, 0};
     }},
    {"STMIA r7!, {r0-r7}", 0xC7FF, kPc,
     [](Instr& r) {
         r.op = IrOp::STM;
         // The base r7 is also in the list. The record keeps both facts, the full list 0xFF and
         // the write-back.
         r.block = {7, false, true, false, true, false, 0xFF};
     }},
    {"BEQ to itself", 0xD0FE, kPc,
     [](Instr& r) {
         r.op = IrOp::B;
         r.cond = Cond::EQ;
         // 0xFE is -2 as a signed byte. Doubled it is -4, which cancels the 4 that PC is ahead.
         r.target = kPc;
         r.is_branch = true;
     }},
    {"BEQ forward", 0xD07E, kPc,
     [](Instr& r) {
         r.op = IrOp::B;
         r.cond = Cond::EQ;
         // 0x7E * 2 = 0xFC, plus 4 for the PC lead, gives an offset of 0x100.
         r.target = 0x08000100;
         r.is_branch = true;
     }},
    {"condition 1110 is B always", 0xDE00, kPc,
     [](Instr& r) {
         r.op = IrOp::B;
         // The offset byte is 0, so the target is PC + 4. No cond is set, which leaves the value
         // from thumb_base.
         r.target = kPc + 4;
         r.is_branch = true;
     }},
    {"SWI 0", 0xDF00, kPc, [](Instr& r) { r.op = IrOp::SWI; }},
    {"SWI 0xAB", 0xDFAB, kPc,
     [](Instr& r) {
         r.op = IrOp::SWI;
         r.swi_imm = 0xAB;
     }},
    {"B backwards", 0xE7FE, kPc,
     [](Instr& r) {
         r.op = IrOp::B;
         r.target = kPc;
         r.is_branch = true;
     }},
    {"BL.HI offset 0", 0xF000, kPc,
     [](Instr& r) {
         r.op = IrOp::BL_HI;
         // The first half of a long branch records only a partial sum, PC + 4 plus its offset
         // shifted left by 12. The second half still has to add its part.
         r.target = kPc + 4;
         r.link = true;
         set_flow(r, true, true, false, false, false);
     }},
    {"BL.LO offset 0", 0xF800, kPc + 2,
     [](Instr& r) {
         // No target is set: the second half adds its offset to the LR left by the first half,
         // which a single halfword does not reveal.
         r.op = IrOp::BL_LO;
         r.link = true;
         set_flow(r, true, true, false, false, false);
     }},
    {"BL.HI negative", 0xF7FF, kPc,
     [](Instr& r) {
         r.op = IrOp::BL_HI;
         // The 11-bit field 0x7FF is -1 when sign-extended, and shifting it left by 12 gives
         // -0x1000.
         r.target = kPc + 4 - 0x1000;
         r.link = true;
         set_flow(r, true, true, false, false, false);
     }},
    {"BL.LO 0x7FF", 0xFFFF, kPc,
     [](Instr& r) {
         r.op = IrOp::BL_LO;
         // The second half carries its byte offset in swi_imm: 0x7FF * 2 = 0xFFE, without sign
         // extension.
         r.swi_imm = 0xFFE;
         r.link = true;
         set_flow(r, true, true, false, false, false);
     }},
    {"0xE800", 0xE800, kPc, [](Instr& r) { r.undefined = true; }},
    {"0xBE00", 0xBE00, kPc, [](Instr& r) { r.undefined = true; }},
    {"0xB100", 0xB100, kPc, [](Instr& r) { r.undefined = true; }},
};

class ThumbDecodeCase : public ::testing::TestWithParam<ThumbCase> {};

TEST_P(ThumbDecodeCase, BuildsTheExpectedRecord) {
    const ThumbCase& c = GetParam();
    Instr expected = thumb_base(c.hw, c.pc);
    c.fill(expected);
    // Both records are compared as text, so a failure prints the two in full. A field that
    // describe omits would not be compared.
    EXPECT_EQ(describe(ThumbDecoder::decode(c.hw, c.pc)), describe(expected)) << c.name;
}

// Tests are named by index because the case names hold spaces and brackets, which gtest does not
// accept. Inserting a case renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Formats, ThumbDecodeCase, ::testing::ValuesIn(kThumbCases),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(ThumbDecoder, BuildersOutsideTheirFormat) {
    // The format-2 pattern handed to the shift builder, and condition 1111 handed to the
    // conditional-branch builder.
    EXPECT_TRUE(ThumbDecoder::fmt1_shift_imm(0x1888, kPc).undefined);
    // Condition 1111 is the SWI encoding, so the low byte 0x12 becomes the comment number and not
    // a branch offset, and cond must be AL.
    const Instr swi = ThumbDecoder::fmt16_cond_branch(0xDF12, kPc);
    EXPECT_EQ(swi.op, IrOp::SWI);
    EXPECT_EQ(swi.swi_imm, 0x12u);
    EXPECT_EQ(swi.cond, Cond::AL);
}

// The format of a halfword from the instruction-set tables (mask, value) of the ARM7TDMI,
// independent of the decoder's own classification; 0 means undefined.
int reference_format(uint16_t hw) {
    struct Row {
        uint16_t mask, value;
        int format;
    };
    // The first matching row wins, so order matters for two pairs. 0x1888 also fits the format 1
    // row, and 0xDFxx also fits the format 16 row, so the narrower rows 2 and 17 must come first.
    static constexpr Row rows[] = {
        {0xF800, 0x1800, 2},  {0xE000, 0x0000, 1},  {0xE000, 0x2000, 3},  {0xFC00, 0x4000, 4},  {0xFC00, 0x4400, 5},
        {0xF800, 0x4800, 6},  {0xF200, 0x5000, 7},  {0xF200, 0x5200, 8},  {0xE000, 0x6000, 9},  {0xF000, 0x8000, 10},
        {0xF000, 0x9000, 11}, {0xF000, 0xA000, 12}, {0xFF00, 0xB000, 13}, {0xF600, 0xB400, 14}, {0xF000, 0xC000, 15},
        {0xFF00, 0xDF00, 17}, {0xF000, 0xD000, 16}, {0xF800, 0xE000, 18}, {0xF000, 0xF000, 19},
    };
    for (const Row& row : rows) {
        if ((hw & row.mask) == row.value) return row.format;
    }
    return 0;
}

TEST(ThumbDecoder, EveryHalfwordIsClassified) {
    using Builder = Instr (*)(uint16_t, uint32_t);
    // The index is the format number returned by reference_format, with the undefined builder at
    // 0. Reordering the entries would pair halfwords with the wrong builder.
    static constexpr Builder builders[20] = {
        ThumbDecoder::undefined,
        ThumbDecoder::fmt1_shift_imm,
        ThumbDecoder::fmt2_add_sub,
        ThumbDecoder::fmt3_alu_imm,
        ThumbDecoder::fmt4_alu_reg,
        ThumbDecoder::fmt5_hi_reg,
        ThumbDecoder::fmt6_pc_rel_load,
        ThumbDecoder::fmt7_ldst_reg,
        ThumbDecoder::fmt8_ldst_sext_reg,
        ThumbDecoder::fmt9_ldst_imm,
        ThumbDecoder::fmt10_ldst_halfword_imm,
        ThumbDecoder::fmt11_sp_rel,
        ThumbDecoder::fmt12_load_address,
        ThumbDecoder::fmt13_add_sub_sp,
        ThumbDecoder::fmt14_pushpop,
        ThumbDecoder::fmt15_multi_ldst,
        ThumbDecoder::fmt16_cond_branch,
        ThumbDecoder::fmt17_swi,
        ThumbDecoder::fmt18_uncond_branch,
        ThumbDecoder::fmt19_long_branch,
    };
    // The undefined set: 0xB1xx-0xB3xx, 0xB6xx, 0xB7xx, 0xB8xx-0xBBxx, 0xBExx, 0xBFxx, 0xE800-0xEFFF.
    const std::set<unsigned> undefined_high_bytes = {0xB1, 0xB2, 0xB3, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xBB, 0xBE, 0xBF};
    unsigned undefined_count = 0;
    unsigned mismatches = 0;
    // The counter is wider than a halfword because a uint16_t would wrap from 0xFFFF to 0 and the
    // loop would never end.
    for (uint32_t v = 0; v <= 0xFFFF; ++v) {
        const uint16_t hw = static_cast<uint16_t>(v);
        // Each halfword gets its own address, so a wrong pc in the record shows up.
        const uint32_t pc = 0x08000000u + 2u * v;
        const Instr got = ThumbDecoder::decode(hw, pc);
        const bool expect_undefined = undefined_high_bytes.count(hw >> 8) != 0 || (hw >= 0xE800 && hw <= 0xEFFF);
        const int format = reference_format(hw);
        // The decoder must agree with both the list of undefined ranges and the mask table, and
        // its record must equal that of the builder called directly. Only B may carry a condition
        // other than AL.
        if (got.undefined != expect_undefined || (format == 0) != expect_undefined ||
            !same(got, builders[format](hw, pc)) || !got.thumb || got.raw != hw || got.pc != pc ||
            (got.op != IrOp::B && got.cond != Cond::AL) || (got.undefined && got.op != IrOp::UND)) {
            // Only the first ten mismatches are printed, but the count goes on and is checked
            // after the loop.
            if (++mismatches <= 10) ADD_FAILURE() << std::hex << "halfword 0x" << v << ": " << describe(got);
        }
        undefined_count += got.undefined;
    }
    EXPECT_EQ(mismatches, 0u);
    // Eleven high bytes of 256 halfwords each, plus 0x800 from 0xE800 to 0xEFFF, make 4,864.
    EXPECT_EQ(undefined_count, 11u * 256u + 0x800u);
}

}  // namespace
