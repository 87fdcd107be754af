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
#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "armv4t/ir_text.h"
#include "armv4t/text_append.h"
#include "gba/bus/access_cycles.h"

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
// access is sequential, as translated code prices it (gba_access_cycles), for addresses known here.
uint32_t wait_cycles(uint32_t address, unsigned size, bool sequential) {
    return gba_access_cycles(address, size, sequential ? 1u : 0u);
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
        b.line("if (pm_call_return(_pc)) return;");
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

// The address of a single transfer: a constant (known, *cea), or the statements that compute
// _b and _a; *post is the written-back base (empty without writeback).
struct MemAddress {
    bool known = false;
    uint32_t cea = 0;
    std::string ea;
    std::string post;
};

MemAddress mem_address(Body& b, const Instr& in) {
    MemAddress res;
    const MemTransfer& m = in.mem;
    res.known = constant_address(in, &res.cea);
    std::string& ea = res.ea;
    std::string& post = res.post;
    if (res.known) {
        ea = hex_const(res.cea);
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
    return res;
}

unsigned transfer_width(IrOp op, bool* load) {
    switch (op) {
    case IrOp::LDR: *load = true; return 4;
    case IrOp::STR: *load = false; return 4;
    case IrOp::LDRB: *load = true; return 1;
    case IrOp::STRB: *load = false; return 1;
    case IrOp::LDRH: *load = true; return 2;
    case IrOp::STRH: *load = false; return 2;
    case IrOp::LDRSB: *load = true; return 1;
    case IrOp::LDRSH: *load = true; return 2;
    default: return 0;
    }
}

// The word of the cartridge image a literal load at a known address reads (false: none).
bool literal_word(const Instr& in, const CodegenCtx& ctx, bool known, uint32_t cea, uint32_t* lit) {
    const bool literal = known && in.op == IrOp::LDR && (cea & 3u) == 0 && ctx.literal_image &&
                         cea >= ctx.literal_base && cea - ctx.literal_base + 4 <= ctx.literal_size &&
                         !((cea & 0x1FFFFFFu) >= 0xC0u && (cea & 0x1FFFFFFu) <= 0xCBu);
    if (!literal) return false;
    const uint8_t* p = ctx.literal_image + (cea - ctx.literal_base);
    *lit = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
    return true;
}

bool emit_memory(Body& b, const Instr& in, const CodegenCtx& ctx) {
    const IrOp op = in.op;
    bool load = false;
    const unsigned size = transfer_width(op, &load);
    if (size == 0) return false;
    const uint32_t pc = in.pc;
    const unsigned rd = in.rd, rn = in.mem.rn;
    const MemAddress addr = mem_address(b, in);
    const bool known = addr.known;
    const uint32_t cea = addr.cea;
    const std::string& ea = addr.ea;
    const std::string& post = addr.post;
    const char* A = ea.c_str();
    if (!known) b.line("_c += pm_mem_cycles(_a, %uu, 0u);", size);
    if (load) {
        // A word from the cartridge's image, known now.
        uint32_t lit = 0;
        const bool literal = literal_word(in, ctx, known, cea, &lit);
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

// _a, the first word's address of a block transfer of n words from _b, and _fb, the base it
// writes back.
void emit_block_address(Body& b, const BlockTransfer& t, unsigned n) {
    if (t.up) {
        b.line(t.pre ? "uint32_t _a = _b + 4u;" : "uint32_t _a = _b;");
        if (t.writeback) b.line("uint32_t _fb = _b + %uu;", 4 * n);
    } else {
        b.line("uint32_t _a = _b - %uu;", t.pre ? 4 * n : 4 * n - 4);
        if (t.writeback) b.line("uint32_t _fb = _b - %uu;", 4 * n);
    }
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
    emit_block_address(b, t, n);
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
        if (rn == 13) b.line("if (pm_call_return(g_cpu.R[15])) return;");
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
    if (call) b.line("pm_call_push(0x%08Xu);", ret_even);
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
    const unsigned cond = static_cast<unsigned>(in.cond);
    if (cond == 15) {
        put(out, "    PM_NV(%08X, %08X); /* never executes */\n", pc, next);
        return out;
    }
    put(out, pc <= 0x3FFFu ? "    PM_IB(%08X);\n" : "    PM_I(%08X);\n", pc);
    if (in.undefined) {
        // The processor takes the undefined-instruction exception when the condition holds; the
        // vector's code runs as a sibling call. A failed condition takes a cycle, as for any
        // instruction.
        if (cond == 14) {
            put(out, "    PELMARINE_TAIL_UNDEFINED(0x%08Xu); /* undefined instruction */\n", pc);
        } else {
            put(out, "    if (pm_cond(0x%xu)) PELMARINE_TAIL_UNDEFINED(0x%08Xu); /* undefined instruction */\n",
                cond, pc);
            put(out, "    PM_T(%08X, 1u);\n", next);
        }
        return out;
    }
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
        if (in.rm == 14 || ctx.bx_is_return) b.line("if (pm_call_return(g_cpu.R[15])) return;");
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
        b.line("pm_call_push(0x%08Xu);", ret);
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

namespace {

bool is_block_transfer(IrOp op) { return op == IrOp::LDM || op == IrOp::STM; }

bool is_multiply(IrOp op) {
    switch (op) {
    case IrOp::MUL: case IrOp::MLA: case IrOp::UMULL: case IrOp::UMLAL: case IrOp::SMULL: case IrOp::SMLAL:
        return true;
    default:
        return false;
    }
}

// A branch back to a label of this routine that is no idle-loop back edge.
bool run_branch(const Instr& in, const CodegenCtx& ctx) {
    return in.op == IrOp::B && in.target >= ctx.start_pc && in.target < ctx.end_pc && in.target <= in.pc &&
           !(ctx.idle_sites && ctx.idle_sites->count(in.pc));
}

constexpr uint32_t kFlagN = 1u << 31, kFlagZ = 1u << 30, kFlagC = 1u << 29, kFlagV = 1u << 28;

// Members that leave the run for good: a branch out of it, a call (ARM BL, the second half of a
// Thumb BL; the run goes on at L_<next> when the callee returns), BX, and a block load of r15.
enum class RunLeave { kNone, kBranch, kCall, kThumbCall, kExchange, kLoadPc };

RunLeave run_leave(const Instr& in, const CodegenCtx& ctx) {
    switch (in.op) {
    case IrOp::B:
        if (in.target >= ctx.start_pc && in.target < ctx.end_pc && in.target <= in.pc) return RunLeave::kNone;
        return RunLeave::kBranch;
    case IrOp::BL:
        return in.target != in.pc + (in.thumb ? 2u : 4u) ? RunLeave::kCall : RunLeave::kNone;
    case IrOp::BL_LO:
        return RunLeave::kThumbCall;
    case IrOp::BX:
        return RunLeave::kExchange;
    case IrOp::LDM:
        return in.block.load && (in.block.regs & 0x8000u) && !in.block.user_bank && in.block.rn != 15
                   ? RunLeave::kLoadPc
                   : RunLeave::kNone;
    default:
        return RunLeave::kNone;
    }
}

const std::string* routine_name(const CodegenCtx& ctx, uint32_t target) {
    if (!ctx.known_functions) return nullptr;
    auto it = ctx.known_functions->find((static_cast<uint64_t>(target) << 1) + (ctx.thumb ? 1u : 0u));
    return it != ctx.known_functions->end() ? &it->second : nullptr;
}

// A member's state in a run: the guest registers it touches and writes, the flags it writes.
struct RunState {
    uint16_t used = 0;
    uint16_t written = 0;
    uint32_t flags_written = 0;  // CPSR bits
    bool flags_used = false;
};

// The text of a member in the run's names: g_cpu.R[n] becomes the local rn, the flag helpers
// take the run's flags, and multiplies charge their cycles to the run.
std::string localize(const std::string& text, RunState& st) {
    static const struct {
        const char* from;
        const char* to;
        uint32_t writes;
    } kNames[] = {
        {"cpsr_c()", "_f.c", 0},
        {"pm_add_s(", "pm_add_f(&_f, ", kFlagN | kFlagZ | kFlagC | kFlagV},
        {"pm_sub_s(", "pm_sub_f(&_f, ", kFlagN | kFlagZ | kFlagC | kFlagV},
        {"pm_adc_s(", "pm_adc_f(&_f, ", kFlagN | kFlagZ | kFlagC | kFlagV},
        {"pm_sbc_s(", "pm_sbc_f(&_f, ", kFlagN | kFlagZ | kFlagC | kFlagV},
        {"pm_logic_s(", "pm_logic_f(&_f, ", kFlagN | kFlagZ | kFlagC},
        {"pm_nz_s(", "pm_nz_f(&_f, ", kFlagN | kFlagZ},
        {"pm_flags_nz(", "pm_flags_nz_f(&_f, ", kFlagN | kFlagZ},
        {"pm_flags_long(", "pm_flags_long_f(&_f, ", kFlagN | kFlagZ},
        {"_c += runtime_mul_cycles(", "_rc += pm_mul_cycles(", 0},
    };
    std::string out;
    out.reserve(text.size());
    static const char kReg[] = "g_cpu.R[";
    for (size_t i = 0; i < text.size();) {
        if (text.compare(i, sizeof kReg - 1, kReg) == 0) {
            size_t j = i + sizeof kReg - 1;
            unsigned r = 0;
            while (j < text.size() && text[j] >= '0' && text[j] <= '9') r = r * 10 + static_cast<unsigned>(text[j++] - '0');
            ++j;  // ']'
            st.used |= static_cast<uint16_t>(1u << r);
            if (text.compare(j, 3, " = ") == 0) st.written |= static_cast<uint16_t>(1u << r);
            out += 'r';
            out += std::to_string(r);
            i = j;
            continue;
        }
        bool named = false;
        for (const auto& n : kNames) {
            const size_t len = std::strlen(n.from);
            if (text.compare(i, len, n.from) == 0) {
                out += n.to;
                i += len;
                st.flags_written |= n.writes;
                if (std::strstr(n.to, "_f") != nullptr) st.flags_used = true;
                named = true;
                break;
            }
        }
        if (!named) out += text[i++];
    }
    return out;
}

std::string reg_local(unsigned r, RunState& st) {
    st.used |= static_cast<uint16_t>(1u << r);
    return "r" + std::to_string(r);
}

// Appends the lines of text (printed without indent) at b's indent.
void append_lines(Body& b, const std::string& text) {
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        b.line("%s", text.substr(at, end - at).c_str());
        at = end + 1;
    }
}

// Worst-case wait cycles of one access of `size` bytes in any window.
uint32_t most_wait(unsigned size) { return size == 4 ? 8u : 5u; }

// The statements of a single transfer in a run; it leaves the run by `leave` before doing
// anything when its access misses the windows. Returns its most cycles.
uint32_t emit_run_transfer(Body& b, const Instr& in, const CodegenCtx& ctx, const std::string& leave, RunState& st) {
    bool load = false;
    const unsigned size = transfer_width(in.op, &load);
    const unsigned rd = in.rd, rn = in.mem.rn;
    const uint32_t count = cycle_count(in);
    Body t;
    t.ind = "";
    const MemAddress addr = mem_address(t, in);
    append_lines(b, localize(t.s, st));
    const char* A = addr.ea.c_str();
    const std::string post = localize(addr.post, st);
    uint32_t lit = 0;
    if (load && literal_word(in, ctx, addr.known, addr.cea, &lit)) {
        // PM_RUN_M checked that no read override sees the access.
        b.line("%s = 0x%08Xu;", reg_local(rd, st).c_str(), lit);
        st.written |= static_cast<uint16_t>(1u << rd);
        b.line("_rc += %uu;", count + wait_cycles(addr.cea, 4, false));
        return count + wait_cycles(addr.cea, 4, false);
    }
    if (load) {
        const char* fn = in.op == IrOp::LDR    ? "pm_run_ldr"
                         : in.op == IrOp::LDRB  ? "pm_run_ldrb"
                         : in.op == IrOp::LDRH  ? "pm_run_ldrh"
                         : in.op == IrOp::LDRSB ? "pm_run_ldrsb"
                                                : "pm_run_ldrsh";
        b.line("uint32_t _v = 0u;");
        b.line("if (!%s(%s, &_v)) %s", fn, A, leave.c_str());
    } else {
        const char* fn = in.op == IrOp::STR ? "pm_run_str" : in.op == IrOp::STRB ? "pm_run_strb" : "pm_run_strh";
        const char* mask = in.op == IrOp::STR ? "" : in.op == IrOp::STRB ? " & 0xFFu" : " & 0xFFFFu";
        const std::string val = rd == 15 ? hex_const(in.pc + 12) : reg_local(rd, st) + mask;
        b.line("if (!%s(%s, %s)) %s", fn, A, val.c_str(), leave.c_str());
    }
    uint32_t most = count;
    if (addr.known) {
        most += wait_cycles(addr.cea, size, false);
        b.line("_rc += %uu;", most);
    } else {
        most += most_wait(size);
        b.line("_rc += %uu + pm_mem_cycles(_a, %uu, 0u);", count, size);
    }
    if (!post.empty() && (!load || rn != rd)) {
        b.line("%s = %s;", reg_local(rn, st).c_str(), post.c_str());
        st.written |= static_cast<uint16_t>(1u << rn);
    }
    if (load) {
        b.line("%s = _v;", reg_local(rd, st).c_str());
        st.written |= static_cast<uint16_t>(1u << rd);
    }
    return most;
}

// The statements of a block transfer in a run (no r15 load, no user bank): all its words hit one
// window, or it leaves the run by `leave` before doing anything. Returns its most cycles.
uint32_t emit_run_block(Body& b, const Instr& in, const std::string& leave, RunState& st) {
    const BlockTransfer& t = in.block;
    const unsigned rn = t.rn;
    const unsigned n = static_cast<unsigned>(__builtin_popcount(t.regs));
    const uint32_t pc_store = in.thumb ? (((in.pc + 4) & ~2u) + 4) : in.pc + 12;
    const std::string base = reg_local(rn, st);
    b.line("uint32_t _b = %s;", base.c_str());
    emit_block_address(b, t, n);
    if (t.load)
        b.line("const uint8_t* _p = pm_run_rd_block(_a & ~3u, %uu);", n);
    else
        b.line("uint8_t* _p = pm_run_wr_block(_a & ~3u, %uu);", n);
    b.line("if (!_p) %s", leave.c_str());
    const uint32_t count = cycle_count(in);
    b.line("_rc += %uu + pm_block_cycles(_a, %uu);", count, n);
    const bool base_listed = (t.regs >> rn) & 1u;
    unsigned k = 0;
    for (unsigned i = 0; i < 16; ++i) {
        if (!((t.regs >> i) & 1u)) continue;
        if (t.load && i == 15) {
            b.line("uint32_t _pc = pm_get32(_p + %uu);", 4 * k);
        } else if (t.load) {
            b.line("%s = pm_get32(_p + %uu);", reg_local(i, st).c_str(), 4 * k);
            st.written |= static_cast<uint16_t>(1u << i);
        } else {
            std::string val;
            if (i == 15)
                val = hex_const(pc_store);
            else if (i == rn && t.writeback && (t.regs & ((1u << i) - 1u)))
                val = "_fb";
            else
                val = reg_local(i, st);
            b.line("pm_put32(_p + %uu, %s);", 4 * k, val.c_str());
        }
        ++k;
    }
    if (t.writeback && !(t.load && base_listed)) {
        b.line("%s = _fb;", base.c_str());
        st.written |= static_cast<uint16_t>(1u << rn);
    }
    return count + 8u + 6u * (n - 1u);
}

// The stores of a run's state back to g_cpu, as one line of statements.
std::string run_writeback(const RunState& st) {
    std::string out;
    for (unsigned r = 0; r < 15; ++r)
        if ((st.written >> r) & 1u) put(out, "g_cpu.R[%u] = r%u; ", r, r);
    if (st.flags_written) put(out, "pm_flags_put(&_f, 0x%08Xu); ", st.flags_written);
    return out;
}

}  // namespace

bool ArmCodegen::run_member(const Instr& in, const CodegenCtx& ctx) {
    if (in.undefined || static_cast<unsigned>(in.cond) >= 15) return false;
    if (in.op == IrOp::BL_HI) return true;
    if (run_branch(in, ctx)) return true;
    if (ctx.idle_sites && ctx.idle_sites->count(in.pc)) return false;
    // Inside the BIOS every frame latches the opcode BIOS reads answer with after the BIOS has
    // returned: its transfers out keep their frames.
    if (run_leave(in, ctx) != RunLeave::kNone) return in.pc > 0x3FFFu;
    if (is_single_transfer(in.op)) {
        const bool load = is_single_load(in.op);
        if (load && in.rd == 15) return false;
        uint32_t ea = 0;
        return in.mem.rn != 15 || constant_address(in, &ea);
    }
    if (is_block_transfer(in.op))
        return in.block.regs != 0 && in.block.rn != 15 && !in.block.user_bank &&
               !(in.block.load && (in.block.regs & 0x8000u));
    if (is_multiply(in.op)) return in.rd != 15 && in.rn != 15 && in.rs != 15 && in.rm != 15;
    if (!is_data_processing(in.op) || in.rd == 15) return false;
    return !(in.op2.kind == Op2::kImmediate && ctx.thumb_alu_imm_sites && ctx.thumb_alu_imm_sites->count(in.pc));
}

bool ArmCodegen::run_may_leave_before(const Instr& in, const CodegenCtx& ctx) {
    uint32_t ea = 0, lit = 0;
    if (is_single_transfer(in.op)) {
        const bool known = constant_address(in, &ea);
        return !literal_word(in, ctx, known, ea, &lit);
    }
    return is_block_transfer(in.op);
}

bool ArmCodegen::run_ends_after(const Instr& in, const CodegenCtx& ctx) {
    const RunLeave leave = run_leave(in, ctx);
    if (leave == RunLeave::kCall || leave == RunLeave::kThumbCall) return true;
    return (run_branch(in, ctx) || leave != RunLeave::kNone) && in.cond == Cond::AL;
}

bool ArmCodegen::run_falls_through(const Instr& last, const CodegenCtx& ctx) {
    const RunLeave leave = run_leave(last, ctx);
    if (leave == RunLeave::kCall || leave == RunLeave::kThumbCall) return true;
    return !((run_branch(last, ctx) || leave != RunLeave::kNone) && last.cond == Cond::AL);
}

namespace {

// The most cycles a run member takes.
uint32_t member_most(const Instr& in, const CodegenCtx& ctx) {
    const uint32_t count = cycle_count(in);
    if (is_single_transfer(in.op)) {
        bool load = false;
        const unsigned size = transfer_width(in.op, &load);
        uint32_t ea = 0;
        return count + (constant_address(in, &ea) ? wait_cycles(ea, size, false) : most_wait(size));
    }
    if (is_block_transfer(in.op)) return count + 8u + 6u * (static_cast<unsigned>(__builtin_popcount(in.block.regs)) - 1u);
    if (is_multiply(in.op)) return count + 4u + (in.op == IrOp::MUL ? 0u : in.op == IrOp::MLA ? 1u : 2u);
    (void)ctx;
    return count;
}

}  // namespace

std::string ArmCodegen::emit_run(const std::vector<Instr>& run, const CodegenCtx& ctx, uint32_t next_pc) {
    // The members that may leave the run check, before they run, that the budget outlasts the
    // most cycles of the members up to the next such member (its segment); the run's head checks
    // the first segment, and so does a branch back to the head.
    const size_t count = run.size();
    std::vector<uint32_t> seg(count + 1, 0);
    std::vector<bool> checks(count, false);
    for (size_t k = count; k-- > 0;) {
        checks[k] = k > 0 && run_may_leave_before(run[k], ctx);
        seg[k] = member_most(run[k], ctx) + (k + 1 < count && !checks[k + 1] ? seg[k + 1] : 0u);
    }
    const uint32_t first = seg[0];
    bool memory = false;
    RunState st;
    Body b;
    b.ind = "        ";
    b.cyc = "_c";  // never printed: members leave r15 alone
    std::vector<uint32_t> exit_pcs;
    const uint32_t head = run.front().pc;
    bool loops = false;  // a member branches back to the run's start
    bool falls = true;   // the last member can fall through to next_pc
    for (size_t k = 0; k < run.size(); ++k) {
        const Instr& in = run[k];
        const unsigned cond = static_cast<unsigned>(in.cond);
        const bool conditional = cond < 14;
        if (checks[k]) b.line("if (_rc + %uu >= _bud) goto X_%08X;", seg[k], in.pc);
        if (conditional) {
            b.line("if (pm_cond_f(&_f, 0x%xu)) {", cond);
            st.flags_used = true;
        } else {
            b.line("{");
        }
        b.ind = "            ";
        uint32_t n = cycle_count(in);
        if (run_branch(in, ctx)) {
            memory = true;
            b.line("_rc += %uu;", n);
            if (in.target == head) {
                loops = true;
                b.line("if (_rc + %uu < _bud) goto R_%08X;", first, head);
            }
            b.line("goto W_%08X_%08X;", head, in.target);
            if (!conditional) falls = false;
        } else if (const RunLeave how = run_leave(in, ctx); how != RunLeave::kNone && how != RunLeave::kLoadPc) {
            memory = true;
            b.line("_rc += %uu;", n);
            const uint32_t next = in.pc + (in.thumb ? 2u : 4u);
            if (how == RunLeave::kBranch) {
                b.line("PM_RUN_LEAVE;");
                b.line("g_cpu.R[15] = 0x%08Xu;", in.target);
                if (in.target == ctx.start_pc)
                    b.line("return;");
                else if (const std::string* name = routine_name(ctx, in.target))
                    b.line("PELMARINE_TAIL_CALL(%s);", name->c_str());
                else
                    b.line("PELMARINE_TAIL_DISPATCH(0x%08Xu);", in.target);
            } else if (how == RunLeave::kCall) {
                b.line("%s = 0x%08Xu;", reg_local(14, st).c_str(), next | (in.thumb ? 1u : 0u));
                st.written |= 1u << 14;
                b.line("PM_RUN_LEAVE;");
                b.line("g_cpu.R[15] = 0x%08Xu;", in.target);
                b.line("pm_call_push(0x%08Xu);", next & ~1u);
                if (const std::string* name = routine_name(ctx, in.target))
                    b.line("%s();", name->c_str());
                else
                    b.line("runtime_dispatch(0x%08Xu);", in.target);
                b.line("PM_RET_CHECK(0x%08Xu);", next & ~1u);
                b.line("goto L_%08X;", next_pc);
            } else if (how == RunLeave::kThumbCall) {
                const std::string lr = reg_local(14, st);
                b.line("uint32_t _t = (%s + 0x%08Xu) & ~1u;", lr.c_str(), in.swi_imm);
                b.line("%s = 0x%08Xu;", lr.c_str(), next | 1u);
                st.written |= 1u << 14;
                b.line("PM_RUN_LEAVE;");
                b.line("g_cpu.R[15] = _t;");
                b.line("pm_call_push(0x%08Xu);", next & ~1u);
                // After the first half in this run the target is known here.
                const std::string* name = nullptr;
                if (k > 0 && run[k - 1].op == IrOp::BL_HI)
                    name = routine_name(ctx, (run[k - 1].target + in.swi_imm) & ~1u);
                if (name)
                    b.line("%s();", name->c_str());
                else
                    b.line("runtime_dispatch(_t);");
                b.line("PM_RET_CHECK(0x%08Xu);", next & ~1u);
                b.line("goto L_%08X;", next_pc);
            } else {
                const std::string t = in.rm == 15 ? hex_const(in.pc + (in.thumb ? 4u : 8u)) : reg_local(in.rm, st);
                b.line("uint32_t _t = %s;", t.c_str());
                b.line("PM_RUN_LEAVE;");
                b.line("g_cpu.R[15] = _t & ~1u;");
                b.line("if (_t & 1u) g_cpu.cpsr |= CPSR_T_BIT; else g_cpu.cpsr &= ~CPSR_T_BIT;");
                if (in.rm == 14 || (ctx.return_bx && ctx.return_bx->count(in.pc)))
                    b.line("if (pm_call_return(g_cpu.R[15])) return;");
                b.line("PELMARINE_TAIL_DISPATCH_WITH_EXCHANGE(_t);");
            }
            if (!conditional) falls = false;
        } else if (is_single_transfer(in.op) || is_block_transfer(in.op)) {
            memory = true;
            char leave[32];
            std::snprintf(leave, sizeof leave, "goto X_%08X;", in.pc);
            n = is_single_transfer(in.op) ? emit_run_transfer(b, in, ctx, leave, st) : emit_run_block(b, in, leave, st);
            if (run_leave(in, ctx) == RunLeave::kLoadPc) {
                b.line("PM_RUN_LEAVE;");
                b.line("g_cpu.R[15] = _pc & ~1u;");
                if (in.block.rn == 13) b.line("if (pm_call_return(g_cpu.R[15])) return;");
                b.line("PELMARINE_TAIL_DISPATCH(g_cpu.R[15]);");
                if (!conditional) falls = false;
            }
            if (run_may_leave_before(in, ctx)) {
                exit_pcs.push_back(in.pc);
            }
        } else if (in.op == IrOp::BL_HI) {
            b.line("%s = 0x%08Xu;", reg_local(14, st).c_str(), in.target);
            st.written |= 1u << 14;
            b.line("_rc += %uu;", n);
        } else {
            Body inner;
            inner.ind = "";
            inner.cyc = "_c";
            if (is_multiply(in.op)) {
                emit_multiply(inner, in);
            } else {
                emit_data_processing(inner, in, ctx);
            }
            append_lines(b, localize(inner.s, st));
            b.line("_rc += %uu;", cycle_count(in));
        }
        (void)n;
        b.ind = "        ";
        if (conditional) {
            b.line("} else {");
            b.line("    _rc += 1u;");
        }
        b.line("}");
    }
    // Branches out of the run: to a label of this routine.
    std::string branches;
    std::unordered_set<uint32_t> targets;
    for (const Instr& in : run) {
        if (!run_branch(in, ctx) || !targets.insert(in.target).second) continue;
        put(branches, "    W_%08X_%08X:\n", head, in.target);
        put(branches, "        PM_RUN_LEAVE;\n");
        put(branches, "        goto L_%08X;\n", in.target);
    }
    std::string out;
    put(out, "    if (%s(%uu)) { /* %zu instructions to %08X */\n", memory ? "PM_RUN_M" : "PM_RUN", first, run.size(),
        next_pc);
    for (unsigned r = 0; r < 15; ++r)
        if ((st.used >> r) & 1u) put(out, "        uint32_t r%u = g_cpu.R[%u];\n", r, r);
    if (st.flags_used || st.flags_written) out += "        PmFlags _f = pm_flags_get();\n";
    out += "        uint32_t _rc = 0u;\n";
    if (loops || std::find(checks.begin(), checks.end(), true) != checks.end())
        out += "        const int64_t _bud = PM_RUN_BUDGET;\n";
    if (loops) put(out, "    R_%08X:\n", head);
    out += b.s;
    if (falls) {
        out += "        PM_RUN_LEAVE;\n";
        put(out, "        goto L_%08X;\n", next_pc);
    }
    // The ways out before a member, to its per-instruction form.
    for (uint32_t pc : exit_pcs) {
        put(out, "    X_%08X:\n", pc);
        out += "        PM_RUN_LEAVE;\n";
        put(out, "        goto I_%08X;\n", pc);
    }
    out += branches;
    out += "    }\n";
    // PM_RUN_LEAVE: the state back to g_cpu and the run's cycles to the clock.
    // Every way out writes the state back and moves the clock: one macro per run, LEAVE_<head>.
    std::string text;
    put(text, "#define LEAVE_%08X %sPM_RUN_END(_rc)\n", head, run_writeback(st).c_str());
    for (size_t at = 0; at < out.size();) {
        const size_t end = out.find('\n', at) + 1;
        const std::string line = out.substr(at, end - at);
        const size_t ind = line.find_first_not_of(' ');
        if (line.compare(ind, std::string::npos, "PM_RUN_LEAVE;\n") == 0)
            put(text, "%sLEAVE_%08X;\n", std::string(ind, ' ').c_str(), head);
        else
            text += line;
        at = end;
    }
    put(text, "#undef LEAVE_%08X\n", head);
    return text;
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
