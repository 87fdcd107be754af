// The instruction generator: the frame of one instruction (its yield check and trace, its
// condition, its cycle count, the tick after it) around the body its class's emitter prints.
//
// The text is kept small: the frame's common steps are the PM_* forms and pm_* inline helpers of
// the runtime header, values known when the routine is translated are folded (constant
// addresses, r15 reads, literal words of the cartridge, the wait cycles of constant addresses),
// and each instruction's temporaries live in a block of their own, so their names are short.
#include "armv4t/codegen_arm.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "armv4t/codegen_arm_parts.h"

namespace armv4t {

using namespace codegen;

namespace {

// True when the instruction's cycle count depends on run-time values.
bool runtime_cycles(const Instr& in) {
    uint32_t ea = 0;
    if (is_single_transfer(in.op)) return !constant_address(in, &ea);
    return in.op == IrOp::LDM || in.op == IrOp::STM || is_multiply(in.op);
}

// Whether text names the count variable _c (not a longer name that begins with it).
bool names_count(const std::string& text) {
    const auto ident = [](char ch) { return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_'; };
    for (size_t at = text.find("_c"); at != std::string::npos; at = text.find("_c", at + 1))
        if ((at == 0 || !ident(text[at - 1])) && (at + 2 >= text.size() || !ident(text[at + 2]))) return true;
    return false;
}

// The body of an instruction by its class, at b's indent and with b's cycle count; whether the
// instruction is one this generator implements, and (*call_charged) whether the body charges its
// cycles before a call.
bool emit_body(Body& b, const Instr& in, const CodegenCtx& ctx, bool* call_charged) {
    const uint32_t pc = in.pc;
    const uint32_t next = pc + (in.thumb ? 2u : 4u);
    bool unimplemented = false;
    *call_charged = false;
    switch (in.op) {
        case IrOp::AND:
        case IrOp::EOR:
        case IrOp::SUB:
        case IrOp::RSB:
        case IrOp::ADD:
        case IrOp::ADC:
        case IrOp::SBC:
        case IrOp::RSC:
        case IrOp::TST:
        case IrOp::TEQ:
        case IrOp::CMP:
        case IrOp::CMN:
        case IrOp::ORR:
        case IrOp::MOV:
        case IrOp::BIC:
        case IrOp::MVN: unimplemented = !emit_data_processing(b, in, ctx); break;
        case IrOp::B: emit_direct_branch(b, in.target, pc, 0, false, in.thumb, ctx); break;
        case IrOp::BL: *call_charged = emit_direct_branch(b, in.target, pc, next, true, in.thumb, ctx); break;
        case IrOp::BX: emit_exchange(b, in, ctx); break;
        case IrOp::BL_HI: b.line("g_cpu.R[14] = 0x%08Xu;", in.target); break;
        case IrOp::BL_LO:
            emit_thumb_call(b, in);
            *call_charged = true;
            break;
        case IrOp::LDR:
        case IrOp::STR:
        case IrOp::LDRB:
        case IrOp::STRB:
        case IrOp::LDRH:
        case IrOp::STRH:
        case IrOp::LDRSB:
        case IrOp::LDRSH: unimplemented = !emit_memory(b, in, ctx); break;
        case IrOp::LDM:
        case IrOp::STM: emit_block_transfer(b, in); break;
        case IrOp::SWP:
        case IrOp::SWPB: emit_swap(b, in); break;
        case IrOp::MUL:
        case IrOp::MLA:
        case IrOp::UMULL:
        case IrOp::UMLAL:
        case IrOp::SMULL:
        case IrOp::SMLAL: unimplemented = !emit_multiply(b, in); break;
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
        default: unimplemented = true; break;
    }
    return !unimplemented;
}

}  // namespace

std::string ArmCodegen::emit_instr(const Instr& in, const CodegenCtx& ctx, bool* ends_block) {
    if (ends_block) *ends_block = false;
    std::string out;
    const uint32_t pc = in.pc;
    const uint32_t next = pc + (in.thumb ? 2u : 4u);
    const unsigned cond = static_cast<unsigned>(in.cond);
    if (cond == 15) {
        appendf(out, "    PM_NV(%08X, %08X); /* never executes */\n", pc, next);
        return out;
    }
    appendf(out, pc <= 0x3FFFu ? "    PM_IB(%08X);\n" : "    PM_I(%08X);\n", pc);
    if (in.undefined) {
        // The processor takes the undefined-instruction exception when the condition holds; the
        // vector's code runs as a sibling call. A failed condition takes a cycle, as for any
        // instruction.
        if (cond == 14) {
            appendf(out, "    PELMARINE_TAIL_UNDEFINED(0x%08Xu); /* undefined instruction */\n", pc);
        } else {
            appendf(out, "    if (pm_cond(0x%xu)) PELMARINE_TAIL_UNDEFINED(0x%08Xu); /* undefined instruction */\n",
                    cond, pc);
            appendf(out, "    PM_T(%08X, 1u);\n", next);
        }
        return out;
    }
    const bool conditional = cond < 14;
    // The cycle count: a variable when a failed condition or run-time terms change it.
    uint32_t count = in.op == IrOp::SWI ? 1u : cycle_count(in);
    uint32_t ea = 0;
    if (is_single_transfer(in.op) && constant_address(in, &ea)) count += wait_cycles(ea, transfer_size(in.op), false);
    // A data-processing instruction or a status-register move whose count is one cycle takes one
    // whether or not its condition passes: a constant count.
    const bool one_cycle = conditional && count == 1u && !runtime_cycles(in) &&
                           (is_data_processing(in.op) || in.op == IrOp::MRS || in.op == IrOp::MSR);
    bool var = (conditional && !one_cycle) || runtime_cycles(in);
    Body b;
    b.ind = conditional ? "        " : "    ";
    b.cyc = var ? "_c" : std::to_string(count) + "u";

    bool call_charged = false;
    bool unimplemented = !emit_body(b, in, ctx, &call_charged);
    // A conditional body that always leaves when its condition holds (a branch, BX, a write of
    // r15, SWI): inside it the count is a constant, and after it the failed condition's cycle.
    bool leaving = false;
    if (conditional && var && !runtime_cycles(in) && !unimplemented) {
        Body t;
        t.ind = b.ind;
        t.cyc = std::to_string(in.op == IrOp::SWI ? 1u : count) + "u";
        bool charged = false;
        emit_body(t, in, ctx, &charged);
        if (t.leaves && !charged) {
            b = t;
            var = false;
            leaving = true;
        }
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
    if (conditional && !var) {
        // The body inside its condition, on the condition's line when it is one statement.
        const size_t lines = static_cast<size_t>(std::count(b.s.begin(), b.s.end(), '\n'));
        const bool declares = b.s.find("uint32_t ") != std::string::npos || b.s.find("uint64_t ") != std::string::npos;
        if (lines == 1 && !declares) appendf(out, "    if (pm_cond(0x%xu)) %s", cond, b.s.c_str() + std::strlen(b.ind));
        else appendf(out, "    if (pm_cond(0x%xu)) {\n%s    }\n", cond, b.s.c_str());
        if (!after.empty()) appendf(out, "    PM_T(%08X, %s);\n", next, leaving ? "1u" : after.c_str());
        return out;
    }
    const bool scoped = var || b.s.find("uint32_t ") != std::string::npos || b.s.find("uint64_t ") != std::string::npos;
    if (scoped) out.insert(out.size() - 1, " {");  // the block opens on the frame's line
    if (conditional) {
        out += "    uint32_t _c = 1u;\n";
        appendf(out, "    if (pm_cond(0x%xu)) {\n", cond);
        if (in.op != IrOp::SWI) appendf(out, "        _c = %s;\n", var_count.c_str());
    } else if (var) {
        // The count is declared where the body first adds run-time cycles to it (the wait cycles of
        // an address it computes, a multiply's), when nothing reads it before.
        const std::string add = std::string(b.ind) + "_c += ";
        size_t at = b.s.compare(0, add.size(), add) == 0 ? 0 : b.s.find("\n" + add);
        if (at != 0 && at != std::string::npos) ++at;
        if (at != std::string::npos && !names_count(b.s.substr(0, at)))
            b.s.replace(at, add.size(), std::string(b.ind) + "uint32_t _c = " + var_count + " + ");
        else appendf(out, "    uint32_t _c = %s;\n", var_count.c_str());
    }
    out += b.s;
    if (conditional) out += "    }\n";
    if (!after.empty()) appendf(out, "    PM_T(%08X, %s);%s\n", next, after.c_str(), scoped ? " }" : "");
    else if (scoped) out += "    }\n";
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
