// Function discovery: records, image helpers, the walk of one function, jump tables, seeds from
// code copies and pointer tables, and the driver that runs the worklist.
#include "recompiler/function_finder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "armv4t/arm_decoder.h"
#include "armv4t/instr.h"
#include "armv4t/thumb_decoder.h"

namespace pelmarine {

using armv4t::Cond;
using armv4t::Instr;
using armv4t::IrOp;
using armv4t::ShiftType;

Function::Function(Function&& o) noexcept
    : entry(o.entry), source(o.source), mode(o.mode), name(std::move(o.name)), end(o.end),
      scan_end(o.scan_end), targets(std::move(o.targets)),
      has_indirect_branch(o.has_indirect_branch), resume_points(std::move(o.resume_points)),
      folded(o.folded) {
    o.name.clear();
    o.targets.clear();
    o.resume_points.clear();
}

Function& Function::operator=(Function&& o) noexcept {
    if (this != &o) {
        entry = o.entry;
        source = o.source;
        mode = o.mode;
        name = std::move(o.name);
        end = o.end;
        scan_end = o.scan_end;
        targets = std::move(o.targets);
        has_indirect_branch = o.has_indirect_branch;
        resume_points = std::move(o.resume_points);
        folded = o.folded;
        o.name.clear();
        o.targets.clear();
        o.resume_points.clear();
    }
    return *this;
}

namespace {

bool env_no_jt() {
    static const bool v = std::getenv("PELMARINE_NO_JT") != nullptr;
    return v;
}

bool env_jt_report() {
    static const bool v = std::getenv("PELMARINE_JT_REPORT") != nullptr;
    return v;
}

std::string default_name(uint32_t address, CpuMode mode) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s_%08X", mode == CpuMode::Thumb ? "tfunc" : "afunc",
                  address);
    return buf;
}

uint32_t rotr(uint32_t v, uint32_t n) {
    n &= 31;
    return n ? (v >> n) | (v << (32 - n)) : v;
}

bool is_data_processing(IrOp op) {
    return op >= IrOp::AND && op <= IrOp::MVN;
}

bool plain_reg_op2(const Instr& in) {
    return in.op2.kind == armv4t::Op2::kRegister && in.op2.shift == ShiftType::LSL &&
           in.op2.amount == 0 && !in.op2.shift_by_reg;
}

unsigned popcount16(uint32_t v) { return static_cast<unsigned>(__builtin_popcount(v & 0xFFFFu)); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Records and configuration

FunctionFinder::FunctionFinder(const uint8_t* img, uint64_t size, uint32_t base)
    : image(img), image_size(size), image_base(base) {}

void FunctionFinder::add_seed(const FunctionSeed& seed) {
    seeds.push_back(seed);
    if (seed.fold) fold_keys.insert(seed_key(seed.address, seed.mode));
}

void FunctionFinder::add_data_range(uint32_t start, uint32_t end, const std::string& label) {
    data_ranges.push_back({start, end, label});
}

void FunctionFinder::add_code_copy(uint32_t run_address, uint32_t source_address, uint32_t size,
                                   const std::string& label) {
    code_copies.push_back({run_address, source_address, size, label});
}

void FunctionFinder::add_exclude(uint32_t address, const std::string& reason) {
    excluded.insert(address);
    exclude_reasons[address] = reason;
}

void FunctionFinder::record_collision(uint32_t address, uint32_t function_entry,
                                      const std::string& function_name,
                                      const std::string& kind) {
    if (probe_mode) {
        collision_seen = true;
        return;
    }
    Collision c;
    c.address = address;
    c.function_entry = function_entry;
    c.function_name = function_name;
    c.kind = kind;
    if (const DataRange* r = find_data_range(address)) {
        c.range_start = r->start;
        c.range_end = r->end;
        c.range_label = r->label;
    }
    collisions.push_back(std::move(c));
}

// ---------------------------------------------------------------------------------------------
// Image helpers

bool FunctionFinder::map_addr_to_source(uint32_t address, uint32_t* out) const {
    uint32_t m = address;
    for (const CodeCopy& c : code_copies) {
        if (c.run_address <= address && address - c.run_address < c.size) {
            m = c.source_address + (address - c.run_address);
            break;
        }
    }
    if (m < image_base || static_cast<uint64_t>(m - image_base) >= image_size) return false;
    if (out) *out = m;
    return true;
}

bool FunctionFinder::map_index(uint32_t address, uint32_t n, uint64_t* offset) const {
    uint32_t m = 0;
    if (!map_addr_to_source(address, &m)) return false;
    uint64_t off = static_cast<uint64_t>(m - image_base);
    if (off + n > image_size) return false;
    if (offset) *offset = off;
    return true;
}

bool FunctionFinder::can_read_at(uint32_t address, uint32_t n) const {
    return map_index(address, n, nullptr);
}

uint16_t FunctionFinder::read_u16(uint32_t address) const {
    uint32_t m = 0;
    uint64_t off = map_addr_to_source(address, &m) ? m - image_base
                                                   : static_cast<uint32_t>(address - image_base);
    return static_cast<uint16_t>(image[off] | (image[off + 1] << 8));
}

uint32_t FunctionFinder::read_u32(uint32_t address) const {
    uint32_t m = 0;
    uint64_t off = map_addr_to_source(address, &m) ? m - image_base
                                                   : static_cast<uint32_t>(address - image_base);
    return static_cast<uint32_t>(image[off]) | (static_cast<uint32_t>(image[off + 1]) << 8) |
           (static_cast<uint32_t>(image[off + 2]) << 16) |
           (static_cast<uint32_t>(image[off + 3]) << 24);
}

uint32_t FunctionFinder::read_u32_public(uint32_t address) const {
    return can_read_at(address, 4) ? read_u32(address) : 0;
}

const FunctionFinder::DataRange* FunctionFinder::find_data_range(uint32_t address) const {
    for (const DataRange& r : data_ranges)
        if (r.start <= address && address < r.end) return &r;
    return nullptr;
}

bool FunctionFinder::addr_in_data_range(uint32_t address) const {
    return find_data_range(address) != nullptr;
}

// Decodes up to n instructions from address, mapping each address afresh: false at an undefined
// one; running out of image bytes accepts when at least one decoded.
bool FunctionFinder::decodes_run(uint32_t address, CpuMode mode, unsigned n) const {
    const uint32_t w = mode_width(mode);
    unsigned decoded = 0;
    for (uint32_t a = address; decoded < n; a += w) {
        if (!can_read_at(a, w)) return decoded > 0;
        Instr in = mode == CpuMode::Thumb ? armv4t::ThumbDecoder::decode(read_u16(a), a)
                                          : armv4t::ArmDecoder::decode(read_u32(a), a);
        if (in.undefined) return false;
        ++decoded;
    }
    return true;
}

bool FunctionFinder::looks_like_code(uint32_t address, CpuMode mode, bool strict) const {
    const uint32_t w = mode_width(mode);
    if (address & (w - 1)) return false;
    if (!can_read_at(address, w)) return false;
    if (addr_in_data_range(address)) return false;
    return decodes_run(address, mode, strict ? 6 : 1);
}

bool FunctionFinder::is_arm_func_prologue(uint32_t address) const {
    for (uint32_t a = address; a != address + 8; a += 4) {
        if (!can_read_at(a, 4)) return false;
        Instr in = armv4t::ArmDecoder::decode(read_u32(a), a);
        if (in.op == IrOp::STM && !in.block.load && in.block.writeback && in.block.rn == 13 &&
            in.block.pre && !in.block.up && (in.block.regs & (1u << 14)))
            return true;
    }
    return false;
}

bool FunctionFinder::is_thumb_func_prologue(uint32_t address) const {
    if (!can_read_at(address, 2)) return false;
    return (read_u16(address) >> 8) == 0xB5;
}

// ---------------------------------------------------------------------------------------------
// The walk of one function

struct FunctionFinder::Walk {
    Function fn;
    bool probe = false;

    bool known[16] = {};
    uint32_t value[16] = {};
    struct Alias {
        bool valid = false;
        uint8_t base = 0;
        int32_t offset = 0;
    } alias[16];
    struct Slot {
        bool valid = false;
        uint8_t base = 0;
        int32_t offset = 0;
        uint32_t value = 0;
    } slots[8];
    bool bound_known[16] = {};
    uint32_t bound[16] = {};
    struct Scaled {
        bool valid = false;
        uint8_t shift = 0;
        bool has_bound = false;
        uint32_t bound = 0;
        uint8_t index_reg = 255;
    } scaled[16];
    struct TablePtr {
        bool valid = false;
        uint32_t base = 0;
        uint32_t scale = 0;
        bool has_bound = false;
        uint32_t bound = 0;
    } tptr[16];
    struct Compare {
        bool pending = false;
        uint32_t imm = 0;
        uint32_t address = 0;
        uint8_t reg = 0;
    } cmp;
    struct PendingTable {
        bool pending = false;
        uint8_t reg = 0;
        uint32_t base = 0;
        uint32_t entry_size = 4;
        bool bounded = false;
        uint32_t count = 0;
    } jt;

    void forget(unsigned r) {
        known[r] = false;
        alias[r].valid = false;
    }
    void invalidate_based_on(unsigned r) {
        for (Slot& s : slots)
            if (s.valid && s.base == r) s.valid = false;
        for (Alias& a : alias)
            if (a.valid && a.base == r) a.valid = false;
    }
    void forget_all(unsigned r) {
        forget(r);
        scaled[r].valid = false;
        tptr[r].valid = false;
        invalidate_based_on(r);
    }
    void name_of(unsigned reg, int32_t off, uint8_t* base, int32_t* o) const {
        if (alias[reg].valid) {
            *base = alias[reg].base;
            *o = off + alias[reg].offset;
        } else {
            *base = static_cast<uint8_t>(reg);
            *o = off;
        }
    }
    Slot* find_slot(unsigned reg, int32_t off) {
        uint8_t b;
        int32_t o;
        name_of(reg, off, &b, &o);
        for (Slot& s : slots)
            if (s.valid && s.base == b && s.offset == o) return &s;
        return nullptr;
    }
    void store_slot(unsigned reg, int32_t off, uint32_t v) {
        uint8_t b;
        int32_t o;
        name_of(reg, off, &b, &o);
        for (Slot& s : slots)
            if (s.valid && s.base == b && s.offset == o) {
                s.value = v;
                return;
            }
        for (Slot& s : slots)
            if (!s.valid) {
                s = {true, b, o, v};
                return;
            }
        slots[0] = {true, b, o, v};
    }
    void remove_slot(unsigned reg, int32_t off) {
        if (Slot* s = find_slot(reg, off)) s->valid = false;
    }
    void invalidate_slots() {
        for (Slot& s : slots) s.valid = false;
    }
};

void FunctionFinder::discover_one(uint32_t address, CpuMode mode, const std::string& name,
                                  uint32_t source, bool probe) {
    // Start of the walk: find the entry's bytes.
    uint32_t src = 0;
    if (source != 0) {
        if (source < image_base || static_cast<uint64_t>(source - image_base) >= image_size) {
            if (!map_addr_to_source(address, &src)) return;
        } else {
            src = source;
        }
    } else if (!map_addr_to_source(address, &src)) {
        return;
    }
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

    const bool thumb = mode == CpuMode::Thumb;
    const uint32_t width = mode_width(mode);

    auto add_target = [&](uint32_t target_address, CpuMode m) {
        if (target_address <= 1) return;
        const uint32_t t = target_address & ~1u;
        if (!can_read_at(t, mode_width(m))) return;
        if (addr_in_data_range(t)) {
            record_collision(t, fn.entry, fn.name, "branch");
            return;
        }
        if (m == fn.mode)
            fn.targets.push_back(t);
        else
            side_seeds.push_back({t, m, "", 0, probe, false});
        ++stat_targets;
    };
    auto record_direct = [&](uint32_t t) {
        if (addr_in_data_range(t)) {
            record_collision(t, fn.entry, fn.name, "branch");
        } else {
            fn.targets.push_back(t);
            ++stat_targets;
        }
    };
    // Image-pointer test, with the register's value before the current instruction.
    auto image_ptr = [&](unsigned r) {
        return r < 16 && w.known[r] && w.value[r] >= image_base &&
               static_cast<uint64_t>(w.value[r] - image_base) < image_size;
    };

    // Bytes are read linearly from the source stretch where the function starts.
    auto readable_linear = [&](uint32_t a, uint32_t n, uint64_t* off) {
        const uint64_t s = static_cast<uint64_t>(src) + (a - address);
        if (s > 0xFFFFFFFFull || s < image_base) return false;
        const uint64_t o = s - image_base;
        if (o >= image_size || image_size - o < n) return false;
        *off = o;
        return true;
    };

    uint32_t budget = 4096;
    uint32_t a = address;
    for (;;) {
        uint64_t off = 0;
        if (!readable_linear(a, width, &off)) break;
        if (addr_in_data_range(a)) {
            record_collision(a, fn.entry, fn.name, "branch");
            break;
        }
        Instr in;
        if (thumb)
            in = armv4t::ThumbDecoder::decode(
                static_cast<uint16_t>(image[off] | (image[off + 1] << 8)), a);
        else
            in = armv4t::ArmDecoder::decode(
                static_cast<uint32_t>(image[off]) | (static_cast<uint32_t>(image[off + 1]) << 8) |
                    (static_cast<uint32_t>(image[off + 2]) << 16) |
                    (static_cast<uint32_t>(image[off + 3]) << 24),
                a);
        if (in.undefined) {
            ++stat_undefined_stops;
            break;
        }

        // PC as a value in the various roles.
        const uint32_t pc_operand = thumb ? (a & ~3u) + 4 : a + 8;  // ADD/MOV from PC, load base
        const uint32_t pc_stored = thumb ? (a & ~3u) + 4 : a + 12;
        const uint32_t pc_dp_first = thumb ? a + 4 : a + 8;         // first operand of DP to PC
        const IrOp op = in.op;
        const unsigned rd = in.rd & 15;

        // ---- Control-flow rules (register knowledge as before the instruction).
        if ((op == IrOp::B || op == IrOp::BL) && in.target != 0) {
            record_direct(in.target);
        } else if (op == IrOp::BL_HI) {
            uint64_t off2 = 0;
            if (readable_linear(a + 2, 2, &off2)) {
                Instr lo = armv4t::ThumbDecoder::decode(
                    static_cast<uint16_t>(image[off2] | (image[off2 + 1] << 8)), a + 2);
                if (lo.op == IrOp::BL_LO) {
                    const uint32_t sum = in.target + lo.swi_imm;
                    const uint32_t t = sum & ~1u;
                    if (sum >= 2 && can_read_at(t, 2)) record_direct(t);
                    if (can_read_at(a + 4, 2)) add_target(a + 4, mode);
                }
            }
        } else if (op == IrOp::SWI) {
            add_target(a + width, mode);
        }
        if (in.is_indirect) {
            ++stat_indirect_branches;
            fn.has_indirect_branch = true;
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
                    *v = pc_dp_first;
                    return true;
                }
                if (in.rn < 16 && w.known[in.rn]) {
                    *v = w.value[in.rn];
                    return true;
                }
                return false;
            };
            if (is_data_processing(op) && rd == 15 && in.op2.kind == armv4t::Op2::kImmediate) {
                bool ok = false;
                uint32_t v = 0;
                if (op == IrOp::MOV) {
                    v = in.op2.imm;
                    ok = true;
                } else if (op == IrOp::MVN) {
                    v = ~in.op2.imm;
                    ok = true;
                } else {
                    uint32_t first = 0;
                    if (first_operand(&first)) v = combine(first, in.op2.imm, &ok);
                }
                if (ok) {
                    const CpuMode m = (in.rn != 15 && (v & 1)) ? CpuMode::Thumb : mode;
                    add_target(v, m);
                }
            } else if (is_data_processing(op) && rd == 15 && plain_reg_op2(in) &&
                       in.op2.rm < 16 && w.known[in.op2.rm]) {
                const uint32_t rv = w.value[in.op2.rm];
                bool ok = false;
                uint32_t v = 0;
                if (op == IrOp::MOV) {
                    v = rv;
                    ok = true;
                } else if (op == IrOp::MVN) {
                    v = ~rv;
                    ok = true;
                } else {
                    uint32_t first = 0;
                    if (first_operand(&first)) v = combine(first, rv, &ok);
                }
                if (ok) add_target(v, mode);
            } else if (op == IrOp::LDR && rd == 15 && !in.mem.reg_offset) {
                const unsigned rn = in.mem.rn & 15;
                const int32_t disp = in.mem.pre ? (in.mem.up ? static_cast<int32_t>(in.mem.imm)
                                                             : -static_cast<int32_t>(in.mem.imm))
                                                : 0;
                bool have_base = false;
                uint32_t base = 0;
                if (rn == 15) {
                    base = pc_operand;
                    have_base = true;
                } else if (w.known[rn]) {
                    base = w.value[rn];
                    have_base = true;
                }
                const uint32_t ea = base + static_cast<uint32_t>(disp);
                if (have_base && can_read_at(ea, 4)) {
                    const uint32_t v = rotr(read_u32(ea & ~3u), 8 * (ea & 3));
                    add_target(v, (v & 1) ? CpuMode::Thumb : mode);
                } else if (rn != 15) {
                    if (Walk::Slot* s = w.find_slot(rn, disp))
                        add_target(s->value, (s->value & 1) ? CpuMode::Thumb : mode);
                }
            } else if (op == IrOp::LDM && in.block.rn < 15) {
                const uint32_t regs = in.block.regs;
                int32_t off_pc = 0;
                if (regs != 0) {
                    const int32_t n = static_cast<int32_t>(popcount16(regs & 0x7FFFu));
                    if (in.block.up)
                        off_pc = 4 * n + (in.block.pre ? 4 : 0);
                    else
                        off_pc = in.block.pre ? -4 : 0;
                } else {
                    if (in.block.up)
                        off_pc = in.block.pre ? 4 : 0;
                    else
                        off_pc = in.block.pre ? -64 : -60;
                }
                if (Walk::Slot* s = w.find_slot(in.block.rn, off_pc)) add_target(s->value, mode);
            } else if (op == IrOp::BX) {
                const unsigned rm = in.rm & 15;
                if (rm == 15) {
                    add_target(thumb ? (a & ~3u) + 4 : a + 8, CpuMode::Arm);
                } else if (w.known[rm]) {
                    add_target(w.value[rm], (w.value[rm] & 1) ? CpuMode::Thumb : CpuMode::Arm);
                }
                if (rm != 14 && w.known[14])
                    add_target(w.value[14], (w.value[14] & 1) ? CpuMode::Thumb : CpuMode::Arm);
            }
        }

        // ---- Jump-table rules: dispatch through the pending register, dropping, recognition.
        bool dispatched = false;
        if (w.jt.pending) {
            const unsigned pr = w.jt.reg;
            bool via_bx = false;
            if (op == IrOp::BX && (in.rm & 15) == pr) {
                dispatched = true;
                via_bx = true;
            } else if (in.writes_pc && is_data_processing(op) && rd == 15 &&
                       in.op2.kind == armv4t::Op2::kRegister && in.op2.amount == 0 &&
                       !in.op2.shift_by_reg && in.op2.rm == pr) {
                dispatched = true;
            } else if (op == IrOp::BL || op == IrOp::BL_HI) {
                uint32_t t = 0;
                if (op == IrOp::BL) {
                    t = in.target;
                } else {
                    uint64_t off2 = 0;
                    if (readable_linear(a + 2, 2, &off2)) {
                        Instr lo = armv4t::ThumbDecoder::decode(
                            static_cast<uint16_t>(image[off2] | (image[off2 + 1] << 8)), a + 2);
                        if (lo.op == IrOp::BL_LO) t = (in.target + lo.swi_imm) & ~1u;
                    }
                }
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
                evaluate_jump_table(w, w.jt.base, w.jt.entry_size, a, via_bx,
                                    w.jt.bounded ? w.jt.count : 0);
                w.jt.pending = false;
            } else if (rd == pr) {
                w.jt.pending = false;
            }
        }
        if (!env_no_jt() && op == IrOp::LDR) {
            if (in.mem.reg_offset) {
                const unsigned rn = in.mem.rn;
                const unsigned rm = in.mem.rm;
                if (image_ptr(rn) && rm < 16 && in.mem.shift == ShiftType::LSL &&
                    in.mem.amount == 2) {
                    w.jt = {true, static_cast<uint8_t>(rd), w.value[rn], 4, w.bound_known[rm],
                            w.bound_known[rm] ? w.bound[rm] + 1 : 0};
                }
            } else {
                const unsigned rn = in.mem.rn;
                if (rn < 16 && w.tptr[rn].valid && w.tptr[rn].scale == 4) {
                    uint32_t base = w.tptr[rn].base;
                    if (in.mem.pre) base = in.mem.up ? base + in.mem.imm : base - in.mem.imm;
                    w.jt = {true, static_cast<uint8_t>(rd), base, 4, w.tptr[rn].has_bound,
                            w.tptr[rn].has_bound ? w.tptr[rn].bound + 1 : 0};
                }
            }
        }

        // ---- Compare rule (index bounds).
        if (w.cmp.pending && a == w.cmp.address + width && op == IrOp::B) {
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
        if (op == IrOp::CMP && in.op2.kind == armv4t::Op2::kImmediate && in.rn < 16)
            w.cmp = {true, in.op2.imm, a, in.rn};

        // ---- Memory rules (values as before the instruction).
        const bool single_store = op == IrOp::STR || op == IrOp::STRB || op == IrOp::STRH;
        if (single_store) {
            const unsigned rn = in.mem.rn;
            bool stored = false;
            if (!in.mem.reg_offset && !in.mem.writeback && rn < 15) {
                bool have = false;
                uint32_t v = 0;
                if (rd == 15) {
                    v = pc_stored;
                    have = true;
                } else if (w.known[rd]) {
                    v = w.value[rd];
                    have = true;
                }
                if (have) {
                    const int32_t o = in.mem.pre ? (in.mem.up ? static_cast<int32_t>(in.mem.imm)
                                                              : -static_cast<int32_t>(in.mem.imm))
                                                 : 0;
                    w.store_slot(rn, o, v);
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
                    for (Walk::Slot& s : w.slots)
                        if (s.valid && s.base == rn) s.valid = false;
                }
                const int32_t n = static_cast<int32_t>(popcount16(regs));
                int32_t k = 0;
                for (unsigned i = 0; i < 16; ++i) {
                    if (!(regs & (1u << i))) continue;
                    int32_t o = in.block.up ? 4 * k + (in.block.pre ? 4 : 0)
                                            : 4 * k - 4 * n + (in.block.pre ? 0 : 4);
                    if (in.block.writeback) o -= in.block.up ? 4 * n : -4 * n;
                    if (i == 15)
                        w.store_slot(rn, o, pc_stored);
                    else if (w.known[i])
                        w.store_slot(rn, o, w.value[i]);
                    else
                        w.remove_slot(rn, o);
                    ++k;
                }
            }
        }

        // ---- Register rules. Scaled indexes and table pointers first (rules 8-11, from the
        // state before the instruction).
        bool covered_scaled = false;
        bool covered_tptr = false;
        Walk::Scaled new_scaled;
        Walk::TablePtr new_tptr;
        const bool op2_reg_noshift_by_reg =
            in.op2.kind == armv4t::Op2::kRegister && !in.op2.shift_by_reg;
        if (op == IrOp::MOV && op2_reg_noshift_by_reg && in.op2.shift == ShiftType::LSL &&
            in.op2.amount != 0) {
            const unsigned rm = in.op2.rm & 15;
            covered_scaled = true;
            new_scaled = {true, in.op2.amount, w.bound_known[rm], w.bound[rm],
                          static_cast<uint8_t>(rm)};
        } else if (op == IrOp::MOV && plain_reg_op2(in) && (in.op2.rm & 15) != rd) {
            const unsigned rm = in.op2.rm & 15;
            covered_scaled = covered_tptr = true;
            new_scaled = w.scaled[rm];
            new_tptr = w.tptr[rm];
        } else if (op == IrOp::ADD && op2_reg_noshift_by_reg && in.op2.shift == ShiftType::LSL &&
                   in.op2.amount != 0 && in.rn < 16 && in.op2.rm < 16) {
            covered_tptr = true;
            const unsigned rm = in.op2.rm;
            if (image_ptr(in.rn))
                new_tptr = {true, w.value[in.rn], 1u << in.op2.amount, w.bound_known[rm],
                            w.bound[rm]};
        } else if (op == IrOp::ADD && plain_reg_op2(in)) {
            covered_tptr = true;
            const unsigned rn = in.rn & 15;
            const unsigned rm = in.op2.rm & 15;
            auto make = [&](unsigned ptr, unsigned idx) {
                const Walk::Scaled& s = w.scaled[idx];
                Walk::TablePtr t{true, w.value[ptr], 1u << s.shift, false, 0};
                if (s.has_bound) {
                    t.has_bound = true;
                    t.bound = s.bound;
                } else if (s.index_reg < 16 && w.bound_known[s.index_reg]) {
                    t.has_bound = true;
                    t.bound = w.bound[s.index_reg];
                }
                return t;
            };
            if (image_ptr(rn) && w.scaled[rm].valid)
                new_tptr = make(rn, rm);
            else if (image_ptr(rm) && w.scaled[rn].valid)
                new_tptr = make(rm, rn);
        }

        // Rules 1-6 with rule 7.
        if (op == IrOp::MOV && in.op2.kind == armv4t::Op2::kImmediate) {
            w.known[rd] = true;
            w.value[rd] = in.op2.imm;
            w.alias[rd].valid = false;
        } else if (op == IrOp::MOV && plain_reg_op2(in)) {
            const unsigned rm = in.op2.rm & 15;
            if (rm == 15) {
                w.known[rd] = true;
                w.value[rd] = pc_operand;
                w.alias[rd].valid = false;
            } else {
                const bool k = w.known[rm];
                const uint32_t v = w.value[rm];
                const Walk::Alias al =
                    w.alias[rm].valid ? w.alias[rm] : Walk::Alias{true, static_cast<uint8_t>(rm), 0};
                w.known[rd] = k;
                w.value[rd] = v;
                w.alias[rd] = al;
            }
        } else if (op == IrOp::ADD && in.rn == 15) {
            if (in.op2.kind == armv4t::Op2::kImmediate) {
                w.known[rd] = true;
                w.value[rd] = pc_operand + in.op2.imm;
                w.alias[rd].valid = false;
            } else {
                w.forget(rd);
            }
        } else if ((op == IrOp::ADD || op == IrOp::SUB) &&
                   in.op2.kind == armv4t::Op2::kImmediate && in.rn < 15 && w.known[in.rn]) {
            const uint32_t v = w.value[in.rn];
            w.known[rd] = true;
            w.value[rd] = op == IrOp::ADD ? v + in.op2.imm : v - in.op2.imm;
            w.alias[rd].valid = false;
        } else if (op == IrOp::LDR && !in.mem.reg_offset && !in.mem.writeback) {
            const unsigned rn = in.mem.rn & 15;
            bool have = false;
            uint32_t base = 0;
            if (rn == 15) {
                base = pc_operand;
                have = true;
            } else if (w.known[rn]) {
                base = w.value[rn];
                have = true;
            }
            const uint32_t ea = in.mem.up ? base + in.mem.imm : base - in.mem.imm;
            if (have && can_read_at(ea, 4)) {
                const uint32_t word = rotr(read_u32(ea & ~3u), 8 * (ea & 3));
                w.known[rd] = true;
                w.value[rd] = word;
                w.alias[rd].valid = false;
                if (rn == 15 && follow_literal_code_pointers) {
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
                    if (cand && c >= image_base &&
                        static_cast<uint64_t>(c - image_base) < image_size &&
                        !addr_in_data_range(c) && map_addr_to_source(c, nullptr) &&
                        decodes_run(c, cm, 6) &&
                        (cm == CpuMode::Thumb || is_arm_func_prologue(c))) {
                        ++stat_literal_pointer_seeds;
                        literal_pointer_seeds.push_back({c, cm, "", 0, true, false});
                    }
                    harvest_aot_pointer_table(word);
                }
            } else {
                w.forget(rd);
            }
        } else {
            w.forget(rd);
        }
        w.invalidate_based_on(rd);

        // Rule 12.
        if (covered_scaled)
            w.scaled[rd] = new_scaled;
        else
            w.scaled[rd].valid = false;
        if (covered_tptr)
            w.tptr[rd] = new_tptr;
        else
            w.tptr[rd].valid = false;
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

        // ---- End checks.
        a += width;
        fn.end = a;
        if (in.is_return || in.is_indirect) {
            if (in.cond != Cond::AL) add_target(a, mode);
            break;
        }
        if (in.is_branch && in.cond == Cond::AL && !in.is_call) break;
        if (--budget == 0) break;
    }

    if (collision_seen) {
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

// ---------------------------------------------------------------------------------------------
// Jump tables

void FunctionFinder::evaluate_jump_table(Walk& w, uint32_t base, uint32_t entry_size,
                                         uint32_t site, bool via_bx, uint32_t count) {
    if (entry_size != 4) return;
    if (!evaluated_jump_tables.insert(base).second) return;
    const bool bounded = count != 0;
    const uint32_t limit = bounded ? count : 1024;
    std::vector<std::pair<uint32_t, CpuMode>> accepted;
    bool overlap = false;
    for (uint32_t i = 0;; ++i) {
        const uint32_t e = base + 4 * i;
        if (!can_read_at(e, 4)) break;
        if (addr_in_data_range(e)) {
            if (i == 0) overlap = true;
            break;
        }
        const uint32_t word = read_u32(e);
        uint32_t t = 0;
        CpuMode m = w.fn.mode;
        if (via_bx) {
            t = word & ~1u;
            m = (word & 1) ? CpuMode::Thumb : CpuMode::Arm;
            if (t == 0 || (!(word & 1) && (word & 2))) break;
        } else {
            t = m == CpuMode::Thumb ? word & ~1u : word & ~3u;
            if (t == 0) break;
        }
        if (t < image_base || static_cast<uint64_t>(t - image_base) >= image_size ||
            addr_in_data_range(t) || !map_addr_to_source(t, nullptr))
            break;
        if (!decodes_run(t, m, bounded ? 1 : 6)) break;
        accepted.emplace_back(t, m);
        if (accepted.size() >= limit) break;
    }
    const bool ok = bounded ? accepted.size() == count : accepted.size() >= 2;
    if (env_jt_report()) {
        std::fprintf(stderr, "[jt] base=0x%08X site=0x%08X %-6s bound=%-4s want=%u got=%zu -> %s\n",
                     base, site, via_bx ? "BX" : "MOVpc", bounded ? "yes" : "no", count,
                     accepted.size(), ok ? "EMIT" : (overlap ? "overlap" : "reject"));
    }
    if (!ok) {
        if (overlap)
            ++stat_jt_rejected_overlap;
        else if (bounded)
            ++stat_jt_rejected_bounded;
        else
            ++stat_jt_rejected_unbounded;
        return;
    }
    add_data_range(base, base + 4 * static_cast<uint32_t>(accepted.size()), "auto jump_table");
    for (size_t i = 0; i < accepted.size(); ++i) {
        char name[40];
        std::snprintf(name, sizeof name, "autojt_%08X_%02u", base, static_cast<unsigned>(i));
        side_seeds.push_back({accepted[i].first, accepted[i].second, name, 0, false, false});
        ++stat_jt_cases;
    }
    jump_tables.push_back({base, 4, static_cast<uint32_t>(accepted.size()), site, w.fn.mode,
                           via_bx, bounded});
    ++stat_jt_emitted;
}

// ---------------------------------------------------------------------------------------------
// Seeds from code copies and pointer tables

std::vector<FunctionSeed> FunctionFinder::collect_code_copy_seeds() const {
    std::unordered_set<uint64_t> keys;
    for (const FunctionSeed& s : seeds) keys.insert(seed_key(s.address, s.mode));
    std::vector<FunctionSeed> out;
    auto consider = [&](uint32_t cand, CpuMode m, const CodeCopy& c) {
        if (!looks_like_code(cand, m, true)) return;
        if (!keys.insert(seed_key(cand, m)).second) return;
        out.push_back({cand, m, "", cand + (c.source_address - c.run_address), true, false});
    };
    for (const CodeCopy& c : code_copies) {
        bool has_arm = false;
        bool has_thumb = false;
        for (const FunctionSeed& s : seeds) {
            if (s.address >= c.run_address && s.address - c.run_address < c.size) {
                if (s.mode == CpuMode::Thumb)
                    has_thumb = true;
                else
                    has_arm = true;
            }
        }
        const uint64_t limit = static_cast<uint64_t>(c.run_address) + c.size;
        if (has_arm) {
            for (uint64_t j = (static_cast<uint64_t>(c.run_address) + 3) & ~3ull; j + 4 <= limit;
                 j += 4) {
                const uint32_t ja = static_cast<uint32_t>(j);
                if (!can_read_at(ja, 4)) break;
                Instr in = armv4t::ArmDecoder::decode(read_u32(ja), ja);
                if (in.op == IrOp::STM && !in.block.load && in.block.writeback &&
                    in.block.rn == 13 && in.block.pre && !in.block.up && in.block.regs != 0) {
                    uint32_t cand = ja;
                    if (j >= static_cast<uint64_t>(c.run_address) + 4 &&
                        read_u32(ja - 4) == 0xE1A0C00Du)
                        cand = ja - 4;
                    consider(cand, CpuMode::Arm, c);
                }
            }
        }
        if (has_thumb) {
            for (uint64_t i = (static_cast<uint64_t>(c.run_address) + 1) & ~1ull; i + 2 <= limit;
                 i += 2) {
                const uint32_t ia = static_cast<uint32_t>(i);
                if (!can_read_at(ia, 2)) break;
                const uint16_t h = read_u16(ia);
                if ((h & 0xFE00) == 0xB400 && (h & 0x1FF) != 0) consider(ia, CpuMode::Thumb, c);
            }
        }
    }
    return out;
}

void FunctionFinder::harvest_aot_pointer_table(uint32_t start) {
    if (!(code_lo < code_hi) || (start & 3) || start < image_base ||
        static_cast<uint64_t>(start - image_base) >= image_size)
        return;
    if (!examined_pointer_tables.insert(start).second) return;
    std::vector<std::pair<uint32_t, uint32_t>> pairs;  // (w, t)
    for (uint64_t e = start; e < static_cast<uint64_t>(start) + 4096; e += 4) {
        const uint32_t ea = static_cast<uint32_t>(e);
        if (!can_read_at(ea, 4)) break;
        const uint32_t word = read_u32(ea);
        if (!(word & 1) && (word & 2)) break;
        const uint32_t t = word & ~1u;
        if (!(code_lo <= t && t < code_hi)) break;
        pairs.emplace_back(word, t);
    }
    if (pairs.size() < 2) return;
    std::unordered_set<uint32_t> all, thumb_code, thumb_push, arm_prologue;
    for (const auto& [word, t] : pairs) {
        all.insert(t);
        if ((word & 1) && looks_like_code(t, CpuMode::Thumb, true)) thumb_code.insert(t);
        const bool push = can_read_at(t, 2) && (read_u16(t) >> 8) == 0xB5 &&
                          looks_like_code(t, CpuMode::Thumb, true);
        if (push) thumb_push.insert(t);
        if (!push && is_arm_func_prologue(t) && looks_like_code(t, CpuMode::Arm, true))
            arm_prologue.insert(t);
    }
    const size_t n_all = all.size();
    enum { None, Mixed, AllThumb, AllArm } rule = None;
    if (thumb_code.size() >= 2 && 2 * thumb_code.size() >= n_all)
        rule = Mixed;
    else if (thumb_push.size() >= 2 && 2 * thumb_push.size() >= n_all && arm_prologue.empty())
        rule = AllThumb;
    else if (thumb_push.empty() && arm_prologue.size() >= 2 && 2 * arm_prologue.size() >= n_all)
        rule = AllArm;
    if (rule == None) return;
    bool any = false;
    for (const auto& [word, t] : pairs) {
        CpuMode m = rule == AllThumb ? CpuMode::Thumb
                    : rule == AllArm ? CpuMode::Arm
                                     : ((word & 1) ? CpuMode::Thumb : CpuMode::Arm);
        if (!looks_like_code(t, m, true)) continue;
        if (m == CpuMode::Arm && !is_arm_func_prologue(t)) continue;
        if (!harvested_keys.insert(seed_key(t, m)).second) continue;
        pointer_table_seeds.push_back({t, m, "", 0, true, false});
        const bool prologue =
            m == CpuMode::Thumb ? is_thumb_func_prologue(t) : is_arm_func_prologue(t);
        if (prologue)
            ++stat_table_seeds_with_prologue;
        else
            ++stat_table_seeds_without_prologue;
        any = true;
    }
    if (any) ++stat_tables_harvested;
}

// ---------------------------------------------------------------------------------------------
// The driver

void FunctionFinder::run(uint64_t max_functions) {
    struct QueuedSeed {
        FunctionSeed seed;
        bool initial = false;
    };
    std::unordered_set<uint64_t> explicit_keys;
    for (const FunctionSeed& s : seeds) explicit_keys.insert(seed_key(s.address, s.mode));
    const size_t explicit_count = seeds.size();

    std::vector<FunctionSeed> copy_seeds = collect_code_copy_seeds();
    stat_code_copy_seeds = copy_seeds.size();
    seeds.insert(seeds.end(), copy_seeds.begin(), copy_seeds.end());

    for (const FunctionSeed& s : seeds)
        if (addr_in_data_range(s.address)) record_collision(s.address, 0, s.name, "seed");

    std::unordered_map<uint64_t, size_t> first_seed;
    std::unordered_set<uint64_t> seed_keys;
    for (size_t i = 0; i < seeds.size(); ++i) {
        const uint64_t k = seed_key(seeds[i].address, seeds[i].mode);
        first_seed.emplace(k, i);
        seed_keys.insert(k);
    }
    stat_initial_seeds = explicit_count;
    std::unordered_set<uint64_t> queued = seed_keys;
    std::unordered_map<uint64_t, uint8_t> origin;
    std::vector<QueuedSeed> work;
    work.reserve(seeds.size());
    for (size_t i = 0; i < seeds.size(); ++i) {
        const bool initial = i < explicit_count;
        work.push_back({seeds[i], initial});
        origin[seed_key(seeds[i].address, seeds[i].mode)] |= initial ? 1 : 2;
    }
    size_t initial_left = explicit_count;

    size_t pos = 0;
    while (pos < work.size()) {
        if (functions.size() >= max_functions && initial_left == 0) break;
        if (work.size() > 2000000) {
            std::fprintf(stderr,
                         "[finder] WORKLIST BRAKE at %zu (pos=%zu functions=%zu) \xE2\x80\x94 "
                         "halting; discovery is not converging\n",
                         work.size(), pos, functions.size());
            std::fflush(stderr);
            break;
        }
        const QueuedSeed entry = work[pos];
        if (entry.initial && initial_left > 0) --initial_left;
        const uint64_t ekey = seed_key(entry.seed.address, entry.seed.mode);
        bool yield = entry.initial || explicit_keys.count(ekey) != 0;
        if (!yield && functions.size() >= max_functions) {
            ++pos;
            continue;
        }
        std::string name = entry.seed.name;
        uint32_t source = entry.seed.source;
        auto fs = first_seed.find(ekey);
        if (fs != first_seed.end()) {
            const FunctionSeed& first = seeds[fs->second];
            if (!first.name.empty()) name = first.name;
            if (source == 0) source = first.source;
        }
        const size_t before = functions.size();
        discover_one(entry.seed.address, entry.seed.mode, name, source, entry.seed.speculative);
        if (functions.size() != before) {
            const Function& f = functions.back();
            std::vector<QueuedSeed> batch;
            for (uint32_t t : f.targets) {
                const uint64_t k = seed_key(t, f.mode);
                origin[k] |= 2;
                if (!queued.insert(k).second) continue;
                uint32_t src = 0;
                if (f.source != f.entry) {
                    const uint64_t s = static_cast<uint64_t>(t) - f.entry + f.source;
                    const uint64_t s64 = s & 0x1FFFFFFFFull;
                    if (s64 <= 0xFFFFFFFFull && s64 >= image_base && s64 - image_base < image_size)
                        src = static_cast<uint32_t>(s64);
                }
                batch.push_back({{t, f.mode, "", src, entry.seed.speculative, false}, yield});
            }
            for (std::vector<FunctionSeed>* list :
                 {&side_seeds, &literal_pointer_seeds, &pointer_table_seeds}) {
                for (const FunctionSeed& s : *list) {
                    const uint64_t k = seed_key(s.address, s.mode);
                    origin[k] |= 2;
                    if (!queued.insert(k).second) continue;
                    batch.push_back({s, yield});
                }
                list->clear();
            }
            if (yield) initial_left += batch.size();
            if (!seed_keys.count(seed_key(f.entry, f.mode))) origin[seed_key(f.entry, f.mode)] |= 2;
            work.insert(work.begin() + static_cast<std::ptrdiff_t>(pos) + 1, batch.begin(),
                        batch.end());
        }
        ++pos;
    }

    // Exclusions.
    if (!excluded.empty()) {
        const size_t before = functions.size();
        functions.erase(std::remove_if(functions.begin(), functions.end(),
                                       [&](const Function& f) { return excluded.count(f.entry); }),
                        functions.end());
        stat_excluded = before - functions.size();
    }

    std::stable_sort(functions.begin(), functions.end(), [](const Function& x, const Function& y) {
        if (x.entry != y.entry) return x.entry < y.entry;
        return x.mode < y.mode;
    });

    auto key_of = [](const Function& f) { return seed_key(f.entry, f.mode); };
    auto displacement = [](const Function& f) {
        return static_cast<int64_t>(f.source) - static_cast<int64_t>(f.entry);
    };
    const bool any_fold = !fold_keys.empty();

    // Overlap pass.
    for (size_t i = 0; i < functions.size(); ++i) {
        Function& f = functions[i];
        if (any_fold && fold_keys.count(key_of(f))) continue;
        for (size_t j = i + 1; j < functions.size(); ++j) {
            const Function& g = functions[j];
            if (g.mode != f.mode || displacement(g) != displacement(f)) continue;
            if (any_fold && fold_keys.count(key_of(g))) continue;
            if (f.entry < g.entry) f.end = std::min(f.end, g.entry);
            break;
        }
    }

    // Folding.
    if (any_fold) {
        uint64_t folds = 0;
        for (size_t p = 0; p < functions.size(); ++p) {
            Function& pf = functions[p];
            if (!fold_keys.count(key_of(pf))) continue;
            Function* best = nullptr;
            for (size_t h = 0; h < functions.size(); ++h) {
                Function& hf = functions[h];
                if (h == p || fold_keys.count(key_of(hf))) continue;
                if (hf.mode != pf.mode || displacement(hf) != displacement(pf)) continue;
                if (hf.entry < pf.entry && pf.entry < hf.end && (!best || hf.entry > best->entry))
                    best = &hf;
            }
            if (best) {
                best->resume_points.push_back(pf.entry);
                pf.folded = true;
                ++folds;
            }
        }
        uint64_t with_points = 0;
        for (Function& f : functions) {
            std::sort(f.resume_points.begin(), f.resume_points.end());
            f.resume_points.erase(std::unique(f.resume_points.begin(), f.resume_points.end()),
                                  f.resume_points.end());
            if (!f.resume_points.empty() && !f.folded) ++with_points;
        }
        functions.erase(std::remove_if(functions.begin(), functions.end(),
                                       [](const Function& f) { return f.folded; }),
                        functions.end());
        stat_folded = folds;
        stat_functions_with_resume_points = with_points;
    }

    if (all_resume_points) {
        uint64_t with_points = 0;
        for (Function& f : functions) {
            const uint32_t wdt = mode_width(f.mode);
            for (uint64_t p = static_cast<uint64_t>(f.entry) + wdt; p < f.end && p <= 0xFFFFFFFFull;
                 p += wdt)
                f.resume_points.push_back(static_cast<uint32_t>(p));
            std::sort(f.resume_points.begin(), f.resume_points.end());
            f.resume_points.erase(std::unique(f.resume_points.begin(), f.resume_points.end()),
                                  f.resume_points.end());
            if (!f.resume_points.empty()) ++with_points;
        }
        stat_functions_with_resume_points = with_points;
    }

    stat_functions = functions.size();
    stat_arm_functions = stat_thumb_functions = 0;
    stat_from_discovery_only = stat_from_both = stat_from_seeds_only = 0;
    for (const Function& f : functions) {
        if (f.mode == CpuMode::Thumb)
            ++stat_thumb_functions;
        else
            ++stat_arm_functions;
        auto o = origin.find(key_of(f));
        const uint8_t v = o == origin.end() ? 0 : o->second;
        if (v == 2)
            ++stat_from_discovery_only;
        else if (v == 3)
            ++stat_from_both;
        else if (v == 1)
            ++stat_from_seeds_only;
    }
}

}  // namespace pelmarine
