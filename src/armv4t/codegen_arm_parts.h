// The instruction generator's shared parts: the text of one instruction's body (Body), the
// folded values every instruction class uses (constant addresses, r15 reads, cycle counts), and
// the emitters of each class: data processing and multiplies (codegen_arm_alu.cpp), single and
// block transfers and swaps (codegen_arm_memory.cpp), branches and calls (codegen_arm_branch.cpp),
// straight-line runs (codegen_arm_run.cpp); the instruction frame is codegen_arm.cpp.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

#include "armv4t/codegen_arm.h"
#include "armv4t/ir_text.h"
#include "armv4t/text_append.h"
#include "gba/bus/access_cycles.h"

namespace armv4t::codegen {

inline std::string hex_const(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08Xu", v);
    return buf;
}

inline std::string reg_name(unsigned r) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "g_cpu.R[%u]", r);
    return buf;
}

// Register read; r15 reads as the instruction's address + 8 (ARM) or + 4 (Thumb).
inline std::string read_reg_expr(uint8_t reg, const Instr& in) {
    if (reg == 15) return hex_const(in.pc + (in.thumb ? 4u : 8u));
    return reg_name(reg);
}

inline bool is_compare(IrOp op) { return op == IrOp::TST || op == IrOp::TEQ || op == IrOp::CMP || op == IrOp::CMN; }

inline bool is_data_processing(IrOp op) { return op >= IrOp::AND && op <= IrOp::MVN; }

inline bool is_single_load(IrOp op) {
    return op == IrOp::LDR || op == IrOp::LDRB || op == IrOp::LDRH || op == IrOp::LDRSB || op == IrOp::LDRSH;
}

inline bool is_single_transfer(IrOp op) { return op >= IrOp::LDR && op <= IrOp::LDRSH; }

inline unsigned transfer_size(IrOp op) {
    switch (op) {
        case IrOp::LDR:
        case IrOp::STR: return 4;
        case IrOp::LDRH:
        case IrOp::STRH:
        case IrOp::LDRSH: return 2;
        default: return 1;
    }
}

inline uint32_t cycle_count(const Instr& in) {
    uint32_t c = instr_cycle_base(in.op);
    if (in.op2.kind == Op2::kRegister && in.op2.shift_by_reg) c += 1;
    if (((is_data_processing(in.op) && !is_compare(in.op)) || is_single_load(in.op)) && in.rd == 15) c += 2;
    if (in.op == IrOp::LDM && static_cast<int16_t>(in.block.regs) <= 0) c += 2;
    return c;
}

// The wait cycles of one access: by region and width, and for the cartridge by whether the
// access is sequential, as translated code prices it (gba_access_cycles), for addresses known here.
inline uint32_t wait_cycles(uint32_t address, unsigned size, bool sequential) {
    return gba_access_cycles(address, size, sequential ? 1u : 0u);
}

// The address of a single transfer when it is known here: a pc-relative immediate offset.
inline bool constant_address(const Instr& in, uint32_t* ea) {
    const MemTransfer& m = in.mem;
    if (m.rn != 15 || m.reg_offset || m.writeback || !m.pre) return false;
    uint32_t base = in.pc + (in.thumb ? 4u : 8u);
    if (in.thumb) base &= ~3u;
    *ea = m.up ? base + m.imm : base - m.imm;
    return true;
}

inline bool is_block_transfer(IrOp op) { return op == IrOp::LDM || op == IrOp::STM; }

inline bool is_multiply(IrOp op) {
    switch (op) {
        case IrOp::MUL:
        case IrOp::MLA:
        case IrOp::UMULL:
        case IrOp::UMLAL:
        case IrOp::SMULL:
        case IrOp::SMLAL: return true;
        default: return false;
    }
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

// The address of a single transfer: a constant (known, *cea), or the statements that compute
// _b and _a (only _a when fold_base and nothing is written back); *post is the written-back base
// (empty without writeback).
struct MemAddress {
    bool known = false;
    uint32_t cea = 0;
    std::string ea;
    std::string post;
};

// ---- Data processing and multiplies (codegen_arm_alu.cpp) ----

Op2Code op2_code(Body& b, const Instr& in, const CodegenCtx& ctx);
// False when the instruction is no data processing.
bool emit_data_processing(Body& b, const Instr& in, const CodegenCtx& ctx);
// False when the instruction is no multiply.
bool emit_multiply(Body& b, const Instr& in);

// ---- Single and block transfers, swaps (codegen_arm_memory.cpp) ----

MemAddress mem_address(Body& b, const Instr& in, bool fold_base = false);
// The width in bytes of a single transfer (0: none) and whether it loads.
unsigned transfer_width(IrOp op, bool* load);
// The word of the cartridge image a literal load at a known address reads (false: none).
bool literal_word(const Instr& in, const CodegenCtx& ctx, bool known, uint32_t cea, uint32_t* lit);
// False when the instruction is no single transfer.
bool emit_memory(Body& b, const Instr& in, const CodegenCtx& ctx);
// _a, the first word's address of a block transfer of n words from _b, and _fb, the base it
// writes back.
void emit_block_address(Body& b, const BlockTransfer& t, unsigned n);
void emit_block_transfer(Body& b, const Instr& in);
void emit_swap(Body& b, const Instr& in);

// ---- Branches and calls (codegen_arm_branch.cpp) ----

// Returns true when the body ends in the call form (its cycles are charged before the call).
bool emit_direct_branch(Body& b, uint32_t target, uint32_t pc, uint32_t ret, bool call, bool thumb,
                        const CodegenCtx& ctx);
void emit_exchange(Body& b, const Instr& in, const CodegenCtx& ctx);
// The second half of a Thumb BL: a call through the dispatcher (its cycles charged before it).
void emit_thumb_call(Body& b, const Instr& in);
// The C name of the translated routine at target in the routine's state (null: none known).
const std::string* routine_name(const CodegenCtx& ctx, uint32_t target);

}  // namespace armv4t::codegen
