// The instruction generator's data processing and multiplies: operand 2 with its shifter carry,
// the flag-setting forms as one expression, writes of r15 (exception returns, returns through the
// call-return stack), and the multiplies' run-time cycles.
#include "armv4t/codegen_arm_parts.h"

namespace armv4t::codegen {

// Builds two C expressions, the operand's value and the carry its shifter leaves, and prints
// statements into b only where a runtime helper is needed (_i, or _o with _co). The expressions
// read guest registers at the point where the caller places them, so they must be used before any
// printed statement that overwrites those registers.
Op2Code op2_code(Body& b, const Instr& in, const CodegenCtx& ctx) {
    Op2Code o;
    const uint32_t pc = in.pc;
    if (in.op2.kind == Op2::kImmediate) {
        o.value = hex_const(in.op2.imm);
        // A carry of 2 means the immediate leaves C as it is. The exact text "cpsr_c()" is also a
        // marker: emit_data_processing compares against it to pick the forms that leave C alone,
        // so both places must spell it alike.
        o.carry = in.op2.carry == 2 ? "cpsr_c()" : (in.op2.carry ? "1u" : "0u");
        // At a listed site the value is fetched at run time, with the decoded immediate passed
        // along; the carry stays the one chosen above.
        if (ctx.thumb_alu_imm_sites && ctx.thumb_alu_imm_sites->count(pc)) {
            b.line("uint32_t _i = runtime_thumb_alu_immediate(0x%08Xu, 0x%08Xu);", pc, in.op2.imm);
            o.value = "_i";
        }
        return o;
    }
    const uint8_t rm = in.op2.rm;
    // When the shift amount comes from a register, an ARM instruction reads r15 as its own address
    // plus 12: at 0x08000100 the operand becomes the constant 0x0800010C.
    const std::string m = (in.op2.shift_by_reg && rm == 15 && !in.thumb) ? hex_const(pc + 12) : read_reg_expr(rm, in);
    const char* M = m.c_str();
    char v[96], c[96];
    if (!in.op2.shift_by_reg) {
        const unsigned n = in.op2.amount;
        switch (in.op2.shift) {
            case ShiftType::LSL:
                // LSL #0 is the plain register and keeps C. For other amounts the carry is the
                // last bit shifted out: LSL #4 takes bit 32 - 4 = 28.
                if (n == 0) {
                    std::snprintf(v, sizeof v, "%s", M);
                    std::snprintf(c, sizeof c, "cpsr_c()");
                } else {
                    std::snprintf(v, sizeof v, "(%s << %u)", M, n);
                    std::snprintf(c, sizeof c, "((%s >> %u) & 1u)", M, 32 - n);
                }
                break;
            case ShiftType::LSR:
                // An encoded amount of 0 stands for LSR #32: the value is 0 and the carry is bit
                // 31. It needs its own text, since shifting a 32-bit value by 32 is undefined in
                // C.
                if (n == 0) {
                    std::snprintf(v, sizeof v, "0u");
                    std::snprintf(c, sizeof c, "(%s >> 31)", M);
                } else {
                    std::snprintf(v, sizeof v, "(%s >> %u)", M, n);
                    std::snprintf(c, sizeof c, "((%s >> %u) & 1u)", M, n - 1);
                }
                break;
            case ShiftType::ASR:
                // Amount 0 stands for ASR #32. Shifting by 31 already fills the word with the sign
                // bit, and the carry is bit 31 too.
                std::snprintf(v, sizeof v, "(uint32_t)((int32_t)%s >> %u)", M, n == 0 ? 31 : n);
                std::snprintf(c, sizeof c, "((%s >> %u) & 1u)", M, n == 0 ? 31 : n - 1);
                break;
            case ShiftType::ROR:
                // Amount 0 would print a left shift by 32, so it drops to RRX instead: C enters at
                // bit 31 and bit 0 becomes the carry. With C set, 2 turns into 0x80000001.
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
    // Indexed by the numeric value of ShiftType, so the order must follow that enum.
    static const char* const kFn[] = {"pm_lsl_reg", "pm_lsr_reg", "pm_asr_reg", "pm_ror_reg", "pm_ror_reg"};
    // _co starts as the current C because a register shift by 0 leaves the carry unchanged. Just
    // the low byte of the amount counts: 0x104 shifts by 4.
    b.line("uint32_t _co = cpsr_c();");
    b.line("uint32_t _o = %s(%s, %s & 0xFFu, &_co);", kFn[static_cast<unsigned>(in.op2.shift)], M, s.c_str());
    o.value = "_o";
    o.carry = "_co";
    return o;
}

namespace {

// Holds in modes other than User (0x10) and System (0x1F), the two without an SPSR to restore
// from. The text opens a block that the code printing it must close.
const char* kPrivilegedTest = "if (((g_cpu.cpsr & 0x1Fu) != 0x10u && (g_cpu.cpsr & 0x1Fu) != 0x1Fu)) {";

// The operations whose C flag comes from the shifter and not from an addition or subtraction;
// their flags need the result and the shifter carry but not the two operands.
bool logical(IrOp op) {
    switch (op) {
        case IrOp::AND:
        case IrOp::EOR:
        case IrOp::TST:
        case IrOp::TEQ:
        case IrOp::ORR:
        case IrOp::MOV:
        case IrOp::BIC:
        case IrOp::MVN: return true;
        default: return false;
    }
}

}  // namespace

// Returns false with nothing printed when the operation is not data processing. Compares and
// ordinary destinations with flags become one expression, results without flags a direct
// assignment, and a write of r15 goes through _r and leaves the routine.
bool emit_data_processing(Body& b, const Instr& in, const CodegenCtx& ctx) {
    const IrOp op = in.op;
    if (!is_data_processing(op)) return false;
    const uint32_t pc = in.pc;
    const bool cmp = is_compare(op);
    Op2Code o = op2_code(b, in, ctx);
    std::string rn;
    if (op != IrOp::MOV && op != IrOp::MVN) {
        // The register-shift form sees r15 at plus 12 here as well, matching op2_code.
        if (!in.thumb && in.rn == 15 && in.op2.kind == Op2::kRegister && in.op2.shift_by_reg) rn = hex_const(pc + 12);
        else if (in.thumb && in.rn == 15 && in.op2.kind == Op2::kImmediate) rn = hex_const((pc + 4) & ~3u);
        else rn = read_reg_expr(in.rn, in);
    }
    // Flags with a result: one expression that sets them and yields the result.
    if (in.s && (cmp || in.rd < 15)) {
        const char* N = rn.c_str();
        const char* V = o.value.c_str();
        char e[320];
        switch (op) {
            case IrOp::SUB:
            case IrOp::CMP: std::snprintf(e, sizeof e, "pm_sub_s(%s, %s)", N, V); break;
            case IrOp::RSB: std::snprintf(e, sizeof e, "pm_sub_s(%s, %s)", V, N); break;
            case IrOp::ADD:
            case IrOp::CMN: std::snprintf(e, sizeof e, "pm_add_s(%s, %s)", N, V); break;
            case IrOp::ADC: std::snprintf(e, sizeof e, "pm_adc_s(%s, %s)", N, V); break;
            case IrOp::SBC: std::snprintf(e, sizeof e, "pm_sbc_s(%s, %s)", N, V); break;
            case IrOp::RSC: std::snprintf(e, sizeof e, "pm_sbc_s(%s, %s)", V, N); break;
            default: {
                char r[256];
                switch (op) {
                    case IrOp::AND:
                    case IrOp::TST: std::snprintf(r, sizeof r, "%s & %s", N, V); break;
                    case IrOp::EOR:
                    case IrOp::TEQ: std::snprintf(r, sizeof r, "%s ^ %s", N, V); break;
                    case IrOp::ORR: std::snprintf(r, sizeof r, "%s | %s", N, V); break;
                    case IrOp::MOV: std::snprintf(r, sizeof r, "%s", V); break;
                    case IrOp::BIC: std::snprintf(r, sizeof r, "%s & ~(%s)", N, V); break;
                    default: std::snprintf(r, sizeof r, "~(%s)", V); break;  // MVN
                }
                // An unchanged carry needs no write of C, so the N and Z form is enough.
                if (o.carry == "cpsr_c()") std::snprintf(e, sizeof e, "pm_nz_s(%s)", r);
                else std::snprintf(e, sizeof e, "pm_logic_s(%s, %s)", r, o.carry.c_str());
                break;
            }
        }
        if (!cmp) {
            b.line("g_cpu.R[%u] = %s;", static_cast<unsigned>(in.rd), e);
            return true;
        }
        b.line("(void)%s;", e);
        // A compare that names r15 as destination restores CPSR from SPSR. This comes after the
        // flags are set, because the restored value replaces them.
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
        case IrOp::AND:
        case IrOp::TST: std::snprintf(r, sizeof r, "%s & %s", n, v); break;
        case IrOp::EOR:
        case IrOp::TEQ: std::snprintf(r, sizeof r, "%s ^ %s", n, v); break;
        case IrOp::SUB:
        case IrOp::CMP: std::snprintf(r, sizeof r, "%s - %s", n, v); break;
        case IrOp::RSB: std::snprintf(r, sizeof r, "%s - %s", v, n); break;
        case IrOp::ADD:
        case IrOp::CMN: std::snprintf(r, sizeof r, "%s + %s", n, v); break;
        case IrOp::ADC: std::snprintf(r, sizeof r, "%s + %s + cpsr_c()", n, v); break;
        // C means "no borrow" on ARM, so a clear C takes one more away: 5 - 3 - (1 - 0) = 1.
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
        // A flag-setting write of r15, such as SUBS pc, lr, #4, is an exception return where an
        // SPSR exists. The result is handed over unmasked, and the cycles are counted first
        // because the return skips the tick further down. In User and System mode execution goes
        // on to the flags and the plain jump.
        if (!cmp && in.rd == 15) {
            b.line("%s", kPrivilegedTest);
            b.line("    pm_tick(%s);", b.c());
            b.line("    runtime_exception_return(_r);");
            b.line("    return;");
            b.line("}");
        }
        switch (op) {
            case IrOp::SUB:
            case IrOp::CMP: b.line("pm_flags_sub(%s, %s, _r);", n, v); break;
            case IrOp::RSB: b.line("pm_flags_sub(%s, %s, _r);", v, n); break;
            case IrOp::ADD:
            case IrOp::CMN: b.line("pm_flags_add(%s, %s, _r);", n, v); break;
            case IrOp::ADC: b.line("pm_flags_adc(%s, %s, cpsr_c(), _r);", n, v); break;
            case IrOp::SBC: b.line("pm_flags_sbc(%s, %s, cpsr_c(), _r);", n, v); break;
            case IrOp::RSC: b.line("pm_flags_sbc(%s, %s, cpsr_c(), _r);", v, n); break;
            default:
                if (o.carry == "cpsr_c()") b.line("pm_flags_nz(_r);");
                else b.line("pm_flags_logic(_r, %s);", o.carry.c_str());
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
    // Writing r15 here does not switch between ARM and Thumb; the low bits are just cleared to the
    // alignment of the current state.
    b.line("uint32_t _pc = _r & %s;", in.thumb ? "~1u" : "~3u");
    b.line("g_cpu.R[15] = _pc;");
    b.line("pm_tick(%s);", b.c());
    // MOV pc, lr is a usual subroutine return, so the call-return stack is tried first. When it
    // accepts the address, a C return goes back to the caller; otherwise the address is
    // dispatched.
    if (op == IrOp::MOV && in.op2.kind == Op2::kRegister && in.op2.rm == 14 && !in.op2.shift_by_reg &&
        in.op2.amount == 0)
        b.line("if (pm_call_return(_pc)) return;");
    b.line("PELMARINE_TAIL_DISPATCH(_pc);");
    b.leaves = true;
    return true;
}

// Prints a multiply, or returns false with nothing printed. The cycle line comes first in each
// form: it reads the multiplier at run time, and the destination may be that same register.
bool emit_multiply(Body& b, const Instr& in) {
    const unsigned rd = in.rd, rn = in.rn, rs = in.rs, rm = in.rm;
    auto cyc = [&](unsigned reg, unsigned sgn, unsigned base) {
        b.line("_c += runtime_mul_cycles(g_cpu.R[%u], %uu, %uu);", reg, sgn, base);
    };
    switch (in.op) {
        case IrOp::MUL:
            // Thumb and ARM forms keep the operand that decides the cycle count in different
            // fields.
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
            // Signedness is passed on because the early end of the multiplier differs for unsigned
            // long forms; accumulating raises the base from 1 to 2.
            cyc(rs, sgn ? 1 : 0, acc ? 2 : 1);
            // The casts through int32_t sign-extend before multiplying: 0xFFFFFFFF times 2 gives
            // -2, where the unsigned form gives 0x1FFFFFFFE.
            if (sgn)
                b.line("uint64_t _p = (uint64_t)((int64_t)(int32_t)g_cpu.R[%u] * (int64_t)(int32_t)g_cpu.R[%u]);", rm,
                       rs);
            else b.line("uint64_t _p = (uint64_t)g_cpu.R[%u] * (uint64_t)g_cpu.R[%u];", rm, rs);
            // The old 64-bit sum, high word in rd and low word in rn, must be read before the two
            // writes below replace it. The addition wraps modulo 2^64.
            if (acc) b.line("_p += ((uint64_t)g_cpu.R[%u] << 32) | g_cpu.R[%u];", rd, rn);
            b.line("g_cpu.R[%u] = (uint32_t)_p;", rn);
            b.line("g_cpu.R[%u] = (uint32_t)(_p >> 32);", rd);
            if (in.s) b.line("pm_flags_long(_p);");
            return true;
        }
        default: return false;
    }
}

}  // namespace armv4t::codegen
