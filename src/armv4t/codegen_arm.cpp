// The instruction generator: instruction frame, branches, calls, returns, software interrupts,
// status-register transfers, swaps, data processing, multiplies, single and block transfers.
//
// The text is kept small: the frame's common steps are the PM_* forms and pm_* inline helpers of
// the runtime header, values known when the routine is translated are folded (constant
// addresses, r15 reads, literal words of the cartridge, the wait cycles of constant addresses),
// and each instruction's temporaries live in a block of their own, so their names are short.
#include "armv4t/codegen_arm.h"

#include <cstdarg>
#include <cstdio>

#include "armv4t/ir_text.h"
#include "armv4t/text_append.h"

namespace armv4t {
namespace {

// printf-style append.
__attribute__((format(printf, 2, 3))) void put(std::string& s, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vappendf(s, fmt, ap);
    va_end(ap);
}

std::string hex_const(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08Xu", v);
    return buf;
}

std::string reg_name(unsigned r) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "g_cpu.R[%u]", r);
    return buf;
}

// Register read; r15 reads as the instruction's address + 8 (ARM) or + 4 (Thumb).
std::string read_reg_expr(uint8_t reg, const Instr& in) {
    if (reg == 15) return hex_const(in.pc + (in.thumb ? 4u : 8u));
    return reg_name(reg);
}

bool is_compare(IrOp op) {
    return op == IrOp::TST || op == IrOp::TEQ || op == IrOp::CMP || op == IrOp::CMN;
}

bool is_data_processing(IrOp op) { return op >= IrOp::AND && op <= IrOp::MVN; }

bool is_single_load(IrOp op) {
    return op == IrOp::LDR || op == IrOp::LDRB || op == IrOp::LDRH || op == IrOp::LDRSB ||
           op == IrOp::LDRSH;
}

bool is_single_transfer(IrOp op) { return op >= IrOp::LDR && op <= IrOp::LDRSH; }

unsigned transfer_size(IrOp op) {
    switch (op) {
    case IrOp::LDR: case IrOp::STR: return 4;
    case IrOp::LDRH: case IrOp::STRH: case IrOp::LDRSH: return 2;
    default: return 1;
    }
}

uint32_t cycle_count(const Instr& in) {
    uint32_t c = instr_cycle_base(in.op);
    if (in.op2.kind == Op2::kRegister && in.op2.shift_by_reg) c += 1;
    if (((is_data_processing(in.op) && !is_compare(in.op)) || is_single_load(in.op)) &&
        in.rd == 15)
        c += 2;
    if (in.op == IrOp::LDM && static_cast<int16_t>(in.block.regs) <= 0) c += 2;
    return c;
}

// The wait cycles of one access: by region and width, and for the cartridge by whether the
// access is sequential (pm_mem_cycles of the runtime header, for addresses known here).
uint32_t wait_cycles(uint32_t address, unsigned size, bool sequential) {
    const bool word = size == 4;
    switch ((address >> 24) & 0xF) {
    case 0x2: return word ? 6 : 3;
    case 0x5: case 0x6: return word ? 2 : 1;
    case 0x8: case 0x9: case 0xA: case 0xB: case 0xC: case 0xD:
        if (word) return sequential ? 6 : 8;
        return sequential ? 3 : 5;
    case 0xE: return 5;
    default: return 1;
    }
}

// The address of a single transfer when it is known here: a pc-relative immediate offset.
bool constant_address(const Instr& in, uint32_t* ea) {
    const MemTransfer& m = in.mem;
    if (m.rn != 15 || m.reg_offset || m.writeback || !m.pre) return false;
    uint32_t base = in.pc + (in.thumb ? 4u : 8u);
    if (in.thumb) base &= ~3u;
    *ea = m.up ? base + m.imm : base - m.imm;
    return true;
}

// The statements of one instruction's body, at an indent, with the name or value of its cycle
// count and whether the body always leaves the routine.
struct Body {
    std::string s;
    const char* ind = "    ";
    std::string cyc;  // "_c" or a constant
    bool leaves = false;

    __attribute__((format(printf, 2, 3))) void line(const char* fmt, ...) {
        s += ind;
        va_list ap;
        va_start(ap, fmt);
        vappendf(s, fmt, ap);
        va_end(ap);
        s += '\n';
    }
    const char* c() const { return cyc.c_str(); }
};

// Operand 2: its value as an expression and its shifter carry (empty when only the logical
// S forms would need it and it is the current C flag).
struct Op2Code {
    std::string value;
    std::string carry;
};

Op2Code op2_code(Body& b, const Instr& in, const CodegenCtx& ctx) {
    Op2Code o;
    const uint32_t pc = in.pc;
    if (in.op2.kind == Op2::kImmediate) {
        o.value = hex_const(in.op2.imm);
        o.carry = in.op2.carry == 2 ? "cpsr_c()" : (in.op2.carry ? "1u" : "0u");
        if (ctx.thumb_alu_imm_sites && ctx.thumb_alu_imm_sites->count(pc)) {
            b.line("uint32_t _i = runtime_thumb_alu_immediate(0x%08Xu, 0x%08Xu);", pc, in.op2.imm);
            o.value = "_i";
        }
        return o;
    }
    const uint8_t rm = in.op2.rm;
    const std::string m = (in.op2.shift_by_reg && rm == 15 && !in.thumb) ? hex_const(pc + 12) : read_reg_expr(rm, in);
    const char* M = m.c_str();
    char v[96], c[96];
    if (!in.op2.shift_by_reg) {
        const unsigned n = in.op2.amount;
        switch (in.op2.shift) {
        case ShiftType::LSL:
            if (n == 0) {
                std::snprintf(v, sizeof v, "%s", M);
                std::snprintf(c, sizeof c, "cpsr_c()");
            } else {
                std::snprintf(v, sizeof v, "(%s << %u)", M, n);
                std::snprintf(c, sizeof c, "((%s >> %u) & 1u)", M, 32 - n);
            }
            break;
        case ShiftType::LSR:
            if (n == 0) {
                std::snprintf(v, sizeof v, "0u");
                std::snprintf(c, sizeof c, "(%s >> 31)", M);
            } else {
                std::snprintf(v, sizeof v, "(%s >> %u)", M, n);
                std::snprintf(c, sizeof c, "((%s >> %u) & 1u)", M, n - 1);
            }
            break;
        case ShiftType::ASR:
            std::snprintf(v, sizeof v, "(uint32_t)((int32_t)%s >> %u)", M, n == 0 ? 31 : n);
            std::snprintf(c, sizeof c, "((%s >> %u) & 1u)", M, n == 0 ? 31 : n - 1);
            break;
        case ShiftType::ROR:
            if (n != 0) {
                std::snprintf(v, sizeof v, "((%s >> %u) | (%s << %u))", M, n, M, 32 - n);
                std::snprintf(c, sizeof c, "((%s >> %u) & 1u)", M, n - 1);
                break;
            }
            [[fallthrough]];
        case ShiftType::RRX:
        default:
            std::snprintf(v, sizeof v, "((%s >> 1) | (cpsr_c() << 31))", M);
            std::snprintf(c, sizeof c, "(%s & 1u)", M);
            break;
        }
        o.value = v;
        o.carry = c;
        return o;
    }
    const uint8_t rs = in.op2.amount;
    const std::string s = rs == 15 ? hex_const(pc + (in.thumb ? 8u : 12u)) : reg_name(rs);
    static const char* const kFn[] = {"pm_lsl_reg", "pm_lsr_reg", "pm_asr_reg", "pm_ror_reg", "pm_ror_reg"};
    b.line("uint32_t _co = cpsr_c();");
    b.line("uint32_t _o = %s(%s, %s & 0xFFu, &_co);", kFn[static_cast<unsigned>(in.op2.shift)], M, s.c_str());
    o.value = "_o";
    o.carry = "_co";
    return o;
}

const char* kPrivilegedTest = "if (((g_cpu.cpsr & 0x1Fu) != 0x10u && (g_cpu.cpsr & 0x1Fu) != 0x1Fu)) {";

bool logical(IrOp op) {
    switch (op) {
    case IrOp::AND: case IrOp::EOR: case IrOp::TST: case IrOp::TEQ: case IrOp::ORR:
    case IrOp::MOV: case IrOp::BIC: case IrOp::MVN:
        return true;
    default:
        return false;
    }
}

bool emit_data_processing(Body& b, const Instr& in, const CodegenCtx& ctx) {
    const IrOp op = in.op;
    if (!is_data_processing(op)) return false;
    const uint32_t pc = in.pc;
    const bool cmp = is_compare(op);
    Op2Code o = op2_code(b, in, ctx);
    std::string rn;
    if (op != IrOp::MOV && op != IrOp::MVN) {
        if (!in.thumb && in.rn == 15 && in.op2.kind == Op2::kRegister && in.op2.shift_by_reg)
            rn = hex_const(pc + 12);
        else if (in.thumb && in.rn == 15 && in.op2.kind == Op2::kImmediate)
            rn = hex_const((pc + 4) & ~3u);
        else
            rn = read_reg_expr(in.rn, in);
    }
    // Flags with a result: one expression that sets them and yields the result.
    if (in.s && (cmp || in.rd < 15)) {
        const char* N = rn.c_str();
        const char* V = o.value.c_str();
        char e[320];
        switch (op) {
        case IrOp::SUB: case IrOp::CMP: std::snprintf(e, sizeof e, "pm_sub_s(%s, %s)", N, V); break;
        case IrOp::RSB: std::snprintf(e, sizeof e, "pm_sub_s(%s, %s)", V, N); break;
        case IrOp::ADD: case IrOp::CMN: std::snprintf(e, sizeof e, "pm_add_s(%s, %s)", N, V); break;
        case IrOp::ADC: std::snprintf(e, sizeof e, "pm_adc_s(%s, %s)", N, V); break;
        case IrOp::SBC: std::snprintf(e, sizeof e, "pm_sbc_s(%s, %s)", N, V); break;
        case IrOp::RSC: std::snprintf(e, sizeof e, "pm_sbc_s(%s, %s)", V, N); break;
        default: {
            char r[256];
            switch (op) {
            case IrOp::AND: case IrOp::TST: std::snprintf(r, sizeof r, "%s & %s", N, V); break;
            case IrOp::EOR: case IrOp::TEQ: std::snprintf(r, sizeof r, "%s ^ %s", N, V); break;
            case IrOp::ORR: std::snprintf(r, sizeof r, "%s | %s", N, V); break;
            case IrOp::MOV: std::snprintf(r, sizeof r, "%s", V); break;
            case IrOp::BIC: std::snprintf(r, sizeof r, "%s & ~(%s)", N, V); break;
            default: std::snprintf(r, sizeof r, "~(%s)", V); break;  // MVN
            }
            if (o.carry == "cpsr_c()")
                std::snprintf(e, sizeof e, "pm_nz_s(%s)", r);
            else
                std::snprintf(e, sizeof e, "pm_logic_s(%s, %s)", r, o.carry.c_str());
            break;
        }
        }
        if (!cmp) {
            b.line("g_cpu.R[%u] = %s;", static_cast<unsigned>(in.rd), e);
            return true;
        }
        b.line("(void)%s;", e);
        if (in.rd == 15) {
            b.line("%s", kPrivilegedTest);
            b.line("    runtime_restore_cpsr_from_spsr();");
            b.line("}");
        }
        return true;
    }
    // With flags, the operands are held first: the result may overwrite one of their registers.
    const bool hold = in.s && !logical(op);
    std::string N = rn, V = o.value;
    if (hold) {
        if (!rn.empty()) {
            b.line("uint32_t _n = %s;", rn.c_str());
            N = "_n";
        }
        b.line("uint32_t _v = %s;", o.value.c_str());
        V = "_v";
    }
    const char* n = N.c_str();
    const char* v = V.c_str();
    char r[256];
    switch (op) {
    case IrOp::AND: case IrOp::TST: std::snprintf(r, sizeof r, "%s & %s", n, v); break;
    case IrOp::EOR: case IrOp::TEQ: std::snprintf(r, sizeof r, "%s ^ %s", n, v); break;
    case IrOp::SUB: case IrOp::CMP: std::snprintf(r, sizeof r, "%s - %s", n, v); break;
    case IrOp::RSB: std::snprintf(r, sizeof r, "%s - %s", v, n); break;
    case IrOp::ADD: case IrOp::CMN: std::snprintf(r, sizeof r, "%s + %s", n, v); break;
    case IrOp::ADC: std::snprintf(r, sizeof r, "%s + %s + cpsr_c()", n, v); break;
    case IrOp::SBC: std::snprintf(r, sizeof r, "%s - %s - (1u - cpsr_c())", n, v); break;
    case IrOp::RSC: std::snprintf(r, sizeof r, "%s - %s - (1u - cpsr_c())", v, n); break;
    case IrOp::ORR: std::snprintf(r, sizeof r, "%s | %s", n, v); break;
    case IrOp::MOV: std::snprintf(r, sizeof r, "%s", v); break;
    case IrOp::BIC: std::snprintf(r, sizeof r, "%s & ~(%s)", n, v); break;
    default: std::snprintf(r, sizeof r, "~(%s)", v); break;  // MVN
    }
    if (!in.s && !cmp && in.rd < 15) {
        b.line("g_cpu.R[%u] = %s;", static_cast<unsigned>(in.rd), r);
        return true;
    }
    b.line("uint32_t _r = %s;", r);
    if (in.s) {
        if (!cmp && in.rd == 15) {
            b.line("%s", kPrivilegedTest);
            b.line("    pm_tick(%s);", b.c());
            b.line("    runtime_exception_return(_r);");
            b.line("    return;");
            b.line("}");
        }
        switch (op) {
        case IrOp::SUB: case IrOp::CMP: b.line("pm_flags_sub(%s, %s, _r);", n, v); break;
        case IrOp::RSB: b.line("pm_flags_sub(%s, %s, _r);", v, n); break;
        case IrOp::ADD: case IrOp::CMN: b.line("pm_flags_add(%s, %s, _r);", n, v); break;
        case IrOp::ADC: b.line("pm_flags_adc(%s, %s, cpsr_c(), _r);", n, v); break;
        case IrOp::SBC: b.line("pm_flags_sbc(%s, %s, cpsr_c(), _r);", n, v); break;
        case IrOp::RSC: b.line("pm_flags_sbc(%s, %s, cpsr_c(), _r);", v, n); break;
        default:
            if (o.carry == "cpsr_c()")
                b.line("pm_flags_nz(_r);");
            else
                b.line("pm_flags_logic(_r, %s);", o.carry.c_str());
            break;
        }
        if (cmp && in.rd == 15) {
            b.line("%s", kPrivilegedTest);
            b.line("    runtime_restore_cpsr_from_spsr();");
            b.line("}");
        }
    }
    if (cmp) return true;
    if (in.rd < 15) {
        b.line("g_cpu.R[%u] = _r;", static_cast<unsigned>(in.rd));
        return true;
    }
    b.line("uint32_t _pc = _r & %s;", in.thumb ? "~1u" : "~3u");
    b.line("g_cpu.R[15] = _pc;");
    b.line("pm_tick(%s);", b.c());
    if (op == IrOp::MOV && in.op2.kind == Op2::kRegister && in.op2.rm == 14 && !in.op2.shift_by_reg &&
        in.op2.amount == 0)
        b.line("if (runtime_call_should_return(_pc)) return;");
    b.line("PELMARINE_TAIL_DISPATCH(_pc);");
    b.leaves = true;
    return true;
}

bool emit_multiply(Body& b, const Instr& in) {
    const unsigned rd = in.rd, rn = in.rn, rs = in.rs, rm = in.rm;
    auto cyc = [&](unsigned reg, unsigned sgn, unsigned base) {
        b.line("_c += runtime_mul_cycles(g_cpu.R[%u], %uu, %uu);", reg, sgn, base);
    };
    switch (in.op) {
    case IrOp::MUL:
        cyc(in.thumb ? rm : rs, 1, 0);
        b.line("uint32_t _r = g_cpu.R[%u] * g_cpu.R[%u];", rm, rs);
        b.line("g_cpu.R[%u] = _r;", rd);
        if (in.s) b.line("pm_flags_nz(_r);");
        return true;
    case IrOp::MLA:
        cyc(rs, 1, 1);
        b.line("uint32_t _r = g_cpu.R[%u] * g_cpu.R[%u] + g_cpu.R[%u];", rm, rs, rn);
        b.line("g_cpu.R[%u] = _r;", rd);
        if (in.s) b.line("pm_flags_nz(_r);");
        return true;
    case IrOp::UMULL:
    case IrOp::UMLAL:
    case IrOp::SMULL:
    case IrOp::SMLAL: {
        const bool sgn = in.op == IrOp::SMULL || in.op == IrOp::SMLAL;
        const bool acc = in.op == IrOp::UMLAL || in.op == IrOp::SMLAL;
        cyc(rs, sgn ? 1 : 0, acc ? 2 : 1);
        if (sgn)
            b.line("uint64_t _p = (uint64_t)((int64_t)(int32_t)g_cpu.R[%u] * (int64_t)(int32_t)g_cpu.R[%u]);", rm, rs);
        else
            b.line("uint64_t _p = (uint64_t)g_cpu.R[%u] * (uint64_t)g_cpu.R[%u];", rm, rs);
        if (acc) b.line("_p += ((uint64_t)g_cpu.R[%u] << 32) | g_cpu.R[%u];", rd, rn);
        b.line("g_cpu.R[%u] = (uint32_t)_p;", rn);
        b.line("g_cpu.R[%u] = (uint32_t)(_p >> 32);", rd);
        if (in.s) b.line("pm_flags_long(_p);");
        return true;
    }
    default:
        return false;
    }
}

bool emit_memory(Body& b, const Instr& in, const CodegenCtx& ctx) {
    const IrOp op = in.op;
    unsigned size = 0;
    bool load = false;
    switch (op) {
    case IrOp::LDR: size = 4; load = true; break;
    case IrOp::STR: size = 4; break;
    case IrOp::LDRB: size = 1; load = true; break;
    case IrOp::STRB: size = 1; break;
    case IrOp::LDRH: size = 2; load = true; break;
    case IrOp::STRH: size = 2; break;
    case IrOp::LDRSB: size = 1; load = true; break;
    case IrOp::LDRSH: size = 2; load = true; break;
    default: return false;
    }
    const uint32_t pc = in.pc;
    const MemTransfer& m = in.mem;
    const unsigned rd = in.rd, rn = m.rn;
    uint32_t cea = 0;
    const bool known = constant_address(in, &cea);
    std::string ea;
    std::string post;  // the written-back base
    if (known) {
        ea = hex_const(cea);
    } else {
        std::string base = read_reg_expr(m.rn, in);
        if (in.thumb && m.rn == 15) base = hex_const((in.pc + 4) & ~3u);
        std::string off;
        if (!m.reg_offset) {
            off = hex_const(m.imm);
        } else {
            const std::string r = read_reg_expr(m.rm, in);
            const char* R = r.c_str();
            const unsigned n = m.amount;
            char buf[96];
            switch (m.shift) {
            case ShiftType::LSL:
                if (n == 0) std::snprintf(buf, sizeof buf, "%s", R);
                else std::snprintf(buf, sizeof buf, "(%s << %u)", R, n);
                break;
            case ShiftType::LSR:
                if (n == 0) std::snprintf(buf, sizeof buf, "0u");
                else std::snprintf(buf, sizeof buf, "(%s >> %u)", R, n);
                break;
            case ShiftType::ASR:
                std::snprintf(buf, sizeof buf, "(uint32_t)((int32_t)%s >> %u)", R, n == 0 ? 31 : n);
                break;
            case ShiftType::ROR:
                if (n != 0) {
                    std::snprintf(buf, sizeof buf, "((%s >> %u) | (%s << %u))", R, n, R, 32 - n);
                    break;
                }
                [[fallthrough]];
            default:
                std::snprintf(buf, sizeof buf, "((%s >> 1) | (cpsr_c() << 31))", R);
                break;
            }
            off = buf;
        }
        const char sign = m.up ? '+' : '-';
        const bool zero_off = !m.reg_offset && m.imm == 0;
        b.line("uint32_t _b = %s;", base.c_str());
        if (m.pre)
            b.line(zero_off ? "uint32_t _a = _b;" : "uint32_t _a = _b %c %s;", sign, off.c_str());
        else
            b.line("uint32_t _a = _b;");
        if (m.writeback) post = m.pre ? "_a" : (zero_off ? "_b" : "_b " + std::string(1, sign) + " " + off);
        ea = "_a";
    }
    const char* A = ea.c_str();
    if (!known) b.line("_c += pm_mem_cycles(_a, %uu, 0u);", size);
    if (load) {
        // A word from the cartridge's image, known now.
        uint32_t lit = 0;
        const bool literal = known && op == IrOp::LDR && (cea & 3u) == 0 && ctx.literal_image &&
                             cea >= ctx.literal_base && cea - ctx.literal_base + 4 <= ctx.literal_size &&
                             !((cea & 0x1FFFFFFu) >= 0xC0u && (cea & 0x1FFFFFFu) <= 0xCBu);
        if (literal) {
            const uint8_t* p = ctx.literal_image + (cea - ctx.literal_base);
            lit = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                  (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
        }
        std::string v;
        char buf[96];
        switch (op) {
        case IrOp::LDR:
            if (literal) std::snprintf(buf, sizeof buf, "pm_literal(%s, 0x%08Xu)", A, lit);
            else std::snprintf(buf, sizeof buf, "pm_ldr(%s)", A);
            break;
        case IrOp::LDRB: std::snprintf(buf, sizeof buf, "pm_rd8(%s)", A); break;
        case IrOp::LDRH: std::snprintf(buf, sizeof buf, "pm_ldrh(%s)", A); break;
        case IrOp::LDRSB: std::snprintf(buf, sizeof buf, "pm_ldrsb(%s)", A); break;
        default: std::snprintf(buf, sizeof buf, "pm_ldrsh(%s)", A); break;
        }
        v = buf;
        if (!post.empty() && rn != rd) {
            b.line("uint32_t _v = %s;", v.c_str());
            b.line("g_cpu.R[%u] = %s;", rn, post.c_str());
            v = "_v";
        }
        if (rd < 15) {
            b.line("g_cpu.R[%u] = %s;", rd, v.c_str());
        } else {
            b.line("uint32_t _pc = %s & ~1u;", v.c_str());
            b.line("g_cpu.R[15] = _pc;");
            b.line("pm_tick(%s);", b.c());
            b.line("PELMARINE_TAIL_DISPATCH(_pc);");
            b.leaves = true;
        }
        return true;
    }
    const std::string val = rd == 15 ? hex_const(pc + 12) : reg_name(rd);
    const char* fn = op == IrOp::STR ? "pm_str" : op == IrOp::STRB ? "pm_strb" : "pm_strh";
    // The address goes to the bus as computed: the bus entry point aligns it, except in the
    // cartridge's 8-bit save window, which keeps the byte the address selects.
    b.line("%s(0x%08Xu, %s, %s);", fn, pc, A, val.c_str());
    if (!post.empty()) b.line("g_cpu.R[%u] = %s;", rn, post.c_str());
    return true;
}

void emit_block_transfer(Body& b, const Instr& in) {
    const uint32_t pc = in.pc;
    const BlockTransfer& t = in.block;
    const unsigned rn = t.rn;
    const uint32_t pc_store = in.thumb ? (((pc + 4) & ~2u) + 4) : pc + 12;
    const char* priv_return =
        "if (((g_cpu.cpsr & 0x1Fu) != 0x10u && (g_cpu.cpsr & 0x1Fu) != 0x1Fu)) { pm_tick(%s); runtime_exception_return(_pc & ~1u); return; }";
    b.line("uint32_t _b = g_cpu.R[%u];", rn);
    if (t.regs == 0) {
        if (!t.up) {
            b.line(t.pre ? "uint32_t _a = _b - 0x40u;" : "uint32_t _a = _b - 0x3Cu;");
            if (t.writeback) b.line("uint32_t _fb = _b - 0x40u;");
        } else {
            b.line(t.pre ? "uint32_t _a = _b + 4u;" : "uint32_t _a = _b;");
            if (t.writeback) b.line("uint32_t _fb = _b + 0x40u;");
        }
        b.line("_c += pm_mem_cycles(_a, 4u, 0u);");
        if (!t.load) {
            b.line("pm_str(0x%08Xu, _a & ~3u, 0x%08Xu);", pc, pc_store);
            if (t.writeback) b.line("g_cpu.R[%u] = _fb;", rn);
        } else {
            b.line("uint32_t _pc = pm_rd32(_a & ~3u);");
            if (t.writeback) b.line("g_cpu.R[%u] = _fb;", rn);
            if (t.user_bank) b.line(priv_return, b.c());
            b.line("g_cpu.R[15] = _pc & ~1u;");
            b.line("pm_tick(%s);", b.c());
            b.line("PELMARINE_TAIL_DISPATCH(g_cpu.R[15]);");
            b.leaves = true;
        }
        return;
    }
    const unsigned n = static_cast<unsigned>(__builtin_popcount(t.regs));
    if (t.up) {
        b.line(t.pre ? "uint32_t _a = _b + 4u;" : "uint32_t _a = _b;");
        if (t.writeback) b.line("uint32_t _fb = _b + %uu;", 4 * n);
    } else {
        b.line("uint32_t _a = _b - %uu;", t.pre ? 4 * n : 4 * n - 4);
        if (t.writeback) b.line("uint32_t _fb = _b - %uu;", 4 * n);
    }
    b.line("_c += pm_block_cycles(_a, %uu);", n);
    const bool loads_pc = t.load && (t.regs & 0x8000u);
    const bool base_listed = (t.regs >> rn) & 1u;
    bool writeback_pending = t.writeback && !(t.load && base_listed);
    unsigned k = 0;
    for (unsigned i = 0; i < 16; ++i) {
        if (!((t.regs >> i) & 1u)) continue;
        char at[24];
        if (k == 0)
            std::snprintf(at, sizeof at, "_a & ~3u");
        else
            std::snprintf(at, sizeof at, "(_a + %uu) & ~3u", 4 * k);
        ++k;
        if (!t.load) {
            char val[40];
            if (i == 15)
                std::snprintf(val, sizeof val, "0x%08Xu", pc_store);
            else if (i == rn && t.writeback && (t.regs & ((1u << i) - 1u)))
                std::snprintf(val, sizeof val, "_fb");
            else if (t.user_bank)
                std::snprintf(val, sizeof val, "runtime_read_user_reg(%uu)", i);
            else
                std::snprintf(val, sizeof val, "g_cpu.R[%u]", i);
            b.line("pm_str(0x%08Xu, %s, %s);", pc, at, val);
        } else if (i < 15) {
            if (t.user_bank && !loads_pc)
                b.line("runtime_write_user_reg(%uu, pm_rd32(%s));", i, at);
            else
                b.line("g_cpu.R[%u] = pm_rd32(%s);", i, at);
        } else {
            b.line("uint32_t _pc = pm_rd32(%s);", at);
            if (t.user_bank) {
                if (writeback_pending) {
                    b.line("g_cpu.R[%u] = _fb;", rn);
                    writeback_pending = false;
                }
                b.line(priv_return, b.c());
            }
            b.line("g_cpu.R[15] = _pc & ~1u;");
        }
    }
    if (writeback_pending) b.line("g_cpu.R[%u] = _fb;", rn);
    if (loads_pc) {
        b.line("pm_tick(%s);", b.c());
        if (rn == 13) b.line("if (runtime_call_should_return(g_cpu.R[15])) return;");
        b.line("PELMARINE_TAIL_DISPATCH(g_cpu.R[15]);");
        b.leaves = true;
    }
}

// Returns true when the body ends in the call form (its cycles are charged before the call).
bool emit_direct_branch(Body& b, uint32_t target, uint32_t pc, uint32_t ret, bool call, bool thumb,
                        const CodegenCtx& ctx) {
    if (call) b.line("g_cpu.R[14] = 0x%08Xu;", ret | (thumb ? 1u : 0u));
    if (call && target == ret) {
        b.line("g_cpu.R[15] = 0x%08Xu;", target);
        return false;
    }
    const uint32_t ret_even = ret & ~1u;
    if (!call && target >= ctx.start_pc && target < ctx.end_pc && target <= pc) {
        b.line("if (runtime_trace_enabled()) runtime_trace_event(RUNTIME_TRACE_BRANCH, 0x%08Xu, 0x%08Xu, 0u, 0u);", pc,
               target);
        if (ctx.idle_sites && ctx.idle_sites->count(pc)) {
            b.line("g_cpu.R[15] = 0x%08Xu;", target);
            b.line("pm_tick(%s);", b.c());
            b.line("runtime_idle_backedge(0x%08Xu);", target);
        } else {
            b.line("pm_tick_at(0x%08Xu, %s);", target, b.c());
        }
        b.line("goto L_%08X;", target);
        b.leaves = true;
        return false;
    }
    b.line("g_cpu.R[15] = 0x%08Xu;", target);
    if (call) b.line("runtime_call_push_return(0x%08Xu);", ret_even);
    b.line("pm_tick(%s);", b.c());
    const std::string* name = nullptr;
    if (ctx.known_functions) {
        auto it = ctx.known_functions->find((static_cast<uint64_t>(target) << 1) + (ctx.thumb ? 1u : 0u));
        if (it != ctx.known_functions->end()) name = &it->second;
    }
    if (!call) {
        if (target == ctx.start_pc)
            b.line("return;");
        else if (name)
            b.line("PELMARINE_TAIL_CALL(%s);", name->c_str());
        else
            b.line("PELMARINE_TAIL_DISPATCH(0x%08Xu);", target);
        b.leaves = true;
        return false;
    }
    if (name)
        b.line("%s();", name->c_str());
    else
        b.line("runtime_dispatch(0x%08Xu);", target);
    b.line("PM_RET_CHECK(0x%08Xu);", ret_even);
    return true;
}

// True when the instruction's cycle count depends on run-time values.
bool runtime_cycles(const Instr& in) {
    uint32_t ea = 0;
    if (is_single_transfer(in.op)) return !constant_address(in, &ea);
    switch (in.op) {
    case IrOp::LDM: case IrOp::STM: case IrOp::MUL: case IrOp::MLA: case IrOp::UMULL:
    case IrOp::UMLAL: case IrOp::SMULL: case IrOp::SMLAL:
        return true;
    default:
        return false;
    }
}

}  // namespace

std::string ArmCodegen::emit_instr(const Instr& in, const CodegenCtx& ctx, bool* ends_block) {
    if (ends_block) *ends_block = false;
    std::string out;
    const uint32_t pc = in.pc;
    const uint32_t next = pc + (in.thumb ? 2u : 4u);
    if (in.undefined) {
        put(out, "    /* undefined instruction at 0x%x */\n", pc);
        put(out, "    runtime_unimplemented_op(\"undefined\", 0x%08Xu);\n", pc);
        put(out, "    return;\n");
        return out;
    }
    const unsigned cond = static_cast<unsigned>(in.cond);
    if (cond == 15) {
        put(out, "    PM_NV(%08X, %08X); /* never executes */\n", pc, next);
        return out;
    }
    put(out, pc <= 0x3FFFu ? "    PM_IB(%08X);\n" : "    PM_I(%08X);\n", pc);
    const bool conditional = cond < 14;
    // The cycle count: a variable when a failed condition or run-time terms change it.
    uint32_t count = in.op == IrOp::SWI ? 1u : cycle_count(in);
    uint32_t ea = 0;
    if (is_single_transfer(in.op) && constant_address(in, &ea)) count += wait_cycles(ea, transfer_size(in.op), false);
    bool var = conditional || runtime_cycles(in);
    Body b;
    b.ind = conditional ? "        " : "    ";
    b.cyc = var ? "_c" : std::to_string(count) + "u";

    bool unimplemented = false;
    bool call_charged = false;
    switch (in.op) {
    case IrOp::AND: case IrOp::EOR: case IrOp::SUB: case IrOp::RSB: case IrOp::ADD:
    case IrOp::ADC: case IrOp::SBC: case IrOp::RSC: case IrOp::TST: case IrOp::TEQ:
    case IrOp::CMP: case IrOp::CMN: case IrOp::ORR: case IrOp::MOV: case IrOp::BIC:
    case IrOp::MVN:
        unimplemented = !emit_data_processing(b, in, ctx);
        break;
    case IrOp::B:
        emit_direct_branch(b, in.target, pc, 0, false, in.thumb, ctx);
        break;
    case IrOp::BL:
        call_charged = emit_direct_branch(b, in.target, pc, next, true, in.thumb, ctx);
        break;
    case IrOp::BX:
        b.line("uint32_t _t = %s;", read_reg_expr(in.rm, in).c_str());
        b.line("g_cpu.R[15] = _t & ~1u;");
        b.line("if (_t & 1u) g_cpu.cpsr |= CPSR_T_BIT; else g_cpu.cpsr &= ~CPSR_T_BIT;");
        b.line("pm_tick(%s);", b.c());
        if (in.rm == 14 || ctx.bx_is_return) b.line("if (runtime_call_should_return(g_cpu.R[15])) return;");
        b.line("PELMARINE_TAIL_DISPATCH_WITH_EXCHANGE(_t);");
        b.leaves = true;
        break;
    case IrOp::BL_HI:
        b.line("g_cpu.R[14] = 0x%08Xu;", in.target);
        break;
    case IrOp::BL_LO: {
        const uint32_t ret = (pc + 2) & ~1u;
        b.line("uint32_t _t = (g_cpu.R[14] + 0x%08Xu) & ~1u;", in.swi_imm);
        b.line("g_cpu.R[14] = 0x%08Xu;", (pc + 2) | 1u);
        b.line("g_cpu.R[15] = _t;");
        b.line("runtime_call_push_return(0x%08Xu);", ret);
        b.line("pm_tick(%s);", b.c());
        b.line("runtime_dispatch(_t);");
        b.line("PM_RET_CHECK(0x%08Xu);", ret);
        call_charged = true;
        break;
    }
    case IrOp::LDR: case IrOp::STR: case IrOp::LDRB: case IrOp::STRB: case IrOp::LDRH:
    case IrOp::STRH: case IrOp::LDRSB: case IrOp::LDRSH:
        unimplemented = !emit_memory(b, in, ctx);
        break;
    case IrOp::LDM:
    case IrOp::STM:
        emit_block_transfer(b, in);
        break;
    case IrOp::SWP:
        b.line("uint32_t _a = g_cpu.R[%u];", static_cast<unsigned>(in.rn));
        b.line("uint32_t _o = pm_ldr(_a);");
        b.line("pm_str(0x%08Xu, _a & ~3u, g_cpu.R[%u]);", pc, static_cast<unsigned>(in.rm));
        b.line("g_cpu.R[%u] = _o;", static_cast<unsigned>(in.rd));
        break;
    case IrOp::SWPB:
        b.line("uint32_t _a = g_cpu.R[%u];", static_cast<unsigned>(in.rn));
        b.line("uint32_t _o = pm_rd8(_a);");
        b.line("pm_strb(0x%08Xu, _a, g_cpu.R[%u]);", pc, static_cast<unsigned>(in.rm));
        b.line("g_cpu.R[%u] = _o;", static_cast<unsigned>(in.rd));
        break;
    case IrOp::MUL: case IrOp::MLA: case IrOp::UMULL: case IrOp::UMLAL: case IrOp::SMULL:
    case IrOp::SMLAL:
        unimplemented = !emit_multiply(b, in);
        break;
    case IrOp::SWI:
        b.line("g_cpu.R[15] = 0x%08Xu;", next);
        b.line("PELMARINE_TAIL_SWI(0x%08Xu);", in.swi_imm);
        b.leaves = true;
        break;
    case IrOp::MRS:
        b.line("g_cpu.R[%u] = %s();", static_cast<unsigned>(in.rd),
               in.psr_spsr ? "runtime_mrs_spsr" : "runtime_mrs_cpsr");
        break;
    case IrOp::MSR:
        b.line("%s(%s, %uu);", in.psr_spsr ? "runtime_msr_spsr" : "runtime_msr_cpsr",
               in.op2.kind == Op2::kRegister ? reg_name(in.op2.rm).c_str() : hex_const(in.op2.imm).c_str(),
               static_cast<unsigned>(in.psr_mask));
        break;
    default:
        unimplemented = true;
        break;
    }
    if (unimplemented) {
        b.s.clear();
        b.line("runtime_unimplemented_op(\"%s\", 0x%08Xu);", ir_op_name(in.op), pc);
        b.line("return;");
        b.leaves = true;
        var = conditional;
        if (ends_block) *ends_block = true;
    }
    // A call charged its cycles before the callee ran: the frame's own tick charges nothing
    // more. A body that always leaves needs no tick after it, unless its condition can fail.
    const std::string var_count = std::to_string(in.op == IrOp::SWI ? 1u : count) + "u";
    std::string after = b.cyc;
    if (call_charged) {
        if (conditional) b.line("_c = 0u;");
        else after.clear();
    }
    if (b.leaves && !conditional) after.clear();
    const bool scoped = var || b.s.find("uint32_t ") != std::string::npos || b.s.find("uint64_t ") != std::string::npos;
    if (scoped) out.insert(out.size() - 1, " {");  // the block opens on the frame's line
    if (conditional) {
        out += "    uint32_t _c = 1u;\n";
        put(out, "    if (pm_cond(0x%xu)) {\n", cond);
        if (in.op != IrOp::SWI) put(out, "        _c = %s;\n", var_count.c_str());
    } else if (var) {
        put(out, "    uint32_t _c = %s;\n", var_count.c_str());
    }
    out += b.s;
    if (conditional) out += "    }\n";
    if (!after.empty()) put(out, "    PM_T(%08X, %s);%s\n", next, after.c_str(), scoped ? " }" : "");
    else if (scoped) out += "    }\n";
    return out;
}

bool ArmCodegen::run_member(const Instr& in, const CodegenCtx& ctx) {
    if (in.undefined || static_cast<unsigned>(in.cond) >= 15) return false;
    if (in.op == IrOp::BL_HI) return true;
    if (!is_data_processing(in.op) || in.rd == 15) return false;
    return !(in.op2.kind == Op2::kImmediate && ctx.thumb_alu_imm_sites && ctx.thumb_alu_imm_sites->count(in.pc));
}

std::string ArmCodegen::emit_run(const std::vector<Instr>& run, const CodegenCtx& ctx, uint32_t next_pc) {
    uint32_t most = 0, least = 0;
    bool conditional = false;
    Body b;
    b.ind = "        ";
    b.cyc = "_c";  // never printed: members leave r15 alone
    for (const Instr& in : run) {
        const uint32_t n = cycle_count(in);
        most += n;
        const unsigned cond = static_cast<unsigned>(in.cond);
        if (cond < 14) {
            conditional = true;
            least += 1;
            b.line("if (pm_cond(0x%xu)) {", cond);
            if (n > 1) b.line("    _rc += %uu;", n - 1);
            b.ind = "            ";
        } else {
            least += n;
        }
        b.line("{");
        if (in.op == IrOp::BL_HI)
            b.line("    g_cpu.R[14] = 0x%08Xu;", in.target);
        else {
            Body inner;
            inner.ind = "";
            inner.cyc = "_c";
            emit_data_processing(inner, in, ctx);
            size_t at = 0;
            while (at < inner.s.size()) {
                const size_t end = inner.s.find('\n', at);
                b.line("    %s", inner.s.substr(at, end - at).c_str());
                at = end + 1;
            }
        }
        b.line("}");
        if (cond < 14) {
            b.ind = "        ";
            b.line("}");
        }
    }
    std::string out;
    put(out, "    if (PM_RUN(%uu)) { /* %zu instructions to %08X */\n", most, run.size(), next_pc);
    if (conditional) out += "        uint32_t _rc = 0u;\n";
    out += b.s;
    if (conditional) put(out, "        PM_RUN_END(%uu + _rc);\n", least);
    else put(out, "        PM_RUN_END(%uu);\n", least);
    put(out, "        goto L_%08X;\n    }\n", next_pc);
    return out;
}

CodegenBlock ArmCodegen::emit_block(const std::vector<Instr>& instrs, const CodegenCtx& ctx) {
    CodegenBlock b;
    for (const Instr& in : instrs) {
        bool ends = false;
        b.code += emit_instr(in, ctx, &ends);
        b.ends_block = b.ends_block || ends;
    }
    b.instr_count = instrs.size();
    return b;
}

}  // namespace armv4t
