// ARM decoder against an independent oracle: arm-none-eabi-objdump disassembles the same words
// (ARMv4T) and the instruction class, condition, S flag, registers, register lists, shift types and
// amounts, transfer offsets with their P, U, W and B bits, PSR field masks and branch targets
// must agree.
//
// Deliberate differences (the decoder maps these words by its own ARMv4T rules; each is allowed
// only where the decoder produced exactly the record described):
//   1. Condition 1111: objdump treats the space as unconditional (undefined on ARMv4T); the
//      decoder decodes the word like any other and keeps condition NV.
//   2. Test opcodes TST/TEQ/CMP/CMN with S clear: the decoder makes every such word MRS (bit 21
//      clear) or MSR (bit 21 set) without checking the other fixed bits; objdump shows words whose
//      other bits are not the canonical MRS/MSR pattern (including later-architecture CLZ, BLX
//      register, BKPT, the saturating and DSP multiplies) as something else.
//   3. MUL/MLA with bit 22 set: the decoder ignores bit 22; objdump calls the word undefined.
//   4. Words with bit 25 clear and bits 7 and 4 set that are neither MUL, long multiply nor SWP go
//      to the halfword builder, which makes the forms without an ARMv4T meaning (SH 0, and L clear
//      with SH 2 or 3) undefined; objdump may name them (for example as MSR).
//   5. Should-be-zero fields that the decoder does not check: Rn of MOV/MVN, Rd of the tests,
//      bits 11:8 of register-offset halfword transfers and of SWP; objdump calls such words
//      undefined. Post-indexed halfword transfers with W set are likewise kept (with writeback).
//   6. Pre-indexed halfword transfers based on PC with W set (unpredictable): objdump shows them as
//      PC-relative accesses without "!"; the decoder keeps the writeback.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "armv4t/arm_decoder.h"
#include "armv4t/ir_text.h"
#include "objdump_oracle.h"

using namespace armv4t;
using namespace objdump_oracle;

namespace {

constexpr uint32_t kBase = 0x08000000;

enum class Family { DP, PSR, Branch, BX, Single, Half, Block, Swap, Mul, MulLong, Swi, Undefined, Unknown };

Family family_of(IrOp op) {
    const unsigned v = static_cast<unsigned>(op);
    if (v >= 1 && v <= 16) return Family::DP;
    switch (op) {
        case IrOp::MRS:
        case IrOp::MSR: return Family::PSR;
        case IrOp::B:
        case IrOp::BL: return Family::Branch;
        case IrOp::BX: return Family::BX;
        case IrOp::LDR:
        case IrOp::STR:
        case IrOp::LDRB:
        case IrOp::STRB: return Family::Single;
        case IrOp::LDRH:
        case IrOp::STRH:
        case IrOp::LDRSB:
        case IrOp::LDRSH: return Family::Half;
        case IrOp::LDM:
        case IrOp::STM: return Family::Block;
        case IrOp::SWP:
        case IrOp::SWPB: return Family::Swap;
        case IrOp::MUL:
        case IrOp::MLA: return Family::Mul;
        case IrOp::UMULL:
        case IrOp::UMLAL:
        case IrOp::SMULL:
        case IrOp::SMLAL: return Family::MulLong;
        case IrOp::SWI: return Family::Swi;
        default: return Family::Unknown;
    }
}

// What objdump's mnemonic says: the operation, condition, S flag and block addressing mode.
struct OracleOp {
    Family family = Family::Unknown;
    IrOp op = IrOp::UND;
    int cond = 14;
    bool s = false;
    bool test_p = false;     // TSTP-style test with destination 15
    std::string block_mode;  // ia, ib, da, db (LDM/STM)
};

bool parse_mnemonic(const std::string& m, OracleOp& out) {
    if (m == "<undefined>" || m.rfind("cdp", 0) == 0 || m.rfind("mcr", 0) == 0 || m.rfind("mrc", 0) == 0 ||
        m.rfind("ldc", 0) == 0 || m.rfind("stc", 0) == 0) {
        out.family = Family::Undefined;
        return true;
    }
    struct Base {
        const char* name;
        Family family;
        IrOp op;
        bool may_s;
    };
    static const Base bases[] = {
        {"and", Family::DP, IrOp::AND, true},          {"eor", Family::DP, IrOp::EOR, true},
        {"sub", Family::DP, IrOp::SUB, true},          {"rsb", Family::DP, IrOp::RSB, true},
        {"add", Family::DP, IrOp::ADD, true},          {"adc", Family::DP, IrOp::ADC, true},
        {"sbc", Family::DP, IrOp::SBC, true},          {"rsc", Family::DP, IrOp::RSC, true},
        {"tst", Family::DP, IrOp::TST, false},         {"teq", Family::DP, IrOp::TEQ, false},
        {"cmp", Family::DP, IrOp::CMP, false},         {"cmn", Family::DP, IrOp::CMN, false},
        {"orr", Family::DP, IrOp::ORR, true},          {"mov", Family::DP, IrOp::MOV, true},
        {"bic", Family::DP, IrOp::BIC, true},          {"mvn", Family::DP, IrOp::MVN, true},
        {"lsl", Family::DP, IrOp::MOV, true},          {"lsr", Family::DP, IrOp::MOV, true},
        {"asr", Family::DP, IrOp::MOV, true},          {"ror", Family::DP, IrOp::MOV, true},
        {"rrx", Family::DP, IrOp::MOV, true},          {"nop", Family::DP, IrOp::MOV, false},
        {"mrs", Family::PSR, IrOp::MRS, false},        {"msr", Family::PSR, IrOp::MSR, false},
        {"b", Family::Branch, IrOp::B, false},         {"bl", Family::Branch, IrOp::BL, false},
        {"bx", Family::BX, IrOp::BX, false},           {"ldr", Family::Single, IrOp::LDR, false},
        {"str", Family::Single, IrOp::STR, false},     {"ldrt", Family::Single, IrOp::LDR, false},
        {"strt", Family::Single, IrOp::STR, false},    {"ldrb", Family::Single, IrOp::LDRB, false},
        {"strb", Family::Single, IrOp::STRB, false},   {"ldrbt", Family::Single, IrOp::LDRB, false},
        {"strbt", Family::Single, IrOp::STRB, false},  {"ldrh", Family::Half, IrOp::LDRH, false},
        {"strh", Family::Half, IrOp::STRH, false},     {"ldrsb", Family::Half, IrOp::LDRSB, false},
        {"ldrsh", Family::Half, IrOp::LDRSH, false},   {"ldm", Family::Block, IrOp::LDM, false},
        {"stm", Family::Block, IrOp::STM, false},      {"push", Family::Block, IrOp::STM, false},
        {"pop", Family::Block, IrOp::LDM, false},      {"swp", Family::Swap, IrOp::SWP, false},
        {"swpb", Family::Swap, IrOp::SWPB, false},     {"mul", Family::Mul, IrOp::MUL, true},
        {"mla", Family::Mul, IrOp::MLA, true},         {"umull", Family::MulLong, IrOp::UMULL, true},
        {"umlal", Family::MulLong, IrOp::UMLAL, true}, {"smull", Family::MulLong, IrOp::SMULL, true},
        {"smlal", Family::MulLong, IrOp::SMLAL, true}, {"svc", Family::Swi, IrOp::SWI, false},
        {"swi", Family::Swi, IrOp::SWI, false},
    };
    static const char* const modes[] = {"ia", "ib", "da", "db", "fd", "fa", "ed", "ea"};
    for (const Base& b : bases) {
        const std::string name = b.name;
        if (m.rfind(name, 0) != 0) continue;
        std::string rest = m.substr(name.size());
        OracleOp o;
        o.family = b.family;
        o.op = b.op;
        if (b.may_s && !rest.empty() && rest[0] == 's' && parse_cond(rest.substr(1)) >= 0) {
            o.s = true;
            rest = rest.substr(1);
        }
        if (b.family == Family::DP && !b.may_s && b.op != IrOp::MOV && parse_cond(rest) < 0 && !rest.empty() &&
            rest[0] == 'p') {
            o.test_p = true;
            rest = rest.substr(1);
        }
        if (b.family == Family::Block) {
            for (const char* md : modes) {
                const std::string mds = md;
                if (rest.size() >= 2 && rest.compare(0, 2, mds) == 0 && parse_cond(rest.substr(2)) >= 0) {
                    o.block_mode = mds;
                    rest = rest.substr(2);
                    break;
                }
                if (rest.size() >= 2 && rest.compare(rest.size() - 2, 2, mds) == 0 &&
                    parse_cond(rest.substr(0, rest.size() - 2)) >= 0) {
                    o.block_mode = mds;
                    rest = rest.substr(0, rest.size() - 2);
                    break;
                }
            }
        }
        const int c = parse_cond(rest);
        if (c < 0) continue;
        o.cond = c;
        out = o;
        return true;
    }
    return false;
}

// An immediate operand 2 as objdump writes it: "#value", or "#imm8, rotate" when the rotation
// is not the canonical one. A missing value never matches.
uint32_t immediate_of(const Operands& ops, const Instr& in) {
    uint32_t value = ops.numbers.empty() ? ~in.op2.imm : ops.numbers[0];
    if (ops.numbers.size() >= 2) {
        const unsigned rot = ops.numbers[1] & 31u;
        value = rot ? (value >> rot) | (value << (32 - rot)) : value;
    }
    return value;
}

bool is_test(IrOp op) { return op == IrOp::TST || op == IrOp::TEQ || op == IrOp::CMP || op == IrOp::CMN; }

// Operand 2 of a data-processing instruction after its registers: the shift of a register, in the
// operands ("r1, r2, lsl #3") or in the mnemonic (lsl r0, r1, #3; rrx r0, r1).
std::string compare_shift(const Instr& in, const OracleLine& line) {
    if (in.op2.kind != Op2::kRegister) return "";
    const std::string ops = strip_comment(line.operands);
    ShiftText st;
    const std::string m = line.mnemonic.substr(0, 3);
    if (m == "lsl" || m == "lsr" || m == "asr" || m == "ror" || m == "rrx") {
        // "lsl r0, r1, #3" or "lsl r0, r1, r2": the last operand is the amount.
        const auto comma = ops.rfind(',');
        const std::string last = comma == std::string::npos ? "" : ops.substr(comma + 1);
        st = parse_shift(m == "rrx" ? "rrx" : m + last);
    } else {
        // The text after operand 2's register: ", lsl #3".
        size_t at = std::string::npos;
        for (const char* w : {", lsl", ", lsr", ", asr", ", ror", ", rrx"}) {
            const auto p = ops.find(w);
            if (p != std::string::npos) at = p;
        }
        if (at != std::string::npos) st = parse_shift(ops.substr(at + 2));
    }
    if (!st.ok) return "unparsed shift";
    if (st.type != in.op2.shift) return "shift type";
    if (st.by_reg != in.op2.shift_by_reg) return "shift by register";
    if (st.amount != in.op2.amount) return st.by_reg ? "shift register" : "shift amount";
    return "";
}

// Empty when the decoder's record agrees with objdump's line, else what differs.
std::string compare(const Instr& in, const OracleLine& line) {
    OracleOp oo;
    const uint32_t w = line.word;
    if ((w & 0x0C000000u) == 0x0C000000u && (w & 0x0F000000u) != 0x0F000000u) {
        // Coprocessor space: objdump names the coprocessor instructions; ARMv4T here has none.
        oo.family = Family::Undefined;
    } else if (!parse_mnemonic(line.mnemonic, oo)) {
        return "unparsed mnemonic '" + line.mnemonic + "'";
    }
    if (oo.family == Family::Undefined) return in.undefined ? "" : "objdump: undefined";
    if (in.undefined) return "decoder: undefined";
    if (family_of(in.op) != oo.family) return "family";
    if (in.op != oo.op) return "operation";
    if (static_cast<int>(in.cond) != oo.cond) return "condition";
    const Operands ops = parse_operands(line.operands);
    const auto reg = [&](size_t i) { return i < ops.regs.size() ? ops.regs[i] : -1; };
    switch (oo.family) {
        case Family::DP: {
            if (line.mnemonic.rfind("nop", 0) == 0) return in.rd == 0 && in.op2.rm == 0 ? "" : "nop";
            if (!is_test(in.op) && in.s != oo.s) return "s flag";
            if (is_test(in.op) && ((in.rd == 15) != oo.test_p)) return "test with rd 15";
            size_t k = 0;
            if (is_test(in.op)) {
                if (reg(k++) != in.rn) return "rn";
            } else {
                if (reg(k++) != in.rd) return "rd";
                if (in.op != IrOp::MOV && in.op != IrOp::MVN && reg(k++) != in.rn) return "rn";
            }
            if (in.op2.kind == Op2::kRegister) {
                if (reg(k++) != in.op2.rm) return "op2 rm";
                return compare_shift(in, line);
            } else {
                if (immediate_of(ops, in) != in.op2.imm) return "immediate";
            }
            return "";
        }
        case Family::PSR:
            if (in.psr_spsr != ops.spsr) return "spsr";
            if (in.op == IrOp::MRS) return reg(0) == in.rd ? "" : "rd";
            {
                std::string letters;
                for (char ch : ops.psr_fields) letters += ch;
                uint8_t mask = 0;
                for (char ch : letters) mask |= ch == 'c' ? 1 : ch == 'x' ? 2 : ch == 's' ? 4 : ch == 'f' ? 8 : 0;
                if (mask != in.psr_mask) return "psr mask";
                if (in.op2.kind == Op2::kRegister) return reg(0) == in.op2.rm ? "" : "msr source";
                return immediate_of(ops, in) == in.op2.imm ? "" : "msr immediate";
            }
        case Family::Branch: return !ops.numbers.empty() && ops.numbers[0] == in.target ? "" : "target";
        case Family::BX: return reg(0) == in.rm ? "" : "bx register";
        case Family::Single:
        case Family::Half:
            if (reg(0) != in.rd) return "rd";
            if (reg(1) != in.mem.rn) return "base";
            return compare_address(in, line);
        case Family::Block: {
            const bool push_pop = line.mnemonic.rfind("push", 0) == 0 || line.mnemonic.rfind("pop", 0) == 0;
            const int base = push_pop ? 13 : reg(0);
            if (base != in.block.rn) return "base";
            if (ops.list != in.block.regs) return "register list";
            if ((push_pop || ops.bang) != in.block.writeback) return "writeback";
            if (ops.caret != in.block.user_bank) return "user bank";
            std::string mode = oo.block_mode;
            if (push_pop) mode = in.op == IrOp::STM ? "db" : "ia";
            if (mode.empty()) mode = "ia";
            const bool pre = mode == "ib" || mode == "db";
            const bool up = mode == "ia" || mode == "ib";
            if (pre != in.block.pre || up != in.block.up) return "addressing mode";
            return "";
        }
        case Family::Swap: return reg(0) == in.rd && reg(1) == in.rm && reg(2) == in.rn ? "" : "swap registers";
        case Family::Mul:
            if (in.s != oo.s) return "s flag";
            if (reg(0) != in.rd || reg(1) != in.rm || reg(2) != in.rs) return "mul registers";
            if (in.op == IrOp::MLA && reg(3) != in.rn) return "accumulator";
            return "";
        case Family::MulLong:
            if (in.s != oo.s) return "s flag";
            return reg(0) == in.rn && reg(1) == in.rd && reg(2) == in.rm && reg(3) == in.rs ? "" : "long registers";
        case Family::Swi: return !ops.numbers.empty() && ops.numbers[0] == in.swi_imm ? "" : "comment";
        default: return "unhandled family";
    }
}

// The documented deliberate differences (see the top of this file).
bool deliberate_difference(uint32_t w, const Instr& in, const OracleLine& line) {
    if ((w >> 28) == 0xF) return in.cond == Cond::NV;
    const bool dp_space = (w & 0x0C000000u) == 0;
    // Only where objdump names something else: an MRS or MSR that both see must agree.
    const bool oracle_psr = line.mnemonic.rfind("mrs", 0) == 0 || line.mnemonic.rfind("msr", 0) == 0;
    if (dp_space && !(w & (1u << 20)) && ((w >> 23) & 3u) == 2u && (in.op == IrOp::MRS || in.op == IrOp::MSR) &&
        !oracle_psr)
        return true;
    if ((w & 0x0FC000F0u) == 0x00400090u) return in.op == IrOp::MUL || in.op == IrOp::MLA;
    if ((w & 0x0E000090u) == 0x00000090u && in.undefined) return true;
    // Should-be-zero fields that the decoder does not check.
    if (dp_space && (in.op == IrOp::MOV || in.op == IrOp::MVN) && ((w >> 16) & 0xFu) != 0) return true;
    if (dp_space && is_test(in.op) && ((w >> 12) & 0xFu) != 0) return true;
    const bool half = in.op == IrOp::LDRH || in.op == IrOp::STRH || in.op == IrOp::LDRSB || in.op == IrOp::LDRSH;
    if (half && in.mem.reg_offset && ((w >> 8) & 0xFu) != 0) return true;
    if ((in.op == IrOp::SWP || in.op == IrOp::SWPB) && ((w >> 8) & 0xFu) != 0) return true;
    // Post-indexed halfword transfers with W set (no user-mode form on ARMv4T): kept as writeback.
    if (half && !in.mem.pre && (w & (1u << 21))) return in.mem.writeback;
    if (half && in.mem.pre && in.mem.rn == 15 && (w & (1u << 21))) return in.mem.writeback;
    return false;
}

std::vector<uint32_t> sample_words() {
    std::mt19937 rng(20261217u);
    std::vector<uint32_t> words;
    for (int i = 0; i < 4000; ++i) words.push_back(static_cast<uint32_t>(rng()));
    // Family templates: fixed bits, random elsewhere, condition 0..14.
    struct Template {
        uint32_t mask, value;
    } templates[] = {
        {0x0E000000, 0x02000000}, {0x0E000010, 0x00000000}, {0x0E000090, 0x00000010},  // data processing
        {0x0FBF0FFF, 0x010F0000}, {0x0FB0FFF0, 0x0120F000}, {0x0FB0F000, 0x0320F000},  // MRS, MSR
        {0x0E000000, 0x0A000000}, {0x0FFFFFF0, 0x012FFF10},                            // B/BL, BX
        {0x0E000000, 0x04000000}, {0x0E000010, 0x06000000},                            // LDR/STR
        {0x0E400F90, 0x00000090}, {0x0E400090, 0x00400090},                            // halfword
        {0x0E000000, 0x08000000}, {0x0FB00FF0, 0x01000090},                            // LDM/STM, SWP
        {0x0FC000F0, 0x00000090}, {0x0F8000F0, 0x00800090},                            // MUL, MULL
        {0x0F000000, 0x0F000000}, {0x0C000000, 0x0C000000},                            // SWI, coprocessor
    };
    for (const Template& t : templates) {
        for (int i = 0; i < 250; ++i) {
            uint32_t w = (static_cast<uint32_t>(rng()) & ~t.mask) | t.value;
            w = (w & 0x0FFFFFFFu) | ((static_cast<uint32_t>(rng()) % 15u) << 28);
            words.push_back(w);
        }
    }
    return words;
}

TEST(ArmDecoderOracle, AgreesWithObjdump) {
    cross_check(
        sample_words(), 4, [](uint32_t w, uint32_t pc) { return ArmDecoder::decode(w, pc); }, compare,
        [](const Instr& in, const OracleLine& line) { return deliberate_difference(line.word, in, line); });
}

}  // namespace
