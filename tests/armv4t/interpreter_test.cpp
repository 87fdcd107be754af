// Reference interpreter: the processor's corner cases, one instruction at a time.
#include <gtest/gtest.h>

#include "armv4t/arm_decoder.h"
#include "armv4t/interpreter.h"
#include "armv4t/thumb_decoder.h"
#include "flat_bus.h"

using namespace armv4t;
using armv4t_test::FlatBus;

namespace {

constexpr uint32_t kCode = 0x08000100;
constexpr uint32_t kData = 0x03000100;

class InterpreterTest : public ::testing::Test {
protected:
    void SetUp() override {
        cpu.cpsr.mode = kModeSystem;
        cpu.r[15] = kCode;
    }
    StepStatus arm(uint32_t word, uint32_t pc = kCode) {
        cpu.r[15] = pc;
        return Interpreter::step(cpu, bus, ArmDecoder::decode(word, pc), &cycles);
    }
    StepStatus thumb(uint16_t hw, uint32_t pc = kCode) {
        cpu.r[15] = pc;
        cpu.thumb = true;
        cpu.cpsr.T = 1;
        return Interpreter::step(cpu, bus, ThumbDecoder::decode(hw, pc), &cycles);
    }
    // Switches to a mode the way the processor does (banks follow).
    void enter_mode(uint32_t mode) {
        const uint32_t word = 0xE321F000u | 0;  // MSR CPSR_c, #imm (imm patched below)
        Instr in = ArmDecoder::decode(word, kCode);
        in.op2.imm = mode | (cpu.cpsr.I << 7) | (cpu.cpsr.F << 6);
        const uint32_t pc = cpu.r[15];
        Interpreter::step(cpu, bus, in, nullptr);
        cpu.r[15] = pc;
    }
    CPUState cpu;
    FlatBus bus;
    uint32_t cycles = 0;
};

TEST_F(InterpreterTest, FailingConditionSkipsEvenUndefined) {
    cpu.cpsr.Z = 0;
    EXPECT_EQ(arm(0x03A00001), StepStatus::Next);  // MOVEQ r0, #1
    EXPECT_EQ(cpu.r[0], 0u);
    EXPECT_EQ(cpu.r[15], kCode + 4);
    EXPECT_EQ(cycles, 1u);
    EXPECT_EQ(arm(0xFE000000), StepStatus::Next);  // NV coprocessor word: never passes
    EXPECT_EQ(arm(0x0E000000), StepStatus::Next);  // EQ undefined word, skipped
    EXPECT_EQ(arm(0xEE000000), StepStatus::Undefined);
    EXPECT_EQ(cpu.r[15], kCode);
    EXPECT_EQ(cycles, 1u);
    cpu.cpsr.Z = 1;
    EXPECT_EQ(thumb(0xD1FE), StepStatus::Next);  // BNE
    EXPECT_EQ(cpu.r[15], kCode + 2);
    EXPECT_EQ(thumb(0xE800), StepStatus::Undefined);
}

TEST_F(InterpreterTest, NotImplementedChangesNothing) {
    Instr in = ArmDecoder::decode(0xE1A00000, kCode);
    for (IrOp op : {IrOp::UND, IrOp::BLX, static_cast<IrOp>(44)}) {
        in.op = op;
        cpu.r[15] = kCode;
        EXPECT_EQ(Interpreter::step(cpu, bus, in, &cycles), StepStatus::NotImplemented);
        EXPECT_EQ(cpu.r[15], kCode);
        EXPECT_EQ(cycles, 1u);
    }
    EXPECT_EQ(arm(0xEF000005), StepStatus::Swi);
    EXPECT_EQ(cpu.r[15], kCode);
    EXPECT_EQ(cycles, 3u);
}

struct ShiftCase {
    const char* name;
    uint32_t word;  // MOVS r0, r1, <shift> (r2 holds a register amount)
    uint32_t r1, r2;
    bool carry_in;
    uint32_t result;
    bool carry_out;
};

const ShiftCase kShiftCases[] = {
    {"LSL r2=32", 0xE1B00211, 0x00000003, 32, false, 0, true},
    {"LSL r2=33", 0xE1B00211, 0xFFFFFFFF, 33, true, 0, false},
    {"LSL r2=0 keeps C", 0xE1B00211, 0x12345678, 0, true, 0x12345678, true},
    {"LSL r2=260 uses the low byte", 0xE1B00211, 0x0000000F, 260, false, 0xF0, false},
    {"LSL #1", 0xE1B00081, 0x80000001, 0, false, 2, true},
    {"LSR #32 (encoded 0)", 0xE1B00021, 0x80000000, 0, false, 0, true},
    {"LSR r2=32", 0xE1B00231, 0x80000000, 32, false, 0, true},
    {"LSR r2=40", 0xE1B00231, 0xFFFFFFFF, 40, true, 0, false},
    {"LSR r2=0 keeps C", 0xE1B00231, 0x80000000, 0, true, 0x80000000, true},
    {"LSR #4", 0xE1B00221, 0x000000F8, 0, false, 0xF, true},
    {"ASR #32 (encoded 0)", 0xE1B00041, 0x80000000, 0, false, 0xFFFFFFFF, true},
    {"ASR r2=100", 0xE1B00251, 0x40000000, 100, true, 0, false},
    {"ASR #1 negative", 0xE1B000C1, 0x80000003, 0, false, 0xC0000001, true},
    {"ROR r2=32", 0xE1B00271, 0x80000001, 32, false, 0x80000001, true},
    {"ROR r2=36", 0xE1B00271, 0x0000001F, 36, false, 0xF0000001, true},
    {"ROR r2=0 keeps C", 0xE1B00271, 0x1, 0, true, 0x1, true},
    {"ROR #8", 0xE1B00461, 0x000000FF, 0, false, 0xFF000000, true},
    {"RRX with C set", 0xE1B00061, 0x00000001, 0, true, 0x80000000, true},
    {"RRX with C clear", 0xE1B00061, 0x00000002, 0, false, 0x00000001, false},
};

class ShifterTest : public InterpreterTest, public ::testing::WithParamInterface<ShiftCase> {};

TEST_P(ShifterTest, ValueAndCarry) {
    const ShiftCase& c = GetParam();
    cpu.r[1] = c.r1;
    cpu.r[2] = c.r2;
    cpu.cpsr.C = c.carry_in;
    cpu.cpsr.V = 1;
    ASSERT_EQ(arm(c.word), StepStatus::Next) << c.name;
    EXPECT_EQ(cpu.r[0], c.result) << c.name;
    EXPECT_EQ(cpu.cpsr.C, c.carry_out ? 1u : 0u) << c.name;
    EXPECT_EQ(cpu.cpsr.V, 1u) << c.name;  // logical operations keep V
    EXPECT_EQ(cpu.cpsr.Z, c.result == 0 ? 1u : 0u) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Forms, ShifterTest, ::testing::ValuesIn(kShiftCases),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

struct ArithCase {
    uint32_t word;  // <op>S r0, r1, r2
    uint32_t a, b;
    bool carry_in;
    uint32_t result;
    unsigned nzcv;
};

const ArithCase kArithCases[] = {
    {0xE0910002, 0xFFFFFFFF, 1, false, 0, 0b0110},           // ADDS carry out, zero
    {0xE0910002, 0x7FFFFFFF, 1, false, 0x80000000, 0b1001},  // ADDS overflow
    {0xE0510002, 5, 7, false, 0xFFFFFFFE, 0b1000},           // SUBS borrow: C clear
    {0xE0510002, 7, 7, false, 0, 0b0110},                    // SUBS equal: C set
    {0xE0510002, 0x80000000, 1, false, 0x7FFFFFFF, 0b0011},  // SUBS overflow
    {0xE0710002, 1, 3, false, 2, 0b0010},                    // RSBS
    {0xE0B10002, 1, 2, true, 4, 0b0000},                     // ADCS with C
    {0xE0D10002, 5, 2, false, 2, 0b0010},                    // SBCS without C: 5-2-1
    {0xE0D10002, 0, 0, false, 0xFFFFFFFF, 0b1000},           // SBCS 0-0-1
    {0xE0F10002, 2, 5, true, 3, 0b0010},                     // RSCS with C
};

TEST_F(InterpreterTest, ArithmeticFlags) {
    for (const ArithCase& c : kArithCases) {
        cpu.r[1] = c.a;
        cpu.r[2] = c.b;
        cpu.cpsr.C = c.carry_in;
        cpu.cpsr.N = cpu.cpsr.Z = cpu.cpsr.V = 0;
        arm(c.word);
        EXPECT_EQ(cpu.r[0], c.result) << std::hex << c.word;
        const unsigned nzcv = (cpu.cpsr.N << 3) | (cpu.cpsr.Z << 2) | (cpu.cpsr.C << 1) | cpu.cpsr.V;
        EXPECT_EQ(nzcv, c.nzcv) << std::hex << c.word;
    }
}

TEST_F(InterpreterTest, ProgramCounterAsOperand) {
    cpu.r[1] = 0;
    cpu.r[2] = 0;
    arm(0xE08F0001);  // ADD r0, pc, r1
    EXPECT_EQ(cpu.r[0], kCode + 8);
    arm(0xE08F0211);  // ADD r0, pc, r1, LSL r2 (shift by register: +12)
    EXPECT_EQ(cpu.r[0], kCode + 12);
    arm(0xE1A0021F);  // MOV r0, pc, LSL r2
    EXPECT_EQ(cpu.r[0], kCode + 12);
    arm(0xE1A00F11, 0x08000003);  // MOV r0, r1, LSL pc: amount = low byte of ADDR + 12 = 15
    cpu.r[1] = 1;
    arm(0xE1A00F11, 0x08000003);
    EXPECT_EQ(cpu.r[0], 1u << 15);
    arm(0xE59F0000);  // LDR r0, [pc]: reads ADDR + 8
    cpu.r[3] = 0x11;
    bus.rom.assign(0x200, 0);
    bus.rom[0x108] = 0x5A;
    arm(0xE59F0000);
    EXPECT_EQ(cpu.r[0], 0x5Au);
    cpu.r[1] = kData;
    arm(0xE581F000);  // STR pc, [r1]: stores ADDR + 12
    EXPECT_EQ(bus.read32(kData), kCode + 12);

    thumb(0xA000, 0x08000102);  // ADD r0, PC, #0: (ADDR + 4) rounded down
    EXPECT_EQ(cpu.r[0], 0x08000104u);
    thumb(0x4478, 0x08000102);  // ADD r0, PC (high register): ADDR + 4, not rounded
    EXPECT_EQ(cpu.r[0], 0x08000104u + 0x08000104u + 2u);
    bus.rom[0x108] = 0x77;
    thumb(0x4801, 0x08000102);  // LDR r0, [PC, #4]: base (ADDR + 4) & ~3
    EXPECT_EQ(cpu.r[0], 0x77u);
}

TEST_F(InterpreterTest, MisalignedLoadsAndStores) {
    bus.write32(kData, 0x44332211);
    bus.write32(kData + 4, 0x88776655);
    cpu.r[1] = kData + 1;
    arm(0xE5910000);  // LDR r0, [r1]
    EXPECT_EQ(cpu.r[0], 0x11443322u);
    arm(0xE1D100B0);  // LDRH r0, [r1]: halfword below, rotated by 8
    EXPECT_EQ(cpu.r[0], 0x11000022u);
    cpu.r[1] = kData + 3;
    arm(0xE1D100F0);  // LDRSH r0, [r1]: the signed byte at the odd address
    EXPECT_EQ(cpu.r[0], 0x00000044u);
    cpu.r[1] = kData + 7;
    arm(0xE1D100F0);
    EXPECT_EQ(cpu.r[0], 0xFFFFFF88u);
    arm(0xE1D100D0);  // LDRSB
    EXPECT_EQ(cpu.r[0], 0xFFFFFF88u);
    cpu.r[1] = kData + 5;
    cpu.r[0] = 0xABCD;
    arm(0xE1C100B0);  // STRH r0, [r1]: written at the address below
    EXPECT_EQ(bus.read32(kData + 4), 0x8877ABCDu);
    cpu.r[1] = kData + 2;
    cpu.r[0] = 0xCAFEBABE;
    arm(0xE5810000);  // STR r0, [r1]: aligned down
    EXPECT_EQ(bus.read32(kData), 0xCAFEBABEu);
}

TEST_F(InterpreterTest, SingleTransferWriteback) {
    bus.write32(kData, 0x12345678);
    cpu.r[0] = kData;
    arm(0xE4900004);  // LDR r0, [r0], #4: the loaded value stays
    EXPECT_EQ(cpu.r[0], 0x12345678u);
    cpu.r[0] = kData;
    arm(0xE5A00004);  // STR r0, [r0, #4]!: stores the old base, then writes back
    EXPECT_EQ(bus.read32(kData + 4), kData);
    EXPECT_EQ(cpu.r[0], kData + 4);
    cpu.r[1] = kData + 8;
    cpu.r[2] = 2;
    arm(0xE7310102);  // LDR r0, [r1, -r2, LSL #2]!
    EXPECT_EQ(cpu.r[1], kData);
    EXPECT_EQ(cpu.r[0], 0x12345678u);
    cpu.r[1] = kData;
    cpu.r[2] = 16;
    arm(0xE6910122);  // LDR r0, [r1], r2, LSR #2: post-indexed, loads at the old base
    EXPECT_EQ(cpu.r[1], kData + 4);
    EXPECT_EQ(cpu.r[0], 0x12345678u);
    arm(0xE6910022);  // LDR r0, [r1], r2, LSR #32 (encoded 0): offset 0
    EXPECT_EQ(cpu.r[1], kData + 4);
    cpu.r[2] = 0x80000000;
    arm(0xE6110042);  // LDR r0, [r1], -r2, ASR #32: offset all ones, subtracted
    EXPECT_EQ(cpu.r[1], kData + 5);
}

TEST_F(InterpreterTest, BlockTransfersWithBaseInList) {
    bus.write32(kData, 0xAAAA0000);
    bus.write32(kData + 4, 0xBBBB1111);
    cpu.r[0] = kData;
    arm(0xE8B00003);  // LDMIA r0!, {r0, r1}
    EXPECT_EQ(cpu.r[0], 0xAAAA0000u);
    EXPECT_EQ(cpu.r[1], 0xBBBB1111u);

    cpu.r[0] = 0x1234;
    cpu.r[1] = kData + 0x10;
    arm(0xE8A10003);  // STMIA r1!, {r0, r1}: r1 is not the lowest: stores the written-back base
    EXPECT_EQ(bus.read32(kData + 0x10), 0x1234u);
    EXPECT_EQ(bus.read32(kData + 0x14), kData + 0x18);
    EXPECT_EQ(cpu.r[1], kData + 0x18);

    cpu.r[0] = kData + 0x20;
    cpu.r[1] = 0x5678;
    arm(0xE8A00003);  // STMIA r0!, {r0, r1}: r0 is the lowest: stores the old base
    EXPECT_EQ(bus.read32(kData + 0x20), kData + 0x20);
    EXPECT_EQ(cpu.r[0], kData + 0x28);
}

TEST_F(InterpreterTest, BlockTransferAddressingModes) {
    struct Row {
        uint32_t word;
        uint32_t first;
        uint32_t written_back;
    } rows[] = {
        {0xE8A0000C, kData + 0x40, kData + 0x48},  // STMIA r0!, {r2, r3}
        {0xE9A0000C, kData + 0x44, kData + 0x48},  // STMIB
        {0xE820000C, kData + 0x3C, kData + 0x38},  // STMDA
        {0xE920000C, kData + 0x38, kData + 0x38},  // STMDB
    };
    for (const Row& r : rows) {
        bus.iwram.assign(bus.iwram.size(), 0);
        cpu.r[0] = kData + 0x40;
        cpu.r[2] = 0x22;
        cpu.r[3] = 0x33;
        arm(r.word);
        EXPECT_EQ(bus.read32(r.first), 0x22u) << std::hex << r.word;
        EXPECT_EQ(bus.read32(r.first + 4), 0x33u) << std::hex << r.word;
        EXPECT_EQ(cpu.r[0], r.written_back) << std::hex << r.word;
        cpu.r[0] = kData + 0x40;
        cpu.r[2] = cpu.r[3] = 0;
        arm(r.word | 0x00100000u);  // the matching LDM reads them back
        EXPECT_EQ(cpu.r[2], 0x22u);
        EXPECT_EQ(cpu.r[3], 0x33u);
        EXPECT_EQ(cpu.r[0], r.written_back);
    }
}

TEST_F(InterpreterTest, EmptyRegisterLists) {
    bus.write32(kData, 0x08000201);
    cpu.r[0] = kData;
    EXPECT_EQ(arm(0xE8900000), StepStatus::Branch);  // LDMIA r0, {}
    EXPECT_EQ(cpu.r[15], 0x08000200u);
    EXPECT_EQ(cpu.r[0], kData);
    EXPECT_EQ(arm(0xE8B00000), StepStatus::Branch);  // LDMIA r0!, {}
    EXPECT_EQ(cpu.r[0], kData + 0x40);

    cpu.r[0] = kData + 0x80;
    EXPECT_EQ(arm(0xE9200000), StepStatus::Next);  // STMDB r0!, {}
    EXPECT_EQ(bus.read32(kData + 0x40), kCode + 12);
    EXPECT_EQ(cpu.r[0], kData + 0x40);

    cpu.r[0] = kData + 0x80;
    arm(0xE8200000);  // STMDA r0!, {}: one word at base - 0x3C
    EXPECT_EQ(bus.read32(kData + 0x44), kCode + 12);

    cpu.r[0] = kData + 0x80;
    thumb(0xC000, 0x08000102);  // Thumb STMIA r0!, {}: stores (ADDR + 4, bit 1 clear) + 4
    EXPECT_EQ(bus.read32(kData + 0x80), 0x08000108u);
    EXPECT_EQ(cpu.r[0], kData + 0xC0);
}

TEST_F(InterpreterTest, ExceptionReturnFromIrqAndFromSystem) {
    enter_mode(kModeIrq);
    cpu.r[13] = kData;
    cpu.spsr[2] = 0x6000003F;  // Z C, Thumb, system mode
    bus.write32(kData, 0x11);
    bus.write32(kData + 4, 0x08000301);
    EXPECT_EQ(arm(0xE8FD8001), StepStatus::ExceptionReturn);  // LDMFD SP!, {r0, PC}^
    EXPECT_EQ(cpu.cpsr.mode, kModeSystem);
    EXPECT_TRUE(cpu.thumb);
    EXPECT_EQ(cpu.cpsr.T, 1u);
    EXPECT_EQ(cpu.cpsr.Z, 1u);
    EXPECT_EQ(cpu.r[15], 0x08000301u);  // unmasked
    EXPECT_EQ(cpu.r[0], 0x11u);
    EXPECT_EQ(cpu.banked_r13[2], kData + 8);  // IRQ stack written back before the switch

    cpu = CPUState{};
    cpu.cpsr.mode = kModeSystem;
    cpu.r[13] = kData;
    EXPECT_EQ(arm(0xE8FD8001), StepStatus::Branch);
    EXPECT_EQ(cpu.cpsr.mode, kModeSystem);
    EXPECT_EQ(cpu.r[15], 0x08000300u);
    EXPECT_EQ(cycles, 2u + 2u + 2u);

    cpu = CPUState{};
    cpu.cpsr.mode = kModeSystem;
    enter_mode(kModeIrq);
    cpu.r[14] = 0x08000404;
    cpu.spsr[2] = 0x0000001F;
    EXPECT_EQ(arm(0xE25EF004), StepStatus::ExceptionReturn);  // SUBS PC, LR, #4
    EXPECT_EQ(cpu.r[15], 0x08000400u);
    EXPECT_EQ(cpu.cpsr.mode, kModeSystem);

    cpu.cpsr.mode = kModeUser;
    cpu.r[14] = 0x08000404;
    EXPECT_EQ(arm(0xE25EF004), StepStatus::Branch);
    EXPECT_EQ(cpu.r[15], 0x08000400u);
    EXPECT_EQ(cpu.cpsr.C, 1u);  // flags set from the subtraction
    EXPECT_EQ(cpu.cpsr.mode, kModeUser);

    cpu.cpsr.mode = kModeSystem;
    cpu.r[14] = 0x80000002;
    EXPECT_EQ(arm(0xE1B0F00E), StepStatus::Branch);  // MOVS PC, LR
    EXPECT_EQ(cpu.r[15], 0x80000000u);
    EXPECT_EQ(cpu.cpsr.N, 1u);
}

// CMP r0, r0 with rd field 15 (CMPP): outside user and system mode it sets no flag from the
// comparison but copies the SPSR into the CPSR, switching banks; in user mode it sets the flags.
TEST_F(InterpreterTest, TestWithDestinationFifteen) {
    cpu.r[0] = 1;
    cpu.cpsr.mode = kModeSystem;
    cpu.r[13] = 0x0300001D;
    enter_mode(kModeSupervisor);
    cpu.r[13] = 0x03007FE0;
    cpu.spsr[3] = 0x2000001F;  // C set, Z clear, system mode
    cpu.cpsr.Z = 0;
    EXPECT_EQ(arm(0xE150F000), StepStatus::Next);
    EXPECT_EQ(cpu.cpsr.Z, 0u);  // not the comparison's Z
    EXPECT_EQ(cpu.cpsr.C, 1u);
    EXPECT_EQ(cpu.cpsr.mode, kModeSystem);
    EXPECT_EQ(cpu.r[13], 0x0300001Du);
    EXPECT_EQ(cpu.banked_r13[3], 0x03007FE0u);
    EXPECT_EQ(cpu.r[15], kCode + 4);
    cpu.cpsr.mode = kModeUser;
    cpu.cpsr.C = 0;
    arm(0xE150F000);
    EXPECT_EQ(cpu.cpsr.Z, 1u);
    EXPECT_EQ(cpu.cpsr.C, 1u);
    EXPECT_EQ(cpu.cpsr.mode, kModeUser);
}

TEST_F(InterpreterTest, UserBankTransfers) {
    cpu.r[13] = 0x1313;
    cpu.r[14] = 0x1414;
    enter_mode(kModeSupervisor);
    cpu.r[13] = 0xAAAA;
    cpu.r[14] = 0xBBBB;
    cpu.r[0] = kData;
    arm(0xE8C06000);  // STMIA r0, {r13, r14}^
    EXPECT_EQ(bus.read32(kData), 0x1313u);
    EXPECT_EQ(bus.read32(kData + 4), 0x1414u);
    bus.write32(kData, 0x5151);
    arm(0xE8D02000);  // LDMIA r0, {r13}^: into the user bank
    EXPECT_EQ(cpu.banked_r13[0], 0x5151u);
    EXPECT_EQ(cpu.r[13], 0xAAAAu);

    cpu = CPUState{};
    cpu.cpsr.mode = kModeSystem;
    cpu.r[8] = 0x88;
    enter_mode(kModeFiq);
    cpu.r[8] = 0xF8;
    cpu.r[0] = kData;
    arm(0xE8C00100);  // STMIA r0, {r8}^ in FIQ: the user r8
    EXPECT_EQ(bus.read32(kData), 0x88u);
}

TEST_F(InterpreterTest, Multiplies) {
    cpu.r[1] = 0;
    cpu.r[2] = 5;
    cpu.cpsr.C = 1;
    cpu.cpsr.V = 1;
    arm(0xE0100291);  // MULS r0, r1, r2
    EXPECT_EQ(cpu.cpsr.Z, 1u);
    EXPECT_EQ(cpu.cpsr.C, 1u);
    EXPECT_EQ(cpu.cpsr.V, 1u);
    EXPECT_EQ(cycles, 2u);

    cpu.r[2] = 0xFFFFFFFF;
    cpu.r[3] = 2;
    cpu.cpsr.N = cpu.cpsr.Z = 1;
    arm(0xE0910392);  // UMULLS r0, r1, r2, r3
    EXPECT_EQ(cpu.r[1], 1u);
    EXPECT_EQ(cpu.r[0], 0xFFFFFFFEu);
    EXPECT_EQ(cpu.cpsr.N, 0u);
    EXPECT_EQ(cpu.cpsr.Z, 0u);

    cpu.r[2] = 0xFFFFFFFE;  // -2
    cpu.r[3] = 3;
    arm(0xE0D10392);  // SMULLS r0, r1, r2, r3
    EXPECT_EQ(cpu.r[0], 0xFFFFFFFAu);
    EXPECT_EQ(cpu.r[1], 0xFFFFFFFFu);
    EXPECT_EQ(cpu.cpsr.N, 1u);
    arm(0xE0F10392);  // SMLALS: adds -6 again
    EXPECT_EQ(cpu.r[0], 0xFFFFFFF4u);
    EXPECT_EQ(cpu.r[1], 0xFFFFFFFFu);
    cpu.r[0] = 0xFFFFFFFF;
    cpu.r[1] = 0;
    cpu.r[2] = 1;
    cpu.r[3] = 1;
    arm(0xE0B10392);  // UMLALS: carries into the high word
    EXPECT_EQ(cpu.r[0], 0u);
    EXPECT_EQ(cpu.r[1], 1u);
    cpu.r[1] = 7;
    cpu.r[2] = 6;
    cpu.r[3] = 100;
    arm(0xE0203291);  // MLA r0, r1, r2, r3
    EXPECT_EQ(cpu.r[0], 142u);
    EXPECT_EQ(cycles, 1u + 2u);

    // Thumb MUL Rd, Rs times the multiplier by Rd (the record's rm), not by Rs.
    struct ThumbMul {
        uint32_t rd, rs, cycles;
    } thumb_cases[] = {{0x12345678, 2, 1 + 4}, {2, 0x12345678, 1 + 1}};
    for (const ThumbMul& c : thumb_cases) {
        cpu.r[0] = c.rd;
        cpu.r[1] = c.rs;
        thumb(0x4348);  // MULS r0, r1
        EXPECT_EQ(cpu.r[0], 0x2468ACF0u);
        EXPECT_EQ(cycles, c.cycles) << std::hex << c.rd;
    }
}

TEST_F(InterpreterTest, StatusRegisterTransfers) {
    enter_mode(kModeSupervisor);
    cpu.r[13] = 0x5D;
    cpu.r[14] = 0x5E;
    cpu.banked_r13[2] = 0x1D;
    cpu.banked_r14[2] = 0x1E;
    cpu.r[0] = 0xF00000D2;  // NZCV, IRQ mode, I set
    arm(0xE129F000);        // MSR CPSR_fc, r0
    EXPECT_EQ(cpu.cpsr.mode, kModeIrq);
    EXPECT_EQ(cpu.banked_r13[3], 0x5Du);
    EXPECT_EQ(cpu.banked_r14[3], 0x5Eu);
    EXPECT_EQ(cpu.r[13], 0x1Du);
    EXPECT_EQ(cpu.r[14], 0x1Eu);
    EXPECT_EQ(cpu.cpsr.N + cpu.cpsr.Z + cpu.cpsr.C + cpu.cpsr.V, 4u);

    cpu = CPUState{};
    cpu.cpsr.mode = kModeUser;
    cpu.r[0] = 0x800000D2;
    arm(0xE129F000);
    EXPECT_EQ(cpu.cpsr.mode, kModeUser);
    EXPECT_EQ(cpu.cpsr.N, 1u);
    EXPECT_EQ(cpu.cpsr.I, 0u);

    cpu.spsr[0] = 0x1234;
    arm(0xE14F0000);  // MRS r0, SPSR in user mode: bank index 0
    EXPECT_EQ(cpu.r[0], 0x1234u);
    arm(0xE10F0000);  // MRS r0, CPSR
    EXPECT_EQ(cpu.r[0], 0x80000010u);
    EXPECT_EQ(cycles, 1u);

    cpu.cpsr.mode = kModeIrq;
    cpu.spsr[2] = 0x000000FF;
    arm(0xE368F201);  // MSR SPSR_f, #0x10000000
    EXPECT_EQ(cpu.spsr[2], 0x100000FFu);
}

TEST_F(InterpreterTest, BranchesAndExchange) {
    cpu.r[0] = 0x08000201;
    EXPECT_EQ(arm(0xE12FFF10), StepStatus::Branch);  // BX r0
    EXPECT_TRUE(cpu.thumb);
    EXPECT_EQ(cpu.cpsr.T, 1u);
    EXPECT_EQ(cpu.r[15], 0x08000200u);

    cpu.thumb = false;
    cpu.cpsr.T = 0;
    cpu.r[0] = 0x08000002;
    arm(0xE12FFF10);
    EXPECT_FALSE(cpu.thumb);
    EXPECT_EQ(cpu.r[15], 0x08000002u);

    EXPECT_EQ(thumb(0xF000, 0x08000100), StepStatus::Next);  // BL.HI offset 0
    EXPECT_EQ(cpu.r[14], 0x08000104u);
    EXPECT_EQ(cpu.r[15], 0x08000102u);
    EXPECT_EQ(cycles, 1u);
    EXPECT_EQ(thumb(0xF802, 0x08000102), StepStatus::Branch);  // BL.LO +4
    EXPECT_EQ(cpu.r[15], 0x08000108u);
    EXPECT_EQ(cpu.r[14], 0x08000105u);
    EXPECT_EQ(cycles, 3u);

    EXPECT_EQ(arm(0xEBFFFFFE), StepStatus::Branch);  // BL to itself
    EXPECT_EQ(cpu.r[14], kCode + 4);
    EXPECT_EQ(cpu.r[15], kCode);
}

TEST_F(InterpreterTest, SwapWordAndByte) {
    bus.write32(kData, 0x44332211);
    cpu.r[1] = 0xDEADBEEF;
    cpu.r[2] = kData + 1;
    arm(0xE1020091);  // SWP r0, r1, [r2]
    EXPECT_EQ(cpu.r[0], 0x11443322u);
    EXPECT_EQ(bus.read32(kData), 0xDEADBEEFu);
    EXPECT_EQ(cycles, 3u);
    arm(0xE1420091);  // SWPB r0, r1, [r2]
    EXPECT_EQ(cpu.r[0], 0xBEu);
    EXPECT_EQ(bus.read32(kData), 0xDEADEFEFu);
}

TEST_F(InterpreterTest, ExceptionEntry) {
    cpu.cpsr.mode = kModeSystem;
    cpu.cpsr.C = 1;
    cpu.cpsr.T = 1;
    cpu.thumb = true;
    cpu.r[13] = 0x5555;
    cpu.banked_r13[2] = 0x03007FA0;
    Interpreter::enter_irq(cpu, 0x08000200);
    EXPECT_EQ(cpu.spsr[2], 0x2000003Fu);
    EXPECT_EQ(cpu.banked_r13[0], 0x5555u);
    EXPECT_EQ(cpu.r[13], 0x03007FA0u);
    EXPECT_EQ(cpu.r[14], 0x08000204u);
    EXPECT_EQ(cpu.r[15], 0x18u);
    EXPECT_EQ(cpu.cpsr.mode, kModeIrq);
    EXPECT_EQ(cpu.cpsr.I, 1u);
    EXPECT_EQ(cpu.cpsr.C, 1u);
    EXPECT_FALSE(cpu.thumb);

    Interpreter::enter_swi(cpu, 0x08000300, true);
    EXPECT_EQ(cpu.spsr[3], 0x20000092u);
    EXPECT_EQ(cpu.banked_r13[2], 0x03007FA0u);
    EXPECT_EQ(cpu.r[14], 0x08000300u);
    EXPECT_EQ(cpu.r[15], 0x08u);
    EXPECT_EQ(cpu.cpsr.mode, kModeSupervisor);
}

TEST_F(InterpreterTest, ConditionTable) {
    // Each condition against the 16 flag combinations, from the architecture's definitions.
    for (unsigned cond = 0; cond < 18; ++cond) {
        for (unsigned f = 0; f < 16; ++f) {
            CPSR p;
            p.N = f >> 3;
            p.Z = (f >> 2) & 1;
            p.C = (f >> 1) & 1;
            p.V = f & 1;
            const bool n = p.N, z = p.Z, c = p.C, v = p.V;
            const bool expected[16] = {z,       !z,     c,      !c,           n,           !n,   v,    !v, c && !z,
                                       !c || z, n == v, n != v, !z && n == v, z || n != v, true, false};
            EXPECT_EQ(Interpreter::cond_passes(static_cast<Cond>(cond), p), cond < 16 && expected[cond])
                << cond << " " << f;
        }
    }
}

struct CycleCase {
    const char* name;
    bool is_thumb;
    uint32_t raw;
    uint32_t expected;
};

const CycleCase kCycleCases[] = {
    {"B", false, 0xEA000000, 3},
    {"BL", false, 0xEB000000, 3},
    {"BX", false, 0xE12FFF11, 3},
    {"BL.LO", true, 0xF800, 3},
    {"SWP", false, 0xE1020091, 3},
    {"SWI", false, 0xEF000000, 3},
    {"BL.HI", true, 0xF000, 1},
    {"MOV", false, 0xE1A00001, 1},
    {"MOV reg-shift-reg", false, 0xE1A00211, 2},
    {"MOV PC, LR", false, 0xE1A0F00E, 3},
    {"LDR", false, 0xE5910000, 3},
    {"LDR PC", false, 0xE591F000, 5},
    {"STR", false, 0xE5810000, 2},
    {"LDM four", false, 0xE891000F, 6},
    {"STM four", false, 0xE881000F, 5},
    {"POP {r4, PC}", true, 0xBD10, 6},
    {"MUL small", false, 0xE0000291, 2},
    {"MRS", false, 0xE10F0000, 1},
    {"skipped", false, 0x0A000000, 1},
    {"Thumb LSL by register", true, 0x4088, 2},
};

TEST_F(InterpreterTest, CycleCounts) {
    for (const CycleCase& c : kCycleCases) {
        cpu = CPUState{};
        cpu.cpsr.mode = kModeSystem;
        cpu.r[1] = kData;
        cpu.r[2] = 3;
        cpu.r[13] = kData;
        cpu.r[14] = 0x08000001;
        cpu.thumb = c.is_thumb;
        cpu.cpsr.T = c.is_thumb;
        const Instr in =
            c.is_thumb ? ThumbDecoder::decode(static_cast<uint16_t>(c.raw), kCode) : ArmDecoder::decode(c.raw, kCode);
        cpu.r[15] = kCode;
        Interpreter::step(cpu, bus, in, &cycles);
        EXPECT_EQ(cycles, c.expected) << c.name;
    }
}

// A bus with a timing model: 3 cycles per non-sequential access, 1 per sequential one.
class TimedBus : public FlatBus {
public:
    uint32_t access_cycles(uint32_t address, uint8_t size, bool sequential) const override {
        calls.push_back({address, size, sequential});
        return sequential ? 1 : 3;
    }
    struct Call {
        uint32_t address;
        uint8_t size;
        bool sequential;
    };
    mutable std::vector<Call> calls;
};

TEST(InterpreterTiming, AsksTheBusForEachAccess) {
    TimedBus bus;
    CPUState cpu;
    cpu.cpsr.mode = kModeSystem;
    cpu.r[1] = kData + 2;
    uint32_t cycles = 0;
    Interpreter::step(cpu, bus, ArmDecoder::decode(0xE1D100B0, kCode), &cycles);  // LDRH r0, [r1]
    ASSERT_EQ(bus.calls.size(), 1u);
    EXPECT_EQ(bus.calls[0].address, kData + 2);
    EXPECT_EQ(bus.calls[0].size, 2u);
    EXPECT_FALSE(bus.calls[0].sequential);
    EXPECT_EQ(cycles, 2u + 3u);

    bus.calls.clear();
    cpu.r[1] = kData;
    Interpreter::step(cpu, bus, ArmDecoder::decode(0xE891000E, kCode), &cycles);  // LDMIA r1, {r1-r3}
    ASSERT_EQ(bus.calls.size(), 3u);
    EXPECT_FALSE(bus.calls[0].sequential);
    EXPECT_TRUE(bus.calls[1].sequential);
    EXPECT_EQ(bus.calls[2].address, kData + 8);
    EXPECT_EQ(cycles, 2u + 3u + 1u + 1u);

    bus.calls.clear();
    Interpreter::step(cpu, bus, ArmDecoder::decode(0xE5D10000, kCode), nullptr);  // untimed
    EXPECT_TRUE(bus.calls.empty());
}

}  // namespace
