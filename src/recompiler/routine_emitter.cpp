// The routine emitter. A first pass over the routine finds backward branch targets (labels),
// idle-loop back edges and BX instructions that return; the second pass prints each instruction
// with the statements of the instruction generator.
#include "recompiler/routine_emitter.h"

#include <algorithm>
#include <cstdarg>
#include <optional>

#include "armv4t/arm_decoder.h"
#include "armv4t/codegen_arm.h"
#include "armv4t/ir_text.h"
#include "armv4t/text_append.h"
#include "armv4t/thumb_decoder.h"

namespace pelmarine {
namespace {

using armv4t::Instr;
using armv4t::IrOp;

using armv4t::appendf;

struct Fetcher {
    const uint8_t* image;
    uint64_t image_size;
    uint32_t image_base;
    uint32_t entry;
    uint32_t source;
    bool thumb;

    std::optional<Instr> at(uint32_t pc) const {
        const uint32_t w = thumb ? 2 : 4;
        const int64_t off = static_cast<int64_t>(pc) - entry + source - image_base;
        if (off < 0 || static_cast<uint64_t>(off) + w > image_size) return std::nullopt;
        const uint8_t* p = image + off;
        if (thumb) return armv4t::ThumbDecoder::decode(static_cast<uint16_t>(p[0] | (p[1] << 8)), pc);
        return armv4t::ArmDecoder::decode(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                                              (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24),
                                          pc);
    }
};

bool plain_reg_op2(const Instr& in) {
    return in.op2.kind == armv4t::Op2::kRegister && in.op2.shift == armv4t::ShiftType::LSL && in.op2.amount == 0 &&
           !in.op2.shift_by_reg;
}

// An unconditional instruction after which control never reaches the next address in this
// routine: a branch, a BX, a software interrupt, or a write of r15 by data processing or a load.
bool always_leaves(const Instr& in) {
    if (in.cond != armv4t::Cond::AL) return false;
    if (in.undefined) return true;
    switch (in.op) {
        case IrOp::B:
        case IrOp::BX:
        case IrOp::SWI: return true;
        case IrOp::LDM: return in.block.load && (in.block.regs & 0x8000u) != 0;
        case IrOp::TST:
        case IrOp::TEQ:
        case IrOp::CMP:
        case IrOp::CMN: return false;
        default: return in.rd == 15 && ((in.op >= IrOp::AND && in.op <= IrOp::MVN) || in.op == IrOp::LDR);
    }
}

// What the first pass finds: backward branch targets (they get labels), idle-loop back edges
// (a branch back to a point after the last barrier) and BX instructions that return.
struct RoutineFacts {
    std::unordered_set<uint32_t> back_edge_targets;
    std::unordered_set<uint32_t> idle_sites;
    std::unordered_set<uint32_t> return_bx;
};

// The register-holder tracking of one instruction (holder[r]: r holds the routine's return
// address) and whether it is a barrier for idle loops.
bool note_instruction(const Instr& in, uint32_t a, const Function& fn, const std::optional<Instr>& prev,
                      int64_t last_barrier, bool holder[16], RoutineFacts& facts) {
    bool barrier = false;
    switch (in.op) {
        case IrOp::B:
            // A branch back within the routine, also to itself (a wait that only an interrupt ends).
            if (in.target >= fn.entry && in.target <= a && in.target < fn.end) {
                facts.back_edge_targets.insert(in.target);
                if (static_cast<int64_t>(in.target) > last_barrier) facts.idle_sites.insert(a);
            }
            barrier = true;
            break;
        case IrOp::BX: {
            const unsigned rm = in.rm & 15;
            if (prev && prev->op == IrOp::LDM && prev->block.rn == 13 && prev->block.writeback && prev->block.load &&
                ((prev->block.regs >> rm) & 1u))
                facts.return_bx.insert(a);
            if (holder[rm]) facts.return_bx.insert(a);
            barrier = true;
            break;
        }
        case IrOp::MOV:
            if (plain_reg_op2(in)) holder[in.rd & 15] = in.cond == armv4t::Cond::AL && holder[in.op2.rm & 15];
            else holder[in.rd & 15] = false;
            barrier = in.rd == 15;
            break;
        case IrOp::AND:
        case IrOp::EOR:
        case IrOp::SUB:
        case IrOp::RSB:
        case IrOp::ADD:
        case IrOp::ADC:
        case IrOp::SBC:
        case IrOp::RSC:
        case IrOp::ORR:
        case IrOp::BIC:
        case IrOp::MVN:
        case IrOp::LDR:
        case IrOp::LDRB:
        case IrOp::LDRH:
        case IrOp::LDRSB:
        case IrOp::LDRSH:
        case IrOp::MUL:
        case IrOp::MLA:
        case IrOp::MRS:
            holder[in.rd & 15] = false;
            barrier = in.rd == 15;
            break;
        case IrOp::UMULL:
        case IrOp::UMLAL:
        case IrOp::SMULL:
        case IrOp::SMLAL:
            holder[in.rd & 15] = false;
            holder[in.rn & 15] = false;
            barrier = in.rd == 15 || in.rn == 15;
            break;
        case IrOp::SWP:
        case IrOp::SWPB:
            holder[in.rd & 15] = false;
            barrier = true;
            break;
        case IrOp::TST:
        case IrOp::TEQ:
        case IrOp::CMP:
        case IrOp::CMN: break;
        case IrOp::BL:
        case IrOp::BL_HI:
        case IrOp::BL_LO:
            holder[14] = false;
            barrier = true;
            break;
        case IrOp::LDM:
            for (unsigned r = 0; r < 16; ++r)
                if ((in.block.regs >> r) & 1u) holder[r] = false;
            barrier = true;
            break;
        default: barrier = true; break;
    }
    return barrier;
}

RoutineFacts analyse_routine(const Function& fn, const Fetcher& fetch, uint32_t W) {
    RoutineFacts facts;
    bool holder[16] = {};
    holder[14] = true;
    int64_t last_barrier = -1;
    std::optional<Instr> prev = fetch.at(fn.entry - W);
    for (uint64_t pc = fn.entry; pc < fn.end; pc += W) {
        std::optional<Instr> cur = fetch.at(static_cast<uint32_t>(pc));
        if (!cur) break;
        const uint32_t a = static_cast<uint32_t>(pc);
        if (note_instruction(*cur, a, fn, prev, last_barrier, holder, facts)) last_barrier = a;
        prev = cur;
    }
    return facts;
}

// The resume switch, the mod entry check and the entry hook. With resume points the routine is
// the switch's body, and each point's label is its case (the switch closes after the tail).
void emit_head(std::string& s, const Function& fn, bool thumb, const std::unordered_set<uint64_t>* mod_hooked) {
    if (!fn.resume_points.empty()) appendf(s, "    PM_RESUME_SWITCH(%u) {\n    PM_RESUME_ENTRY:\n", thumb ? 1u : 2u);
    const uint64_t key = seed_key(fn.entry, fn.mode);
    if (mod_hooked && mod_hooked->count(key))
        appendf(s, "    if (gba_mod_function_entry(0x%08Xu, %du, &g_cpu)) return;\n", fn.entry, thumb ? 1 : 0);
    appendf(s, "    PM_ENTRY(%08X);\n", fn.entry);
}

// Straight-line runs: two or more run members in a row. A run begins at every branch target,
// so that a loop's body is one run, and ends after an unconditional branch; otherwise it
// jumps on to the label of the instruction after it. Its members that may leave it get the
// label of their per-instruction form.
struct RunPlan {
    std::unordered_map<size_t, size_t> length;     // by the index of its first member
    std::unordered_set<uint32_t> ends;             // the addresses runs go on at
    std::unordered_set<uint32_t> exits;            // members that may leave their run
    std::unordered_map<size_t, std::string> text;  // the fast form, by the index of its first member
    std::string locals;                            // of the runs that hand over to each other
};

RunPlan plan_runs(const std::vector<Instr>& code, const armv4t::CodegenCtx& ctx,
                  const std::unordered_set<uint32_t>& back_edge_targets, uint32_t W) {
    RunPlan plan;
    for (size_t i = 0; i < code.size();) {
        size_t j = i;
        while (j < code.size() && armv4t::ArmCodegen::run_member(code[j], ctx) &&
               (j == i || !back_edge_targets.count(code[j].pc))) {
            ++j;
            if (armv4t::ArmCodegen::run_ends_after(code[j - 1], ctx)) break;
        }
        if (j - i >= 2) {
            plan.length[i] = j - i;
            if (armv4t::ArmCodegen::run_falls_through(code[j - 1], ctx)) plan.ends.insert(code[j - 1].pc + W);
            for (size_t k = i; k < j; ++k)
                if (armv4t::ArmCodegen::run_may_leave_before(code[k], ctx)) plan.exits.insert(code[k].pc);
        }
        i = j > i ? j : i + 1;
    }
    return plan;
}

// The fast forms of the planned runs, linked where one hands over to another, and the locals
// the linked ones share.
void emit_runs(RunPlan& plan, const std::vector<Instr>& code, const armv4t::CodegenCtx& ctx, uint32_t W) {
    std::vector<size_t> starts;
    for (const auto& run : plan.length) starts.push_back(run.first);
    std::sort(starts.begin(), starts.end());
    std::vector<armv4t::RunForm> forms;
    for (size_t i : starts) {
        const size_t n = plan.length.at(i);
        const std::vector<Instr> members(code.begin() + static_cast<std::ptrdiff_t>(i),
                                         code.begin() + static_cast<std::ptrdiff_t>(i + n));
        forms.push_back(armv4t::ArmCodegen::build_run(members, ctx, code[i].pc + static_cast<uint32_t>(n) * W));
    }
    const std::vector<armv4t::RunLinks> links = armv4t::ArmCodegen::link_runs(forms);
    for (size_t k = 0; k < starts.size(); ++k)
        plan.text[starts[k]] = armv4t::ArmCodegen::assemble_run(forms[k], links[k]);
    plan.locals = armv4t::ArmCodegen::run_locals(forms, links);
}

// Every instruction with its label and comment, a run's fast form before its first member.
// Returns whether the last instruction always leaves.
bool emit_instructions(std::string& s, const std::vector<Instr>& code, armv4t::CodegenCtx& ctx,
                       const RoutineFacts& facts, const RunPlan& plan, const std::unordered_set<uint32_t>& resume,
                       uint32_t W) {
    bool last_leaves = false;
    for (size_t i = 0; i < code.size(); ++i) {
        const Instr& in = code[i];
        const uint32_t a = in.pc;
        const bool resumes = resume.count(a) != 0;
        const bool labelled = resumes || facts.back_edge_targets.count(a) || plan.ends.count(a);
        const std::string text = armv4t::format_ir(in);  // the text begins with the address
        ctx.bx_is_return = facts.return_bx.count(a) != 0;
        bool ends = false;
        std::string frame = armv4t::ArmCodegen::emit_instr(in, ctx, &ends);
        last_leaves = always_leaves(in);
        const auto run = plan.length.find(i);
        const bool exits = plan.exits.count(a) != 0;
        if (run != plan.length.end()) {
            // The text of the run's first member heads its fast form.
            if (resumes) appendf(s, "PM_L(%08X):\n", a);
            else if (labelled) appendf(s, "L_%08X:\n", a);
            appendf(s, "    /* %s */\n", text.c_str());
            s += plan.text.at(i);
            if (exits) appendf(s, "I_%08X:\n", a);
            s += frame;
            continue;
        }
        // The instruction's text (after its address, which the frame shows) on the frame's line;
        // a resume point's label and case on it too when nothing comes between them.
        frame.insert(frame.find('\n'), " /* " + text.substr(text.find(' ', 9) + 1) + " */");
        if (resumes && !exits && frame.compare(0, 9, "    PM_I(") == 0) frame.replace(7, 1, "J");
        else if (resumes) appendf(s, "PM_L(%08X):\n", a);
        else if (labelled) appendf(s, "L_%08X:\n", a);
        if (exits) appendf(s, "I_%08X:\n", a);
        s += frame;
    }
    if (!code.empty() && plan.ends.count(code.back().pc + W)) appendf(s, "L_%08X:\n", code.back().pc + W);
    return last_leaves;
}

}  // namespace

std::string emit_function_body_str(const Function& fn, const uint8_t* image, uint64_t image_size, uint32_t image_base,
                                   const std::unordered_map<uint64_t, std::string>& names,
                                   const std::unordered_set<uint32_t>* thumb_alu_imm_sites,
                                   const std::unordered_set<uint64_t>* mod_hooked) {
    const bool thumb = fn.mode == CpuMode::Thumb;
    const uint32_t W = thumb ? 2 : 4;
    const Fetcher fetch{image, image_size, image_base, fn.entry, fn.source ? fn.source : fn.entry, thumb};
    const RoutineFacts facts = analyse_routine(fn, fetch, W);

    armv4t::CodegenCtx ctx;
    ctx.known_functions = &names;
    ctx.start_pc = fn.entry;
    ctx.end_pc = fn.end;
    ctx.thumb = thumb;
    ctx.idle_sites = &facts.idle_sites;
    ctx.return_bx = &facts.return_bx;
    ctx.thumb_alu_imm_sites = thumb_alu_imm_sites;
    if (image_base == 0x08000000u) {
        ctx.literal_image = image;
        ctx.literal_base = image_base;
        ctx.literal_size = image_size;
    }
    std::vector<Instr> code;
    for (uint64_t pc = fn.entry; pc < fn.end; pc += W) {
        std::optional<Instr> cur = fetch.at(static_cast<uint32_t>(pc));
        if (!cur) break;
        code.push_back(*cur);
    }
    // An entry on an undefined word or on data: nothing to translate, and a fall-through to
    // itself would never end. The interpreter runs it, as it would a dispatch miss there (and
    // reports what it cannot execute).
    const char* closing = fn.resume_points.empty() ? "" : "    }\n";  // the resume switch
    std::string s;
    if (code.empty()) {
        emit_head(s, fn, thumb, mod_hooked);
        appendf(s,
                "    /* nothing translatable at the entry: the interpreter runs it */\n    g_cpu.R[15] = 0x%08Xu;\n"
                "    (void)runtime_bridge_interpret(0x%08Xu, %uu, 0u, 0u);\n    return;\n",
                fn.entry, fn.entry, thumb ? 1u : 0u);
        return s + closing;
    }
    const std::unordered_set<uint32_t> resume(fn.resume_points.begin(), fn.resume_points.end());
    RunPlan plan = plan_runs(code, ctx, facts.back_edge_targets, W);
    emit_runs(plan, code, ctx, W);
    s += plan.locals;
    emit_head(s, fn, thumb, mod_hooked);
    const bool last_leaves = emit_instructions(s, code, ctx, facts, plan, resume, W);

    // Tail: the next routine runs as a sibling call, so that a loop crossing routine boundaries
    // keeps the host stack flat: by its name when it is translated here, as a branch to it goes
    // (the return point of a Thumb call is a routine of its own), else through a tail dispatch.
    // After an instruction that always leaves, it could never run.
    if (last_leaves) return s + closing;
    if (const auto next = names.find(seed_key(fn.end, fn.mode)); next != names.end())
        appendf(s, "    g_cpu.R[15] = 0x%08Xu;\n    PELMARINE_TAIL_CALL(%s); /* fall-through */\n", fn.end,
                next->second.c_str());
    else appendf(s, "    PM_FALL(%08X); /* fall-through */\n", fn.end);
    return s + closing;
}

void emit_function_body(FILE* out, const Function& fn, const uint8_t* image, uint64_t image_size, uint32_t image_base,
                        const std::unordered_map<uint64_t, std::string>& names,
                        const std::unordered_set<uint32_t>* thumb_alu_imm_sites,
                        const std::unordered_set<uint64_t>* mod_hooked) {
    const std::string s =
        emit_function_body_str(fn, image, image_size, image_base, names, thumb_alu_imm_sites, mod_hooked);
    std::fwrite(s.data(), 1, s.size(), out);
}

}  // namespace pelmarine
