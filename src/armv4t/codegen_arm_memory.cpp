// The instruction generator's single and block transfers and swaps: addresses folded where they
// are known here, literal words of the cartridge, loads of r15, user-bank block transfers.
#include "armv4t/codegen_arm_parts.h"

namespace armv4t::codegen {

// Prints the address computation and returns its expression, plus the base's new value in post,
// which stays empty when there is no writeback. A known address prints nothing. The caller must
// print post itself, at a point where _b and the offset register still hold their old values.
MemAddress mem_address(Body& b, const Instr& in, bool fold_base) {
    MemAddress res;
    const MemTransfer& m = in.mem;
    res.known = constant_address(in, &res.cea);
    std::string& ea = res.ea;
    std::string& post = res.post;
    if (res.known) {
        ea = hex_const(res.cea);
    } else {
        std::string base = read_reg_expr(m.rn, in);
        // Thumb loads relative to r15 use a word-aligned base: at 0x08000102 it is 0x08000104.
        if (in.thumb && m.rn == 15) base = hex_const((in.pc + 4) & ~3u);
        std::string off;
        if (!m.reg_offset) {
            off = hex_const(m.imm);
        } else {
            const std::string r = read_reg_expr(m.rm, in);
            const char* R = r.c_str();
            const unsigned n = m.amount;
            char buf[96];
            // Encoded amounts of 0 follow the same rules as in op2_code: LSR #0 means 32 and gives
            // 0, ASR #0 fills with the sign, ROR #0 becomes RRX. The shifter's carry is dropped,
            // since transfers set no flags.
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
                default: std::snprintf(buf, sizeof buf, "((%s >> 1) | (cpsr_c() << 31))", R); break;
            }
            off = buf;
        }
        const char sign = m.up ? '+' : '-';
        const bool zero_off = !m.reg_offset && m.imm == 0;
        ea = "_a";
        // Without writeback nothing needs the old base later, so _b can be left out. A
        // post-indexed form accesses the base itself.
        if (fold_base && !m.writeback) {
            if (m.pre && !zero_off) b.line("uint32_t _a = %s %c %s;", base.c_str(), sign, off.c_str());
            else b.line("uint32_t _a = %s;", base.c_str());
            return res;
        }
        b.line("uint32_t _b = %s;", base.c_str());
        if (m.pre) b.line(zero_off ? "uint32_t _a = _b;" : "uint32_t _a = _b %c %s;", sign, off.c_str());
        else b.line("uint32_t _a = _b;");
        // Pre-indexing writes back the address just used; post-indexing computes _b plus or minus
        // the offset after the access, and this text may still read the offset register.
        if (m.writeback) post = m.pre ? "_a" : (zero_off ? "_b" : "_b " + std::string(1, sign) + " " + off);
    }
    return res;
}

// Returns the access width in bytes, or 0 for an operation that is no single transfer, in which
// case *load is not touched.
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

// Decides whether a load can be replaced by a word read from the image now; *lit is set only on
// true. The whole word must fit: with a size of 0x1000, offset 0xFFC passes as 0xFFC + 4 = 0x1000.
// Offsets 0xC0 to 0xCB, taken modulo 32 MiB, are left to a run-time load.
bool literal_word(const Instr& in, const CodegenCtx& ctx, bool known, uint32_t cea, uint32_t* lit) {
    const bool literal = known && in.op == IrOp::LDR && (cea & 3u) == 0 && ctx.literal_image &&
                         cea >= ctx.literal_base && cea - ctx.literal_base + 4 <= ctx.literal_size &&
                         !((cea & 0x1FFFFFFu) >= 0xC0u && (cea & 0x1FFFFFFu) <= 0xCBu);
    if (!literal) return false;
    // Put together byte by byte in little-endian order, whatever the host's order: 78 56 34 12
    // gives 0x12345678.
    const uint8_t* p = ctx.literal_image + (cea - ctx.literal_base);
    *lit = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
    return true;
}

// Prints a single load or store, or returns false with nothing printed for other operations. Loads
// write the base back before the destination, stores after the access; both orders matter when
// registers overlap.
bool emit_memory(Body& b, const Instr& in, const CodegenCtx& ctx) {
    const IrOp op = in.op;
    bool load = false;
    const unsigned size = transfer_width(op, &load);
    if (size == 0) return false;
    const uint32_t pc = in.pc;
    const unsigned rd = in.rd, rn = in.mem.rn;
    const MemAddress addr = mem_address(b, in, true);
    const bool known = addr.known;
    const uint32_t cea = addr.cea;
    const std::string& ea = addr.ea;
    const std::string& post = addr.post;
    const char* A = ea.c_str();
    // Cycles that depend on the address are added at run time only when the address could not be
    // folded.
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
        // The loaded value waits in _v while the base is updated, because the offset register in
        // post may be the destination. If base and destination are the same register, the loaded
        // value wins and the writeback is dropped.
        if (!post.empty() && rn != rd) {
            b.line("uint32_t _v = %s;", v.c_str());
            b.line("g_cpu.R[%u] = %s;", rn, post.c_str());
            v = "_v";
        }
        if (rd < 15) {
            b.line("g_cpu.R[%u] = %s;", rd, v.c_str());
        } else {
            // A load into r15 clears bit 0 and keeps the current state, as ARMv4 does not exchange
            // here. The base has already been written back, since nothing after the dispatch runs.
            b.line("uint32_t _pc = %s & ~1u;", v.c_str());
            b.line("g_cpu.R[15] = _pc;");
            b.line("pm_tick(%s);", b.c());
            b.line("PELMARINE_TAIL_DISPATCH(_pc);");
            b.leaves = true;
        }
        return true;
    }
    // A stored r15 reads as the instruction's address plus 12.
    const std::string val = rd == 15 ? hex_const(pc + 12) : reg_name(rd);
    const char* fn = op == IrOp::STR ? "pm_str" : op == IrOp::STRB ? "pm_strb" : "pm_strh";
    // The address goes to the bus as computed: the bus entry point aligns it, except in the
    // cartridge's 8-bit save window, which keeps the byte the address selects.
    b.line("%s(0x%08Xu, %s, %s);", fn, pc, A, val.c_str());
    // Written after the store so that a source equal to the base stores its old value: STR r0,
    // [r0, #4]! with r0 = 0x100 writes 0x100 to 0x104, then sets r0 to 0x104.
    if (!post.empty()) b.line("g_cpu.R[%u] = %s;", rn, post.c_str());
    return true;
}

// Declares _a as the lowest address of the block, since registers are transferred upwards even
// when the base moves down, and _fb as the final base if it is written back. _b must already be
// declared. With _b = 0x1000 and three registers down, _a is 0xFF4 when pre is set and 0xFF8
// otherwise; _fb is 0xFF4 in both cases.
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
    // The value stored for r15: an ARM instruction at 0x100 stores 0x10C, a Thumb one at 0x102
    // stores ((0x106 & ~2) + 4) = 0x108.
    const uint32_t pc_store = in.thumb ? (((pc + 4) & ~2u) + 4) : pc + 12;
    // A format with one slot for the cycles. In a mode that has an SPSR it counts them and leaves
    // through the exception return; elsewhere execution goes on to the ordinary jump.
    const char* priv_return =
        "if (((g_cpu.cpsr & 0x1Fu) != 0x10u && (g_cpu.cpsr & 0x1Fu) != 0x1Fu)) { pm_tick(%s); "
        "runtime_exception_return(_pc & ~1u); return; }";
    b.line("uint32_t _b = g_cpu.R[%u];", rn);
    // An empty register list transfers r15 alone but moves the base by 0x40, as if sixteen
    // registers were listed. The start addresses match the general formula with n = 16: minus
    // 0x40, or minus 0x3C without pre.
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
    // A load that lists its own base keeps the loaded value, so no writeback is printed for it.
    bool writeback_pending = t.writeback && !(t.load && base_listed);
    unsigned k = 0;
    // The lowest register goes to the lowest address: for r1 and r4, r1 uses _a and r4 uses _a +
    // 4. k counts listed registers, not register numbers.
    for (unsigned i = 0; i < 16; ++i) {
        if (!((t.regs >> i) & 1u)) continue;
        char at[24];
        if (k == 0) std::snprintf(at, sizeof at, "_a & ~3u");
        else std::snprintf(at, sizeof at, "(_a + %uu) & ~3u", 4 * k);
        ++k;
        if (!t.load) {
            char val[40];
            if (i == 15) std::snprintf(val, sizeof val, "0x%08Xu", pc_store);
            else if (i == rn && t.writeback && (t.regs & ((1u << i) - 1u))) std::snprintf(val, sizeof val, "_fb");
            else if (t.user_bank) std::snprintf(val, sizeof val, "runtime_read_user_reg(%uu)", i);
            else std::snprintf(val, sizeof val, "g_cpu.R[%u]", i);
            b.line("pm_str(0x%08Xu, %s, %s);", pc, at, val);
        } else if (i < 15) {
            // User-bank loads apply only when r15 is not in the list; with r15 listed, the
            // registers of the current mode are loaded and the exception return follows.
            if (t.user_bank && !loads_pc) b.line("runtime_write_user_reg(%uu, pm_rd32(%s));", i, at);
            else b.line("g_cpu.R[%u] = pm_rd32(%s);", i, at);
        } else {
            b.line("uint32_t _pc = pm_rd32(%s);", at);
            if (t.user_bank) {
                // The base must be written before the exception return, which can change the mode
                // and with it the register bank that R[rn] refers to. Clearing the flag prevents a
                // second write after the loop.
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
        // A load of r15 from the stack is a usual return, so the call-return stack is tried before
        // dispatching.
        if (rn == 13) b.line("if (pm_call_return(g_cpu.R[15])) return;");
        b.line("PELMARINE_TAIL_DISPATCH(g_cpu.R[15]);");
        b.leaves = true;
    }
}

// The old memory value is held in _o until the store has read its source, so SWP r0, r0, [r1]
// exchanges correctly. The word form loads from the address as given but stores to the aligned
// one.
void emit_swap(Body& b, const Instr& in) {
    const uint32_t pc = in.pc;
    const bool word = in.op == IrOp::SWP;
    b.line("uint32_t _a = g_cpu.R[%u];", static_cast<unsigned>(in.rn));
    b.line(word ? "uint32_t _o = pm_ldr(_a);" : "uint32_t _o = pm_rd8(_a);");
    if (word) b.line("pm_str(0x%08Xu, _a & ~3u, g_cpu.R[%u]);", pc, static_cast<unsigned>(in.rm));
    else b.line("pm_strb(0x%08Xu, _a, g_cpu.R[%u]);", pc, static_cast<unsigned>(in.rm));
    b.line("g_cpu.R[%u] = _o;", static_cast<unsigned>(in.rd));
}

}  // namespace armv4t::codegen
