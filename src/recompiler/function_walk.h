// The state of the walk of one function: known register values, stack slots, aliases, scaled
// indices and the compare and table loads that announce a jump table. Internal to discovery.
#pragma once

#include <cstdint>

#include "armv4t/instr.h"
#include "recompiler/function_finder.h"

namespace pelmarine {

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

    // The value register r (0-15) holds before the instruction, `pc` standing for r15's in the
    // instruction's role; false when the walk does not know it.
    bool value_or_pc(unsigned r, uint32_t pc, uint32_t* v) const {
        if (r == 15) {
            *v = pc;
            return true;
        }
        if (!known[r]) return false;
        *v = value[r];
        return true;
    }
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

// One instruction of the walk and the values of PC the rules read with it.
struct FunctionFinder::WalkStep {
    uint32_t a = 0;
    armv4t::Instr in;
    armv4t::IrOp op{};
    unsigned rd = 0;           // in.rd & 15
    uint32_t pc_operand = 0;   // ADD/MOV from PC, load base
    uint32_t pc_stored = 0;    // PC as a stored register
    uint32_t pc_dp_first = 0;  // first operand of a data-processing instruction to PC
};

// What an instruction makes of the destination's scaled index and table pointer, taken from
// the state before the instruction and applied after its value rules.
struct FunctionFinder::WalkIndexUpdate {
    bool covered_scaled = false;
    bool covered_tptr = false;
    Walk::Scaled scaled;
    Walk::TablePtr tptr;
};

}  // namespace pelmarine
