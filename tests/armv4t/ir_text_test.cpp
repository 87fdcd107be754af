// Instruction text (golden lines: translated routines carry them as comments) and the cycle model.
#include <gtest/gtest.h>

#include "armv4t/arm_decoder.h"
#include "armv4t/ir_text.h"
#include "armv4t/thumb_decoder.h"

using namespace armv4t;

namespace {

// Golden checks for the instruction text and the cycle model. Each row of this type holds an
// encoding, the address it is decoded at and the exact line expected back, and one parameterised
// test sends the rows through the ARM or Thumb decoder and then the formatter. The later tests
// bypass the decoders, or overwrite fields of a decoded record, to reach values outside the enums,
// and then check the base cycle counts and multiplier timing against expectations written out
// here.
struct TextCase {
    bool thumb;
    uint32_t raw;
    uint32_t pc;
    const char* line;
};

// Branch rows depend on their pc, so changing an address changes the text. ARM 0xEB000035 at
// 0x08000024 gives 0x08000024 + 8 + 0x35 * 4 = 0x08000100, while Thumb 0xD07E at 0x08000000 gives
// 0x08000000 + 4 + 0x7E * 2 = 0x08000100. Shift amounts print as encoded, so an LSR by 32 reads
// "lsr #0".
const TextCase kTextCases[] = {
    {false, 0xE3B00001, 0x08000000, "08000000 A movs r0,#0x1"},
    {false, 0x00810102, 0x08000004, "08000004 A addeq r0,r1,r2,lsl #2"},
    {false, 0xE1530574, 0x08000008, "08000008 A cmps r3,r4,ror r5"},
    {false, 0xE1A00061, 0x0800000C, "0800000c A mov r0,r1,rrx"},
    {false, 0xE5310004, 0x08000010, "08000010 A ldr r0,[r1,#-0x4]!"},
    {false, 0xE6110102, 0x08000014, "08000014 A ldr r0,[r1],-r2"},
    {false, 0xE5C10000, 0x08000018, "08000018 A strb r0,[r1]"},
    {false, 0xE92D4010, 0x0800001C, "0800001c A stm r13!,{r4,r14}"},
    {false, 0xE8FD8001, 0x08000020, "08000020 A ldm r13!^,{r0,r15}"},
    {false, 0xEB000035, 0x08000024, "08000024 A bl 0x08000100"},
    {false, 0x112FFF1E, 0x08000028, "08000028 A bxne r14"},
    {false, 0xE0203291, 0x0800002C, "0800002c A mla r0,r1,r2,r3"},
    {false, 0xE129F000, 0x08000030, "08000030 A msr cpsr_cf,r0"},
    {false, 0xE14F0000, 0x08000034, "08000034 A mrs r0,spsr"},
    {false, 0xEF000005, 0x08000038, "08000038 A swi #0x5"},
    {false, 0xE1020091, 0x0800003C, "0800003c A swp raw=0xe1020091"},
    {false, 0xEE000000, 0x08000040, "08000040 A UND raw=0xee000000"},
    {false, 0xE0810392, 0x08000044, "08000044 A umull raw=0xe0810392"},
    {false, 0xFAFFFFFE, 0x08000048, "08000048 A bnv 0x08000048"},
    {false, 0xE1A00001, 0x0800004C, "0800004c A mov r0,r1"},
    {false, 0xE1A00211, 0x08000050, "08000050 A mov r0,r1,lsl r2"},
    {false, 0xE1A00021, 0x08000054, "08000054 A mov r0,r1,lsr #0"},
    {false, 0xE5910000, 0x08000058, "08000058 A ldr r0,[r1]"},
    {false, 0xE4910000, 0x0800005C, "0800005c A ldr r0,[r1]"},
    {false, 0xE5B10000, 0x08000060, "08000060 A ldr r0,[r1]!"},
    {false, 0xE1D100B2, 0x08000064, "08000064 A ldrh r0,[r1,#0x2]"},
    {false, 0xE5110010, 0x08000068, "08000068 A ldr r0,[r1,#-0x10]"},
    {false, 0xE8900000, 0x0800006C, "0800006c A ldm r0,{}"},
    {false, 0xE120F000, 0x08000070, "08000070 A msr cpsr_,r0"},
    {false, 0xE368F201, 0x08000074, "08000074 A msr spsr_f,#0x10000000"},
    {false, 0xE7910002, 0x08000078, "08000078 A ldr r0,[r1,+r2]"},
    {false, 0xE1500001, 0x0800007C, "0800007c A cmps r0,r1"},
    {false, 0xE0100091, 0x08000080, "08000080 A muls r0,r1,r0"},
    {true, 0x0088, 0x08000000, "08000000 T movs r0,r1,lsl #2"},
    {true, 0x4248, 0x08000002, "08000002 T rsbs r0,r1,#0x0"},
    {true, 0x46F7, 0x08000004, "08000004 T mov r15,r14"},
    {true, 0xD07E, 0x08000000, "08000000 T beq 0x08000100"},
    {true, 0xF000, 0x08000000, "08000000 T bl.hi 0x08000004"},
    {true, 0xF800, 0x08000002, "08000002 T bl.lo 0x00000000"},
    {true, 0xE800, 0x08000006, "08000006 T UND raw=0x0000e800"},
    {true, 0xB500, 0x08000008, "08000008 T stm r13!,{r14}"},
    {true, 0x4770, 0x0800000A, "0800000a T bx r14"},
    {true, 0xDF01, 0x0800000C, "0800000c T swi #0x1"},
};

class FormatIrCase : public ::testing::TestWithParam<TextCase> {};

TEST_P(FormatIrCase, MatchesGoldenLine) {
    const TextCase& c = GetParam();
    const Instr in =
        c.thumb ? ThumbDecoder::decode(static_cast<uint16_t>(c.raw), c.pc) : ArmDecoder::decode(c.raw, c.pc);
    EXPECT_EQ(format_ir(in), c.line);
}

// The suffix is the row's index because gtest accepts only letters, digits and underscores in
// these names. A row inserted mid-table therefore renames every case after it.
INSTANTIATE_TEST_SUITE_P(Golden, FormatIrCase, ::testing::ValuesIn(kTextCases),
                         [](const auto& info) { return "line" + std::to_string(info.index); });

TEST(FormatIr, OutOfRangeValues) {
    Instr in = ArmDecoder::decode(0x01A00001, 0);
    in.cond = static_cast<Cond>(16);
    EXPECT_EQ(format_ir(in), "00000000 A mov?? r0,r1");
    in = Instr{};
    in.op = static_cast<IrOp>(44);
    // AL prints as nothing, which keeps a condition suffix out of the two expected lines below.
    in.cond = Cond::AL;
    in.raw = 0x12345678;
    EXPECT_EQ(format_ir(in), "00000000 A ? raw=0x12345678");
    in.op = IrOp::UND;  // UND without the undefined flag prints its raw word too
    EXPECT_EQ(format_ir(in), "00000000 A UND raw=0x12345678");
    in = ArmDecoder::decode(0xE1A00001, 0);
    // An unknown shift type prints even with amount 0, whereas the same record with LSL #0 prints
    // no shift at all.
    in.op2.shift = static_cast<ShiftType>(7);
    EXPECT_EQ(format_ir(in), "00000000 A mov r0,r1,? #0");
}

TEST(IrText, NamesAndConditions) {
    EXPECT_STREQ(ir_op_name(IrOp::UND), "UND");
    EXPECT_STREQ(ir_op_name(IrOp::BL_HI), "bl.hi");
    EXPECT_STREQ(ir_op_name(IrOp::MSR), "msr");
    EXPECT_STREQ(ir_op_name(static_cast<IrOp>(44)), "?");
    // A value far beyond the enum must get the same fallback as 44, which guards against an
    // unchecked table lookup.
    EXPECT_STREQ(ir_op_name(static_cast<IrOp>(0xFFFF)), "?");
    EXPECT_STREQ(cond_text(Cond::EQ), "eq");
    EXPECT_STREQ(cond_text(Cond::LE), "le");
    EXPECT_STREQ(cond_text(Cond::AL), "");
    EXPECT_STREQ(cond_text(Cond::NV), "nv");
    EXPECT_STREQ(cond_text(static_cast<Cond>(200)), "??");
}

TEST(CycleModel, BaseCounts) {
    // Runs past the named operations (44 already has no name), so the fallback count of 1 is
    // covered too.
    for (unsigned v = 0; v <= 50; ++v) {
        const IrOp op = static_cast<IrOp>(v);
        // Stores, STM and BL_HI stay at 1, so a Thumb BL pair has base counts of 1 + 3 = 4.
        uint32_t expected = 1;
        switch (op) {
            case IrOp::B:
            case IrOp::BL:
            case IrOp::BX:
            case IrOp::BLX:
            case IrOp::BL_LO:
            case IrOp::SWP:
            case IrOp::SWPB:
            case IrOp::SWI: expected = 3; break;
            case IrOp::LDR:
            case IrOp::LDRB:
            case IrOp::LDRH:
            case IrOp::LDRSB:
            case IrOp::LDRSH:
            case IrOp::LDM: expected = 2; break;
            default: break;
        }
        EXPECT_EQ(instr_cycle_base(op), expected) << ir_op_name(op);
    }
}

// The expected count is the base plus one cycle for each low byte up to the highest significant
// one, with a minimum of one. Leading zero bytes are skipped, and leading 0xFF bytes only when
// signed: 0xFFFFFF80 costs 1 signed but 4 unsigned, and 0x80000000 with base 5 costs 5 + 4 = 9.
TEST(CycleModel, MultiplierCycles) {
    struct Row {
        uint32_t value;
        bool is_signed;
        uint32_t base;
        uint32_t cycles;
    } rows[] = {
        {0xFFFFFF80, true, 0, 1},  {0xFFFFFF80, false, 0, 4}, {0x00012345, true, 1, 4},  {0x00012345, false, 1, 4},
        {0xFF800000, true, 0, 3},  {0x000000FF, false, 0, 1}, {0x00000100, false, 0, 2}, {0x0000FFFF, false, 2, 4},
        {0x00FFFFFF, false, 0, 3}, {0x01000000, false, 0, 4}, {0x00000000, true, 0, 1},  {0xFFFFFFFF, true, 0, 1},
        {0xFFFF8000, true, 0, 2},  {0x01800000, true, 0, 4},  {0x80000000, true, 5, 9},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(mul_wait_cycles(r.value, r.is_signed, r.base), r.cycles) << std::hex << r.value;
    }
}

}  // namespace
