// The reference interpreter's step as a template over the processor record and the bus, so that
// callers can run it in place on a record of their own (given a StateAccess for it) and on a bus
// type whose calls need no virtual dispatch. Interpreter::step (interpreter.h) is its use on
// CPUState and the abstract Bus.
#pragma once

#include <cstdint>
#include <type_traits>

#include "armv4t/arm_semantics.h"
#include "armv4t/interpreter.h"
#include "armv4t/ir_text.h"

namespace armv4t {

// How a step reads and writes a processor record: regs (r0-r15), flag_c, mode, psr (ARM layout),
// set_psr (flags, T and mode from an ARM-layout word; the Thumb state follows T), set_thumb,
// set_nz, set_cv, set_c and cond_passes. The record also has banked_r13, banked_r14, spsr,
// usr_r8_r12 and fiq_r8_r12 as in CPUState.
template <class State>
struct StateAccess;

// Access to the interpreter's own record. CPUState holds the Thumb state twice, in cpsr.T and in
// thumb, so both setters that can change it write both copies; code that sets one alone would
// break their agreement.
template <>
struct StateAccess<CPUState> {
    static uint32_t* regs(CPUState& cpu) { return cpu.r; }
    static bool flag_c(const CPUState& cpu) { return cpu.cpsr.C != 0; }
    static uint32_t mode(const CPUState& cpu) { return cpu.cpsr.mode; }
    static uint32_t psr(const CPUState& cpu) { return psr_word(cpu.cpsr); }
    // The word may bring a new mode, but the registers are not exchanged here: the caller must
    // follow with switch_banks, giving it the mode read before this call.
    static void set_psr(CPUState& cpu, uint32_t w) {
        set_psr_word(cpu.cpsr, w);
        cpu.thumb = cpu.cpsr.T != 0;
    }
    static void set_thumb(CPUState& cpu, bool t) {
        cpu.cpsr.T = t;
        cpu.thumb = t;
    }
    static void set_nz(CPUState& cpu, bool n, bool z) {
        cpu.cpsr.N = n;
        cpu.cpsr.Z = z;
    }
    // Used after arithmetic operations, where the adder defines both flags. Logical operations go
    // through set_c instead, which leaves V as it was.
    static void set_cv(CPUState& cpu, bool c, bool v) {
        cpu.cpsr.C = c;
        cpu.cpsr.V = v;
    }
    static void set_c(CPUState& cpu, bool c) { cpu.cpsr.C = c; }
    static bool cond_passes(Cond cond, const CPUState& cpu) { return Interpreter::cond_passes(cond, cpu.cpsr); }
};

namespace interp_detail {

template <class State>
using A = StateAccess<State>;

// The three overloads differ in the source of N and Z: flags already computed, a 32-bit result or
// a 64-bit result. The argument's type picks the width, so a long product must be passed as
// uint64_t or its upper half would not be tested. C and V are left alone.
template <class State>
[[gnu::always_inline]] inline void set_nz_of(State& cpu, const ArmFlags& f) {
    A<State>::set_nz(cpu, f.n != 0, f.z != 0);
}
template <class State>
[[gnu::always_inline]] inline void set_nz_of(State& cpu, uint32_t v) {
    ArmFlags f{};
    arm_nz(&f, v);
    set_nz_of(cpu, f);
}
template <class State>
[[gnu::always_inline]] inline void set_nz_of(State& cpu, uint64_t v) {
    ArmFlags f{};
    arm_nz_long(&f, v);
    set_nz_of(cpu, f);
}

// Halfword and word stores are aligned, except in the cartridge's save window
// (0x0E000000-0x0FFFFFFF): that 8-bit device sees the address as computed and keeps the byte it
// selects.
inline uint32_t store_address(uint32_t address, uint32_t width) {
    // The shift by 25 leaves 7 for exactly the save window's addresses. Elsewhere the low bits are
    // cleared: a word store to 0x03000006 goes to 0x03000004, while one to 0x0E000003 keeps its
    // address.
    return (address >> 25) == 7 ? address : address & ~(width - 1);
}

// ---- Bus timing -------------------------------------------------------------------------------

// A bus that keeps the base access_cycles counts 1 per access; step then skips the virtual call.
// The final overrider is read from the object's vtable (a GCC extension on bound member pointers).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpmf-conversions"
using AccessCyclesFn = uint32_t (*)(const Bus*, uint32_t, uint8_t, bool);

// Exists for its vtable alone: it fills in the accesses a concrete bus needs and leaves
// access_cycles alone, so its slot shows the base function. Overriding access_cycles here would
// break the comparison in keeps_base_access_cycles.
struct TimelessBus final : Bus {
    uint8_t read8(uint32_t) override { return 0; }
    uint16_t read16(uint32_t) override { return 0; }
    uint32_t read32(uint32_t) override { return 0; }
    void write8(uint32_t, uint8_t) override {}
    void write16(uint32_t, uint16_t) override {}
    void write32(uint32_t, uint32_t) override {}
};

// The cast matches a member function to a plain one that takes the object as its first parameter.
// The pointer is used for comparison, not for a call.
inline AccessCyclesFn access_cycles_of(const Bus& bus) {
    return reinterpret_cast<AccessCyclesFn>(bus.*(&Bus::access_cycles));
}
#pragma GCC diagnostic pop

// The statics are set up on the first call, s_timeless before the s_base read from it; later calls
// cost one vtable read and a compare.
inline bool keeps_base_access_cycles(const Bus& bus) {
    static const TimelessBus s_timeless;
    static const AccessCyclesFn s_base = access_cycles_of(s_timeless);
    return access_cycles_of(bus) == s_base;
}

// ---- Small helpers ----------------------------------------------------------------------------

constexpr uint32_t ror32(uint32_t v, unsigned n) {
    // A rotation repeats after 32 steps, so the count is reduced first. Zero is answered apart
    // because v << 32 would be undefined.
    n &= 31;
    return n == 0 ? v : (v >> n) | (v << (32 - n));
}

// Needs bits from 1 to 32 and v clear above them. Flipping the sign bit and subtracting it spreads
// it upwards: for 8 bits, 0x80 becomes 0 and then 0xFFFFFF80, while 0x7F becomes 0xFF and then
// 0x7F again.
constexpr uint32_t sign_extend(uint32_t v, unsigned bits) {
    const uint32_t m = 1u << (bits - 1);
    return (v ^ m) - m;
}

// The value a load gives at `address`: a misaligned word comes rotated into place, a misaligned
// halfword rotated by a byte, a misaligned signed halfword as its signed byte.
template <IrOp kOp, typename Bus>
[[gnu::always_inline]] inline uint32_t load_value(Bus& bus, uint32_t address) {
    switch (kOp) {
        // With 0x44332211 in the aligned word, an address ending in 1 rotates by 8 and gives
        // 0x11443322, so the addressed byte lands in the low bits.
        case IrOp::LDR: return ror32(bus.read32(address & ~3u), 8u * (address & 3u));
        case IrOp::LDRB: return bus.read8(address);
        // The halfword is rotated as a 32-bit value: 0x2211 read from an odd address gives
        // 0x11000022, not a swapped halfword.
        case IrOp::LDRH: return (address & 1u) ? ror32(bus.read16(address - 1u), 8) : bus.read16(address);
        case IrOp::LDRSB: return sign_extend(bus.read8(address), 8);
        default:  // LDRSH
            return (address & 1u) ? sign_extend(bus.read8(address), 8) : sign_extend(bus.read16(address), 16);
    }
}

// The shifted operand and the shifter's carry-out. The carry reaches the C flag for logical
// operations; arithmetic ones take C from the adder instead.
struct ShiftResult {
    uint32_t value;
    bool carry;
};

// One barrel-shifter operation. `from_register`: the amount came from a register (0 means no
// shift for every type); otherwise an immediate LSR/ASR amount of 0 means 32.
[[gnu::always_inline]] inline ShiftResult barrel_shift(ShiftType type, uint32_t v, uint32_t n, bool from_register,
                                                       bool c) {
    // Seeded with the current C flag, which RRX shifts in at the top and which stands as the
    // carry-out where no shift takes place.
    uint32_t carry = c ? 1u : 0u;
    // Only LSR and ASR use the widened count. An immediate LSL by 0 is a plain move, and an
    // immediate ROR by 0 arrives here recorded as RRX.
    const uint32_t wide = n == 0 && !from_register ? 32u : n;
    switch (type) {
        case ShiftType::LSL: v = arm_lsl(v, n, &carry); break;
        case ShiftType::LSR: v = arm_lsr(v, wide, &carry); break;
        case ShiftType::ASR: v = arm_asr(v, wide, &carry); break;
        case ShiftType::ROR: v = arm_ror(v, n, &carry); break;
        case ShiftType::RRX: v = arm_rrx(v, &carry); break;
    }
    return {v, carry != 0};
}

// The operations whose C and V come from the adder. operand1 asks this to decide whether a Thumb
// r15 operand is word-aligned; the flag update uses the arithmetic field that alu_op returns, so
// an operation added here has to be sorted the same way there.
constexpr bool is_arithmetic(IrOp op) {
    switch (op) {
        case IrOp::SUB:
        case IrOp::RSB:
        case IrOp::ADD:
        case IrOp::ADC:
        case IrOp::SBC:
        case IrOp::RSC:
        case IrOp::CMP:
        case IrOp::CMN: return true;
        default: return false;
    }
}

// These four compute a result for the flags alone, and data_processing returns before it reaches
// the register write.
constexpr bool is_test(IrOp op) { return op == IrOp::TST || op == IrOp::TEQ || op == IrOp::CMP || op == IrOp::CMN; }

// Data-processing operation kOp on operand 1 a and operand 2 b with carry-in c: the result, and
// for the arithmetic operations the adder's carry and overflow (flags.c and flags.v).
struct AluResult {
    // For logical operations flags still holds the carry-in, so its c and v mean something only
    // when arithmetic is true.
    uint32_t result;
    bool arithmetic;
    ArmFlags flags;
};
template <IrOp kOp>
[[gnu::always_inline]] inline AluResult alu_op(uint32_t a, uint32_t b, uint32_t c) {
    // The third field is C. It carries the carry-in to arm_adc, arm_sbc and arm_rsc, which find it
    // in f and leave the new carry there.
    ArmFlags f{0, 0, c, 0};
    uint32_t r = 0;
    switch (kOp) {
        case IrOp::AND:
        case IrOp::TST: return {a & b, false, f};
        case IrOp::EOR:
        case IrOp::TEQ: return {a ^ b, false, f};
        case IrOp::ORR: return {a | b, false, f};
        case IrOp::BIC: return {a & ~b, false, f};
        case IrOp::MOV: return {b, false, f};
        case IrOp::MVN: return {~b, false, f};
        case IrOp::SUB:
        case IrOp::CMP: r = arm_sub(&f, a, b); break;
        case IrOp::RSB: r = arm_rsb(&f, a, b); break;
        case IrOp::ADD:
        case IrOp::CMN: r = arm_add(&f, a, b); break;
        case IrOp::ADC: r = arm_adc(&f, a, b); break;
        case IrOp::SBC: r = arm_sbc(&f, a, b); break;
        case IrOp::RSC: r = arm_rsc(&f, a, b); break;
        // Not reached from data_processing, which run() instantiates for the sixteen operations
        // named above.
        default: return {0, true, f};
    }
    return {r, true, f};
}

// ---- Processor records -----------------------------------------------------------------------
// Step works on any processor record through StateAccess<State>: the interpreter's own CPUState
// below; the runtime adds translated code's record.

// For each condition, bit f set when it holds for the flags f = N:Z:C:V (N the high bit).
constexpr auto kCondTable = [] {
    struct Table {
        uint16_t bits[16];
    } t{};
    for (unsigned cond = 0; cond < 16; ++cond) {
        for (unsigned f = 0; f < 16; ++f) {
            // EQ needs Z, which is bit 2 of f, so it holds for f = 4-7 and 12-15 and its entry
            // becomes 0xF0F0.
            if (arm_cond_holds(cond, (f >> 3) & 1u, (f >> 2) & 1u, (f >> 1) & 1u, f & 1u))
                t.bits[cond] |= uint16_t(1u << f);
        }
    }
    return t;
}();

// Whether a condition holds for the flags nzcv (N bit 3 .. V bit 0). AL, the condition of most
// instructions, is answered without the table.
inline bool cond_holds_nzcv(Cond cond, uint32_t nzcv) {
    const unsigned c = static_cast<unsigned>(cond);
    if (c == static_cast<unsigned>(Cond::AL)) return true;
    // Values above 15 are stopped before they can index past the table. For EQ with Z alone set,
    // nzcv is 4 and bit 4 of 0xF0F0 answers true.
    return c < 16 && ((kCondTable.bits[c] >> (nzcv & 15u)) & 1u) != 0;
}

// In Thumb state the result is the same for both halfwords of a word: 0x8000 and 0x8002 both store
// 0x8008. An ARM instruction at 0x8000 stores 0x800C.
inline uint32_t stm_pc_value(const Instr& instr) {
    if (!instr.thumb) return instr.pc + 12u;
    return ((instr.pc + 4u) & ~2u) + 4u;
}

// The counterpart of Interpreter::read_reg for any record type. r15 is worked out from the
// instruction's address because the record's own r15 has no pipeline offset.
template <class State>
inline uint32_t reg_as_seen(State& cpu, unsigned reg, const Instr& instr) {
    if (reg == 15) return instr.pc + (instr.thumb ? 4u : 8u);
    return A<State>::regs(cpu)[reg & 15u];
}

// Moves r13/r14 and r8-r12 from the outgoing mode's bank to the incoming one's.
template <class State>
inline void switch_banks(State& cpu, uint32_t old_mode, uint32_t new_mode) {
    uint32_t* r = A<State>::regs(cpu);
    const unsigned old_index = bank_index(old_mode);
    const unsigned new_index = bank_index(new_mode);
    // Both saves come before the loads, so a switch between modes that share a bank, such as user
    // and system, reads back what was just stored and changes nothing.
    cpu.banked_r13[old_index] = r[13];
    cpu.banked_r14[old_index] = r[14];
    r[13] = cpu.banked_r13[new_index];
    r[14] = cpu.banked_r14[new_index];
    // Two sets of r8-r12 exist, FIQ's (index 1) and the one shared by the other modes. When
    // neither mode is FIQ, save and load name the same array and the registers keep their values.
    uint32_t* save = old_index == 1 ? cpu.fiq_r8_r12 : cpu.usr_r8_r12;
    for (int i = 0; i < 5; ++i) save[i] = r[8 + i];
    const uint32_t* load = new_index == 1 ? cpu.fiq_r8_r12 : cpu.usr_r8_r12;
    for (int i = 0; i < 5; ++i) r[8 + i] = load[i];
}

// Restores the CPSR (and Thumb state) from the current mode's SPSR and switches the register
// banks; nothing in user or system mode.
template <class State>
inline void restore_cpsr_from_spsr(State& cpu) {
    // The old mode has to be read first: set_psr overwrites it, yet it selects the SPSR to restore
    // from and the bank the current registers belong to.
    const uint32_t old_mode = A<State>::mode(cpu);
    if (is_user_or_system(old_mode)) return;
    A<State>::set_psr(cpu, cpu.spsr[bank_index(old_mode)]);
    switch_banks(cpu, old_mode, A<State>::mode(cpu));
}

// Exception return: outside user and system mode the CPSR comes back from the SPSR; r15 takes
// the target unmasked.
template <class State>
inline void exception_return(State& cpu, uint32_t target) {
    // The caller works out the target beforehand, since this may replace r8-r14 with another
    // mode's registers.
    restore_cpsr_from_spsr(cpu);
    A<State>::regs(cpu)[15] = target;
}

// ---- One step ---------------------------------------------------------------------------------

template <class State, class BusT>
class Step {
public:
    // Keeps references to the record, the bus and the instruction, so all three must outlive the
    // step. One object serves one instruction: the cycle count and the r15 mark start clear and
    // are not reset.
    Step(State& cpu, BusT& bus, const Instr& in, bool timed)
        : cpu_(cpu), r_(A<State>::regs(cpu)), bus_(bus), in_(in), timed_(timed) {}

    // Carries out the operation without looking at the condition or the undefined flag; step_on
    // has dealt with both and advances r15 afterwards when the status is Next.
    [[gnu::always_inline]] inline StepStatus run();
    // Meaningful after run(), which gathers the extra cycles and the r15 mark it adds up.
    [[gnu::always_inline]] inline uint32_t cycles() const;
    // run() for an instruction known to have operation kOp (its condition holding).
    template <IrOp kOp>
    [[gnu::always_inline]] inline StepStatus run_as();

private:
    // Adds the wait of one bus access to the step's cycles. Without a cycles pointer from the
    // caller the bus is not asked at all.
    [[gnu::always_inline]] void access(uint32_t address, uint8_t size, bool sequential) {
        if (!timed_) return;
        if constexpr (std::is_final_v<BusT>) {
            // A final bus type (or final overrider): the call is direct.
            extra_ += bus_.access_cycles(address, size, sequential);
        } else {
            // The vtable is examined at the first timed access of a step and the answer kept, so a
            // long register list pays for the check once.
            if (timing_ == Timing::Unknown) {
                timing_ = keeps_base_access_cycles(bus_) ? Timing::Base : Timing::Bus;
            }
            extra_ += timing_ == Timing::Base ? 1u : bus_.access_cycles(address, size, sequential);
        }
    }
    // A value put into r15 by an ordinary write loses the bits below the instruction size: 0x8003
    // becomes 0x8002 in Thumb state and 0x8000 in ARM state.
    [[gnu::always_inline]] uint32_t pc_mask() const { return in_.thumb ? ~1u : ~3u; }
    // Masking is left to the caller, because LDM drops bit 0 alone while data processing and
    // single loads use pc_mask().
    [[gnu::always_inline]] void write_pc(uint32_t value) {
        r_[15] = value;
        pc_written_ = true;
    }
    // Register write; r15 is taken as written (unmasked).
    [[gnu::always_inline]] void write_reg(unsigned reg, uint32_t value) {
        if (reg == 15) write_pc(value);
        else r_[reg] = value;
    }

    // All parts of the step are inline, so that the step's record stays in registers. Data
    // processing and single transfers have one form per operation: the operation's own tests
    // fold away and the step dispatches on the operation once.
    [[gnu::always_inline]] inline ShiftResult eval_op2();
    // The first operand, rn, with r15 adjusted to what the instruction sees.
    [[gnu::always_inline]] inline uint32_t operand1(IrOp op);
    template <IrOp kOp>
    [[gnu::always_inline]] inline StepStatus data_processing();
    [[gnu::always_inline]] inline void set_flags(uint32_t result, bool arithmetic, const ArmFlags& add,
                                                 bool shifter_carry);
    template <IrOp kOp>
    [[gnu::always_inline]] inline StepStatus single_transfer();
    [[gnu::always_inline]] inline StepStatus block_transfer();
    [[gnu::always_inline]] inline StepStatus swap();
    [[gnu::always_inline]] inline StepStatus multiply();
    [[gnu::always_inline]] inline StepStatus psr_transfer();

    State& cpu_;
    // Points at the record's current registers. Bank switches copy values into this same array, so
    // the pointer stays right across a mode change.
    uint32_t* const r_;
    BusT& bus_;
    const Instr& in_;
    const bool timed_;
    enum class Timing : uint8_t { Unknown, Base, Bus } timing_ = Timing::Unknown;
    // Cycles beyond the operation's base count: bus accesses, multiplier steps and the internal
    // cycle of a shift by register.
    uint32_t extra_ = 0;
    // Set when a transfer or computation loads r15; it turns the status into Branch and costs two
    // cycles. The branch operations in run() write r15 directly and leave it clear.
    bool pc_written_ = false;
    bool cpsr_restored_ = false;
};

// Computes the second operand. The current C flag goes in twice over: as input to RRX and as the
// carry-out when the operand leaves the carry unchanged.
template <class State, class BusT>
ShiftResult Step<State, BusT>::eval_op2() {
    const Op2& o = in_.op2;
    const bool c = A<State>::flag_c(cpu_);
    // An immediate was rotated by the decoder, so its value is ready; carry 2 stands for
    // "unchanged" and yields the current C.
    if (o.kind == Op2::kImmediate) return {o.imm, o.carry == 2 ? c : o.carry != 0};
    uint32_t operand = r_[o.rm];
    // An ARM shift by register reads its operands a cycle later, so r15 has moved on by another 4:
    // address + 12 instead of + 8.
    if (o.rm == 15) operand = in_.pc + (in_.thumb ? 4u : (o.shift_by_reg ? 12u : 8u));
    uint32_t amount = o.amount;
    if (o.shift_by_reg) {
        ++extra_;  // the internal cycle of a shift by a register
        const uint32_t source = (o.amount & 15u) == 15 ? in_.pc + (in_.thumb ? 8u : 12u) : r_[o.amount & 15u];
        // Only the low byte of the register counts. A register holding 0x100 therefore gives
        // amount 0, which leaves value and carry alone, while 0x21 asks for a shift by 33.
        amount = source & 0xFFu;
    }
    return barrel_shift(o.shift, operand, amount, o.shift_by_reg, c);
}

// Reads rn. For r15 in ARM state the offset is 12 when operand 2 is shifted by a register and 8
// otherwise, in step with eval_op2.
template <class State, class BusT>
uint32_t Step<State, BusT>::operand1(IrOp op) {
    if (in_.rn != 15) return r_[in_.rn];
    if (!in_.thumb) return in_.pc + ((in_.op2.kind == Op2::kRegister && in_.op2.shift_by_reg) ? 12u : 8u);
    const uint32_t v = in_.pc + 4u;
    // Thumb address arithmetic with an immediate starts from the word-aligned pc: at 0x8002 the
    // base is 0x8004, not 0x8006. The register forms see the unaligned value.
    return (is_arithmetic(op) && in_.op2.kind == Op2::kImmediate) ? (v & ~3u) : v;
}

// Evaluates operand 2, runs alu_op, then picks one of three endings: flags alone for the tests, a
// jump or exception return for destination r15, or a plain register write. Operands and the old
// carry are read before anything is written, so rd may equal rn or rm.
template <class State, class BusT>
template <IrOp kOp>
StepStatus Step<State, BusT>::data_processing() {
    const ShiftResult sh = eval_op2();
    // MOV and MVN have no first operand, so their rn field is not looked at.
    const uint32_t a = (kOp == IrOp::MOV || kOp == IrOp::MVN) ? 0u : operand1(kOp);
    const uint32_t b = sh.value;
    const uint32_t c = A<State>::flag_c(cpu_) ? 1u : 0u;
    const AluResult alu = alu_op<kOp>(a, b, c);
    const uint32_t result = alu.result;
    const bool arithmetic = alu.arithmetic;
    const ArmFlags add = alu.flags;

    if (is_test(kOp)) {
        // With destination field 15 the flags change only in user and system mode; in the other
        // modes the processor copies the SPSR into the CPSR instead (TSTP, TEQP, CMPP, CMNP).
        if (in_.s && in_.rd == 15 && !is_user_or_system(A<State>::mode(cpu_))) {
            restore_cpsr_from_spsr(cpu_);
            return StepStatus::Next;
        }
        // A test writes no register even when rd is 15, and r15 then advances as usual.
        if (in_.s) set_flags(result, arithmetic, add, sh.carry);
        return StepStatus::Next;
    }
    if (in_.rd == 15) {
        if (in_.s && !is_user_or_system(A<State>::mode(cpu_))) {
            // The result was computed from the old mode's registers, before the banks change. The
            // flags come from the SPSR here, not from the result.
            exception_return(cpu_, result);
            // exception_return writes r15 itself rather than through write_pc, so the mark that
            // cycles() reads is set by hand.
            pc_written_ = true;
            cpsr_restored_ = true;
            return StepStatus::ExceptionReturn;
        }
        if (in_.s) set_flags(result, arithmetic, add, sh.carry);
        // User and system mode have no SPSR to restore, so there the S bit just sets the flags and
        // the write is an ordinary jump. The Thumb state stays as it is.
        write_pc(result & pc_mask());
        return StepStatus::Branch;
    }
    r_[in_.rd] = result;
    if (in_.s) set_flags(result, arithmetic, add, sh.carry);
    return StepStatus::Next;
}

// N and Z follow the result in both cases. Arithmetic takes C and V from the adder; a logical
// operation takes C from the shifter and leaves V untouched.
template <class State, class BusT>
void Step<State, BusT>::set_flags(uint32_t result, bool arithmetic, const ArmFlags& add, bool shifter_carry) {
    set_nz_of(cpu_, result);
    if (arithmetic) A<State>::set_cv(cpu_, add.c != 0, add.v != 0);
    else A<State>::set_c(cpu_, shifter_carry);
}

// Works out the access address and the new base first, then does the access, then writes
// registers. Stores leave through the first branch and loads run on to the end.
template <class State, class BusT>
template <IrOp kOp>
StepStatus Step<State, BusT>::single_transfer() {
    const MemTransfer& m = in_.mem;
    uint32_t base = r_[m.rn];
    // Thumb loads relative to r15 count from the word-aligned pc: at 0x8002 the base is 0x8004.
    if (m.rn == 15) base = in_.thumb ? ((in_.pc + 4u) & ~3u) : in_.pc + 8u;
    uint32_t offset = m.imm;
    if (m.reg_offset) {
        // The shift amount comes from the instruction, so LSR or ASR by 0 means 32 here. The
        // carry-out is dropped: a transfer does not touch the flags.
        offset = barrel_shift(m.shift, r_[m.rm], m.amount, false, A<State>::flag_c(cpu_)).value;
    }
    // The sum wraps modulo 2^32. With base 0x1000 and offset 4 upwards, a pre-indexed access uses
    // 0x1004 and a post-indexed one 0x1000; either way 0x1004 is the base to write back.
    const uint32_t moved = m.up ? base + offset : base - offset;
    const uint32_t address = m.pre ? moved : base;
    const uint32_t written_back = m.pre ? address : moved;

    uint8_t size = 4;
    switch (kOp) {
        case IrOp::LDRB:
        case IrOp::STRB:
        case IrOp::LDRSB: size = 1; break;
        case IrOp::LDRH:
        case IrOp::STRH:
        case IrOp::LDRSH: size = 2; break;
        default: break;
    }
    // The bus is asked about the address as computed, before load_value or store_address aligns
    // it.
    access(address, size, false);

    constexpr bool load =
        kOp == IrOp::LDR || kOp == IrOp::LDRB || kOp == IrOp::LDRH || kOp == IrOp::LDRSB || kOp == IrOp::LDRSH;
    if constexpr (!load) {
        // Read before the writeback below, so a store whose rd is also the base stores the old
        // base. r15 is stored as address + 12.
        const uint32_t data = in_.rd == 15 ? in_.pc + 12u : r_[in_.rd];
        switch (kOp) {
            case IrOp::STRB: bus_.write8(address, static_cast<uint8_t>(data)); break;
            case IrOp::STRH: bus_.write16(store_address(address, 2), static_cast<uint16_t>(data)); break;
            default: bus_.write32(store_address(address, 4), data); break;
        }
        if (m.writeback) write_reg(m.rn, written_back);
        // The status is Branch when the writeback went to r15, so that step_on does not add the
        // instruction size on top.
        return pc_written_ ? StepStatus::Branch : StepStatus::Next;
    }

    const uint32_t value = load_value<kOp>(bus_, address);
    // When the loaded register is also the base, the loaded value wins and the writeback is
    // dropped.
    if (m.writeback && m.rn != in_.rd) write_reg(m.rn, written_back);
    // Loading r15 does not change between ARM and Thumb state: the low bits are masked off rather
    // than read as a state bit.
    if (in_.rd == 15) write_pc(value & pc_mask());
    else r_[in_.rd] = value;
    return pc_written_ ? StepStatus::Branch : StepStatus::Next;
}

// Registers go in ascending order to ascending addresses, whatever the direction; a downward
// transfer just starts lower. An empty list and the user bank are the special cases, and r15 is
// loaded last.
template <class State, class BusT>
StepStatus Step<State, BusT>::block_transfer() {
    const BlockTransfer& b = in_.block;
    const uint32_t base = r_[b.rn];
    const unsigned count = static_cast<unsigned>(__builtin_popcount(b.regs));
    // An empty list moves the base by 0x40, as if all sixteen registers had been named.
    const uint32_t span = count == 0 ? 0x40u : 4u * count;
    uint32_t start;
    // The lowest address used. For three registers and base 0x1000 it is 0x1004 (up, pre), 0x1000
    // (up, post), 0xFF4 (down, pre) or 0xFF8 (down, post).
    if (b.up) start = b.pre ? base + 4u : base;
    else start = b.pre ? base - span : base - span + 4u;
    const uint32_t written_back = b.up ? base + span : base - span;
    const uint32_t mode = A<State>::mode(cpu_);
    const bool privileged = !is_user_or_system(mode);

    // With no register named, r15 alone is transferred, at the start address.
    if (count == 0) {
        access(start, 4, false);
        if (in_.op == IrOp::STM) {
            bus_.write32(start & ~3u, stm_pc_value(in_));
            if (b.writeback) write_reg(b.rn, written_back);
            return pc_written_ ? StepStatus::Branch : StepStatus::Next;
        }
        const uint32_t value = bus_.read32(start & ~3u);
        // Written while the old mode's registers are still current; after exception_return the
        // same number could name another mode's register.
        if (b.writeback) write_reg(b.rn, written_back);
        if (b.user_bank && privileged) {
            exception_return(cpu_, value);
            pc_written_ = true;
            cpsr_restored_ = true;
            return StepStatus::ExceptionReturn;
        }
        write_pc(value & ~1u);
        return StepStatus::Branch;
    }

    // User-bank transfers without r15 (or any STM with "^") name the user registers.
    const bool has_pc = (b.regs & 0x8000u) != 0;
    // In an LDM that loads r15, "^" asks for the CPSR to be restored instead, so its registers go
    // to the current bank.
    const bool user_regs = b.user_bank && (in_.op == IrOp::STM || !has_pc);
    const auto user_slot = [&](unsigned reg) __attribute__((always_inline))->uint32_t* {
        if (user_regs) {
            // User r8-r12 are put aside only while FIQ is the current mode; in the other modes
            // they are the live registers. r13 and r14 are banked in every privileged mode handled
            // here, and their user copies have index 0.
            if (reg >= 8 && reg <= 12 && mode == kModeFiq) return &cpu_.usr_r8_r12[reg - 8];
            if (reg == 13 && privileged) return &cpu_.banked_r13[0];
            if (reg == 14 && privileged) return &cpu_.banked_r14[0];
        }
        return &r_[reg];
    };

    uint32_t address = start;
    bool sequential = false;
    if (in_.op == IrOp::STM) {
        // The list is not empty here, as __builtin_ctz requires.
        const unsigned lowest = static_cast<unsigned>(__builtin_ctz(b.regs));
        for (unsigned reg = 0; reg < 16; ++reg) {
            if (!(b.regs & (1u << reg))) continue;
            access(address, 4, sequential);
            sequential = true;
            uint32_t value;
            // A base in the list is stored unchanged if it is the lowest register and updated
            // otherwise. With r1 = 0x1000 and upward writeback, {r1, r2} stores 0x1000 for r1,
            // while {r0, r1} stores 0x1008.
            if (reg == 15) value = stm_pc_value(in_);
            else if (reg == b.rn && b.writeback && reg != lowest) value = written_back;
            else value = *user_slot(reg);
            bus_.write32(address & ~3u, value);
            address += 4;
        }
        if (b.writeback) write_reg(b.rn, written_back);
        return pc_written_ ? StepStatus::Branch : StepStatus::Next;
    }

    // Held back until the other registers are loaded, because an exception return switches banks
    // and would move the remaining loads to the wrong mode.
    uint32_t pc_value = 0;
    for (unsigned reg = 0; reg < 16; ++reg) {
        if (!(b.regs & (1u << reg))) continue;
        access(address, 4, sequential);
        sequential = true;
        const uint32_t value = bus_.read32(address & ~3u);
        if (reg == 15) pc_value = value;
        else *user_slot(reg) = value;
        address += 4;
    }
    // A base that is itself in the list keeps the value loaded for it.
    if (b.writeback && !(b.regs & (1u << b.rn))) write_reg(b.rn, written_back);
    if (!has_pc) return pc_written_ ? StepStatus::Branch : StepStatus::Next;
    // The loads above went to the old mode's registers; switch_banks now saves them there before
    // it brings in the new mode's.
    if (b.user_bank && privileged) {
        exception_return(cpu_, pc_value);
        pc_written_ = true;
        cpsr_restored_ = true;
        return StepStatus::ExceptionReturn;
    }
    write_pc(pc_value & ~1u);
    return StepStatus::Branch;
}

// Reads memory, then writes it, then sets rd. Both registers are fetched at the start, so rd may
// be the same register as rm or rn.
template <class State, class BusT>
StepStatus Step<State, BusT>::swap() {
    const uint32_t address = r_[in_.rn];
    const uint32_t source = r_[in_.rm];
    uint32_t value;
    if (in_.op == IrOp::SWPB) {
        value = bus_.read8(address);
        bus_.write8(address, static_cast<uint8_t>(source));
    } else {
        // The read is rotated for a misaligned address just as LDR does it, while the write stores
        // the source unrotated at the aligned word.
        value = ror32(bus_.read32(address & ~3u), 8u * (address & 3u));
        bus_.write32(address & ~3u, source);
    }
    write_reg(in_.rd, value);
    return pc_written_ ? StepStatus::Branch : StepStatus::Next;
}

// Handles the 32-bit forms, with the result in rd, and the long forms, with the high half in rd
// and the low half in rn. The S bit updates N and Z; C and V keep their values.
template <class State, class BusT>
StepStatus Step<State, BusT>::multiply() {
    const uint32_t rm = r_[in_.rm];
    const uint32_t rs = r_[in_.rs];
    switch (in_.op) {
        case IrOp::MUL:
        case IrOp::MLA: {
            // The low 32 bits of a product are the same for signed and unsigned factors, so one
            // unsigned multiplication serves both.
            uint32_t result = rm * rs;
            if (in_.op == IrOp::MLA) {
                result += r_[in_.rn];
                extra_ += mul_wait_cycles(rs, true, 1);
            } else {
                // The wait depends on the value of one factor: rs in ARM state, rm for the Thumb
                // form.
                extra_ += mul_wait_cycles(in_.thumb ? rm : rs, true, 0);
            }
            write_reg(in_.rd, result);
            if (in_.s) set_nz_of(cpu_, result);
            break;
        }
        default: {
            const bool is_signed = in_.op == IrOp::SMULL || in_.op == IrOp::SMLAL;
            const bool accumulate = in_.op == IrOp::UMLAL || in_.op == IrOp::SMLAL;
            // Widening before multiplying keeps all 64 bits. For rs = 0xFFFFFFFF and rm = 2 the
            // signed product is -2 (0xFFFFFFFFFFFFFFFE) and the unsigned one 0x1FFFFFFFE.
            uint64_t product =
                is_signed ? static_cast<uint64_t>(int64_t{static_cast<int32_t>(rs)} * int64_t{static_cast<int32_t>(rm)})
                          : uint64_t{rs} * uint64_t{rm};
            // The old rd:rn pair is added before either half is overwritten; the sum wraps modulo
            // 2^64.
            if (accumulate) product += (uint64_t{r_[in_.rd]} << 32) | r_[in_.rn];
            extra_ += mul_wait_cycles(rs, is_signed, accumulate ? 2 : 1);
            write_reg(in_.rn, static_cast<uint32_t>(product));
            write_reg(in_.rd, static_cast<uint32_t>(product >> 32));
            // product is 64 bits wide, which selects the overload that tests the whole result
            // rather than one half.
            if (in_.s) set_nz_of(cpu_, product);
            break;
        }
    }
    return pc_written_ ? StepStatus::Branch : StepStatus::Next;
}

// MRS copies a status word to rd; MSR merges the selected bytes of its operand into the SPSR or
// the CPSR. A CPSR write can change the mode, and then the register banks have to follow.
template <class State, class BusT>
StepStatus Step<State, BusT>::psr_transfer() {
    const unsigned bank = bank_index(A<State>::mode(cpu_));
    if (in_.op == IrOp::MRS) {
        write_reg(in_.rd, in_.psr_spsr ? cpu_.spsr[bank] : A<State>::psr(cpu_));
        return pc_written_ ? StepStatus::Branch : StepStatus::Next;
    }
    const uint32_t source = in_.op2.kind == Op2::kImmediate ? in_.op2.imm : r_[in_.op2.rm];
    // One byte of the word for each bit of psr_mask: a value of 9 gives 0xFF0000FF, the flags and
    // the control byte.
    uint32_t mask = 0;
    if (in_.psr_mask & 1u) mask |= 0x000000FFu;
    if (in_.psr_mask & 2u) mask |= 0x0000FF00u;
    if (in_.psr_mask & 4u) mask |= 0x00FF0000u;
    if (in_.psr_mask & 8u) mask |= 0xFF000000u;
    if (in_.psr_spsr) {
        cpu_.spsr[bank] = (source & mask) | (cpu_.spsr[bank] & ~mask);
        return StepStatus::Next;
    }
    const uint32_t old_mode = A<State>::mode(cpu_);
    // User mode may change the flags byte but not the mode or interrupt bits, so the rest of the
    // mask is dropped without an error.
    if (old_mode == kModeUser) mask &= 0xFF000000u;
    A<State>::set_psr(cpu_, (source & mask) | (A<State>::psr(cpu_) & ~mask));
    // set_psr has already replaced the mode, hence the copy in old_mode. User and system share
    // bank 0, so going from one to the other moves nothing.
    if (bank_index(A<State>::mode(cpu_)) != bank_index(old_mode)) switch_banks(cpu_, old_mode, A<State>::mode(cpu_));
    return StepStatus::Next;
}

// The one dispatch on the operation. Each data-processing and single-transfer case has its own
// instantiation, while block, swap, multiply and status transfers look at in_.op again themselves.
template <class State, class BusT>
StepStatus Step<State, BusT>::run() {
    switch (in_.op) {
        case IrOp::AND: return data_processing<IrOp::AND>();
        case IrOp::EOR: return data_processing<IrOp::EOR>();
        case IrOp::SUB: return data_processing<IrOp::SUB>();
        case IrOp::RSB: return data_processing<IrOp::RSB>();
        case IrOp::ADD: return data_processing<IrOp::ADD>();
        case IrOp::ADC: return data_processing<IrOp::ADC>();
        case IrOp::SBC: return data_processing<IrOp::SBC>();
        case IrOp::RSC: return data_processing<IrOp::RSC>();
        case IrOp::TST: return data_processing<IrOp::TST>();
        case IrOp::TEQ: return data_processing<IrOp::TEQ>();
        case IrOp::CMP: return data_processing<IrOp::CMP>();
        case IrOp::CMN: return data_processing<IrOp::CMN>();
        case IrOp::ORR: return data_processing<IrOp::ORR>();
        case IrOp::MOV: return data_processing<IrOp::MOV>();
        case IrOp::BIC: return data_processing<IrOp::BIC>();
        case IrOp::MVN: return data_processing<IrOp::MVN>();
        case IrOp::B: r_[15] = in_.target; return StepStatus::Branch;
        case IrOp::BL:
            r_[14] = in_.pc + (in_.thumb ? 2u : 4u);
            r_[15] = in_.target;
            return StepStatus::Branch;
        case IrOp::BX: {
            const uint32_t target = reg_as_seen(cpu_, in_.rm, in_);
            // Bit 0 of the register chooses the state and is then cleared from the address: 0x8001
            // continues at 0x8000 in Thumb state, 0x8000 in ARM state.
            A<State>::set_thumb(cpu_, (target & 1u) != 0);
            r_[15] = target & ~1u;
            return StepStatus::Branch;
        }
        // First half of the Thumb long branch: it leaves a partial target in r14 for BL_LO, so r14
        // must survive between the two.
        case IrOp::BL_HI: r_[14] = in_.target; return StepStatus::Next;
        case IrOp::BL_LO: {
            // Taken from r14 before the next line replaces it with the return address.
            const uint32_t target = (r_[14] + in_.swi_imm) & ~1u;
            // Bit 0 is set so that a later BX through r14 comes back in Thumb state: from 0x8002
            // the value is 0x8005.
            r_[14] = (in_.pc + 2u) | 1u;
            r_[15] = target;
            return StepStatus::Branch;
        }
        case IrOp::LDR: return single_transfer<IrOp::LDR>();
        case IrOp::STR: return single_transfer<IrOp::STR>();
        case IrOp::LDRB: return single_transfer<IrOp::LDRB>();
        case IrOp::STRB: return single_transfer<IrOp::STRB>();
        case IrOp::LDRH: return single_transfer<IrOp::LDRH>();
        case IrOp::STRH: return single_transfer<IrOp::STRH>();
        case IrOp::LDRSB: return single_transfer<IrOp::LDRSB>();
        case IrOp::LDRSH: return single_transfer<IrOp::LDRSH>();
        case IrOp::LDM:
        case IrOp::STM: return block_transfer();
        case IrOp::SWP:
        case IrOp::SWPB: return swap();
        case IrOp::MUL:
        case IrOp::MLA:
        case IrOp::UMULL:
        case IrOp::UMLAL:
        case IrOp::SMULL:
        case IrOp::SMLAL: return multiply();
        case IrOp::MRS:
        case IrOp::MSR: return psr_transfer();
        // Reported without touching the record. Since step_on advances r15 for Next alone, it
        // still addresses the SWI when the caller enters the exception.
        case IrOp::SWI: return StepStatus::Swi;
        default:  // UND without the undefined flag, BLX, values above MSR
            return StepStatus::NotImplemented;
    }
}

// Skips the switch in run(). The shared methods still read in_.op to tell load from store or MUL
// from MLA, so the record's operation must be kOp. Advancing r15 after Next is up to the caller,
// as it is in step_on.
template <class State, class BusT>
template <IrOp kOp>
StepStatus Step<State, BusT>::run_as() {
    static_assert(kOp == IrOp::LDM || kOp == IrOp::STM || kOp == IrOp::MUL || kOp == IrOp::MLA || kOp == IrOp::UMULL ||
                  kOp == IrOp::UMLAL || kOp == IrOp::SMULL || kOp == IrOp::SMLAL || kOp == IrOp::SWP ||
                  kOp == IrOp::SWPB || kOp == IrOp::MRS);
    if constexpr (kOp == IrOp::LDM || kOp == IrOp::STM) return block_transfer();
    else if constexpr (kOp == IrOp::SWP || kOp == IrOp::SWPB) return swap();
    else if constexpr (kOp == IrOp::MRS) return psr_transfer();
    else return multiply();
}

// Base cost of the operation plus what run() gathered, plus two cycles when r15 was loaded.
template <class State, class BusT>
uint32_t Step<State, BusT>::cycles() const {
    uint32_t total = instr_cycle_base(in_.op) + extra_;
    if (pc_written_) total += 2;
    return total;
}


}  // namespace interp_detail

// One instruction on `cpu` through `bus`; the contract of Interpreter::step.
template <class State, class BusT>
[[gnu::always_inline]] inline StepStatus step_on(State& cpu, BusT& bus, const Instr& instr, uint32_t* cycles) {
    // Taken from the instruction, not from the processor's state, which the step may change.
    const uint32_t size = instr.thumb ? 2u : 4u;
    // The condition comes before the undefined check, so an undefined instruction whose condition
    // fails is skipped like any other, at a cost of one cycle.
    if (!StateAccess<State>::cond_passes(instr.cond, cpu)) {
        StateAccess<State>::regs(cpu)[15] += size;
        if (cycles) *cycles = 1;
        return StepStatus::Next;
    }
    if (instr.undefined) {
        if (cycles) *cycles = 1;
        return StepStatus::Undefined;
    }
    // Bus timing is gathered only if the caller wants the cycles.
    interp_detail::Step<State, BusT> s(cpu, bus, instr, cycles != nullptr);
    StepStatus status = s.run();
    if (status == StepStatus::NotImplemented) {
        if (cycles) *cycles = 1;
        return status;
    }
    if (cycles) *cycles = s.cycles();
    // The other statuses either have r15 in place already or must leave it on the instruction.
    if (status == StepStatus::Next) StateAccess<State>::regs(cpu)[15] += size;
    return status;
}


}  // namespace armv4t
