// ARM decoder: the record each family builds, checked field for field.
#include <gtest/gtest.h>

#include <functional>

#include "armv4t/arm_decoder.h"
#include "instr_test_util.h"

using namespace armv4t;
using namespace armv4t_test;

namespace {

// Table-driven checks of the ARM decoder. Each row pairs an instruction word with a function that
// edits a base record into the expected one, and a parameterized test decodes the word and
// compares the two. Since a row starts from the base record, a field it leaves alone must come out
// of the decoder at its base value, so stray fields fail as well as missing ones. The plain tests
// after the table cover the default record, the condition field, wrapping branch targets,
// undefined words, and the match between decode and the family builders it dispatches to.
struct ArmCase {
    const char* name;
    uint32_t word;
    std::function<void(Instr&)> fill;  // expected fields beyond the base record
};

// Every table row is decoded at this address, so the branch targets below are worked out from it.
constexpr uint32_t kPc = 0x08000000;

const ArmCase kArmCases[] = {
    {"BX LR", 0xE12FFF1E,
     [](Instr& r) {
         r.op = IrOp::BX;
         r.rm = 14;
         r.exchange = true;
         // The third flag is true here and false for BX r0 below: a BX through r14 counts as a
         // return, through another register it does not.
         set_flow(r, true, false, true, true, false);
     }},
    {"BX r0", 0xE12FFF10,
     [](Instr& r) {
         r.op = IrOp::BX;
         r.rm = 0;
         r.exchange = true;
         set_flow(r, true, false, false, true, false);
     }},
    {"B to itself", 0xEAFFFFFE,
     [](Instr& r) {
         r.op = IrOp::B;
         // The 24-bit offset 0xFFFFFE is -2 words, or -8 bytes. It counts from the instruction's
         // address plus 8, so the two cancel.
         r.target = kPc;
         r.is_branch = true;
     }},
    {"BL to itself", 0xEBFFFFFE,
     [](Instr& r) {
         r.op = IrOp::BL;
         r.target = kPc;
         r.link = true;
         set_flow(r, true, true, false, false, false);
     }},
    {"B forward", 0xEA00003E,
     [](Instr& r) {
         r.op = IrOp::B;
         // 0x3E words are 0xF8 bytes; with the 8 of the pipeline that is 0x100 past kPc.
         r.target = 0x08000100;
         r.is_branch = true;
     }},
    {"B with condition NV", 0xFAFFFFFE,
     [](Instr& r) {
         // Condition 15 does not select another instruction here: ARMv5 reads this word as BLX,
         // ARMv4T as an ordinary B with neither link nor exchange.
         r.op = IrOp::B;
         r.target = kPc;
         r.is_branch = true;
     }},
    {"SWI 5", 0xEF000005,
     [](Instr& r) {
         r.op = IrOp::SWI;
         r.swi_imm = 5;
     }},
    {"LDMIA SP!, {r4, PC}", 0xE8BD8010,
     [](Instr& r) {
         r.op = IrOp::LDM;
         // Order of the values: base register, pre-index, up, the ^ bit, writeback, load, register
         // list. 0x8010 is bit 15 (PC) plus bit 4 (r4).
         r.block = {13, false, true, false, true, true, 0x8010};
         set_flow(r, true, false, true, true, true);
     }},
    {"LDMIA r0, {}", 0xE8900000,
     [](Instr& r) {
         r.op = IrOp::LDM;
         r.block = {0, false, true, false, false, true, 0};
         // An empty list in a load still changes the flow, just as if PC were listed, while the
         // list itself stays 0 as encoded. The store with an empty list below sets no flow.
         set_flow(r, true, false, true, true, true);
     }},
    {"LDMIA SP!, {r0, PC}^", 0xE8FD8001,
     [](Instr& r) {
         r.op = IrOp::LDM;
         r.block = {13, false, true, true, true, true, 0x8001};
         set_flow(r, true, false, true, true, true);
     }},
    {"STMDB SP!, {r4, LR}", 0xE92D4010,
     [](Instr& r) {
         r.op = IrOp::STM;
         r.block = {13, true, false, false, true, false, 0x4010};
     }},
    {"STMIA r0, {} (store: no flow)", 0xE8800000,
     [](Instr& r) {
         r.op = IrOp::STM;
         r.block = {0, false, true, false, false, false, 0};
     }},
    {"LDR PC, [PC]", 0xE59FF000,
     [](Instr& r) {
         r.op = IrOp::LDR;
         r.rd = 15;
         r.mem.rn = 15;
         r.mem.pre = true;
         r.mem.up = true;
         set_flow(r, true, false, false, true, true);
     }},
    {"LDRH PC, [PC]", 0xE1DFF0B0,
     [](Instr& r) {
         // Unlike LDR into PC above, a halfword load with rd 15 is expected to carry no flow
         // flags.
         r.op = IrOp::LDRH;
         r.rd = 15;
         r.mem.rn = 15;
         r.mem.pre = true;
         r.mem.up = true;
     }},
    {"LDR r0, [r1], #4", 0xE4910004,
     [](Instr& r) {
         r.op = IrOp::LDR;
         r.mem.rn = 1;
         r.mem.up = true;
         // Bit 21 is clear in this word. Writeback comes from post-indexing, which updates the
         // base register whatever that bit says.
         r.mem.writeback = true;
         r.mem.imm = 4;
     }},
    {"LDR r0, [r1, #-4]!", 0xE5310004,
     [](Instr& r) {
         r.op = IrOp::LDR;
         r.mem.rn = 1;
         r.mem.pre = true;
         r.mem.writeback = true;
         // The offset is kept as a magnitude; the minus sign shows only in `up` staying false.
         r.mem.imm = 4;
     }},
    {"STRB r2, [r3, -r4, ASR #3]", 0xE74321C4,
     [](Instr& r) {
         r.op = IrOp::STRB;
         r.rd = 2;
         r.mem.rn = 3;
         r.mem.pre = true;
         r.mem.byte = true;
         r.mem.reg_offset = true;
         r.mem.rm = 4;
         // The low bits 0x1C4 split into amount 3 (bits 7-11), type 2 for ASR (bits 5-6) and rm 4.
         r.mem.shift = ShiftType::ASR;
         r.mem.amount = 3;
     }},
    {"LDR r0, [r1, r2, RRX]", 0xE7910062,
     [](Instr& r) {
         r.op = IrOp::LDR;
         r.mem.rn = 1;
         r.mem.pre = true;
         r.mem.up = true;
         r.mem.reg_offset = true;
         r.mem.rm = 2;
         // ROR with an amount field of 0 encodes RRX, so the amount stays 0.
         r.mem.shift = ShiftType::RRX;
     }},
    {"register-offset LDR with bit 4 set", 0xE7910012, [](Instr& r) { r.undefined = true; }},
    {"LDRSH r0, [r1, #-0x23]", 0xE15102F3,
     [](Instr& r) {
         r.op = IrOp::LDRSH;
         r.mem.rn = 1;
         r.mem.pre = true;
         // The halfword forms split their immediate: 2 in bits 8-11 and 3 in bits 0-3 join to
         // 0x23.
         r.mem.imm = 0x23;
     }},
    {"STRH r0, [r1], r2", 0xE08100B2,
     [](Instr& r) {
         r.op = IrOp::STRH;
         r.mem.rn = 1;
         r.mem.up = true;
         r.mem.writeback = true;
         r.mem.reg_offset = true;
         r.mem.rm = 2;
     }},
    {"LDRSB r3, [r4, r5]!", 0xE1B430D5,
     [](Instr& r) {
         r.op = IrOp::LDRSB;
         r.rd = 3;
         r.mem.rn = 4;
         r.mem.pre = true;
         r.mem.up = true;
         r.mem.writeback = true;
         r.mem.reg_offset = true;
         r.mem.rm = 5;
     }},
    {"halfword store with SH 2 (LDRD space)", 0xE1C100D0, [](Instr& r) { r.undefined = true; }},
    {"halfword store with SH 3 (STRD space)", 0xE1C100F0, [](Instr& r) { r.undefined = true; }},
    {"SWP r0, r0, [r0]", 0xE1000090, [](Instr& r) { r.op = IrOp::SWP; }},
    {"SWPB r1, r2, [r3]", 0xE1431092,
     [](Instr& r) {
         r.op = IrOp::SWPB;
         r.rd = 1;
         r.rn = 3;
         r.rm = 2;
     }},
    {"swap word with bits 21:20 set", 0xE1300090, [](Instr& r) { r.undefined = true; }},
    {"MUL r0, r1, r2", 0xE0000291,
     [](Instr& r) {
         r.op = IrOp::MUL;
         r.rs = 2;
         r.rm = 1;
     }},
    {"MUL with bit 22 set", 0xE0400291,
     [](Instr& r) {
         // Bit 22 has no effect on the record: it matches the plain MUL above.
         r.op = IrOp::MUL;
         r.rs = 2;
         r.rm = 1;
     }},
    {"MLAS r0, r1, r2, r3", 0xE0303291,
     [](Instr& r) {
         r.op = IrOp::MLA;
         r.s = true;
         // In multiplies the destination sits in bits 16-19 and the accumulate register in bits
         // 12-15, the reverse of data processing. Here rd is 0 and rn is 3.
         r.rn = 3;
         r.rs = 2;
         r.rm = 1;
     }},
    {"UMULL r0, r1, r2, r3", 0xE0810392,
     [](Instr& r) {
         r.op = IrOp::UMULL;
         // rd holds the high half of the result and rn the low half, though the assembler syntax
         // names the low register first.
         r.rd = 1;
         r.rn = 0;
         r.rs = 3;
         r.rm = 2;
     }},
    {"SMLALS r4, r5, r6, r7", 0xE0F54796,
     [](Instr& r) {
         r.op = IrOp::SMLAL;
         r.s = true;
         r.rd = 5;
         r.rn = 4;
         r.rs = 7;
         r.rm = 6;
     }},
    {"MRS r0, CPSR", 0xE10F0000, [](Instr& r) { r.op = IrOp::MRS; }},
    {"MRS r0, SPSR", 0xE14F0000,
     [](Instr& r) {
         r.op = IrOp::MRS;
         r.psr_spsr = true;
     }},
    {"MSR CPSR_fc, r0", 0xE129F000,
     [](Instr& r) {
         r.op = IrOp::MSR;
         // The mask is bits 16-19 of the word: 8 selects the flags field and 1 the control field.
         r.psr_mask = 9;
         r.op2 = reg_op2(0);
     }},
    {"MSR CPSR_f, #0x10000000", 0xE328F201,
     [](Instr& r) {
         r.op = IrOp::MSR;
         r.psr_mask = 8;
         // 0x01 rotated right by 4 (twice the rotate field 2). The second argument is the shifter
         // carry: bit 31 of the rotated value, here 0.
         r.op2 = imm_op2(0x10000000, 0);
     }},
    {"TST r0, #0 with S", 0xE3100000,
     [](Instr& r) {
         r.op = IrOp::TST;
         r.s = true;
         r.op2 = imm_op2(0);
     }},
    {"TST opcode without S is MRS", 0xE3000000, [](Instr& r) { r.op = IrOp::MRS; }},
    {"TEQ opcode without S is MSR", 0xE3200000,
     [](Instr& r) {
         r.op = IrOp::MSR;
         r.op2 = imm_op2(0);
     }},
    {"CLZ r0, r1 (later architecture)", 0xE16F0F11,
     [](Instr& r) {
         r.op = IrOp::MSR;
         r.psr_spsr = true;
         r.psr_mask = 15;
         // ARMv4T has no CLZ, so the word falls into the MSR space: bit 22 picks SPSR, bits 16-19
         // give mask 15, and bits 4-11 leave no trace in the operand.
         r.op2 = reg_op2(1);
     }},
    {"coprocessor data operation", 0xEE000000, [](Instr& r) { r.undefined = true; }},
    {"coprocessor load", 0xED900000, [](Instr& r) { r.undefined = true; }},
    {"MOV r0, #0xFF000000", 0xE3A004FF,
     [](Instr& r) {
         r.op = IrOp::MOV;
         r.op2 = imm_op2(0xFF000000, 1);
     }},
    {"MOV r0, #0xFF", 0xE3A000FF,
     [](Instr& r) {
         r.op = IrOp::MOV;
         // With a rotate field of 0 the shifter makes no carry of its own, which 2 stands for; the
         // rotated 0xFF000000 above gives 1, its bit 31.
         r.op2 = imm_op2(0xFF, 2);
     }},
    {"MOV r0, r1, ROR #0 (RRX)", 0xE1A00061,
     [](Instr& r) {
         r.op = IrOp::MOV;
         r.op2 = reg_op2(1, ShiftType::RRX);
     }},
    {"ADDEQ r0, r1, r2, LSL #2", 0x00810102,
     [](Instr& r) {
         r.op = IrOp::ADD;
         r.rn = 1;
         r.op2 = reg_op2(2, ShiftType::LSL, 2);
     }},
    {"CMP r3, r4, ROR r5", 0xE1530574,
     [](Instr& r) {
         r.op = IrOp::CMP;
         r.s = true;
         r.rn = 3;
         // With the last argument true, 5 is the number of the register holding the amount, not
         // the amount itself.
         r.op2 = reg_op2(4, ShiftType::ROR, 5, true);
     }},
    {"MOV PC, LR", 0xE1A0F00E,
     [](Instr& r) {
         r.op = IrOp::MOV;
         r.rd = 15;
         r.op2 = reg_op2(14);
         // The third flag stays false even though the source is LR: only BX through r14 and block
         // loads of PC set it in this table.
         set_flow(r, true, false, false, true, true);
     }},
    {"SUBS PC, LR, #4", 0xE25EF004,
     [](Instr& r) {
         r.op = IrOp::SUB;
         r.s = true;
         r.rd = 15;
         r.rn = 14;
         r.op2 = imm_op2(4);
         set_flow(r, true, false, false, true, true);
     }},
    {"CMP with destination field 15: no flow", 0xE15F0000,
     [](Instr& r) {
         r.op = IrOp::CMP;
         r.s = true;
         r.rd = 0;
         r.rn = 15;
         r.op2 = reg_op2(0);
     }},
    {"TEQP-style CMP with rd 15", 0xE150F000,
     [](Instr& r) {
         r.op = IrOp::CMP;
         r.s = true;
         // The field is kept as encoded, but CMP writes no register, so 15 here brings no flow
         // flags.
         r.rd = 15;
         r.rn = 0;
         r.op2 = reg_op2(0);
     }},
};

class ArmDecodeCase : public ::testing::TestWithParam<ArmCase> {};

TEST_P(ArmDecodeCase, BuildsTheExpectedRecord) {
    const ArmCase& c = GetParam();
    Instr expected = arm_base(c.word, kPc);
    // The base must be built from the same word and address that are decoded; fill then overwrites
    // only what the row lists.
    c.fill(expected);
    const Instr got = ArmDecoder::decode(c.word, kPc);
    EXPECT_EQ(describe(got), describe(expected)) << c.name;
}

// Test names come from the row index because gtest names cannot hold spaces or punctuation. A row
// inserted in the middle renumbers those after it; the readable name appears in the failure
// message.
INSTANTIATE_TEST_SUITE_P(Families, ArmDecodeCase, ::testing::ValuesIn(kArmCases),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(ArmDecoder, DefaultRecordIsAllZero) {
    const Instr r{};
    EXPECT_EQ(r.op, IrOp::UND);
    EXPECT_EQ(r.cond, Cond::EQ);
    EXPECT_EQ(describe(r), describe(arm_base(0, 0)));
}

TEST(ArmDecoder, ConditionFieldIsKeptAsEncoded) {
    for (uint32_t cond = 0; cond < 16; ++cond) {
        // 0x01A00001 is MOV r0, r1 with its condition bits clear, so the loop can put all 16
        // values there, 15 included.
        EXPECT_EQ(static_cast<uint32_t>(ArmDecoder::decode((cond << 28) | 0x01A00001u, 0).cond), cond);
    }
}

TEST(ArmDecoder, BranchTargetWrapsModulo32Bits) {
    EXPECT_EQ(ArmDecoder::decode(0xEAFFFFFD, 0).target, 0xFFFFFFFCu);  // 0 + 8 - 12
    // The largest forward offset, 0x7FFFFF words, is 0x01FFFFFC bytes: 0xFE000000 + 8 + 0x01FFFFFC
    // passes 2^32 and leaves 4.
    EXPECT_EQ(ArmDecoder::decode(0xEA7FFFFF, 0xFE000000).target, 0x00000004u);
}

TEST(ArmDecoder, UndefinedRecordCarriesOnlyIdentity) {
    // Calls the builder directly, so the result does not depend on how decode would classify this
    // word.
    const Instr r = ArmDecoder::decode_undefined(0x1E000000, 0x1234);
    Instr expected = arm_base(0x1E000000, 0x1234);
    expected.undefined = true;
    EXPECT_EQ(describe(r), describe(expected));
}

TEST(ArmDecoder, DecodeAgreesWithTheFamilyBuilder) {
    // decode gives each word exactly the record its family builder gives.
    struct {
        uint32_t word;
        // A plain function pointer suffices because the builders share decode's signature of word
        // and address.
        Instr (*builder)(uint32_t, uint32_t);
    } rows[] = {
        {0xE0810002, ArmDecoder::decode_data_processing},
        {0xE10F0000, ArmDecoder::decode_psr_transfer},
        {0xEB000010, ArmDecoder::decode_branch},
        {0xE12FFF13, ArmDecoder::decode_branch_exchange},
        {0xE5912004, ArmDecoder::decode_single_data_transfer},
        {0xE1D120B2, ArmDecoder::decode_halfword_transfer},
        {0xE92D4FF0, ArmDecoder::decode_block_data_transfer},
        {0xE1020091, ArmDecoder::decode_swap},
        {0xE0020391, ArmDecoder::decode_multiply},
        {0xE0C10392, ArmDecoder::decode_multiply_long},
        {0xEF123456, ArmDecoder::decode_software_interrupt},
        {0xEC000000, ArmDecoder::decode_undefined},
    };
    for (const auto& row : rows) {
        // This checks dispatch only: an error inside a builder shows on both sides and cancels
        // out, so the field values rest on the table above. The nonzero address lets a builder
        // that is handed the wrong one show up in the branch target.
        EXPECT_TRUE(same(ArmDecoder::decode(row.word, 0x100), row.builder(row.word, 0x100))) << std::hex << row.word;
    }
}

}  // namespace
