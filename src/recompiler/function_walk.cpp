// Function discovery: the walk of one function, from its entry to the end of its reachable code,
// following branches and calls and tracking enough register state to see through literal pools,
// stack slots and jump tables.
#include <cstdio>
#include <cstdlib>

#include "armv4t/arm_decoder.h"
#include "armv4t/instr.h"
#include "armv4t/thumb_decoder.h"
#include "recompiler/function_finder.h"
#include "recompiler/function_walk.h"

namespace pelmarine {

using armv4t::Cond;
using armv4t::Instr;
using armv4t::IrOp;
using armv4t::ShiftType;

namespace {

bool env_no_jt() {
    static const bool v = std::getenv("PELMARINE_NO_JT") != nullptr;
    return v;
}

std::string default_name(uint32_t address, CpuMode mode) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s_%08X", mode == CpuMode::Thumb ? "tfunc" : "afunc", address);
    return buf;
}

uint32_t rotr(uint32_t v, uint32_t n) {
    n &= 31;
    return n ? (v >> n) | (v << (32 - n)) : v;
}

bool is_data_processing(IrOp op) { return op >= IrOp::AND && op <= IrOp::MVN; }

bool plain_reg_op2(const Instr& in) {
    return in.op2.kind == armv4t::Op2::kRegister && in.op2.shift == ShiftType::LSL && in.op2.amount == 0 &&
           !in.op2.shift_by_reg;
}

unsigned popcount16(uint32_t v) { return static_cast<unsigned>(__builtin_popcount(v & 0xFFFFu)); }

// The signed offset a single transfer adds to its base before the access (0 when post-indexed).
int32_t pre_offset(const Instr& in) {
    return in.mem.pre ? (in.mem.up ? static_cast<int32_t>(in.mem.imm) : -static_cast<int32_t>(in.mem.imm)) : 0;
}

}  // namespace

// Where the entry's bytes are stored: the given source when it lies in the image, else the
// address mapped through the image and its code copies.
bool FunctionFinder::entry_source(uint32_t address, uint32_t source, uint32_t* src) const {
    if (source != 0 && source >= image_base && static_cast<uint64_t>(source - image_base) < image_size) {
        *src = source;
        return true;
    }
    return map_addr_to_source(address, src);
}

void FunctionFinder::discover_one(uint32_t address, CpuMode mode, const std::string& name, uint32_t source,
                                  bool probe) {
    uint32_t src = 0;
    if (!entry_source(address, source, &src)) return;
    const uint64_t key = seed_key(address, mode);
    if (discovered.count(key)) return;
    probe_mode = probe;
    collision_seen = false;

    Walk w;
    w.probe = probe;
    Function& fn = w.fn;
    fn.entry = address;
    fn.source = src;
    fn.mode = mode;
    fn.name = name.empty() ? default_name(address, mode) : name;
    fn.end = address;
    discovered[key] = functions.size();
    auto sb = seed_bounds.find(address);
    if (sb != seed_bounds.end() && sb->second.reg < 16) {
        w.bound_known[sb->second.reg] = true;
        w.bound[sb->second.reg] = sb->second.bound;
    }

    walk_instructions(w);

    if (collision_seen) {
        // The walk ran into data: the function and everything it proposed are dropped.
        discovered.erase(key);
        side_seeds.clear();
        literal_pointer_seeds.clear();
        pointer_table_seeds.clear();
        collision_seen = false;
        return;
    }
    fn.scan_end = fn.end;
    functions.push_back(std::move(fn));
}

// The walk proper: every instruction from the entry, each rule in turn, until the code ends
// (an unconditional branch, a return, an indirect branch, undecodable bytes, data, the budget).
void FunctionFinder::walk_instructions(Walk& w) {
    Function& fn = w.fn;
    const uint32_t width = mode_width(fn.mode);
    uint32_t budget = 4096;
    uint32_t a = fn.entry;
    for (;;) {
        WalkStep s;
        if (!decode_step(w, a, &s)) break;
        control_flow_rules(w, s);
        jump_table_rules(w, s);
        compare_rule(w, s);
        memory_rules(w, s);
        register_rules(w, s);

        a += width;
        fn.end = a;
        if (s.in.is_return || s.in.is_indirect) {
            if (s.in.cond != Cond::AL) add_walk_target(w, a, fn.mode);
            break;
        }
        if (s.in.is_branch && s.in.cond == Cond::AL && !s.in.is_call) break;
        if (--budget == 0) break;
    }
}

// Bytes are read linearly from the source stretch where the function starts.
bool FunctionFinder::walk_readable(const Walk& w, uint32_t a, uint32_t n, uint64_t* off) const {
    const uint64_t s = static_cast<uint64_t>(w.fn.source) + (a - w.fn.entry);
    if (s > 0xFFFFFFFFull || s < image_base) return false;
    const uint64_t o = s - image_base;
    if (o >= image_size || image_size - o < n) return false;
    *off = o;
    return true;
}

// Decodes the instruction at `a` and the values of PC it may use. False where the walk stops:
// bytes outside the stretch, a data range, an undefined instruction.
bool FunctionFinder::decode_step(Walk& w, uint32_t a, WalkStep* s) {
    const bool thumb = w.fn.mode == CpuMode::Thumb;
    uint64_t off = 0;
    if (!walk_readable(w, a, mode_width(w.fn.mode), &off)) return false;
    if (addr_in_data_range(a)) {
        record_collision(a, w.fn.entry, w.fn.name, "branch");
        return false;
    }
    if (thumb) s->in = armv4t::ThumbDecoder::decode(static_cast<uint16_t>(image[off] | (image[off + 1] << 8)), a);
    else
        s->in = armv4t::ArmDecoder::decode(
            static_cast<uint32_t>(image[off]) | (static_cast<uint32_t>(image[off + 1]) << 8) |
                (static_cast<uint32_t>(image[off + 2]) << 16) | (static_cast<uint32_t>(image[off + 3]) << 24),
            a);
    if (s->in.undefined) {
        ++stat_undefined_stops;
        return false;
    }
    s->a = a;
    s->op = s->in.op;
    s->rd = s->in.rd & 15;
    // PC as a value in the various roles.
    s->pc_operand = thumb ? (a & ~3u) + 4 : a + 8;  // ADD/MOV from PC, load base
    s->pc_stored = thumb ? (a & ~3u) + 4 : a + 12;
    s->pc_dp_first = thumb ? a + 4 : a + 8;  // first operand of DP to PC
    return true;
}

// The second half of a Thumb BL pair whose first half is at `a`.
bool FunctionFinder::bl_pair_low(const Walk& w, uint32_t a, Instr* lo) const {
    uint64_t off = 0;
    if (!walk_readable(w, a + 2, 2, &off)) return false;
    *lo = armv4t::ThumbDecoder::decode(static_cast<uint16_t>(image[off] | (image[off + 1] << 8)), a + 2);
    return lo->op == IrOp::BL_LO;
}

// A code target: one of this function's own mode joins its targets, one of the other mode
// becomes a seed.
void FunctionFinder::add_walk_target(Walk& w, uint32_t target_address, CpuMode m) {
    Function& fn = w.fn;
    if (target_address <= 1) return;
    const uint32_t t = target_address & ~1u;
    if (!can_read_at(t, mode_width(m))) return;
    if (addr_in_data_range(t)) {
        record_collision(t, fn.entry, fn.name, "branch");
        return;
    }
    if (m == fn.mode) fn.targets.push_back(t);
    else side_seeds.push_back({t, m, "", 0, w.probe, false});
    ++stat_targets;
}

void FunctionFinder::record_direct_target(Walk& w, uint32_t t) {
    if (addr_in_data_range(t)) {
        record_collision(t, w.fn.entry, w.fn.name, "branch");
    } else {
        w.fn.targets.push_back(t);
        ++stat_targets;
    }
}

// Table-pointer test, with the register's value before the current instruction: the image,
// or work RAM the image's bytes were copied to (a table in copied code).
bool FunctionFinder::table_pointer_in(const Walk& w, unsigned r) const {
    return r < 16 && w.known[r] && can_read_at(w.value[r], 4);
}

// A call to a stub that only branches through a register (a long call through
// "_call_via_rN") goes where that register points.
void FunctionFinder::follow_call_via(Walk& w, uint32_t stub) {
    const bool thumb = w.fn.mode == CpuMode::Thumb;
    if (!can_read_at(stub, mode_width(w.fn.mode))) return;
    const Instr s =
        thumb ? armv4t::ThumbDecoder::decode(read_u16(stub), stub) : armv4t::ArmDecoder::decode(read_u32(stub), stub);
    const unsigned rm = s.rm & 15;
    if (s.op == IrOp::BX && s.cond == Cond::AL && rm < 14 && w.known[rm])
        add_walk_target(w, w.value[rm], (w.value[rm] & 1) ? CpuMode::Thumb : CpuMode::Arm);
}

// ---- Control-flow rules (register knowledge as before the instruction).
void FunctionFinder::control_flow_rules(Walk& w, const WalkStep& s) {
    const Instr& in = s.in;
    const IrOp op = s.op;
    const uint32_t a = s.a;
    if ((op == IrOp::B || op == IrOp::BL) && in.target != 0) {
        record_direct_target(w, in.target);
        if (op == IrOp::BL) follow_call_via(w, in.target);
    } else if (op == IrOp::BL_HI) {
        Instr lo;
        if (bl_pair_low(w, a, &lo)) {
            const uint32_t sum = in.target + lo.swi_imm;
            const uint32_t t = sum & ~1u;
            if (sum >= 2 && can_read_at(t, 2)) {
                record_direct_target(w, t);
                follow_call_via(w, t);
            }
            if (can_read_at(a + 4, 2)) add_walk_target(w, a + 4, w.fn.mode);
        }
    } else if (op == IrOp::SWI) {
        add_walk_target(w, a + mode_width(w.fn.mode), w.fn.mode);
    }
    if (in.is_indirect) {
        ++stat_indirect_branches;
        w.fn.has_indirect_branch = true;
        indirect_branch_rules(w, s);
    }
}

// Where an indirect branch goes, when the walk knows the values it is computed from.
void FunctionFinder::indirect_branch_rules(Walk& w, const WalkStep& s) {
    const Instr& in = s.in;
    const IrOp op = s.op;
    const unsigned rd = s.rd;
    const CpuMode mode = w.fn.mode;
    const bool thumb = mode == CpuMode::Thumb;
    auto combine = [&](uint32_t first, uint32_t v, bool* ok) -> uint32_t {
        *ok = true;
        switch (op) {
            case IrOp::AND: return first & v;
            case IrOp::EOR: return first ^ v;
            case IrOp::SUB: return first - v;
            case IrOp::RSB: return v - first;
            case IrOp::ADD: return first + v;
            case IrOp::ORR: return first | v;
            case IrOp::BIC: return first & ~v;
            default: *ok = false; return 0;
        }
    };
    auto first_operand = [&](uint32_t* v) {
        if (in.rn == 15) {
            *v = s.pc_dp_first;
            return true;
        }
        if (in.rn < 16 && w.known[in.rn]) {
            *v = w.value[in.rn];
            return true;
        }
        return false;
    };
    // The result of a data-processing instruction to PC with the given second operand.
    auto dp_result = [&](uint32_t second, uint32_t* v) {
        bool ok = false;
        if (op == IrOp::MOV) {
            *v = second;
            ok = true;
        } else if (op == IrOp::MVN) {
            *v = ~second;
            ok = true;
        } else {
            uint32_t first = 0;
            if (first_operand(&first)) *v = combine(first, second, &ok);
        }
        return ok;
    };
    if (is_data_processing(op) && rd == 15 && in.op2.kind == armv4t::Op2::kImmediate) {
        uint32_t v = 0;
        if (dp_result(in.op2.imm, &v)) {
            const CpuMode m = (in.rn != 15 && (v & 1)) ? CpuMode::Thumb : mode;
            add_walk_target(w, v, m);
        }
    } else if (is_data_processing(op) && rd == 15 && plain_reg_op2(in) && in.op2.rm < 16 && w.known[in.op2.rm]) {
        uint32_t v = 0;
        if (dp_result(w.value[in.op2.rm], &v)) add_walk_target(w, v, mode);
    } else if (op == IrOp::LDR && rd == 15 && !in.mem.reg_offset) {
        const unsigned rn = in.mem.rn & 15;
        const int32_t disp = pre_offset(in);
        uint32_t base = 0;
        const bool have_base = w.value_or_pc(rn, s.pc_operand, &base);
        const uint32_t ea = base + static_cast<uint32_t>(disp);
        if (have_base && can_read_at(ea, 4)) {
            const uint32_t v = rotr(read_u32(ea & ~3u), 8 * (ea & 3));
            add_walk_target(w, v, (v & 1) ? CpuMode::Thumb : mode);
        } else if (rn != 15) {
            if (Walk::Slot* slot = w.find_slot(rn, disp))
                add_walk_target(w, slot->value, (slot->value & 1) ? CpuMode::Thumb : mode);
        }
    } else if (op == IrOp::LDM && in.block.rn < 15) {
        const uint32_t regs = in.block.regs;
        int32_t off_pc = 0;
        if (regs != 0) {
            const int32_t n = static_cast<int32_t>(popcount16(regs & 0x7FFFu));
            if (in.block.up) off_pc = 4 * n + (in.block.pre ? 4 : 0);
            else off_pc = in.block.pre ? -4 : 0;
        } else {
            if (in.block.up) off_pc = in.block.pre ? 4 : 0;
            else off_pc = in.block.pre ? -64 : -60;
        }
        if (Walk::Slot* slot = w.find_slot(in.block.rn, off_pc)) add_walk_target(w, slot->value, mode);
    } else if (op == IrOp::BX) {
        const unsigned rm = in.rm & 15;
        if (rm == 15) {
            add_walk_target(w, thumb ? (s.a & ~3u) + 4 : s.a + 8, CpuMode::Arm);
        } else if (w.known[rm]) {
            add_walk_target(w, w.value[rm], (w.value[rm] & 1) ? CpuMode::Thumb : CpuMode::Arm);
        }
        if (rm != 14 && w.known[14]) add_walk_target(w, w.value[14], (w.value[14] & 1) ? CpuMode::Thumb : CpuMode::Arm);
    }
    // Any other computed call (`add lr, pc, #0` then `ldr pc, [r0, #-4]`, as the BIOS enters the
    // program's interrupt handler): the callee returns to the next instruction.
    const uint32_t next = s.a + mode_width(mode);
    if (op != IrOp::BX && op != IrOp::LDM && w.known[14] && (w.value[14] & ~1u) == next) add_walk_target(w, next, mode);
}

// ---- Jump-table rules: dispatch through the pending register, dropping, recognition.
void FunctionFinder::jump_table_rules(Walk& w, const WalkStep& s) {
    const Instr& in = s.in;
    const IrOp op = s.op;
    const unsigned rd = s.rd;
    if (w.jt.pending) {
        const unsigned pr = w.jt.reg;
        bool dispatched = false;
        bool via_bx = false;
        if (op == IrOp::BX && (in.rm & 15) == pr) {
            dispatched = true;
            via_bx = true;
        } else if (in.writes_pc && is_data_processing(op) && rd == 15 && in.op2.kind == armv4t::Op2::kRegister &&
                   in.op2.amount == 0 && !in.op2.shift_by_reg && in.op2.rm == pr) {
            dispatched = true;
        } else if (op == IrOp::BL || op == IrOp::BL_HI) {
            // A call to a stub that branches through the pending register.
            uint32_t t = 0;
            Instr lo;
            if (op == IrOp::BL) t = in.target;
            else if (bl_pair_low(w, s.a, &lo)) t = (in.target + lo.swi_imm) & ~1u;
            if (t != 0 && can_read_at(t, 2)) {
                Instr callee = armv4t::ThumbDecoder::decode(read_u16(t), t);
                if (callee.op == IrOp::BX && (callee.rm & 15) == pr) {
                    dispatched = true;
                    via_bx = true;
                }
            }
        }
        if (dispatched) {
            ++stat_jt_candidates;
            evaluate_jump_table(w, w.jt.base, w.jt.entry_size, s.a, via_bx, w.jt.bounded ? w.jt.count : 0);
            w.jt.pending = false;
        } else if (rd == pr) {
            w.jt.pending = false;
        }
    }
    if (!env_no_jt() && op == IrOp::LDR) {
        const unsigned rn = in.mem.rn;
        if (in.mem.reg_offset) {
            const unsigned rm = in.mem.rm;
            if (table_pointer_in(w, rn) && rm < 16 && in.mem.shift == ShiftType::LSL && in.mem.amount == 2) {
                w.jt = {true, static_cast<uint8_t>(rd), w.value[rn],
                        4,    w.bound_known[rm],        w.bound_known[rm] ? w.bound[rm] + 1 : 0};
            }
        } else if (rn < 16 && w.tptr[rn].valid && w.tptr[rn].scale == 4) {
            uint32_t base = w.tptr[rn].base;
            if (in.mem.pre) base = in.mem.up ? base + in.mem.imm : base - in.mem.imm;
            w.jt = {true, static_cast<uint8_t>(rd), base,
                    4,    w.tptr[rn].has_bound,     w.tptr[rn].has_bound ? w.tptr[rn].bound + 1 : 0};
        }
    }
}

// ---- Compare rule (index bounds): a compare with an immediate and the conditional branch
// right after it bound the index register on the path that falls through (or at the target).
void FunctionFinder::compare_rule(Walk& w, const WalkStep& s) {
    const Instr& in = s.in;
    if (w.cmp.pending && s.a == w.cmp.address + mode_width(w.fn.mode) && s.op == IrOp::B) {
        bool have = false;
        uint32_t b = 0;
        const Cond c = in.cond;
        if (c == Cond::HI || c == Cond::LS) {
            b = w.cmp.imm;
            have = true;
        } else if ((c == Cond::CS || c == Cond::CC) && w.cmp.imm != 0) {
            b = w.cmp.imm - 1;
            have = true;
        }
        if (have) {
            if (c == Cond::HI || c == Cond::CS) {
                w.bound_known[w.cmp.reg] = true;
                w.bound[w.cmp.reg] = b;
            } else if (in.target != 0) {
                seed_bounds[in.target] = {w.cmp.reg, b};
            }
        }
    }
    w.cmp.pending = false;
    if (s.op == IrOp::CMP && in.op2.kind == armv4t::Op2::kImmediate && in.rn < 16)
        w.cmp = {true, in.op2.imm, s.a, in.rn};
}

// ---- Memory rules (values as before the instruction): stores fill the stack slots.
void FunctionFinder::memory_rules(Walk& w, const WalkStep& s) {
    const Instr& in = s.in;
    const IrOp op = s.op;
    const unsigned rd = s.rd;
    const bool single_store = op == IrOp::STR || op == IrOp::STRB || op == IrOp::STRH;
    if (single_store) {
        const unsigned rn = in.mem.rn;
        bool stored = false;
        if (!in.mem.reg_offset && !in.mem.writeback && rn < 15) {
            uint32_t v = 0;
            if (w.value_or_pc(rd, s.pc_stored, &v)) {
                w.store_slot(rn, pre_offset(in), v);
                stored = true;
            }
        }
        if (!stored) w.invalidate_slots();
    } else if (op == IrOp::STM) {
        const unsigned rn = in.block.rn;
        const uint32_t regs = in.block.regs;
        if (rn >= 15 || regs == 0) {
            w.invalidate_slots();
        } else if (in.block.writeback && w.alias[rn].valid) {
            w.invalidate_slots();
        } else {
            if (in.block.writeback) {
                for (Walk::Slot& slot : w.slots)
                    if (slot.valid && slot.base == rn) slot.valid = false;
            }
            const int32_t n = static_cast<int32_t>(popcount16(regs));
            int32_t k = 0;
            for (unsigned i = 0; i < 16; ++i) {
                if (!(regs & (1u << i))) continue;
                int32_t o = in.block.up ? 4 * k + (in.block.pre ? 4 : 0) : 4 * k - 4 * n + (in.block.pre ? 0 : 4);
                if (in.block.writeback) o -= in.block.up ? 4 * n : -4 * n;
                if (i == 15) w.store_slot(rn, o, s.pc_stored);
                else if (w.known[i]) w.store_slot(rn, o, w.value[i]);
                else w.remove_slot(rn, o);
                ++k;
            }
        }
    }
}

// ---- Register rules.
void FunctionFinder::register_rules(Walk& w, const WalkStep& s) {
    const Instr& in = s.in;
    const IrOp op = s.op;
    const unsigned rd = s.rd;
    WalkIndexUpdate index;
    index_rules(w, s, &index);
    value_rules(w, s);
    w.invalidate_based_on(rd);

    // Rule 12.
    if (index.covered_scaled) w.scaled[rd] = index.scaled;
    else w.scaled[rd].valid = false;
    if (index.covered_tptr) w.tptr[rd] = index.tptr;
    else w.tptr[rd].valid = false;
    if (!in.is_branch) w.bound_known[rd] = false;

    // Rule 13: single transfers with writeback forget their base register.
    const bool single = op >= IrOp::LDR && op <= IrOp::LDRSH;
    if (single && in.mem.writeback) w.forget_all(in.mem.rn & 15);
    // Rule 14: block loads forget every loaded register (and a written-back base).
    if (op == IrOp::LDM) {
        const uint32_t regs = in.block.regs ? in.block.regs : 0x8000u;
        for (unsigned r = 0; r < 16; ++r) {
            if (regs & (1u << r)) {
                w.forget_all(r);
                w.bound_known[r] = false;
            }
        }
        if (in.block.writeback) {
            w.forget_all(in.block.rn & 15);
            w.bound_known[in.block.rn & 15] = false;
        }
    }
}

// Scaled indexes and table pointers (rules 8-11, from the state before the instruction): what
// the destination register holds afterwards, applied by rule 12.
void FunctionFinder::index_rules(const Walk& w, const WalkStep& s, WalkIndexUpdate* u) const {
    const Instr& in = s.in;
    const IrOp op = s.op;
    const unsigned rd = s.rd;
    const bool op2_reg_noshift_by_reg = in.op2.kind == armv4t::Op2::kRegister && !in.op2.shift_by_reg;
    if (op == IrOp::MOV && op2_reg_noshift_by_reg && in.op2.shift == ShiftType::LSL && in.op2.amount != 0) {
        const unsigned rm = in.op2.rm & 15;
        u->covered_scaled = true;
        u->scaled = {true, in.op2.amount, w.bound_known[rm], w.bound[rm], static_cast<uint8_t>(rm)};
    } else if (op == IrOp::MOV && plain_reg_op2(in) && (in.op2.rm & 15) != rd) {
        const unsigned rm = in.op2.rm & 15;
        u->covered_scaled = u->covered_tptr = true;
        u->scaled = w.scaled[rm];
        u->tptr = w.tptr[rm];
    } else if (op == IrOp::ADD && op2_reg_noshift_by_reg && in.op2.shift == ShiftType::LSL && in.op2.amount != 0 &&
               in.rn < 16 && in.op2.rm < 16) {
        u->covered_tptr = true;
        const unsigned rm = in.op2.rm;
        if (table_pointer_in(w, in.rn))
            u->tptr = {true, w.value[in.rn], 1u << in.op2.amount, w.bound_known[rm], w.bound[rm]};
    } else if (op == IrOp::ADD && plain_reg_op2(in)) {
        u->covered_tptr = true;
        const unsigned rn = in.rn & 15;
        const unsigned rm = in.op2.rm & 15;
        auto make = [&](unsigned ptr, unsigned idx) {
            const Walk::Scaled& sc = w.scaled[idx];
            Walk::TablePtr t{true, w.value[ptr], 1u << sc.shift, false, 0};
            if (sc.has_bound) {
                t.has_bound = true;
                t.bound = sc.bound;
            } else if (sc.index_reg < 16 && w.bound_known[sc.index_reg]) {
                t.has_bound = true;
                t.bound = w.bound[sc.index_reg];
            }
            return t;
        };
        if (table_pointer_in(w, rn) && w.scaled[rm].valid) u->tptr = make(rn, rm);
        else if (table_pointer_in(w, rm) && w.scaled[rn].valid) u->tptr = make(rm, rn);
    }
}

// Known values (rules 1-6 with rule 7): immediates, copies with their aliases, PC-relative
// addresses, immediate arithmetic and literal loads; anything else forgets the destination.
void FunctionFinder::value_rules(Walk& w, const WalkStep& s) {
    const Instr& in = s.in;
    const IrOp op = s.op;
    const unsigned rd = s.rd;
    if (op == IrOp::MOV && in.op2.kind == armv4t::Op2::kImmediate) {
        w.known[rd] = true;
        w.value[rd] = in.op2.imm;
        w.alias[rd].valid = false;
    } else if (op == IrOp::MOV && plain_reg_op2(in)) {
        const unsigned rm = in.op2.rm & 15;
        if (rm == 15) {
            w.known[rd] = true;
            w.value[rd] = s.pc_operand;
            w.alias[rd].valid = false;
        } else {
            const bool k = w.known[rm];
            const uint32_t v = w.value[rm];
            const Walk::Alias al = w.alias[rm].valid ? w.alias[rm] : Walk::Alias{true, static_cast<uint8_t>(rm), 0};
            w.known[rd] = k;
            w.value[rd] = v;
            w.alias[rd] = al;
        }
    } else if (op == IrOp::ADD && in.rn == 15) {
        if (in.op2.kind == armv4t::Op2::kImmediate) {
            w.known[rd] = true;
            w.value[rd] = s.pc_operand + in.op2.imm;
            w.alias[rd].valid = false;
        } else {
            w.forget(rd);
        }
    } else if ((op == IrOp::ADD || op == IrOp::SUB) && in.op2.kind == armv4t::Op2::kImmediate && in.rn < 15 &&
               w.known[in.rn]) {
        const uint32_t v = w.value[in.rn];
        w.known[rd] = true;
        w.value[rd] = op == IrOp::ADD ? v + in.op2.imm : v - in.op2.imm;
        w.alias[rd].valid = false;
    } else if (op == IrOp::LDR && !in.mem.reg_offset && !in.mem.writeback) {
        const unsigned rn = in.mem.rn & 15;
        uint32_t base = 0;
        const bool have = w.value_or_pc(rn, s.pc_operand, &base);
        const uint32_t ea = in.mem.up ? base + in.mem.imm : base - in.mem.imm;
        if (have && can_read_at(ea, 4)) {
            const uint32_t word = rotr(read_u32(ea & ~3u), 8 * (ea & 3));
            w.known[rd] = true;
            w.value[rd] = word;
            w.alias[rd].valid = false;
            if (rn == 15 && follow_literal_code_pointers) literal_code_pointer(word);
        } else {
            w.forget(rd);
        }
    } else {
        w.forget(rd);
    }
}

// A word of a literal pool that points at code (in the image, or in a stretch the program
// copies to work RAM) becomes a speculative seed; it may also start a table of pointers.
void FunctionFinder::literal_code_pointer(uint32_t word) {
    ++stat_literal_pointer_candidates;
    bool cand = false;
    CpuMode cm = CpuMode::Arm;
    uint32_t c = 0;
    if (word & 1) {
        cand = true;
        cm = CpuMode::Thumb;
        c = word & ~1u;
    } else if (!(word & 2)) {
        cand = true;
        c = word;
    }
    if (cand && !addr_in_data_range(c) && map_addr_to_source(c, nullptr) && decodes_run(c, cm, 6) &&
        (cm == CpuMode::Thumb || is_arm_func_prologue(c))) {
        ++stat_literal_pointer_seeds;
        literal_pointer_seeds.push_back({c, cm, "", 0, true, false});
    }
    harvest_aot_pointer_table(word);
}

}  // namespace pelmarine
