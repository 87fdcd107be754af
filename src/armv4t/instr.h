// The decoded form of one ARMv4T instruction (32-bit ARM or 16-bit Thumb), shared by the
// decoders, the instruction printer, the reference interpreter and the code generator.
// Thumb instructions are recorded as the ARM operation that does the same work.
#pragma once

#include <cstdint>

namespace armv4t {

// The ARM condition field, in encoding order. NV (15) is kept as encoded and never passes.
enum class Cond : uint8_t {
    EQ = 0,
    NE,
    CS,
    CC,
    MI,
    PL,
    VS,
    VC,
    HI,
    LS,
    GE,
    LT,
    GT,
    LE,
    AL,
    NV,
};

// Operations. 1..16 are the ARM data-processing opcodes in encoding order, each plus one.
enum class IrOp : uint16_t {
    UND = 0,
    AND,
    EOR,
    SUB,
    RSB,
    ADD,
    ADC,
    SBC,
    RSC,
    TST,
    TEQ,
    CMP,
    CMN,
    ORR,
    MOV,
    BIC,
    MVN,
    B,
    BL,
    BX,
    BLX,
    BL_HI,
    BL_LO,
    LDR,
    STR,
    LDRB,
    STRB,
    LDRH,
    STRH,
    LDRSB,
    LDRSH,
    LDM,
    STM,
    SWP,
    SWPB,
    MUL,
    MLA,
    UMULL,
    UMLAL,
    SMULL,
    SMLAL,
    SWI,
    MRS,
    MSR,
};

inline constexpr unsigned kIrOpCount = 44;

// RRX is its own value: an ARM rotate by an immediate 0 is recorded as RRX.
enum class ShiftType : uint8_t { LSL = 0, LSR = 1, ASR = 2, ROR = 3, RRX = 4 };

// Shifter operand (operand 2) of data processing and MSR.
struct Op2 {
    static constexpr uint8_t kImmediate = 0;
    static constexpr uint8_t kRegister = 1;

    uint8_t kind = 0;    // 0 immediate, 1 register
    uint32_t imm = 0;    // immediate: the value, already rotated
    uint32_t carry = 0;  // immediate: shifter carry-out 0 or 1, or 2 = carry unchanged
    uint8_t rm = 0;      // register: the register shifted
    ShiftType shift = ShiftType::LSL;
    bool shift_by_reg = false;
    uint8_t amount = 0;  // shift amount 0-31, or the amount register with shift_by_reg
};

// Operand of single loads and stores (word, byte, halfword and signed forms).
struct MemTransfer {
    uint8_t rn = 0;           // base register
    bool pre = false;         // offset applied before the access
    bool up = false;          // offset added (else subtracted)
    bool writeback = false;   // W set, or post-indexed
    bool byte = false;        // B bit of ARM LDR/STR and the Thumb register-offset forms
    bool reg_offset = false;  // offset is rm (shifted), else imm
    uint32_t imm = 0;         // unsigned immediate offset (Thumb offsets already scaled)
    uint8_t rm = 0;
    ShiftType shift = ShiftType::LSL;
    uint8_t amount = 0;
};

// Operand of LDM and STM (and Thumb PUSH, POP, LDMIA, STMIA).
struct BlockTransfer {
    uint8_t rn = 0;
    bool pre = false;
    bool up = false;
    bool user_bank = false;  // S bit ("^")
    bool writeback = false;
    bool load = false;
    uint16_t regs = 0;  // bit n = register n
};

struct Instr {
    uint32_t pc = 0;  // guest address of the instruction
    bool thumb = false;
    uint32_t raw = 0;  // instruction word; Thumb halfword zero-extended
    Cond cond = Cond::EQ;
    IrOp op = IrOp::UND;
    bool s = false;  // sets the condition flags
    uint8_t rd = 0;
    uint8_t rn = 0;
    uint8_t rs = 0;
    uint8_t rm = 0;
    Op2 op2;
    MemTransfer mem;
    BlockTransfer block;
    uint32_t target = 0;  // branch target computed by the decoder
    bool link = false;
    bool exchange = false;
    uint32_t swi_imm = 0;  // SWI comment; BL.LO: low offset half, already doubled
    uint8_t psr_mask = 0;  // MSR fields: bit 0 c, 1 x, 2 s, 3 f
    bool psr_spsr = false;
    bool is_branch = false;
    bool is_call = false;
    bool is_return = false;
    bool is_indirect = false;
    bool writes_pc = false;
    bool undefined = false;
};

}  // namespace armv4t
