// ARM (32-bit) instruction decoder: a pure function of the word and its guest address.
#pragma once

#include <cstdint>

#include "armv4t/instr.h"

namespace armv4t {

struct ArmDecoder {
    // Classifies the word and builds the record of its family.
    static Instr decode(uint32_t word, uint32_t pc);

    // Family builders: each maps bits to fields without checking the family.
    static Instr decode_data_processing(uint32_t word, uint32_t pc);
    static Instr decode_psr_transfer(uint32_t word, uint32_t pc);
    static Instr decode_branch(uint32_t word, uint32_t pc);
    static Instr decode_branch_exchange(uint32_t word, uint32_t pc);
    static Instr decode_single_data_transfer(uint32_t word, uint32_t pc);
    static Instr decode_halfword_transfer(uint32_t word, uint32_t pc);
    static Instr decode_block_data_transfer(uint32_t word, uint32_t pc);
    static Instr decode_swap(uint32_t word, uint32_t pc);
    static Instr decode_multiply(uint32_t word, uint32_t pc);
    static Instr decode_multiply_long(uint32_t word, uint32_t pc);
    static Instr decode_software_interrupt(uint32_t word, uint32_t pc);
    static Instr decode_undefined(uint32_t word, uint32_t pc);

    // The shifter operand of a data-processing (or MSR) word.
    static Op2 decode_op2(uint32_t word);
};

}  // namespace armv4t
