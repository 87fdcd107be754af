// The instruction generator: instruction frame, branches, calls, returns, software interrupts,
// status-register transfers, swaps, data processing, multiplies, single and block transfers.
// Every temporary is named after the instruction's address so that statements of different
// instructions never collide inside one routine.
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

// A line at the body indent.
__attribute__((format(printf, 3, 4))) void line(std::string& s, const char* ind, const char* fmt,
                                                ...) {
    s += ind;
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

// Register read; r15 reads as the instruction's address + 8 (ARM) or + 4 (Thumb).
std::string read_reg_expr(uint8_t reg, const Instr& in) {
    if (reg == 15) return hex_const(in.pc + (in.thumb ? 4u : 8u));
    char buf[24];
    std::snprintf(buf, sizeof buf, "g_cpu.R[%u]", static_cast<unsigned>(reg));
    return buf;
}

bool is_compare(IrOp op) {
    return op == IrOp::TST || op == IrOp::TEQ || op == IrOp::CMP || op == IrOp::CMN;
}

bool is_data_processing(IrOp op) { return op >= IrOp::AND && op <= IrOp::MVN; }

bool is_single_load(IrOp op) {
    return op == IrOp::LDR || op == IrOp::LDRB || op == IrOp::LDRH || op == IrOp::LDRSB ||
           op == IrOp::LDRSH;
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

struct Op2Code {
    std::string setup;
    std::string value;
    std::string carry;
};

Op2Code op2_code(const Instr& in, const CodegenCtx& ctx, const char* ind) {
    Op2Code o;
    const uint32_t pc = in.pc;
    if (in.op2.kind == Op2::kImmediate) {
        o.value = hex_const(in.op2.imm);
        o.carry = in.op2.carry == 2 ? "cpsr_c()" : (in.op2.carry ? "1u" : "0u");
        if (ctx.thumb_alu_imm_sites && ctx.thumb_alu_imm_sites->count(pc)) {
            line(o.setup, ind, "uint32_t _imm_%08X = runtime_thumb_alu_immediate(0x%08Xu, 0x%08Xu);\n",
                 pc, pc, in.op2.imm);
            char buf[24];
            std::snprintf(buf, sizeof buf, "_imm_%08X", pc);
            o.value = buf;
        }
        return o;
    }
    const uint8_t rm = in.op2.rm;
    std::string rm_expr = (in.op2.shift_by_reg && rm == 15 && !in.thumb) ? hex_const(pc + 12)
                                                                          : read_reg_expr(rm, in);
    std::string& s = o.setup;
    line(s, ind, "uint32_t _rm_%08X = %s;\n", pc, rm_expr.c_str());
    line(s, ind, "uint32_t _op2_%08X;\n", pc);
    line(s, ind, "uint32_t _co_%08X;\n", pc);
    if (!in.op2.shift_by_reg) {
        const unsigned n = in.op2.amount;
        switch (in.op2.shift) {
        case ShiftType::LSL:
            if (n == 0) {
                line(s, ind, "_op2_%08X = _rm_%08X;\n", pc, pc);
                line(s, ind, "_co_%08X = cpsr_c();\n", pc);
            } else {
                line(s, ind, "_op2_%08X = _rm_%08X << %u;\n", pc, pc, n);
                line(s, ind, "_co_%08X = (_rm_%08X >> %u) & 1u;\n", pc, pc, 32 - n);
            }
            break;
        case ShiftType::LSR:
            if (n == 0) {
                line(s, ind, "_op2_%08X = 0u;\n", pc);
                line(s, ind, "_co_%08X = (_rm_%08X >> 31) & 1u;\n", pc, pc);
            } else {
                line(s, ind, "_op2_%08X = _rm_%08X >> %u;\n", pc, pc, n);
                line(s, ind, "_co_%08X = (_rm_%08X >> %u) & 1u;\n", pc, pc, n - 1);
            }
            break;
        case ShiftType::ASR:
            if (n == 0) {
                line(s, ind, "_op2_%08X = (_rm_%08X & 0x80000000u) ? 0xFFFFFFFFu : 0u;\n", pc, pc);
                line(s, ind, "_co_%08X = (_rm_%08X >> 31) & 1u;\n", pc, pc);
            } else {
                line(s, ind, "_op2_%08X = (uint32_t)((int32_t)_rm_%08X >> %u);\n", pc, pc, n);
                line(s, ind, "_co_%08X = (_rm_%08X >> %u) & 1u;\n", pc, pc, n - 1);
            }
            break;
        case ShiftType::ROR:
            if (n != 0) {
                line(s, ind, "_op2_%08X = (_rm_%08X >> %u) | (_rm_%08X << %u);\n", pc, pc, n, pc,
                     32 - n);
                line(s, ind, "_co_%08X = (_op2_%08X >> 31) & 1u;\n", pc, pc);
                break;
            }
            [[fallthrough]];
        case ShiftType::RRX:
        default:
            line(s, ind, "_op2_%08X = (_rm_%08X >> 1) | (cpsr_c() << 31);\n", pc, pc);
            line(s, ind, "_co_%08X = _rm_%08X & 1u;\n", pc, pc);
            break;
        }
    } else {
        const uint8_t rs = in.op2.amount;
        std::string rs_expr;
        if (rs == 15) {
            rs_expr = hex_const(pc + (in.thumb ? 8u : 12u));
        } else {
            char buf[24];
            std::snprintf(buf, sizeof buf, "g_cpu.R[%u]", static_cast<unsigned>(rs));
            rs_expr = buf;
        }
        line(s, ind, "uint32_t _cnt_%08X = (%s) & 0xFFu;\n", pc, rs_expr.c_str());
        const char* first = "if (_cnt_%08X == 0)      { _op2_%08X = _rm_%08X; _co_%08X = cpsr_c(); }\n";
        switch (in.op2.shift) {
        case ShiftType::LSL:
            line(s, ind, first, pc, pc, pc, pc);
            line(s, ind,
                 "else if (_cnt_%08X < 32) { _op2_%08X = _rm_%08X << _cnt_%08X; _co_%08X = (_rm_%08X >> (32u - _cnt_%08X)) & 1u; }\n",
                 pc, pc, pc, pc, pc, pc, pc);
            line(s, ind, "else if (_cnt_%08X == 32){ _op2_%08X = 0u; _co_%08X = _rm_%08X & 1u; }\n",
                 pc, pc, pc, pc);
            line(s, ind, "else                                { _op2_%08X = 0u; _co_%08X = 0u; }\n",
                 pc, pc);
            break;
        case ShiftType::LSR:
            line(s, ind, first, pc, pc, pc, pc);
            line(s, ind,
                 "else if (_cnt_%08X < 32) { _op2_%08X = _rm_%08X >> _cnt_%08X; _co_%08X = (_rm_%08X >> (_cnt_%08X - 1u)) & 1u; }\n",
                 pc, pc, pc, pc, pc, pc, pc);
            line(s, ind,
                 "else if (_cnt_%08X == 32){ _op2_%08X = 0u; _co_%08X = (_rm_%08X >> 31) & 1u; }\n",
                 pc, pc, pc, pc);
            line(s, ind, "else                                { _op2_%08X = 0u; _co_%08X = 0u; }\n",
                 pc, pc);
            break;
        case ShiftType::ASR:
            line(s, ind, first, pc, pc, pc, pc);
            line(s, ind,
                 "else if (_cnt_%08X < 32) { _op2_%08X = (uint32_t)((int32_t)_rm_%08X >> _cnt_%08X); _co_%08X = (_rm_%08X >> (_cnt_%08X - 1u)) & 1u; }\n",
                 pc, pc, pc, pc, pc, pc, pc);
            line(s, ind,
                 "else                                { _op2_%08X = (_rm_%08X & 0x80000000u) ? 0xFFFFFFFFu : 0u; _co_%08X = (_rm_%08X >> 31) & 1u; }\n",
                 pc, pc, pc, pc);
            break;
        default:  // ROR
            line(s, ind, first, pc, pc, pc, pc);
            line(s, ind,
                 "else { uint32_t _n = _cnt_%08X & 31u; if (_n == 0) { _op2_%08X = _rm_%08X; _co_%08X = (_rm_%08X >> 31) & 1u; } else { _op2_%08X = (_rm_%08X >> _n) | (_rm_%08X << (32u - _n)); _co_%08X = (_op2_%08X >> 31) & 1u; } }\n",
                 pc, pc, pc, pc, pc, pc, pc, pc, pc, pc);
            break;
        }
    }
    char v[24], c[24];
    std::snprintf(v, sizeof v, "_op2_%08X", pc);
    std::snprintf(c, sizeof c, "_co_%08X", pc);
    o.value = v;
    o.carry = c;
    return o;
}

const char* kPrivilegedTest =
    "if (((g_cpu.cpsr & 0x1Fu) != 0x10u && (g_cpu.cpsr & 0x1Fu) != 0x1Fu)) {\n";

bool emit_data_processing(std::string& out, const Instr& in, const CodegenCtx& ctx,
                          const char* ind) {
    const IrOp op = in.op;
    if (!is_data_processing(op)) return false;
    const uint32_t pc = in.pc;
    Op2Code o = op2_code(in, ctx, ind);
    out += o.setup;
    const char* V = o.value.c_str();
    if (op != IrOp::MOV && op != IrOp::MVN) {
        std::string rn_expr;
        if (!in.thumb && in.rn == 15 && in.op2.kind == Op2::kRegister && in.op2.shift_by_reg)
            rn_expr = hex_const(pc + 12);
        else if (in.thumb && in.rn == 15 && in.op2.kind == Op2::kImmediate)
            rn_expr = read_reg_expr(15, in) + " & ~3u";
        else
            rn_expr = read_reg_expr(in.rn, in);
        line(out, ind, "uint32_t _rn_%08X = %s;\n", pc, rn_expr.c_str());
    }
    line(out, ind, "uint32_t _r_%08X;\n", pc);
    switch (op) {
    case IrOp::AND:
    case IrOp::TST: line(out, ind, "_r_%08X = _rn_%08X & %s;\n", pc, pc, V); break;
    case IrOp::EOR:
    case IrOp::TEQ: line(out, ind, "_r_%08X = _rn_%08X ^ %s;\n", pc, pc, V); break;
    case IrOp::SUB:
    case IrOp::CMP: line(out, ind, "_r_%08X = _rn_%08X - %s;\n", pc, pc, V); break;
    case IrOp::RSB: line(out, ind, "_r_%08X = %s - _rn_%08X;\n", pc, V, pc); break;
    case IrOp::ADD:
    case IrOp::CMN: line(out, ind, "_r_%08X = _rn_%08X + %s;\n", pc, pc, V); break;
    case IrOp::ADC: line(out, ind, "_r_%08X = _rn_%08X + %s + cpsr_c();\n", pc, pc, V); break;
    case IrOp::SBC:
        line(out, ind, "_r_%08X = _rn_%08X - %s - (1u - cpsr_c());\n", pc, pc, V);
        break;
    case IrOp::RSC:
        line(out, ind, "_r_%08X = %s - _rn_%08X - (1u - cpsr_c());\n", pc, V, pc);
        break;
    case IrOp::ORR: line(out, ind, "_r_%08X = _rn_%08X | %s;\n", pc, pc, V); break;
    case IrOp::MOV: line(out, ind, "_r_%08X = %s;\n", pc, V); break;
    case IrOp::BIC: line(out, ind, "_r_%08X = _rn_%08X & ~(%s);\n", pc, pc, V); break;
    case IrOp::MVN: line(out, ind, "_r_%08X = ~(%s);\n", pc, V); break;
    default: break;
    }
    const bool cmp = is_compare(op);
    if (in.s) {
        if (!cmp && in.rd == 15) {
            line(out, ind, "%s", kPrivilegedTest);
            line(out, ind, "    runtime_tick(_cyc_%08X);\n", pc);
            line(out, ind, "    runtime_exception_return(_r_%08X);\n", pc);
            line(out, ind, "    return;\n");
            line(out, ind, "}\n");
        }
        switch (op) {
        case IrOp::AND:
        case IrOp::EOR:
        case IrOp::TST:
        case IrOp::TEQ:
        case IrOp::ORR:
        case IrOp::MOV:
        case IrOp::BIC:
        case IrOp::MVN:
            line(out, ind, "arm_set_nzc_logic(_r_%08X, %s);\n", pc, o.carry.c_str());
            break;
        case IrOp::SUB:
        case IrOp::CMP: line(out, ind, "arm_set_nzcv_sub(_rn_%08X, %s, _r_%08X);\n", pc, V, pc); break;
        case IrOp::RSB: line(out, ind, "arm_set_nzcv_sub(%s, _rn_%08X, _r_%08X);\n", V, pc, pc); break;
        case IrOp::ADD:
        case IrOp::CMN: line(out, ind, "arm_set_nzcv_add(_rn_%08X, %s, _r_%08X);\n", pc, V, pc); break;
        case IrOp::ADC:
            line(out, ind, "arm_set_nzcv_adc(_rn_%08X, %s, cpsr_c(), _r_%08X);\n", pc, V, pc);
            break;
        case IrOp::SBC:
            line(out, ind, "arm_set_nzcv_sbc(_rn_%08X, %s, cpsr_c(), _r_%08X);\n", pc, V, pc);
            break;
        case IrOp::RSC:
            line(out, ind, "arm_set_nzcv_sbc(%s, _rn_%08X, cpsr_c(), _r_%08X);\n", V, pc, pc);
            break;
        default: break;
        }
        if (cmp && in.rd == 15) {
            line(out, ind, "%s", kPrivilegedTest);
            line(out, ind, "    runtime_restore_cpsr_from_spsr();\n");
            line(out, ind, "}\n");
        }
    }
    if (!cmp) {
        if (in.rd < 15) {
            line(out, ind, "g_cpu.R[%u] = _r_%08X;\n", static_cast<unsigned>(in.rd), pc);
        } else {
            line(out, ind, "uint32_t _pc_%08X = _r_%08X & %s;\n", pc, pc, in.thumb ? "~1u" : "~3u");
            line(out, ind, "g_cpu.R[15] = _pc_%08X;\n", pc);
            line(out, ind, "runtime_tick(_cyc_%08X);\n", pc);
            if (op == IrOp::MOV && in.op2.kind == Op2::kRegister && in.op2.rm == 14 &&
                !in.op2.shift_by_reg && in.op2.amount == 0)
                line(out, ind, "if (runtime_call_should_return(_pc_%08X)) return;\n", pc);
            line(out, ind, "PELMARINE_TAIL_DISPATCH(_pc_%08X);\n", pc);
        }
    }
    return true;
}

bool emit_multiply(std::string& out, const Instr& in, const char* ind) {
    const uint32_t pc = in.pc;
    const unsigned rd = in.rd, rn = in.rn, rs = in.rs, rm = in.rm;
    auto cyc = [&](unsigned reg, unsigned sgn, unsigned base) {
        line(out, ind, "_cyc_%08X += runtime_mul_cycles(g_cpu.R[%u], %uu, %uu);\n", pc, reg, sgn,
             base);
    };
    auto long_flags = [&](const char* var, bool smull) {
        char v[24];
        std::snprintf(v, sizeof v, "%s_%08X", var, pc);
        if (smull)
            line(out, ind,
                 "{ uint32_t _c = g_cpu.cpsr & ~(CPSR_N_BIT|CPSR_Z_BIT); if ((uint64_t)%s >> 63) _c |= CPSR_N_BIT; if (%s == 0) _c |= CPSR_Z_BIT; g_cpu.cpsr = _c; }\n",
                 v, v);
        else
            line(out, ind,
                 "{ uint32_t _c = g_cpu.cpsr & ~(CPSR_N_BIT|CPSR_Z_BIT); if (%s >> 63) _c |= CPSR_N_BIT; if (%s == 0) _c |= CPSR_Z_BIT; g_cpu.cpsr = _c; }\n",
                 v, v);
    };
    switch (in.op) {
    case IrOp::MUL:
        cyc(in.thumb ? rm : rs, 1, 0);
        line(out, ind, "uint32_t _r_%08X = g_cpu.R[%u] * g_cpu.R[%u];\n", pc, rm, rs);
        line(out, ind, "g_cpu.R[%u] = _r_%08X;\n", rd, pc);
        if (in.s) line(out, ind, "arm_set_nz(_r_%08X);\n", pc);
        return true;
    case IrOp::MLA:
        cyc(rs, 1, 1);
        line(out, ind, "uint32_t _r_%08X = g_cpu.R[%u] * g_cpu.R[%u] + g_cpu.R[%u];\n", pc, rm, rs,
             rn);
        line(out, ind, "g_cpu.R[%u] = _r_%08X;\n", rd, pc);
        if (in.s) line(out, ind, "arm_set_nz(_r_%08X);\n", pc);
        return true;
    case IrOp::UMULL:
    case IrOp::UMLAL:
        cyc(rs, 0, in.op == IrOp::UMULL ? 1 : 2);
        line(out, ind, "uint64_t _p_%08X = (uint64_t)g_cpu.R[%u] * (uint64_t)g_cpu.R[%u];\n", pc,
             rm, rs);
        if (in.op == IrOp::UMULL) {
            line(out, ind, "g_cpu.R[%u] = (uint32_t)(_p_%08X & 0xFFFFFFFFu);\n", rn, pc);
            line(out, ind, "g_cpu.R[%u] = (uint32_t)(_p_%08X >> 32);\n", rd, pc);
            if (in.s) long_flags("_p", false);
        } else {
            line(out, ind, "uint64_t _acc_%08X = ((uint64_t)g_cpu.R[%u] << 32) | g_cpu.R[%u];\n",
                 pc, rd, rn);
            line(out, ind, "uint64_t _sum_%08X = _acc_%08X + _p_%08X;\n", pc, pc, pc);
            line(out, ind, "g_cpu.R[%u] = (uint32_t)(_sum_%08X & 0xFFFFFFFFu);\n", rn, pc);
            line(out, ind, "g_cpu.R[%u] = (uint32_t)(_sum_%08X >> 32);\n", rd, pc);
            if (in.s) long_flags("_sum", false);
        }
        return true;
    case IrOp::SMULL:
    case IrOp::SMLAL:
        cyc(rs, 1, in.op == IrOp::SMULL ? 1 : 2);
        line(out, ind,
             "int64_t _p_%08X = (int64_t)(int32_t)g_cpu.R[%u] * (int64_t)(int32_t)g_cpu.R[%u];\n",
             pc, rm, rs);
        if (in.op == IrOp::SMULL) {
            line(out, ind, "g_cpu.R[%u] = (uint32_t)((uint64_t)_p_%08X & 0xFFFFFFFFu);\n", rn, pc);
            line(out, ind, "g_cpu.R[%u] = (uint32_t)((uint64_t)_p_%08X >> 32);\n", rd, pc);
            if (in.s) long_flags("_p", true);
        } else {
            line(out, ind, "uint64_t _acc_%08X = ((uint64_t)g_cpu.R[%u] << 32) | g_cpu.R[%u];\n",
                 pc, rd, rn);
            line(out, ind, "uint64_t _sum_%08X = _acc_%08X + (uint64_t)_p_%08X;\n", pc, pc, pc);
            line(out, ind, "g_cpu.R[%u] = (uint32_t)(_sum_%08X & 0xFFFFFFFFu);\n", rn, pc);
            line(out, ind, "g_cpu.R[%u] = (uint32_t)(_sum_%08X >> 32);\n", rd, pc);
            if (in.s) long_flags("_sum", false);
        }
        return true;
    default:
        return false;
    }
}

bool emit_memory(std::string& out, const Instr& in, const char* ind) {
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
    std::string base = read_reg_expr(m.rn, in);
    if (in.thumb && m.rn == 15) base += " & ~3u";
    line(out, ind, "uint32_t _base_%08X = %s;\n", pc, base.c_str());
    line(out, ind, "uint32_t _off_%08X;\n", pc);
    if (!m.reg_offset) {
        line(out, ind, "_off_%08X = 0x%08Xu;\n", pc, m.imm);
    } else {
        line(out, ind, "uint32_t _morm_%08X = %s;\n", pc, read_reg_expr(m.rm, in).c_str());
        const unsigned n = m.amount;
        switch (m.shift) {
        case ShiftType::LSL:
            if (n == 0)
                line(out, ind, "_off_%08X = _morm_%08X;\n", pc, pc);
            else
                line(out, ind, "_off_%08X = _morm_%08X << %u;\n", pc, pc, n);
            break;
        case ShiftType::LSR:
            if (n == 0)
                line(out, ind, "_off_%08X = 0u;\n", pc);
            else
                line(out, ind, "_off_%08X = _morm_%08X >> %u;\n", pc, pc, n);
            break;
        case ShiftType::ASR:
            if (n == 0)
                line(out, ind, "_off_%08X = (_morm_%08X & 0x80000000u) ? 0xFFFFFFFFu : 0u;\n", pc, pc);
            else
                line(out, ind, "_off_%08X = (uint32_t)((int32_t)_morm_%08X >> %u);\n", pc, pc, n);
            break;
        case ShiftType::ROR:
            if (n != 0) {
                line(out, ind, "_off_%08X = (_morm_%08X >> %u) | (_morm_%08X << %u);\n", pc, pc, n,
                     pc, 32 - n);
                break;
            }
            [[fallthrough]];
        default:
            line(out, ind, "_off_%08X = (_morm_%08X >> 1) | (cpsr_c() << 31);\n", pc, pc);
            break;
        }
    }
    const char sign = m.up ? '+' : '-';
    if (m.pre)
        line(out, ind, "uint32_t _ea_%08X = _base_%08X %c _off_%08X;\n", pc, pc, sign, pc);
    else
        line(out, ind, "uint32_t _ea_%08X = _base_%08X;\n", pc, pc);
    line(out, ind, "uint32_t _post_%08X = _base_%08X %c _off_%08X;\n", pc, pc, sign, pc);
    line(out, ind, "_cyc_%08X += runtime_mem_cycles(_ea_%08X, %uu, 0u);\n", pc, pc, size);
    char wb[24];
    std::snprintf(wb, sizeof wb, m.pre ? "_ea_%08X" : "_post_%08X", pc);
    const unsigned rd = in.rd, rn = m.rn;
    if (load) {
        line(out, ind, "uint32_t _v_%08X;\n", pc);
        switch (op) {
        case IrOp::LDR:
            line(out, ind,
                 "{ uint32_t _w = bus_read_u32(_ea_%08X & ~3u); uint32_t _rot = (_ea_%08X & 3u) * 8u; _v_%08X = (_rot == 0u) ? _w : ((_w >> _rot) | (_w << (32u - _rot))); }\n",
                 pc, pc, pc);
            break;
        case IrOp::LDRB: line(out, ind, "_v_%08X = bus_read_u8(_ea_%08X);\n", pc, pc); break;
        case IrOp::LDRH:
            line(out, ind,
                 "{ uint32_t _h = bus_read_u16(_ea_%08X & ~1u); if (_ea_%08X & 1u) _v_%08X = ((_h >> 8) | (_h << 24)); else _v_%08X = _h; }\n",
                 pc, pc, pc, pc);
            break;
        case IrOp::LDRSB:
            line(out, ind, "_v_%08X = (uint32_t)(int32_t)(int8_t)bus_read_u8(_ea_%08X);\n", pc, pc);
            break;
        default:  // LDRSH
            line(out, ind,
                 "if (_ea_%08X & 1u) _v_%08X = (uint32_t)(int32_t)(int8_t)bus_read_u8(_ea_%08X);\n",
                 pc, pc, pc);
            line(out, ind, "else _v_%08X = (uint32_t)(int32_t)(int16_t)bus_read_u16(_ea_%08X);\n",
                 pc, pc);
            break;
        }
        if (m.writeback) line(out, ind, "if (%uu != %uu) g_cpu.R[%u] = %s;\n", rn, rd, rn, wb);
        if (rd < 15) {
            line(out, ind, "g_cpu.R[%u] = _v_%08X;\n", rd, pc);
        } else {
            line(out, ind, "g_cpu.R[15] = _v_%08X & ~1u;\n", pc);
            line(out, ind, "runtime_tick(_cyc_%08X);\n", pc);
            line(out, ind, "PELMARINE_TAIL_DISPATCH(_v_%08X & ~1u);\n", pc);
        }
        return true;
    }
    char sval[24];
    if (rd == 15)
        std::snprintf(sval, sizeof sval, "0x%08Xu", pc + 12);
    else
        std::snprintf(sval, sizeof sval, "g_cpu.R[%u]", rd);
    switch (op) {
    case IrOp::STR:
        line(out, ind,
             "if (runtime_trace_enabled()) runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, 0x%08Xu, _ea_%08X & ~3u, %s, 4u);\n",
             pc, pc, sval);
        // The address goes to the bus as computed: the bus entry point aligns it, except in the
        // cartridge's 8-bit save window, which keeps the byte the address selects.
        line(out, ind, "bus_write_u32(_ea_%08X, %s);\n", pc, sval);
        break;
    case IrOp::STRB:
        line(out, ind,
             "if (runtime_trace_enabled()) runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, 0x%08Xu, _ea_%08X, (uint32_t)(%s & 0xFFu), 1u);\n",
             pc, pc, sval);
        line(out, ind, "bus_write_u8(_ea_%08X, (uint8_t)(%s & 0xFFu));\n", pc, sval);
        break;
    default:  // STRH
        line(out, ind,
             "if (runtime_trace_enabled()) runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, 0x%08Xu, _ea_%08X & ~1u, (uint32_t)(%s & 0xFFFFu), 2u);\n",
             pc, pc, sval);
        line(out, ind, "bus_write_u16(_ea_%08X, (uint16_t)(%s & 0xFFFFu));\n", pc, sval);
        break;
    }
    if (m.writeback) line(out, ind, "g_cpu.R[%u] = %s;\n", rn, wb);
    return true;
}

void emit_block_transfer(std::string& out, const Instr& in, const char* ind) {
    const uint32_t pc = in.pc;
    const BlockTransfer& b = in.block;
    const unsigned rn = b.rn;
    const uint32_t pc_store = in.thumb ? (((pc + 4) & ~2u) + 4) : pc + 12;
    const char* priv_return =
        "if (((g_cpu.cpsr & 0x1Fu) != 0x10u && (g_cpu.cpsr & 0x1Fu) != 0x1Fu)) { runtime_tick(_cyc_%08X); runtime_exception_return(_pc_%08X & ~1u); return; }\n";
    line(out, ind, "uint32_t _b_%08X = g_cpu.R[%u];\n", pc, rn);
    if (b.regs == 0) {
        if (!b.up) {
            line(out, ind, b.pre ? "uint32_t _a_%08X = _b_%08X - 0x40u;\n"
                                 : "uint32_t _a_%08X = _b_%08X - 0x3Cu;\n",
                 pc, pc);
            line(out, ind, "uint32_t _fb_%08X = _b_%08X - 0x40u;\n", pc, pc);
        } else {
            line(out, ind, b.pre ? "uint32_t _a_%08X = _b_%08X + 4u;\n"
                                 : "uint32_t _a_%08X = _b_%08X;\n",
                 pc, pc);
            line(out, ind, "uint32_t _fb_%08X = _b_%08X + 0x40u;\n", pc, pc);
        }
        line(out, ind, "_cyc_%08X += runtime_mem_cycles(_a_%08X & ~3u, 4u, 0u);\n", pc, pc);
        if (!b.load) {
            line(out, ind,
                 "if (runtime_trace_enabled()) runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, 0x%08Xu, _a_%08X & ~3u, 0x%08Xu, 4u);\n",
                 pc, pc, pc_store);
            line(out, ind, "bus_write_u32(_a_%08X & ~3u, 0x%08Xu);\n", pc, pc_store);
            if (b.writeback) line(out, ind, "g_cpu.R[%u] = _fb_%08X;\n", rn, pc);
        } else {
            line(out, ind, "uint32_t _pc_%08X = bus_read_u32(_a_%08X & ~3u);\n", pc, pc);
            if (b.writeback) line(out, ind, "g_cpu.R[%u] = _fb_%08X;\n", rn, pc);
            if (b.user_bank) line(out, ind, priv_return, pc, pc);
            line(out, ind, "g_cpu.R[15] = _pc_%08X & ~1u;\n", pc);
            line(out, ind, "runtime_tick(_cyc_%08X);\n", pc);
            line(out, ind, "PELMARINE_TAIL_DISPATCH(g_cpu.R[15]);\n");
        }
        return;
    }
    const unsigned n = static_cast<unsigned>(__builtin_popcount(b.regs));
    if (b.up) {
        if (b.pre)
            line(out, ind, "uint32_t _a_%08X = _b_%08X + 4u;\n", pc, pc);
        else
            line(out, ind, "uint32_t _a_%08X = _b_%08X;\n", pc, pc);
        line(out, ind, "uint32_t _fb_%08X = _b_%08X + %uu;\n", pc, pc, 4 * n);
    } else {
        line(out, ind, "uint32_t _a_%08X = _b_%08X - %uu;\n", pc, pc, b.pre ? 4 * n : 4 * n - 4);
        line(out, ind, "uint32_t _fb_%08X = _b_%08X - %uu;\n", pc, pc, 4 * n);
    }
    const bool loads_pc = b.load && (b.regs & 0x8000u);
    const bool base_listed = (b.regs >> rn) & 1u;
    bool writeback_pending = b.writeback && !(b.load && base_listed);
    bool first = true;
    for (unsigned i = 0; i < 16; ++i) {
        if (!((b.regs >> i) & 1u)) continue;
        line(out, ind, "_cyc_%08X += runtime_mem_cycles(_a_%08X & ~3u, 4u, %s);\n", pc, pc,
             first ? "0u" : "1u");
        first = false;
        if (!b.load) {
            char val[32];
            if (i == 15)
                std::snprintf(val, sizeof val, "0x%08Xu", pc_store);
            else if (i == rn && b.writeback && (b.regs & ((1u << i) - 1u)))
                std::snprintf(val, sizeof val, "_fb_%08X", pc);
            else if (b.user_bank)
                std::snprintf(val, sizeof val, "runtime_read_user_reg(%uu)", i);
            else
                std::snprintf(val, sizeof val, "g_cpu.R[%u]", i);
            line(out, ind,
                 "if (runtime_trace_enabled()) runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, 0x%08Xu, _a_%08X & ~3u, %s, 4u);\n",
                 pc, pc, val);
            line(out, ind, "bus_write_u32(_a_%08X & ~3u, %s);\n", pc, val);
        } else if (i < 15) {
            if (b.user_bank && !loads_pc)
                line(out, ind, "runtime_write_user_reg(%uu, bus_read_u32(_a_%08X & ~3u));\n", i, pc);
            else
                line(out, ind, "g_cpu.R[%u] = bus_read_u32(_a_%08X & ~3u);\n", i, pc);
        } else {
            line(out, ind, "uint32_t _pc_%08X = bus_read_u32(_a_%08X & ~3u);\n", pc, pc);
            if (b.user_bank) {
                if (writeback_pending) {
                    line(out, ind, "g_cpu.R[%u] = _fb_%08X;\n", rn, pc);
                    writeback_pending = false;
                }
                line(out, ind, priv_return, pc, pc);
            }
            line(out, ind, "g_cpu.R[15] = _pc_%08X & ~1u;\n", pc);
        }
        line(out, ind, "_a_%08X += 4u;\n", pc);
    }
    if (writeback_pending) line(out, ind, "g_cpu.R[%u] = _fb_%08X;\n", rn, pc);
    if (loads_pc) {
        line(out, ind, "runtime_tick(_cyc_%08X);\n", pc);
        if (rn == 13) line(out, ind, "if (runtime_call_should_return(g_cpu.R[15])) return;\n");
        line(out, ind, "PELMARINE_TAIL_DISPATCH(g_cpu.R[15]);\n");
    }
}

void emit_direct_branch(std::string& out, uint32_t target, uint32_t pc, uint32_t ret, bool call,
                        bool thumb, const CodegenCtx& ctx, const char* ind) {
    if (call) line(out, ind, "g_cpu.R[14] = 0x%08Xu;\n", ret | (thumb ? 1u : 0u));
    line(out, ind, "g_cpu.R[15] = 0x%08Xu;\n", target);
    if (call && target == ret) return;
    const uint32_t ret_even = ret & ~1u;
    if (call) {
        line(out, ind, "runtime_call_push_return(0x%08Xu);\n", ret_even);
    } else if (target >= ctx.start_pc && target < ctx.end_pc && target < pc) {
        line(out, ind,
             "if (runtime_trace_enabled()) runtime_trace_event(RUNTIME_TRACE_BRANCH, 0x%08Xu, 0x%08Xu, 0u, 0u);\n",
             pc, target);
        line(out, ind, "runtime_tick(_cyc_%08X);\n", pc);
        if (ctx.idle_sites && ctx.idle_sites->count(pc))
            line(out, ind, "runtime_idle_backedge(0x%08Xu);\n", target);
        line(out, ind, "goto L_%08X;\n", target);
        return;
    }
    line(out, ind, "runtime_tick(_cyc_%08X);\n", pc);
    if (call) line(out, ind, "_cyc_%08X = 0u;\n", pc);
    const std::string* name = nullptr;
    if (ctx.known_functions) {
        auto it = ctx.known_functions->find((static_cast<uint64_t>(target) << 1) +
                                            (ctx.thumb ? 1u : 0u));
        if (it != ctx.known_functions->end()) name = &it->second;
    }
    if (!call) {
        if (target == ctx.start_pc)
            line(out, ind, "return;\n");
        else if (name)
            line(out, ind, "PELMARINE_TAIL_CALL(%s);\n", name->c_str());
        else
            line(out, ind, "PELMARINE_TAIL_DISPATCH(0x%08Xu);\n", target);
        return;
    }
    if (name)
        line(out, ind, "%s();\n", name->c_str());
    else
        line(out, ind, "runtime_dispatch(0x%08Xu);\n", target);
    line(out, ind, "if (g_cpu.R[15] != 0x%08Xu) { runtime_call_cancel_return(0x%08Xu); return; }\n",
         ret_even, ret_even);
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
        put(out, "    /* cond NV: never executes */\n");
        put(out, "    g_cpu.R[15] = 0x%08Xu;\n", pc);
        put(out, "    if (g_runtime_insn_trace) runtime_insn_fp();\n");
        put(out, "    g_cpu.R[15] = 0x%08Xu;\n", next);
        put(out, "    runtime_tick(1u);\n");
        return out;
    }
    put(out, "    g_cpu.R[15] = 0x%08Xu;\n", pc);
    put(out, "    if (runtime_should_yield()) return;\n");
    put(out, "    if (g_runtime_insn_trace) runtime_insn_fp();\n");
    put(out, "    uint32_t _cyc_%08X = 1u;\n", pc);
    const bool conditional = cond < 14;
    if (conditional) put(out, "    if (arm_cond_passes(0x%xu)) {\n", cond);
    const char* ind = conditional ? "        " : "    ";
    if (in.op != IrOp::SWI) line(out, ind, "_cyc_%08X = %uu;\n", pc, cycle_count(in));

    bool unimplemented = false;
    switch (in.op) {
    case IrOp::AND: case IrOp::EOR: case IrOp::SUB: case IrOp::RSB: case IrOp::ADD:
    case IrOp::ADC: case IrOp::SBC: case IrOp::RSC: case IrOp::TST: case IrOp::TEQ:
    case IrOp::CMP: case IrOp::CMN: case IrOp::ORR: case IrOp::MOV: case IrOp::BIC:
    case IrOp::MVN:
        unimplemented = !emit_data_processing(out, in, ctx, ind);
        break;
    case IrOp::B:
        emit_direct_branch(out, in.target, pc, 0, false, in.thumb, ctx, ind);
        break;
    case IrOp::BL:
        emit_direct_branch(out, in.target, pc, next, true, in.thumb, ctx, ind);
        break;
    case IrOp::BX: {
        line(out, ind, "uint32_t _bxt_%08X = %s;\n", pc, read_reg_expr(in.rm, in).c_str());
        line(out, ind, "g_cpu.R[15] = _bxt_%08X & ~1u;\n", pc);
        line(out, ind,
             "if (_bxt_%08X & 1u) g_cpu.cpsr |= CPSR_T_BIT; else g_cpu.cpsr &= ~CPSR_T_BIT;\n", pc);
        line(out, ind, "runtime_tick(_cyc_%08X);\n", pc);
        if (in.rm == 14 || ctx.bx_is_return)
            line(out, ind, "if (runtime_call_should_return(g_cpu.R[15])) return;\n");
        line(out, ind, "PELMARINE_TAIL_DISPATCH_WITH_EXCHANGE(_bxt_%08X);\n", pc);
        break;
    }
    case IrOp::BL_HI:
        line(out, ind, "g_cpu.R[14] = 0x%08Xu;\n", in.target);
        break;
    case IrOp::BL_LO: {
        const uint32_t ret = (pc + 2) & ~1u;
        line(out, ind, "uint32_t _blt_%08X = (g_cpu.R[14] + 0x%08Xu) & ~1u;\n", pc, in.swi_imm);
        line(out, ind, "g_cpu.R[14] = 0x%08Xu;\n", (pc + 2) | 1u);
        line(out, ind, "g_cpu.R[15] = _blt_%08X;\n", pc);
        line(out, ind, "runtime_call_push_return(0x%08Xu);\n", ret);
        line(out, ind, "runtime_tick(_cyc_%08X);\n", pc);
        line(out, ind, "_cyc_%08X = 0u;\n", pc);
        line(out, ind, "runtime_dispatch(_blt_%08X);\n", pc);
        line(out, ind,
             "if (g_cpu.R[15] != 0x%08Xu) { runtime_call_cancel_return(0x%08Xu); return; }\n", ret,
             ret);
        break;
    }
    case IrOp::LDR: case IrOp::STR: case IrOp::LDRB: case IrOp::STRB: case IrOp::LDRH:
    case IrOp::STRH: case IrOp::LDRSB: case IrOp::LDRSH:
        unimplemented = !emit_memory(out, in, ind);
        break;
    case IrOp::LDM:
    case IrOp::STM:
        emit_block_transfer(out, in, ind);
        break;
    case IrOp::SWP:
        line(out, ind, "uint32_t _a_%08X = g_cpu.R[%u];\n", pc, static_cast<unsigned>(in.rn));
        line(out, ind, "uint32_t _o_%08X = bus_read_u32(_a_%08X & ~3u);\n", pc, pc);
        line(out, ind,
             "{ uint32_t _rot = (_a_%08X & 3u) * 8u; if (_rot) _o_%08X = (_o_%08X >> _rot) | (_o_%08X << (32u - _rot)); }\n",
             pc, pc, pc, pc);
        line(out, ind,
             "if (runtime_trace_enabled()) runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, 0x%08Xu, _a_%08X & ~3u, g_cpu.R[%u], 4u);\n",
             pc, pc, static_cast<unsigned>(in.rm));
        line(out, ind, "bus_write_u32(_a_%08X & ~3u, g_cpu.R[%u]);\n", pc,
             static_cast<unsigned>(in.rm));
        line(out, ind, "g_cpu.R[%u] = _o_%08X;\n", static_cast<unsigned>(in.rd), pc);
        break;
    case IrOp::SWPB:
        line(out, ind, "uint32_t _a_%08X = g_cpu.R[%u];\n", pc, static_cast<unsigned>(in.rn));
        line(out, ind, "uint8_t _o_%08X = bus_read_u8(_a_%08X);\n", pc, pc);
        line(out, ind,
             "if (runtime_trace_enabled()) runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, 0x%08Xu, _a_%08X, (uint32_t)(g_cpu.R[%u] & 0xFFu), 1u);\n",
             pc, pc, static_cast<unsigned>(in.rm));
        line(out, ind, "bus_write_u8(_a_%08X, (uint8_t)(g_cpu.R[%u] & 0xFFu));\n", pc,
             static_cast<unsigned>(in.rm));
        line(out, ind, "g_cpu.R[%u] = _o_%08X;\n", static_cast<unsigned>(in.rd), pc);
        break;
    case IrOp::MUL: case IrOp::MLA: case IrOp::UMULL: case IrOp::UMLAL: case IrOp::SMULL:
    case IrOp::SMLAL:
        unimplemented = !emit_multiply(out, in, ind);
        break;
    case IrOp::SWI:
        line(out, ind, "g_cpu.R[15] = 0x%08Xu;\n", next);
        line(out, ind, "PELMARINE_TAIL_SWI(0x%08Xu);\n", in.swi_imm);
        break;
    case IrOp::MRS:
        line(out, ind, "g_cpu.R[%u] = %s();\n", static_cast<unsigned>(in.rd),
             in.psr_spsr ? "runtime_mrs_spsr" : "runtime_mrs_cpsr");
        break;
    case IrOp::MSR:
        line(out, ind, "uint32_t _msrv_%08X;\n", pc);
        if (in.op2.kind == Op2::kRegister)
            line(out, ind, "_msrv_%08X = g_cpu.R[%u];\n", pc, static_cast<unsigned>(in.op2.rm));
        else
            line(out, ind, "_msrv_%08X = 0x%08Xu;\n", pc, in.op2.imm);
        line(out, ind, "%s(_msrv_%08X, %uu);\n", in.psr_spsr ? "runtime_msr_spsr" : "runtime_msr_cpsr",
             pc, static_cast<unsigned>(in.psr_mask));
        break;
    default:
        unimplemented = true;
        break;
    }
    if (unimplemented) {
        line(out, ind, "runtime_unimplemented_op(\"%s\", 0x%08Xu);\n", ir_op_name(in.op), pc);
        line(out, ind, "return;\n");
        if (ends_block) *ends_block = true;
    }
    if (conditional) put(out, "    }\n");
    put(out, "    g_cpu.R[15] = 0x%08Xu;\n", next);
    put(out, "    runtime_tick(_cyc_%08X);\n", pc);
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
