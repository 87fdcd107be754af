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

// A straight-line run's fast form before it is put together with the runs of its routine
// (ArmCodegen::build_run): the members' statements and what its way in and out need.
struct RunForm {
    uint32_t head = 0;
    uint32_t next_pc = 0;
    size_t members = 0;
    uint32_t first_most = 0;  // the most cycles of its first stretch: what its way in checks
    uint16_t used = 0;        // guest registers it holds in locals
    uint16_t written = 0;
    bool flags = false;  // it holds the flags in _f
    uint32_t flags_written = 0;
    bool memory = false;                   // PM_RUN_M
    bool loops = false;                    // a member branches back to its start
    bool budget = false;                   // it reads the budget at its start
    bool falls = true;                     // the last member can fall through to next_pc
    std::vector<uint32_t> exit_pcs;        // members with a way out to their per-instruction form
    std::vector<uint32_t> branch_targets;  // the labels its back branches go to, each once
    std::string body;                      // the members' statements
};

// How one run of a routine hands over to the start of another run of the same routine without
// leaving the fast forms (ArmCodegen::link_runs): while the budget covers the other run's first
// stretch, the registers stay in the routine's locals; only those the other run does not hold
// are stored, and only those this run does not hold are loaded.
struct RunHandOver {
    uint32_t target = 0;
    uint32_t target_most = 0;
    std::string moves;  // the stores and loads, as one line of statements
};
struct RunLinks {
    bool shared = false;   // its locals are the routine's (run_locals declares them)
    bool entered = false;  // another run hands over to its start
    uint16_t carried = 0;  // registers a run handing over may leave in locals only
    uint32_t carried_flags = 0;
    std::vector<RunHandOver> to;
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
    // again while the budget covers it, and one that falls through or branches back to the start
    // of another run of the routine goes on in that run's fast form, the registers still in
    // locals, while the budget covers that run's first stretch: link_runs), or, when an access
    // misses the windows, to I_<pc>, the per-instruction form of that member, before it did
    // anything. Otherwise (the gate closed, the budget short, a trace on) the per-instruction
    // forms run.
    static bool run_member(const Instr& instr, const CodegenCtx& ctx);
    // Whether a run may leave before this member (to its label I_<pc>).
    static bool run_may_leave_before(const Instr& instr, const CodegenCtx& ctx);
    // Whether a run ends after this member (a call, or an unconditional branch, BX or load of
    // r15), and whether a run that ends with it goes on at L_<next_pc> (after a call, or when the
    // condition fails).
    static bool run_ends_after(const Instr& instr, const CodegenCtx& ctx);
    static bool run_falls_through(const Instr& last, const CodegenCtx& ctx);
    static std::string emit_run(const std::vector<Instr>& run, const CodegenCtx& ctx, uint32_t next_pc);
    // emit_run in its steps, for a routine whose runs hand over to each other: each run's form,
    // the hand-overs between the runs of one routine (by the index of each form; a run hands over
    // where it falls through or branches back to the start of another run), the declarations of
    // the locals the linked runs share (at the top of the routine, so that no jump crosses one),
    // and one run's text.
    static RunForm build_run(const std::vector<Instr>& run, const CodegenCtx& ctx, uint32_t next_pc);
    static std::vector<RunLinks> link_runs(const std::vector<RunForm>& forms);
    static std::string run_locals(const std::vector<RunForm>& forms, const std::vector<RunLinks>& links);
    static std::string assemble_run(const RunForm& form, const RunLinks& links);
};

}  // namespace armv4t
