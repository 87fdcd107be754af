// Instruction text (one line per instruction, written by the code generator as a comment above
// every translated instruction, so it must not change) and the cycle model shared by the
// interpreter, the code generator and the runtime's multiply timing.
#pragma once

#include <cstdint>
#include <string>

#include "armv4t/instr.h"

namespace armv4t {

// "%08x A|T <mnemonic><cond><s> <operands>", no newline.
std::string format_ir(const Instr& instr);

// Mnemonic of an operation ("and", "bl.hi", ...; "UND" for 0, "?" above 43).
const char* ir_op_name(IrOp op);

// "eq".."le", "" for AL, "nv" for NV, "??" for any other value.
const char* cond_text(Cond cond);

namespace ir_detail {
// Base cycle counts by operation (a table at namespace scope: a constexpr function's own local
// table is built afresh on each call that is not folded).
inline constexpr auto kCycleBase = [] {
    struct Table {
        uint8_t cycles[kIrOpCount];
    } t{};
    for (unsigned i = 0; i < kIrOpCount; ++i) {
        switch (static_cast<IrOp>(i)) {
            case IrOp::B:
            case IrOp::BL:
            case IrOp::BX:
            case IrOp::BLX:
            case IrOp::BL_LO:
            case IrOp::SWP:
            case IrOp::SWPB:
            case IrOp::SWI: t.cycles[i] = 3; break;
            case IrOp::LDR:
            case IrOp::LDRB:
            case IrOp::LDRH:
            case IrOp::LDRSB:
            case IrOp::LDRSH:
            case IrOp::LDM: t.cycles[i] = 2; break;
            default: t.cycles[i] = 1; break;
        }
    }
    return t;
}();
}  // namespace ir_detail

// Base cycle count of an operation.
constexpr uint32_t instr_cycle_base(IrOp op) {
    const unsigned i = static_cast<unsigned>(op);
    return i < kIrOpCount ? ir_detail::kCycleBase.cycles[i] : 1u;
}

// base plus the multiplier's internal cycles (1-4 by the significant bytes of value).
inline uint32_t mul_wait_cycles(uint32_t value, bool is_signed, uint32_t base) {
    if (is_signed) {
        const auto all_same = [value](unsigned from_bit) {
            const uint32_t top = value >> from_bit;
            return top == 0 || top == (0xFFFFFFFFu >> from_bit);
        };
        if (all_same(8)) return base + 1;
        if (all_same(16)) return base + 2;
        if (all_same(24)) return base + 3;
        return base + 4;
    }
    if (value < 0x100u) return base + 1;
    if (value < 0x10000u) return base + 2;
    if (value < 0x1000000u) return base + 3;
    return base + 4;
}

}  // namespace armv4t
