// The instruction generator: prints the C statements that execute one decoded ARM or Thumb
// instruction against the runtime's CPU state (g_cpu), the bus entry points and the cycle
// counter. The routine emitter wraps these statements into translated routines.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "armv4t/instr.h"

namespace armv4t {

// Context of the routine being emitted; the caller owns it and everything it points to.
struct CodegenCtx {
    // Routine key (entry * 2, +1 for Thumb) to the C name of a translated routine; may be null.
    const std::unordered_map<uint64_t, std::string>* known_functions = nullptr;
    uint32_t start_pc = 0;  // first instruction of the routine
    uint32_t end_pc = 0;    // exclusive end of the routine's range
    bool thumb = false;
    bool bx_is_return = false;  // this BX reads a register holding the routine's return address
    const std::unordered_set<uint32_t>* idle_sites = nullptr;  // idle-loop back edges
    const std::unordered_set<uint32_t>* return_bx = nullptr;   // BX instructions that return
    const std::unordered_set<uint32_t>* thumb_alu_imm_sites = nullptr;
    // The cartridge image whose words literal loads may read now (null: none); it lies at
    // literal_base in the guest's address space and has no bank mapper.
    const uint8_t* literal_image = nullptr;
    uint32_t literal_base = 0;
    uint64_t literal_size = 0;
};

struct CodegenBlock {
    std::string code;
    bool ends_block = false;
    uint64_t instr_count = 0;
};

class ArmCodegen {
public:
    // Statements of one instruction. A non-null ends_block is set to true only when the
    // instruction is printed in the unimplemented form.
    static std::string emit_instr(const Instr& instr, const CodegenCtx& ctx, bool* ends_block);

    static CodegenBlock emit_block(const std::vector<Instr>& instrs, const CodegenCtx& ctx);

    // Straight-line runs. A run member raises no event and calls nothing while its accesses hit
    // the direct memory windows: data processing that leaves r15 alone, multiplies, the first
    // half of a Thumb BL, single and block transfers (no load of r15, no user-bank transfer) and
    // branches back to a label of the routine that are no idle-loop back edge. A run of members
    // gets, before the per-instruction statements of its first instruction, a fast form: one check
    // that the frame gate is open and the event budget covers the run's most cycles (for runs with
    // transfers or branches also that no read override, write observer or trace is on), the
    // registers and flags it touches in locals, the members' statements without frames, and at
    // each way out the written state back to g_cpu, one cycle update and a jump: on to
    // L_<next_pc>, to a branch's L_<target> (a run that branches back to its own start goes round
    // again while the budget covers it), or, when an access misses the windows, to I_<pc>, the
    // per-instruction form of that member, before it did anything. Otherwise (the gate closed,
    // the budget short, a trace on) the per-instruction forms run.
    static bool run_member(const Instr& instr, const CodegenCtx& ctx);
    // Whether a run may leave before this member (to its label I_<pc>).
    static bool run_may_leave_before(const Instr& instr, const CodegenCtx& ctx);
    // Whether a run ends after this member (a call, or an unconditional branch, BX or load of
    // r15), and whether a run that ends with it goes on at L_<next_pc> (after a call, or when the
    // condition fails).
    static bool run_ends_after(const Instr& instr, const CodegenCtx& ctx);
    static bool run_falls_through(const Instr& last, const CodegenCtx& ctx);
    static std::string emit_run(const std::vector<Instr>& run, const CodegenCtx& ctx, uint32_t next_pc);
};

}  // namespace armv4t
