// Thumb decoder against arm-none-eabi-objdump: every halfword of the encodings ARMv4T defines
// (objdump also decodes the later architectures' Thumb encodings, so those are left out), and BL
// pairs. The decoder records each Thumb instruction as the ARM operation that does its work; the
// operation, condition, flag setting, registers, immediates, shifts, transfer addresses, register
// lists and branch targets must agree with objdump's text.
//
// Deliberate differences (allowed only where the decoder produced exactly the record described):
//   1. LDMIA with its base in the list: objdump leaves out the "!"; the decoder keeps the
//      writeback that the encoding always asks for (the loaded value wins).
//   2. A conditional branch with condition 1110 (0xDExx): objdump names it UDF; the decoder makes
//      it B with condition AL.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "armv4t/ir_text.h"
#include "armv4t/thumb_decoder.h"
#include "objdump_oracle.h"

using namespace armv4t;
using namespace objdump_oracle;

namespace {

constexpr uint32_t kBase = 0x08000000;

// The halfwords ARMv4T defines, one instruction each: everything below the BL prefixes except
// the later architectures' additions (CBZ/CBNZ, sign and zero extension, REV, CPS, BKPT, IT and
// hints, BLX by register, the BLX suffix).
bool armv4t_defines(uint32_t h) {
    if (h >= 0xE800) return false;
    if (h >= 0x4780 && h <= 0x47FF) return false;  // BLX Rm (ARMv5)
    if ((h & 0xFF00) == 0xB000) return true;       // ADD/SUB SP
    if ((h & 0xF600) == 0xB400) return true;       // PUSH/POP
    if ((h & 0xF000) == 0xB000) return false;      // the rest of the miscellaneous space
    return true;
}

// What objdump's mnemonic names: the operation, the flag setting ("s"), the condition of a branch.
struct ThumbOp {
    IrOp op = IrOp::UND;
    bool s = false;
    int cond = 14;
    bool undefined = false;
    bool known = true;
};

ThumbOp parse_thumb_mnemonic(std::string m) {
    ThumbOp t;
    if (m == "<undefined>" || m == "udf") {
        t.undefined = true;
        return t;
    }
    const auto lt = m.find('<');  // "stmia<und>": objdump's mark for an unpredictable form
    if (lt != std::string::npos) m = m.substr(0, lt);
    if (m.size() > 2 && m.compare(m.size() - 2, 2, ".n") == 0) m = m.substr(0, m.size() - 2);
    static const struct {
        const char* name;
        IrOp op;
        bool s;
    } kNames[] = {
        {"movs", IrOp::MOV, true},
        {"mov", IrOp::MOV, false},
        {"lsls", IrOp::MOV, true},
        {"lsrs", IrOp::MOV, true},
        {"asrs", IrOp::MOV, true},
        {"rors", IrOp::MOV, true},
        {"adds", IrOp::ADD, true},
        {"add", IrOp::ADD, false},
        {"subs", IrOp::SUB, true},
        {"sub", IrOp::SUB, false},
        {"cmp", IrOp::CMP, true},
        {"cmn", IrOp::CMN, true},
        {"tst", IrOp::TST, true},
        {"ands", IrOp::AND, true},
        {"eors", IrOp::EOR, true},
        {"adcs", IrOp::ADC, true},
        {"sbcs", IrOp::SBC, true},
        {"orrs", IrOp::ORR, true},
        {"bics", IrOp::BIC, true},
        {"mvns", IrOp::MVN, true},
        {"negs", IrOp::RSB, true},
        {"muls", IrOp::MUL, true},
        {"bx", IrOp::BX, false},
        {"ldr", IrOp::LDR, false},
        // BX with its should-be-zero bits 2..0 not zero: ARMv8-M's BXNS to objdump.
        {"bxns", IrOp::BX, false},
        {"nop", IrOp::MOV, false},  // MOV r8, r8
        {"str", IrOp::STR, false},
        {"ldrb", IrOp::LDRB, false},
        {"strb", IrOp::STRB, false},
        {"ldrh", IrOp::LDRH, false},
        {"strh", IrOp::STRH, false},
        {"ldrsb", IrOp::LDRSB, false},
        {"ldrsh", IrOp::LDRSH, false},
        {"push", IrOp::STM, false},
        {"pop", IrOp::LDM, false},
        {"stmia", IrOp::STM, false},
        {"ldmia", IrOp::LDM, false},
        {"svc", IrOp::SWI, false},
        {"bl", IrOp::BL, false},
        {"b", IrOp::B, false},
    };
    for (const auto& n : kNames) {
        if (m == n.name) {
            t.op = n.op;
            t.s = n.s;
            return t;
        }
    }
    if (m.size() == 3 && m[0] == 'b' && parse_cond(m.substr(1)) >= 0) {
        t.op = IrOp::B;
        t.cond = parse_cond(m.substr(1));
        return t;
    }
    t.known = false;
    return t;
}

bool is_test(IrOp op) { return op == IrOp::TST || op == IrOp::CMP || op == IrOp::CMN; }

// A shift of operand 2 written as its own mnemonic: "lsls r0, r1, #2" (by an immediate, #32 for
// an encoded 0) or "lsls r0, r1" (the ALU form: r0 shifted by r1).
std::string compare_thumb_shift(const Instr& in, const std::string& mnemonic, const Operands& ops) {
    static const char* const kNames[] = {"lsls", "lsrs", "asrs", "rors"};
    int type = -1;
    for (int i = 0; i < 4; ++i)
        if (mnemonic == kNames[i]) type = i;
    if (type < 0) {  // "movs r0, r1" (LSL #0) and "mvns": no shift
        return in.op2.shift == ShiftType::LSL && !in.op2.shift_by_reg && in.op2.amount == 0 ? "" : "shift";
    }
    if (in.op2.shift != static_cast<ShiftType>(type)) return "shift type";
    if (ops.numbers.empty()) {
        if (!in.op2.shift_by_reg) return "shift by register";
        if (ops.regs.size() != 2 || in.op2.rm != in.rd || in.op2.amount != ops.regs[1]) return "shift registers";
        return "";
    }
    const uint32_t amount = ops.numbers[0] == 32 ? 0 : ops.numbers[0];
    if (in.op2.shift_by_reg || in.op2.amount != amount) return "shift amount";
    return ops.regs.size() == 2 && in.op2.rm == ops.regs[1] ? "" : "shift source";
}

// Data processing: "adds r0, r1, r2", "adds r0, r1, #3", "adds r0, #5", "ands r0, r1",
// "add r0, r9", "add r0, sp, #4", "add sp, #4", "negs r0, r1", "cmp r0, #1".
std::string compare_data(const Instr& in, const ThumbOp& to, const std::string& mnemonic, const Operands& ops) {
    if (in.s != to.s) return "s flag";
    const auto reg = [&](size_t i) { return i < ops.regs.size() ? ops.regs[i] : -1; };
    if (is_test(in.op)) {
        if (reg(0) != in.rn) return "rn";
        if (in.op2.kind == Op2::kRegister) return reg(1) == in.op2.rm ? "" : "op2 rm";
        return !ops.numbers.empty() && ops.numbers[0] == in.op2.imm ? "" : "immediate";
    }
    if (mnemonic == "nop") return in.rd == 8 && in.op2.kind == Op2::kRegister && in.op2.rm == 8 ? "" : "nop";
    if (reg(0) != in.rd) return "rd";
    if (in.op == IrOp::MOV || in.op == IrOp::MVN) {
        if (in.op2.kind == Op2::kImmediate)
            return !ops.numbers.empty() && ops.numbers[0] == in.op2.imm ? "" : "immediate";
        if (mnemonic == "mov" || mnemonic == "movs" || mnemonic == "mvns") {
            if (reg(1) != in.op2.rm) return "op2 rm";
        }
        return compare_thumb_shift(in, mnemonic, ops);
    }
    if (in.op == IrOp::RSB) {  // negs rd, rm: rm subtracted from 0
        return reg(1) == in.rn && in.op2.kind == Op2::kImmediate && in.op2.imm == 0 ? "" : "negation";
    }
    // The first source is rd itself when objdump names one register less.
    const bool three = ops.regs.size() == 3 || (ops.regs.size() == 2 && !ops.numbers.empty());
    if ((three ? reg(1) : reg(0)) != in.rn) return "rn";
    if (in.op2.kind == Op2::kRegister) return reg(three ? 2 : 1) == in.op2.rm ? "" : "op2 rm";
    return !ops.numbers.empty() && ops.numbers[0] == in.op2.imm ? "" : "immediate";
}

// Empty when the decoder's record agrees with objdump's line, else what differs.
std::string compare(const Instr& in, const OracleLine& line) {
    const ThumbOp to = parse_thumb_mnemonic(line.mnemonic);
    if (!to.known) return "unparsed mnemonic '" + line.mnemonic + "'";
    if (to.undefined) return in.undefined ? "" : "objdump: undefined";
    if (in.undefined) return "decoder: undefined";
    if (in.op != to.op) return "operation";
    if (static_cast<int>(in.cond) != to.cond) return "condition";
    const Operands ops = parse_operands(line.operands);
    const std::string m = line.mnemonic.substr(0, line.mnemonic.find_first_of(".<"));
    switch (to.op) {
        case IrOp::B: return !ops.numbers.empty() && ops.numbers[0] == in.target ? "" : "target";
        case IrOp::BX: return !ops.regs.empty() && ops.regs[0] == in.rm ? "" : "bx register";
        case IrOp::SWI: return !ops.numbers.empty() && ops.numbers[0] == in.swi_imm ? "" : "comment";
        case IrOp::MUL:
            // muls rd, rs: rd = rs * rd.
            if (in.s != to.s || ops.regs.size() < 2 || in.rd != ops.regs[0]) return "mul registers";
            return (in.rm == ops.regs[0] && in.rs == ops.regs[1]) || (in.rm == ops.regs[1] && in.rs == ops.regs[0])
                       ? ""
                       : "mul sources";
        case IrOp::LDR:
        case IrOp::STR:
        case IrOp::LDRB:
        case IrOp::STRB:
        case IrOp::LDRH:
        case IrOp::STRH:
        case IrOp::LDRSB:
        case IrOp::LDRSH:
            if (ops.regs.size() < 2 || ops.regs[0] != in.rd) return "rd";
            if (ops.regs[1] != in.mem.rn) return "base";
            return compare_address(in, line);
        case IrOp::LDM:
        case IrOp::STM: {
            const bool push_pop = m == "push" || m == "pop";
            if ((push_pop ? 13 : (ops.regs.empty() ? -1 : ops.regs[0])) != in.block.rn) return "base";
            if (ops.list != in.block.regs) return "register list";
            if ((push_pop || ops.bang) != in.block.writeback) return "writeback";
            const bool pre = m == "push", up = m != "push";
            if (pre != in.block.pre || up != in.block.up) return "addressing mode";
            return in.block.user_bank ? "user bank" : "";
        }
        default: return compare_data(in, to, m, ops);
    }
}

bool deliberate_difference(const Instr& in, const OracleLine& line) {
    if ((in.raw & 0xFF00u) == 0xDE00u)
        return in.op == IrOp::B && in.cond == Cond::AL && in.target == in.pc + 4 + (static_cast<int8_t>(in.raw) * 2);
    return in.op == IrOp::LDM && line.mnemonic == "ldmia" && in.block.writeback &&
           ((in.block.regs >> in.block.rn) & 1u) != 0;
}

TEST(ThumbDecoderOracle, EveryArmv4tHalfwordAgreesWithObjdump) {
    std::vector<uint32_t> halves;
    for (uint32_t h = 0; h < 0x10000; ++h)
        if (armv4t_defines(h)) halves.push_back(h);
    cross_check(
        halves, 2, [](uint32_t h, uint32_t pc) { return ThumbDecoder::decode(static_cast<uint16_t>(h), pc); }, compare,
        deliberate_difference);
}

// BL as the pair of halfwords it is: the prefix's partial target plus the suffix's offset.
TEST(ThumbDecoderOracle, BlPairsReachObjdumpsTarget) {
    std::vector<uint32_t> halves;
    for (uint32_t i = 0; i < 512; ++i) {
        const uint32_t hi = (i * 0x9E3779B1u) >> 21, lo = (i * 0x85EBCA77u) >> 21;
        halves.push_back(0xF000 | hi);
        halves.push_back(0xF800 | lo);
    }
    const std::vector<OracleLine> lines = disassemble(halves, true);
    ASSERT_EQ(lines.size(), halves.size() / 2);
    for (size_t i = 0; i < lines.size(); ++i) {
        const uint32_t pc = kBase + 4u * static_cast<uint32_t>(i);
        ASSERT_EQ(lines[i].address, pc);
        ASSERT_EQ(lines[i].mnemonic, "bl");
        const Instr hi = ThumbDecoder::decode(static_cast<uint16_t>(halves[2 * i]), pc);
        const Instr lo = ThumbDecoder::decode(static_cast<uint16_t>(halves[2 * i + 1]), pc + 2);
        ASSERT_EQ(hi.op, IrOp::BL_HI);
        ASSERT_EQ(lo.op, IrOp::BL_LO);
        const Operands ops = parse_operands(lines[i].operands);
        ASSERT_FALSE(ops.numbers.empty()) << lines[i].operands;
        EXPECT_EQ(hi.target + lo.swi_imm, ops.numbers[0]) << std::hex << halves[2 * i] << " " << halves[2 * i + 1];
    }
}

}  // namespace
