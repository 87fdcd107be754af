// The instruction generator's straight-line runs (ArmCodegen::emit_run): which instructions may
// be run members, and the fast form of a run, with the guest registers and flags it touches in
// locals.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "armv4t/codegen_arm.h"
#include "armv4t/codegen_arm_parts.h"

namespace armv4t {

using namespace codegen;

namespace {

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
        case IrOp::BL: return in.target != in.pc + (in.thumb ? 2u : 4u) ? RunLeave::kCall : RunLeave::kNone;
        case IrOp::BL_LO: return RunLeave::kThumbCall;
        case IrOp::BX: return RunLeave::kExchange;
        case IrOp::LDM:
            return in.block.load && (in.block.regs & 0x8000u) && !in.block.user_bank && in.block.rn != 15
                       ? RunLeave::kLoadPc
                       : RunLeave::kNone;
        default: return RunLeave::kNone;
    }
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
            while (j < text.size() && text[j] >= '0' && text[j] <= '9')
                r = r * 10 + static_cast<unsigned>(text[j++] - '0');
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
        const char* fn = in.op == IrOp::LDR     ? "pm_run_ldr"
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
    if (t.load) b.line("const uint8_t* _p = pm_run_rd_block(_a & ~3u, %uu);", n);
    else b.line("uint8_t* _p = pm_run_wr_block(_a & ~3u, %uu);", n);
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
            if (i == 15) val = hex_const(pc_store);
            else if (i == rn && t.writeback && (t.regs & ((1u << i) - 1u))) val = "_fb";
            else val = reg_local(i, st);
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

// The stores of registers and flags (CPSR bits) held in locals back to g_cpu, as one line of
// statements.
std::string run_writeback(uint16_t regs, uint32_t flags) {
    std::string out;
    for (unsigned r = 0; r < 15; ++r)
        if ((regs >> r) & 1u) appendf(out, "g_cpu.R[%u] = r%u; ", r, r);
    if (flags) appendf(out, "pm_flags_put(&_f, 0x%08Xu); ", flags);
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
    if (is_block_transfer(in.op))
        return count + 8u + 6u * (static_cast<unsigned>(__builtin_popcount(in.block.regs)) - 1u);
    if (is_multiply(in.op)) return count + 4u + (in.op == IrOp::MUL ? 0u : in.op == IrOp::MLA ? 1u : 2u);
    (void)ctx;
    return count;
}

}  // namespace

namespace {

// A run being emitted: its members, their segments (the members that may leave the run check,
// before they run, that the budget outlasts the most cycles of the members up to the next such
// member; the run's head checks the first segment, and so does a branch back to the head), the
// state its members touch and the text of their fast form.
struct RunText {
    const std::vector<Instr>& run;
    const CodegenCtx& ctx;
    uint32_t head = 0;
    uint32_t next_pc = 0;
    std::vector<uint32_t> seg;
    std::vector<bool> checks;
    RunState st;
    Body b;
    uint32_t pending = 0;            // constant cycles of members not yet added to _rc
    std::vector<uint32_t> exit_pcs;  // members with a way out to their per-instruction form
    bool memory = false;             // members read or write memory or branch: PM_RUN_M
    bool loops = false;              // a member branches back to the run's start
    bool falls = true;               // the last member can fall through to next_pc

    RunText(const std::vector<Instr>& r, const CodegenCtx& c, uint32_t next)
        : run(r), ctx(c), head(r.front().pc), next_pc(next), seg(r.size() + 1, 0), checks(r.size(), false) {
        for (size_t k = r.size(); k-- > 0;) {
            checks[k] = k > 0 && ArmCodegen::run_may_leave_before(r[k], c);
            seg[k] = member_most(r[k], c) + (k + 1 < r.size() && !checks[k + 1] ? seg[k + 1] : 0u);
        }
        b.ind = "        ";
        b.cyc = "_c";  // never printed: members leave r15 alone
    }
};

// A branch back to a label of this routine: round again inside the run while the budget covers
// its first segment, else out through the branch's label.
void emit_run_back_branch(RunText& t, const Instr& in) {
    t.memory = true;
    t.b.line("_rc += %uu;", cycle_count(in));
    if (in.target == t.head) {
        t.loops = true;
        t.b.line("if (_rc + %uu < _bud) goto R_%08X;", t.seg[0], t.head);
    }
    t.b.line("goto W_%08X_%08X;", t.head, in.target);
}

// A member that leaves the run for good: a branch out of the routine's labels, a call (the run
// goes on at L_<next_pc> when the callee returns), or BX.
void emit_run_leave(RunText& t, size_t k, const Instr& in, RunLeave how) {
    Body& b = t.b;
    RunState& st = t.st;
    const CodegenCtx& ctx = t.ctx;
    t.memory = true;
    b.line("_rc += %uu;", cycle_count(in));
    const uint32_t next = in.pc + (in.thumb ? 2u : 4u);
    if (how == RunLeave::kBranch) {
        b.line("PM_RUN_LEAVE;");
        b.line("g_cpu.R[15] = 0x%08Xu;", in.target);
        if (in.target == ctx.start_pc) b.line("return;");
        else if (const std::string* name = routine_name(ctx, in.target))
            b.line("PELMARINE_TAIL_CALL(%s);", name->c_str());
        else b.line("PELMARINE_TAIL_DISPATCH(0x%08Xu);", in.target);
    } else if (how == RunLeave::kCall) {
        b.line("%s = 0x%08Xu;", reg_local(14, st).c_str(), next | (in.thumb ? 1u : 0u));
        st.written |= 1u << 14;
        b.line("PM_RUN_LEAVE;");
        b.line("g_cpu.R[15] = 0x%08Xu;", in.target);
        b.line("pm_call_push(0x%08Xu);", next & ~1u);
        if (const std::string* name = routine_name(ctx, in.target)) b.line("%s();", name->c_str());
        else b.line("runtime_dispatch(0x%08Xu);", in.target);
        b.line("PM_RET_CHECK(0x%08Xu);", next & ~1u);
        b.line("goto L_%08X;", t.next_pc);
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
        if (k > 0 && t.run[k - 1].op == IrOp::BL_HI) name = routine_name(ctx, (t.run[k - 1].target + in.swi_imm) & ~1u);
        if (name) b.line("%s();", name->c_str());
        else b.line("runtime_dispatch(_t);");
        b.line("PM_RET_CHECK(0x%08Xu);", next & ~1u);
        b.line("goto L_%08X;", t.next_pc);
    } else {
        const std::string target = in.rm == 15 ? hex_const(in.pc + (in.thumb ? 4u : 8u)) : reg_local(in.rm, st);
        b.line("uint32_t _t = %s;", target.c_str());
        b.line("PM_RUN_LEAVE;");
        b.line("g_cpu.R[15] = _t & ~1u;");
        b.line("if (_t & 1u) g_cpu.cpsr |= CPSR_T_BIT; else g_cpu.cpsr &= ~CPSR_T_BIT;");
        if (in.rm == 14 || (ctx.return_bx && ctx.return_bx->count(in.pc)))
            b.line("if (pm_call_return(g_cpu.R[15])) return;");
        b.line("PELMARINE_TAIL_DISPATCH_WITH_EXCHANGE(_t);");
    }
}

// A single or block transfer: it leaves before it does anything (to X_<pc>) when its access
// misses the windows; a block load of r15 leaves the run. Returns whether it always leaves.
bool emit_run_memory(RunText& t, const Instr& in, bool conditional) {
    t.memory = true;
    char leave[32];
    std::snprintf(leave, sizeof leave, "goto X_%08X;", in.pc);
    if (is_single_transfer(in.op)) emit_run_transfer(t.b, in, t.ctx, leave, t.st);
    else emit_run_block(t.b, in, leave, t.st);
    if (ArmCodegen::run_may_leave_before(in, t.ctx)) t.exit_pcs.push_back(in.pc);
    if (run_leave(in, t.ctx) != RunLeave::kLoadPc) return false;
    t.b.line("PM_RUN_LEAVE;");
    t.b.line("g_cpu.R[15] = _pc & ~1u;");
    if (in.block.rn == 13) t.b.line("if (pm_call_return(g_cpu.R[15])) return;");
    t.b.line("PELMARINE_TAIL_DISPATCH(g_cpu.R[15]);");
    return !conditional;
}

// Data processing, multiplies and the first half of a Thumb BL, in the run's names.
void emit_run_plain(RunText& t, const Instr& in) {
    if (in.op == IrOp::BL_HI) {
        t.b.line("%s = 0x%08Xu;", reg_local(14, t.st).c_str(), in.target);
        t.st.written |= 1u << 14;
        t.b.line("_rc += %uu;", cycle_count(in));
        return;
    }
    Body inner;
    inner.ind = "";
    inner.cyc = "_c";
    if (is_multiply(in.op)) emit_multiply(inner, in);
    else emit_data_processing(inner, in, t.ctx);
    append_lines(t.b, localize(inner.s, t.st));
    t.b.line("_rc += %uu;", cycle_count(in));
}

// The cycles of the members before this point not yet added to _rc, as one statement.
void flush_cycles(RunText& t) {
    if (t.pending) t.b.line("_rc += %uu;", t.pending);
    t.pending = 0;
}

// Whether a member's statements declare a temporary, so that they need a block of their own.
bool declares(const std::string& text) {
    for (size_t at = 0; at < text.size();) {
        for (const char* type : {"uint32_t ", "uint64_t ", "int32_t ", "int64_t ", "const "})
            if (text.compare(at, std::strlen(type), type) == 0) return true;
        const size_t end = text.find('\n', at);
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return false;
}

// A member that never leaves the run and ends in a constant cycle count that its failed
// condition would also take: its count joins the pending cycles, and its statements go on
// without a block (or in one line after their condition) unless they declare temporaries.
bool emit_folded_member(RunText& t, const std::string& text, bool conditional, unsigned cond) {
    static const char kAdd[] = "_rc += ";
    const size_t last = text.rfind('\n', text.size() - 2) + 1;  // 0 when one line
    if (text.compare(last, sizeof kAdd - 1, kAdd) != 0) return false;
    char* end = nullptr;
    const unsigned long n = std::strtoul(text.c_str() + last + sizeof kAdd - 1, &end, 10);
    if (std::strcmp(end, "u;\n") != 0 || (conditional && n != 1)) return false;
    const std::string body = text.substr(0, last);
    t.pending += static_cast<uint32_t>(n);
    if (body.empty()) return true;
    Body& b = t.b;
    const bool block = declares(body);
    const bool one_line = body.find('\n') == body.size() - 1;
    if (conditional && one_line && !block) {
        b.line("if (pm_cond_f(&_f, 0x%xu)) %s", cond, body.substr(0, body.size() - 1).c_str());
        return true;
    }
    if (conditional) b.line("if (pm_cond_f(&_f, 0x%xu)) {", cond);
    else if (block) b.line("{");
    if (conditional || block) b.ind = "            ";
    append_lines(b, body);
    b.ind = "        ";
    if (conditional || block) b.line("}");
    return true;
}

// One member: its segment's check, its statements in a block of their own or inside its
// condition (a failed condition takes one cycle); members that cannot leave the run add their
// constant cycles with the next member that reads the count.
void emit_run_member(RunText& t, size_t k) {
    const Instr& in = t.run[k];
    const unsigned cond = static_cast<unsigned>(in.cond);
    const bool conditional = cond < 14;
    if (conditional) t.st.flags_used = true;
    Body& b = t.b;
    // The member's statements, without indent.
    std::string outer;
    std::swap(outer, b.s);
    b.ind = "";
    bool folds = false;
    if (run_branch(in, t.ctx)) {
        emit_run_back_branch(t, in);
        if (!conditional) t.falls = false;
    } else if (const RunLeave how = run_leave(in, t.ctx); how != RunLeave::kNone && how != RunLeave::kLoadPc) {
        emit_run_leave(t, k, in, how);
        if (!conditional) t.falls = false;
    } else if (is_single_transfer(in.op) || is_block_transfer(in.op)) {
        if (emit_run_memory(t, in, conditional)) t.falls = false;
        folds = !ArmCodegen::run_may_leave_before(in, t.ctx) && run_leave(in, t.ctx) == RunLeave::kNone;
    } else {
        emit_run_plain(t, in);
        folds = true;
    }
    std::string text;
    std::swap(text, b.s);
    b.s = std::move(outer);
    b.ind = "        ";
    if (folds && emit_folded_member(t, text, conditional, cond)) return;
    flush_cycles(t);
    if (t.checks[k]) b.line("if (_rc + %uu >= _bud) goto X_%08X;", t.seg[k], in.pc);
    if (conditional) b.line("if (pm_cond_f(&_f, 0x%xu)) {", cond);
    else b.line("{");
    b.ind = "            ";
    append_lines(b, text);
    b.ind = "        ";
    if (conditional) {
        b.line("} else {");
        b.line("    _rc += 1u;");
    }
    b.line("}");
}

// The way in: the check of the gate and the first segment, the state into locals (the routine's
// own locals when the run is linked to others) and the start of the budget.
void append_way_in(std::string& out, const RunForm& f, const RunLinks& links) {
    appendf(out, "    if (%s(%uu)) { /* %zu instructions to %08X */\n", f.memory ? "PM_RUN_M" : "PM_RUN", f.first_most,
            f.members, f.next_pc);
    const char* type = links.shared ? "" : "uint32_t ";
    for (unsigned r = 0; r < 15; ++r)
        if ((f.used >> r) & 1u) appendf(out, "        %sr%u = g_cpu.R[%u];\n", type, r, r);
    if (f.flags) appendf(out, "        %s_f = pm_flags_get();\n", links.shared ? "" : "PmFlags ");
    appendf(out, "        %s_rc = 0u;\n", type);
    if (f.budget) appendf(out, "        %s_bud = PM_RUN_BUDGET;\n", links.shared ? "" : "const int64_t ");
    if (f.loops || links.entered) appendf(out, "    R_%08X:\n", f.head);
}

// A way on to the start of `target`: inside the fast forms when this run hands over to it and
// the budget covers its first stretch, else out through its label.
void append_way_on(std::string& out, const char* ind, uint32_t target, const RunLinks& links) {
    for (const RunHandOver& h : links.to) {
        if (h.target != target) continue;
        appendf(out, "%sif (_rc + %uu < _bud) {\n", ind, h.target_most);
        if (!h.moves.empty()) appendf(out, "%s    %s\n", ind, h.moves.c_str());
        appendf(out, "%s    goto R_%08X;\n", ind, target);
        appendf(out, "%s}\n", ind);
    }
    appendf(out, "%sPM_RUN_LEAVE;\n", ind);
    appendf(out, "%sgoto L_%08X;\n", ind, target);
}

// The fast form around the members: the way in, the members, the fall-through, the ways out
// before a member to its per-instruction form (X_<pc>) and the branches out to a label of this
// routine (W_<head>_<target>).
std::string assemble_fast_form(const RunForm& f, const RunLinks& links) {
    std::string out;
    append_way_in(out, f, links);
    out += f.body;
    if (f.falls) append_way_on(out, "        ", f.next_pc, links);
    for (uint32_t pc : f.exit_pcs) {
        appendf(out, "    X_%08X:\n", pc);
        out += "        PM_RUN_LEAVE;\n";
        appendf(out, "        goto I_%08X;\n", pc);
    }
    for (uint32_t target : f.branch_targets) {
        appendf(out, "    W_%08X_%08X:\n", f.head, target);
        append_way_on(out, "        ", target, links);
    }
    out += "    }\n";
    return out;
}

// PM_RUN_LEAVE: every way out writes the state back to g_cpu and moves the clock by the run's
// cycles: one macro per run, LEAVE_<head>, defined before the run and undefined after it. A
// linked run also writes back what the runs that hand over to it may have left in locals.
std::string with_leave_macro(const std::string& out, const RunForm& f, const RunLinks& links) {
    std::string text;
    appendf(text, "#define LEAVE_%08X %sPM_RUN_END(_rc)\n", f.head,
            run_writeback(f.written | links.carried, f.flags_written | links.carried_flags).c_str());
    for (size_t at = 0; at < out.size();) {
        const size_t end = out.find('\n', at) + 1;
        const std::string line = out.substr(at, end - at);
        const size_t ind = line.find_first_not_of(' ');
        if (line.compare(ind, std::string::npos, "PM_RUN_LEAVE;\n") == 0)
            appendf(text, "%sLEAVE_%08X;\n", std::string(ind, ' ').c_str(), f.head);
        else text += line;
        at = end;
    }
    appendf(text, "#undef LEAVE_%08X\n", f.head);
    return text;
}

}  // namespace

RunForm ArmCodegen::build_run(const std::vector<Instr>& run, const CodegenCtx& ctx, uint32_t next_pc) {
    RunText t(run, ctx, next_pc);
    for (size_t k = 0; k < run.size(); ++k) emit_run_member(t, k);
    flush_cycles(t);
    RunForm f;
    f.head = t.head;
    f.next_pc = next_pc;
    f.members = run.size();
    f.first_most = t.seg[0];
    f.used = t.st.used;
    f.written = t.st.written;
    f.flags = t.st.flags_used || t.st.flags_written;
    f.flags_written = t.st.flags_written;
    f.memory = t.memory;
    f.loops = t.loops;
    f.budget = t.loops || std::find(t.checks.begin(), t.checks.end(), true) != t.checks.end();
    f.falls = t.falls;
    f.exit_pcs = t.exit_pcs;
    std::unordered_set<uint32_t> targets;
    for (const Instr& in : run)
        if (run_branch(in, ctx) && targets.insert(in.target).second) f.branch_targets.push_back(in.target);
    f.body = std::move(t.b.s);
    return f;
}

std::vector<RunLinks> ArmCodegen::link_runs(const std::vector<RunForm>& forms) {
    std::vector<RunLinks> links(forms.size());
    std::unordered_map<uint32_t, size_t> by_head;
    for (size_t i = 0; i < forms.size(); ++i) by_head.emplace(forms[i].head, i);
    // The hand-overs: where a run falls through or branches back to the start of another run.
    std::vector<std::vector<size_t>> to(forms.size());
    for (size_t i = 0; i < forms.size(); ++i) {
        std::vector<uint32_t> targets = forms[i].branch_targets;
        if (forms[i].falls) targets.push_back(forms[i].next_pc);
        for (uint32_t target : targets) {
            const auto it = by_head.find(target);
            if (it == by_head.end() || it->second == i ||
                std::find(to[i].begin(), to[i].end(), it->second) != to[i].end())
                continue;
            to[i].push_back(it->second);
            links[i].shared = links[it->second].shared = links[it->second].entered = true;
        }
    }
    // What a run may have in locals only when it hands over: what it wrote and what was handed
    // over to it unstored, as far as the next run holds it; the rest is stored on the way.
    for (bool changed = true; changed;) {
        changed = false;
        for (size_t i = 0; i < forms.size(); ++i) {
            const uint16_t regs = forms[i].written | links[i].carried;
            const uint32_t flags = forms[i].flags_written | links[i].carried_flags;
            for (size_t j : to[i]) {
                const uint16_t r = links[j].carried | (regs & forms[j].used);
                const uint32_t fl = links[j].carried_flags | (forms[j].flags ? flags : 0u);
                changed = changed || r != links[j].carried || fl != links[j].carried_flags;
                links[j].carried = r;
                links[j].carried_flags = fl;
            }
        }
    }
    for (size_t i = 0; i < forms.size(); ++i) {
        const RunForm& from = forms[i];
        const uint16_t regs = from.written | links[i].carried;
        const uint32_t flags = from.flags_written | links[i].carried_flags;
        for (size_t j : to[i]) {
            const RunForm& next = forms[j];
            RunHandOver h;
            h.target = next.head;
            h.target_most = next.first_most;
            h.moves = run_writeback(regs & static_cast<uint16_t>(~next.used), next.flags ? 0u : flags);
            for (unsigned r = 0; r < 15; ++r)
                if (((next.used & ~from.used) >> r) & 1u) appendf(h.moves, "r%u = g_cpu.R[%u]; ", r, r);
            if (next.flags && !from.flags) h.moves += "_f = pm_flags_get(); ";
            if (!h.moves.empty()) h.moves.pop_back();
            links[i].to.push_back(std::move(h));
        }
    }
    return links;
}

std::string ArmCodegen::run_locals(const std::vector<RunForm>& forms, const std::vector<RunLinks>& links) {
    uint16_t regs = 0;
    bool flags = false, any = false;
    for (size_t i = 0; i < forms.size(); ++i) {
        if (!links[i].shared) continue;
        any = true;
        regs |= forms[i].used;
        flags = flags || forms[i].flags;
    }
    if (!any) return {};
    std::string out = "    uint32_t ";
    for (unsigned r = 0; r < 15; ++r)
        if ((regs >> r) & 1u) appendf(out, "r%u, ", r);
    out += "_rc;\n    int64_t _bud;\n";
    if (flags) out += "    PmFlags _f;\n";
    return out;
}

std::string ArmCodegen::assemble_run(const RunForm& form, const RunLinks& links) {
    RunForm f = form;
    if (links.shared) {
        // A run handed over to runs under PM_RUN_M's conditions, and its hand-overs read the budget.
        f.memory = true;
        f.budget = true;
    }
    return with_leave_macro(assemble_fast_form(f, links), f, links);
}

std::string ArmCodegen::emit_run(const std::vector<Instr>& run, const CodegenCtx& ctx, uint32_t next_pc) {
    return assemble_run(build_run(run, ctx, next_pc), RunLinks{});
}

}  // namespace armv4t
