// The instruction generator's branches and calls: back branches within the routine (with their
// idle-loop edges), calls through the call-return stack, BX and the Thumb BL's halves.
#include "armv4t/codegen_arm_parts.h"

namespace armv4t::codegen {

// Prints a branch or call whose target is known now. Returns true only for a call that runs its
// target and then continues here; a jump, or a call to the next instruction, returns false.
bool emit_direct_branch(Body& b, uint32_t target, uint32_t pc, uint32_t ret, bool call, bool thumb,
                        const CodegenCtx& ctx) {
    if (call) b.line("g_cpu.R[14] = 0x%08Xu;", ret | (thumb ? 1u : 0u));
    // A call to the next instruction just loads r14. Pushing a return entry would leave one that
    // no callee takes off, so execution simply falls through.
    if (call && target == ret) {
        b.line("g_cpu.R[15] = 0x%08Xu;", target);
        return false;
    }
    const uint32_t ret_even = ret & ~1u;
    // A target at or before this instruction inside the routine becomes a goto: from 0x08000120 to
    // 0x08000110 it is L_08000110, a label the routine must have.
    if (!call && target >= ctx.start_pc && target < ctx.end_pc && target <= pc) {
        b.line("if (runtime_trace_enabled()) runtime_trace_event(RUNTIME_TRACE_BRANCH, 0x%08Xu, 0x%08Xu, 0u, 0u);", pc,
               target);
        // An idle edge stores r15 and counts its cycles before the runtime is told of it.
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
    // The entry is pushed before the callee runs, without the Thumb bit, because returns are
    // looked up by the even address.
    if (call) b.line("pm_call_push(0x%08Xu);", ret_even);
    b.line("pm_tick(%s);", b.c());
    const std::string* name = routine_name(ctx, target);
    if (!call) {
        if (target == ctx.start_pc) b.line("return;");
        else if (name) b.line("PELMARINE_TAIL_CALL(%s);", name->c_str());
        else b.line("PELMARINE_TAIL_DISPATCH(0x%08Xu);", target);
        b.leaves = true;
        return false;
    }
    if (name) b.line("%s();", name->c_str());
    else b.line("runtime_dispatch(0x%08Xu);", target);
    b.line("PM_RET_CHECK(0x%08Xu);", ret_even);
    return true;
}

// Bit 0 of the register picks the state: 0x08000201 continues in Thumb at 0x08000200. Dispatch
// receives _t with that bit intact.
void emit_exchange(Body& b, const Instr& in, const CodegenCtx& ctx) {
    b.line("uint32_t _t = %s;", read_reg_expr(in.rm, in).c_str());
    b.line("g_cpu.R[15] = _t & ~1u;");
    b.line("if (_t & 1u) g_cpu.cpsr |= CPSR_T_BIT; else g_cpu.cpsr &= ~CPSR_T_BIT;");
    b.line("pm_tick(%s);", b.c());
    if (in.rm == 14 || ctx.bx_is_return) b.line("if (pm_call_return(g_cpu.R[15])) return;");
    b.line("PELMARINE_TAIL_DISPATCH_WITH_EXCHANGE(_t);");
    b.leaves = true;
}

// The second half of a Thumb BL: r14 holds the first half's partial target, so _t must be computed
// before r14 is overwritten. At 0x08000102 r14 becomes 0x08000105.
void emit_thumb_call(Body& b, const Instr& in) {
    const uint32_t pc = in.pc;
    const uint32_t ret = (pc + 2) & ~1u;
    b.line("uint32_t _t = (g_cpu.R[14] + 0x%08Xu) & ~1u;", in.swi_imm);
    b.line("g_cpu.R[14] = 0x%08Xu;", (pc + 2) | 1u);
    b.line("g_cpu.R[15] = _t;");
    b.line("pm_call_push(0x%08Xu);", ret);
    b.line("pm_tick(%s);", b.c());
    b.line("runtime_dispatch(_t);");
    b.line("PM_RET_CHECK(0x%08Xu);", ret);
}

const std::string* routine_name(const CodegenCtx& ctx, uint32_t target) {
    if (!ctx.known_functions) return nullptr;
    // The target is widened before the shift so that high addresses lose no bit. Thumb 0x08000100
    // has key 0x10000201.
    auto it = ctx.known_functions->find((static_cast<uint64_t>(target) << 1) + (ctx.thumb ? 1u : 0u));
    return it != ctx.known_functions->end() ? &it->second : nullptr;
}

}  // namespace armv4t::codegen
