// Dispatch misses: recorded for the coverage reports, offered to the overlay loader, and run in
// the reference interpreter until control can return to translated code. Also forced
// interpretation, and the fatal report of untranslated instructions. Both interpret in runs of
// decoded instructions where every check of a single step takes its common answer, and in single
// steps elsewhere.
#include "runtime/dispatch_miss.h"

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

#include "armv4t/interpreter.h"
#include "gba/bus/bus.h"
#include "gba/bus/region.h"
#include "runtime/code_stream.h"
#include "runtime/coverage_report.h"
#include "runtime/interp_blocks.h"
#include "runtime/interp_step.h"
#include "runtime/overlay_services.h"
#include "runtime/runtime.h"
#include "runtime/symbol_map.h"
#include "runtime/trace.h"

std::map<uint32_t, MissRec> g_misses;
uint64_t g_interp_insns = 0;
uint64_t g_forced_interp_insns = 0;

namespace {

bool g_miss_notice_logged = false;
constexpr uint64_t kDefaultBridgeBudget = 200000000;

bool env_on(const char* name) {
    const char* v = std::getenv(name);
    return v && v[0] != '\0' && v[0] != '0';
}

[[noreturn]] void fatal_with_dump() {
    runtime_run_fatal_hook();
    runtime_trace_dump_recent(96);
    std::fflush(stderr);
    std::abort();
}

// The interpreter runs in place on g_cpu. Its status word keeps only the flags, T and the mode,
// as every instruction the interpreter runs sees it.
constexpr uint32_t kPsrKept = 0xF00000FFu;

bool cpu_thumb() { return (g_cpu.cpsr & CPSR_T_BIT) != 0; }

// The pc of the instruction the interpreter fetches next. The processor fetches with the low bits
// of r15 ignored (two in ARM state, one in Thumb state), so a pc that an exception return or a
// dispatch left unaligned (the top of memory, 0xFFFFFFFF, for one) runs what is at the aligned
// address, and r15 reads aligned from there on, whichever way guest code runs.
uint32_t fetch_pc() {
    const uint32_t aligned = g_cpu.R[15] & (cpu_thumb() ? ~1u : ~3u);
    g_cpu.R[15] = aligned;
    return aligned;
}

void capture_ram(const char* env, const char* what, uint32_t pc, const uint8_t* data, size_t size, bool& done) {
    const char* path = std::getenv(env);
    if (!path || !*path) return;
    FILE* f = std::fopen(path, "wb");
    if (!f) return;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    if (std::fclose(f) != 0 || !ok) return;
    std::fprintf(stderr, "runtime_arm: captured live %s at RAM dispatch miss pc=0x%08X path=\"%s\"\n", what, pc, path);
    done = true;
}

// Ends a bridge: the call-return stack loses the bridged routine's entry, as its native return
// would have popped it.
int finish_bridge(gba::GbaBus& bus, uint64_t count, uint32_t d, bool irq_scoped, const std::vector<uint32_t>& copy) {
    g_interp_insns += count;
    bus.bios_readable = g_cpu.R[15] < 0x4000u ? 1 : 0;
    if (d > 0 && !irq_scoped) runtime_call_stack_restore(copy.data(), d - 1);
    return 1;
}

// Leaves a bridge before its end, as translated code yields: R15 holds the next instruction and
// the call-return stack stays as it is, for the callers to unwind.
int yield_bridge(gba::GbaBus& bus, uint64_t count) {
    g_interp_insns += count;
    bus.bios_readable = g_cpu.R[15] < 0x4000u ? 1 : 0;
    return 1;
}

// Whether the bridge started at pc is the first at that address to run out of its budget.
bool bridge_limit_first_report(uint32_t pc) {
    static std::set<uint32_t> reported;
    return reported.insert(pc & ~1u).second;
}

// Whether translated code can ever run at pc: in the BIOS, in the cartridge image (through any of
// its windows), and in the work RAMs and video memory, where a [[code_copy]] translates what a
// program copies there. Past the image the cartridge bus answers its own address pattern; the
// I/O registers, the save chip and unmapped addresses hold no code to translate either.
bool translation_can_cover(const gba::GbaBus& bus, uint32_t pc) {
    switch (gba::classify(pc)) {
        case gba::Region::ROM: return (pc & 0x1FFFFFFu) < bus.rom_size;
        case gba::Region::IO:
        case gba::Region::SAVE:
        case gba::Region::OPENBUS:
        case gba::Region::UNKNOWN: return false;
        default: return true;
    }
}

// The stream of forced interpretation: consecutive steps and runs keep the pipeline.
pelmarine::CodeStream& force_interp_stream() {
    static pelmarine::CodeStream stream;
    return stream;
}

// What follows a forced step's instruction: the SWI entry or the tick, the pipeline, the bus's
// BIOS access state.
void finish_forced_step(gba::GbaBus& bus, pelmarine::CodeStream& stream, armv4t::StepStatus s, uint32_t pc, bool t,
                        uint32_t swi_imm, uint32_t mode_before, uint32_t cycles) {
    g_cpu.cpsr &= kPsrKept;
    if (s == armv4t::StepStatus::NotImplemented) {
        std::fprintf(stderr,
                     "runtime_arm: FORCE-INTERP hit interpreter %s at pc=0x%08X. The reference interpreter cannot "
                     "execute this op; add its lowering in src/armv4t/interpreter.\n",
                     armv4t::step_status_name(s), pc);
        fatal_with_dump();
    }
    ++g_forced_interp_insns;
    if (s == armv4t::StepStatus::Undefined) {
        // As translated code takes it: a translated vector runs natively.
        runtime_undefined_enter(pc);
        if (runtime_has_static_entry(0x04u, 0u)) runtime_dispatch(0x04u);
    } else if (s == armv4t::StepStatus::Swi) {
        // A translated vector runs natively; otherwise the next forced steps interpret it.
        g_cpu.R[15] = pc + (t ? 2u : 4u);
        if (runtime_swi_enter(swi_imm) == 0 && runtime_has_static_entry(0x08u, 0u)) runtime_dispatch(0x08u);
    } else {
        if (s == armv4t::StepStatus::ExceptionReturn) runtime_note_interpreted_exception_return(mode_before);
        pelmarine::interp_tick(bus, cycles, "finterp");
    }
    stream.executed(s == armv4t::StepStatus::Next);
    bus.bios_readable = g_cpu.R[15] < 0x4000u ? 1 : 0;
    if (bus.io.halted && g_cpu.R[15] < 0x4000u) {
        bus.bios_latch = bus.prefetch_word(g_cpu.R[15], (g_cpu.cpsr & CPSR_T_BIT) != 0);
    }
}

// Whether a run may go on with its instructions, in the bridge or in forced interpretation: the
// common case of the tick (`plain_tick`: that of the runtime's state outside the bus), no
// instruction trace, mod entry, break point or hang watchdog to serve, no HALT or end of play, and
// what the run's bus needs for its windows.
bool run_common_may_go_on(const gba::GbaBus& bus, bool plain_tick) {
    const bool common_tick =
        plain_tick && bus.io.dma.stall_cycles == 0 && (bus.io.reg16(gba::kRegIe) & bus.io.reg16(gba::kRegIf)) == 0;
    return common_tick && !g_frame_present_quit && g_runtime_break_pc == 0 && !pelmarine::g_hang_watchdog_on &&
           !bus.io.halted && !g_runtime_insn_trace &&
           pelmarine::g_mod_function_hooks_active.load(std::memory_order_relaxed) == 0 &&
           !g_runtime_bus_read_override && bus.write_observer == nullptr;
}

// Whether a forced-interpretation run may go on with its instructions: also what
// interp_should_yield answers in its common case (0: no session execution, no new frame, no
// unwind request).
bool run_may_go_on(const gba::GbaBus& bus) {
    return !g_session_execution && g_runtime_vblank_starts == g_runtime_yielded_vblank_start &&
           !g_runtime_unwind_request && run_common_may_go_on(bus, g_runtime_fast_gate == 0);
}

// Whether fetches from the cartridge image read the image itself.
bool rom_fetch_plain(const gba::GbaBus& bus) {
    return bus.rom && !(bus.matrix.active | bus.gpio.read_enable) && !g_rom_read16_override && !g_rom_read32_override;
}

// What a run of forced interpretation adds to the run: its conditions, its count, the step's
// end of its last instruction. It never ends at an instruction boundary of its own.
struct ForcedRunPolicy {
    static constexpr bool kBridge = false;
    static bool may_go_on(const gba::GbaBus& bus) { return run_may_go_on(bus); }
    static void note(uint32_t) {}
    static bool ends(uint32_t) { return false; }
    static void count(uint32_t n) { g_forced_interp_insns += n; }
    static void finish(gba::GbaBus& bus, pelmarine::CodeStream& stream, armv4t::StepStatus s, uint32_t pc, bool t,
                       uint32_t swi_imm, uint32_t mode_before, uint32_t cycles) {
        finish_forced_step(bus, stream, s, pc, t, swi_imm, mode_before, cycles);
    }
};

// Runs of decoded instructions: each instruction does what the policy's one-instruction step
// (runtime_force_interp_step, a step of the bridge) does for it while every check of the step
// takes its common answer (the clock and the event budget move, nothing yields), and the run
// returns, with the pipeline and the clock as the steps would have left them, after the first
// instruction whose tick is not the common one, that wrote outside memory, that leaves the
// cartridge image and the work RAMs, that the step must run (SWI, status word writes), or after
// which the policy ends (`ends` with the next pc). Answers the instructions run; 0 when the first
// one is for the step.
template <class Policy>
uint32_t run_blocks(gba::GbaBus& bus, pelmarine::CodeStream& stream, uint32_t max_insns, Policy& policy) {
    uint32_t pc = g_cpu.R[15];
    if (pc <= 0x3FFFu || !policy.may_go_on(bus)) return 0;
    g_cpu.cpsr &= kPsrKept;
    bool thumb = cpu_thumb();
    if ((pc & (thumb ? 1u : 3u)) != 0) return 0;  // the step aligns it
    pelmarine::runtime_refresh_cart_windows();
    pelmarine::InterpBlockCache& cache = pelmarine::interp_block_cache();
    cache.attach(bus);
    const bool rom_plain = rom_fetch_plain(bus);
    pelmarine::InterpBlock* b = cache.find(bus, pc, thumb, rom_plain);
    if (!b || (b->stop_last && b->count == 1)) return 0;
    // Words fetched before a store changed them run as fetched: the step takes those.
    uint32_t held[2];
    const bool pipelined = stream.holds(pc, thumb, held);
    if (pipelined && (held[0] != cache.word(*b, 0) || held[1] != cache.word(*b, 1))) return 0;

    bus.bios_readable = 0;
    pelmarine::RunClock clock;
    clock.load();
    pelmarine::RunBus rbus(&bus, clock);
    uint32_t left = max_insns;   // instructions the run may still take
    bool branched = !pipelined;  // the block was entered with the pipeline empty
    // Where the run ends: before the instruction at `resume`, with the pipeline holding `ahead`
    // (the words fetched for it and the next) or empty.
    uint32_t resume = 0;
    uint32_t ahead[2] = {};
    bool refill = false;
    for (;;) {
        // The block's instructions that the run takes; the last one may be the step's.
        const pelmarine::RunOp* const ops = cache.ops(*b);
        const uint32_t end = b->count - b->stop_last;
        const uint32_t limit = end < left ? end : left;
        const bool ram = b->in_ram();
        rbus.thumb = thumb ? 1 : 0;
        uint32_t i = 0;
        uint32_t result = 0;
        while (i < limit) {
            const pelmarine::RunOp& op = ops[i];
            policy.note(op.pc);
            // The handler runs an instruction whose condition holds; one that fails takes a cycle.
            if (op.cond == static_cast<uint8_t>(armv4t::Cond::AL) ||
                armv4t::interp_detail::cond_holds_nzcv(static_cast<armv4t::Cond>(op.cond), g_cpu.cpsr >> 28)) {
                result = op.run(op, rbus);
            } else {
                g_cpu.R[15] = op.next;
                result = 1;
            }
            const uint32_t cycles = result & (pelmarine::kRunStatus - 1);
            if (PELMARINE_UNLIKELY(static_cast<int64_t>(cycles) >= clock.budget ||
                                   result >= 2 * pelmarine::kRunStatus)) {
                const auto s = static_cast<armv4t::StepStatus>(result / pelmarine::kRunStatus);
                const uint32_t outside = clock.outside;
                clock.settle();
                clock.outside = 0;
                // A read outside memory that changed none of the run's conditions: the run goes
                // on. Otherwise the tick and the rest of the step as the step makes them, and the
                // run ends.
                if (outside != 1u || static_cast<int64_t>(cycles) >= clock.budget || s > armv4t::StepStatus::Branch ||
                    !policy.may_go_on(bus)) {
                    clock.store();
                    left -= i + 1;
                    policy.count(max_insns - left - 1);
                    if (s == armv4t::StepStatus::Next) {
                        stream.prime(op.next, thumb, cache.word(*b, i + 1), cache.word(*b, i + 2));
                    }
                    // No instruction of a run restores the status word (those are left to the
                    // step): the mode before is the mode now.
                    policy.finish(bus, stream, s, op.pc, thumb, op.instr->swi_imm, g_cpu.cpsr & CPSR_MODE_MASK, cycles);
                    return max_insns - left;
                }
            }
            clock.budget -= cycles;
            if (Policy::kBridge && policy.ends(g_cpu.R[15])) {
                left -= i + 1;
                if (result >= pelmarine::kRunStatus) {
                    thumb = cpu_thumb();
                    refill = true;
                } else {
                    resume = op.next;
                    ahead[0] = cache.word(*b, i + 1);
                    ahead[1] = cache.word(*b, i + 2);
                }
                goto leave;
            }
            if (result >= pelmarine::kRunStatus) {  // a branch
                if (g_cpu.R[15] == op.pc && op.instr->op == armv4t::IrOp::B)
                    clock.budget -=
                        static_cast<int64_t>(pelmarine::runtime_idle_self_branch_skip(clock.budget, cycles));
                break;
            }
            // A store into the block's own RAM: the words fetched ahead run as fetched, the rest
            // is fetched anew by the step.
            if (ram && !pelmarine::InterpBlockCache::generations_current(bus, *b) && !cache.still_holds(bus, *b)) {
                left -= i + 1;
                resume = op.next;
                ahead[0] = cache.word(*b, i + 1);
                ahead[1] = cache.word(*b, i + 2);
                goto leave;
            }
            ++i;
        }
        if (i < limit) {
            // A branch: the pipeline fetches afresh at the target.
            left -= i + 1;
            const uint32_t pc_next = g_cpu.R[15];
            thumb = cpu_thumb();
            const bool aligned = (pc_next & (thumb ? 1u : 3u)) == 0;  // else the step aligns it
            b = pc_next > 0x3FFFu && left != 0 && aligned ? cache.find(bus, pc_next, thumb, rom_plain) : nullptr;
            if (!b) {
                refill = true;
                break;
            }
            branched = true;
            continue;
        }
        left -= i;
        if (i < b->count) {
            // The step takes the instruction (or the run has taken all it may): it fetches afresh
            // after a branch, else it finds the two words fetched ahead.
            resume = ops[i].pc;
            refill = i == 0 && branched;
            ahead[0] = cache.word(*b, i);
            ahead[1] = cache.word(*b, i + 1);
            break;
        }
        // Falls through into the next block, whose first words are those fetched ahead.
        resume = g_cpu.R[15];
        ahead[0] = b->ahead[0];
        ahead[1] = b->ahead[1];
        pelmarine::InterpBlock* next = left != 0 ? cache.find(bus, resume, thumb, rom_plain) : nullptr;
        if (!next || cache.word(*next, 0) != ahead[0] || cache.word(*next, 1) != ahead[1]) break;
        b = next;
        branched = false;
    }
leave:
    const uint32_t done = max_insns - left;
    clock.store();
    policy.count(done);
    if (refill) stream.flush();
    else stream.prime(resume, thumb, ahead[0], ahead[1]);
    // A step of the bridge leaves the access state of its own instruction (above the BIOS); forced
    // interpretation's that of the next.
    bus.bios_readable = !Policy::kBridge && g_cpu.R[15] < 0x4000u ? 1 : 0;
    return done;
}

// What follows a bridge step's instruction at q (the bridge entered at `entry`): the SWI entry or
// the tick, the pipeline.
void finish_bridge_step(gba::GbaBus& bus, pelmarine::CodeStream& stream, armv4t::StepStatus s, uint32_t q, bool t,
                        uint32_t swi_imm, uint32_t mode_before, uint32_t cycles, uint32_t entry) {
    if (s == armv4t::StepStatus::NotImplemented) {
        std::fprintf(stderr,
                     "runtime_arm: SELF-HEAL bridge hit interpreter %s at pc=0x%08X while bridging dispatch miss "
                     "0x%08X. thumb=%d cpsr=0x%08X insn=0x%08X R13=0x%08X R14=0x%08X\n  The reference interpreter "
                     "cannot execute this op; add its lowering in src/armv4t/interpreter.\n",
                     armv4t::step_status_name(s), q, entry, t ? 1 : 0, g_cpu.cpsr,
                     t ? static_cast<uint32_t>(bus.read16(q)) : bus.read32(q), g_cpu.R[13], g_cpu.R[14]);
        fatal_with_dump();
    }
    if (s == armv4t::StepStatus::Undefined) {
        // The bridge goes on at the vector, as at an SWI's.
        runtime_undefined_enter(q);
    } else if (s == armv4t::StepStatus::Swi) {
        // The bridge goes on at the SWI vector (its end test hands over to a translated vector)
        // instead of opening another bridge there, so SWIs that never return cannot nest.
        g_cpu.R[15] = q + (t ? 2u : 4u);
        runtime_swi_enter(swi_imm);
    } else {
        if (s == armv4t::StepStatus::ExceptionReturn) runtime_note_interpreted_exception_return(mode_before);
        pelmarine::interp_tick(bus, cycles, "bridge");
    }
    stream.executed(s == armv4t::StepStatus::Next);
    g_cpu.cpsr &= kPsrKept;
}

// One bridge: where it ends, the code it ran, and runs of its instructions between those ends.
// The caller counts the instructions.
struct BridgeRunPolicy {
    static constexpr bool kBridge = true;
    uint32_t entry;  // the bridged pc
    uint32_t stop;
    uint32_t depth;  // of the call-return stack when the bridge began
    bool irq_scoped;
    pelmarine::BridgeRanges ran;

    // The spans of the static entries in the BIOS's and the cartridge's dispatch tables (the
    // tables stay as they are while a bridge runs).
    uint32_t bios_lo = 1, bios_hi = 0, cart_lo = 1, cart_hi = 0;

    BridgeRunPolicy(uint32_t pc, uint32_t stop_pc, uint32_t d, bool irq)
        : entry(pc), stop(stop_pc), depth(d), irq_scoped(irq) {
        runtime_static_entry_span(0u, &bios_lo, &bios_hi);
        runtime_static_entry_span(0x08000000u, &cart_lo, &cart_hi);
    }

    // Whether the bridge ends before the instruction at r15: at its stop, or where native code
    // takes over (a translated routine or an installed overlay begins). In an interrupt handler's
    // bridge also once the handler has returned from IRQ mode: the interrupted code then continues
    // in the caller of runtime_irq instead of inside this handler's bridge.
    bool ends(uint32_t r15) const {
        const uint32_t v = r15 & ~1u;
        if (!irq_scoped) {
            if (v == stop) return true;
            if (depth != 0) return false;
        } else if (g_irq_iret_depth == g_irq_nest_depth) {
            return true;
        }
        return v != entry && native_entry(v);
    }
    bool native_entry(uint32_t v) const {
        const uint32_t vt = cpu_thumb() ? 1u : 0u;
        const bool in_span = v <= 0x3FFFu ? v >= bios_lo && v <= bios_hi : v >= cart_lo && v <= cart_hi;
        return (in_span && runtime_has_static_entry(v, vt)) || (overlay_was_enabled() && overlay_runnable(v, vt));
    }
    // The bridge's tick also takes its common case behind a closed fast gate when runtime_tick
    // does (the gate closes for what translated code's yield checks serve, which the bridge does
    // not ask): the clock and the budget move, and the gate is looked at again.
    static bool may_go_on(const gba::GbaBus& bus) {
        return run_common_may_go_on(bus, g_runtime_fast_gate == 0 || runtime_tick_is_common());
    }
    void note(uint32_t pc) { ran.note(pc); }
    static void count(uint32_t) {}
    void finish(gba::GbaBus& bus, pelmarine::CodeStream& stream, armv4t::StepStatus s, uint32_t q, bool t,
                uint32_t swi_imm, uint32_t mode_before, uint32_t cycles) const {
        finish_bridge_step(bus, stream, s, q, t, swi_imm, mode_before, cycles, entry);
    }
};

}  // namespace

extern "C" {

int runtime_dispatch_miss(uint32_t target) {
    const uint32_t p = target & ~1u;
    const uint32_t m = (g_cpu.cpsr & CPSR_T_BIT) ? 1u : 0u;
    const char* mode_text = m ? "thumb" : "arm";

    static bool miss_ewram_captured = false;
    static bool miss_iwram_captured = false;
    gba::GbaBus* bus = pelmarine::g_active_bus;
    if (!miss_ewram_captured && p >= 0x02000000u && p <= 0x0203FFFEu) {
        if (bus)
            capture_ram("PELMARINE_MISS_EWRAM_DUMP", "EWRAM", p, bus->ewram, sizeof bus->ewram, miss_ewram_captured);
    } else if (!miss_iwram_captured && p >= 0x03000000u && p <= 0x03007FFEu) {
        if (bus)
            capture_ram("PELMARINE_MISS_IWRAM_DUMP", "IWRAM", p, bus->iwram, sizeof bus->iwram, miss_iwram_captured);
    }

    if (env_on("PELMARINE_STRICT_STATIC")) {
        std::fprintf(stderr,
                     "runtime_arm: STRICT_STATIC dispatch miss for pc=0x%08X (%s) — interpreter and overlay fallback "
                     "are disabled. Add reviewed static discovery/code-copy metadata and regenerate.\n",
                     p, mode_text);
        fatal_with_dump();
    }

    MissRec& rec = g_misses[p];
    rec.thumb = m != 0;
    const bool first = rec.bridged++ == 0;
    if (first) {
        char sym[160] = "";
        uint32_t off = 0;
        if (const char* name = gba_symbol_lookup(p, &off)) std::snprintf(sym, sizeof sym, " <near %s+0x%X>", name, off);
        if (env_on("PELMARINE_SELFHEAL_VERBOSE")) {
            std::fprintf(stderr,
                         "runtime_arm: SELF-HEAL dispatch miss for pc=0x%08X%s (%s) - no generated function; bridging "
                         "through the interpreter and recording for a TOML proposal (Stage-1 self-healing; NOT fully "
                         "static). %s\n",
                         p, sym, mode_text,
                         p < 0x4000u ? "The proposal lists it for the BIOS's configuration "
                                       "(-DPELMARINE_RUN_BIOS_CONFIG); merge it there and build again."
                                     : "Merge the proposal into the cartridge's configuration and build again.");
        } else if (!g_miss_notice_logged) {
            g_miss_notice_logged = true;
            std::fprintf(stderr,
                         "self_heal: missing static coverage detected; %s and recording a TOML proposal. Set "
                         "PELMARINE_SELFHEAL_VERBOSE=1 for per-PC diagnostics.\n",
                         overlay_was_enabled() ? "healing in the background"
                                               : "running the missing code in the interpreter (no overlay "
                                                 "compilation in this run)");
        }
        if (const char* v = std::getenv("PELMARINE_TRACE_ON_DISPATCH_MISS")) {
            if (std::strcmp(v, "1") == 0 || (*v && std::strtoull(v, nullptr, 0) == p)) {
                std::fprintf(stderr, "runtime_trace: dispatch-miss trace for pc=0x%08X\n", p);
                const char* depth = std::getenv("PELMARINE_TRACE_DUMP_DEPTH");
                const unsigned long long n = depth ? std::strtoull(depth, nullptr, 0) : 0;
                runtime_trace_dump_recent(n ? static_cast<uint32_t>(n) : 512u);
            }
        }
    }

    if (overlay_request_compile(p, m)) {
        if (runtime_run_overlay(overlay_entry(p, m))) return 1;
    }
    return runtime_bridge_interpret(p, m, 0, 0);
}

int runtime_bridge_interpret(uint32_t pc, uint32_t thumb, uint32_t stop_pc, uint64_t max_insns) {
    const uint64_t budget = max_insns ? max_insns : kDefaultBridgeBudget;
    gba::GbaBus* bus = pelmarine::g_active_bus;
    if (!bus) {
        std::fprintf(stderr, "runtime_arm: bridge interpret for pc=0x%08X with no active bus — cannot bridge.\n", pc);
        fatal_with_dump();
    }
    // A routine that an interrupt handler given up had interrupted, on its way out, called code
    // the bridge would run: it does not run, play goes on in the handler.
    if (g_runtime_unwind_request && runtime_resume_given_up_handler()) {
        g_runtime_unwind_request = 0;
        return yield_bridge(*bus, 0);
    }
    const uint32_t d = g_call_return_depth;
    uint32_t stop;
    bool irq_scoped = false;
    if (stop_pc) {
        stop = stop_pc & ~1u;
    } else if (d > 0) {
        stop = g_call_return_stack[d - 1] & ~1u;
        irq_scoped = g_irq_nest_depth != 0;
    } else {
        stop = g_cpu.R[14] & ~1u;
        irq_scoped = g_irq_nest_depth != 0;
        MissRec& rec = g_misses[pc & ~1u];
        if (!rec.top_level_logged) {
            rec.top_level_logged = true;
            if (env_on("PELMARINE_SELFHEAL_VERBOSE")) {
                std::fprintf(stderr,
                             "runtime_arm: SELF-HEAL bridge entered at top level (empty call-return stack) for "
                             "pc=0x%08X; LR=0x%08X (fallback stop) - will heal to the next static entry. [logged "
                             "once/PC; see exit miss-report for counts]\n",
                             pc, g_cpu.R[14]);
            }
        }
    }
    std::vector<uint32_t> copy;
    if (d > 0) copy.assign(g_call_return_stack, g_call_return_stack + d);

    if (pc >= 0x02000000u && pc <= 0x03FFFFFFu) {
        const uint32_t word = pc & ~3u;
        bool empty = true;
        for (uint32_t i = 0; i < 4 && empty; ++i) empty = bus->read32(word + 4 * i) == 0;
        // The return target is the caller's entry only while it lies above the floor.
        uint32_t target = stop;
        if (!stop_pc) target = d > g_call_return_floor ? (g_call_return_stack[d - 1] & ~1u) : (g_cpu.R[14] & ~1u);
        // A return into the empty RAM itself (a routine that returned through a garbage link
        // register) has no caller to go back to: the zeros run as the instructions they are
        // (ARM andeq r0, r0, r0; Thumb lsl r0, r0, #0), as on the console.
        if (empty && target != (pc & ~1u)) {
            std::fprintf(stderr,
                         "runtime_arm: dispatch into empty RAM pc=0x%08X — treating as empty subroutine, return to "
                         "stop_pc=0x%08X\n",
                         pc, target);
            g_cpu.R[15] = target;
            if (d > 0 && !irq_scoped) runtime_call_stack_restore(copy.data(), d - 1);
            return 1;
        }
    }

    g_cpu.R[15] = pc;
    g_cpu.cpsr = thumb ? (g_cpu.cpsr | CPSR_T_BIT) : (g_cpu.cpsr & ~CPSR_T_BIT);
    pelmarine::CodeStream stream;
    pelmarine::ForceInterpBus ebus(bus);
    uint64_t count = 0;
    BridgeRunPolicy bridge(pc, stop, d, irq_scoped);
    // Inside an interrupt handler the bridge's instructions are the handler's steps.
    const bool in_handler = g_irq_nest_depth != 0;
    for (;;) {
        // Runs of decoded instructions up to the instruction that ends the bridge, one that its
        // step must take, the one past the budget or the handler's last step; else one step.
        uint64_t room = budget + 1 - count;
        if (in_handler) room = std::min<uint64_t>(room, pelmarine::kIrqHandlerStepLimit - g_irq_handler_steps);
        uint64_t n = run_blocks(*bus, stream, room < UINT32_MAX ? static_cast<uint32_t>(room) : UINT32_MAX, bridge);
        if (n == 0) {
            g_cpu.cpsr &= kPsrKept;
            const uint32_t q = fetch_pc();
            const bool t = cpu_thumb();
            bridge.ran.note(q);
            if (pelmarine::mod_function_entry(q, t ? 1u : 0u, &g_cpu))
                return finish_bridge(*bus, count, d, irq_scoped, copy);
            bus->bios_readable = q < 0x4000u ? 1 : 0;
            if (g_runtime_insn_trace) runtime_insn_fp();
            const armv4t::Instr& in = stream.next(*bus, q, t);
            const uint32_t swi_imm = in.swi_imm;
            const uint32_t mode_before = g_cpu.cpsr & CPSR_MODE_MASK;
            uint32_t cycles = 1;
            const bool branch = in.op == armv4t::IrOp::B;
            const uint64_t epoch = g_idle_disturb_epoch;
            const armv4t::StepStatus s = pelmarine::step_in_place(g_cpu, ebus, in, &cycles);
            finish_bridge_step(*bus, stream, s, q, t, swi_imm, mode_before, cycles, pc);
            pelmarine::interp_after_step(branch, q, epoch, cycles);
            n = 1;
        } else if (g_runtime_fast_gate) {
            runtime_refresh_fast_gate();  // as the run's ticks behind the closed gate did
        }
        count += n;
        if (in_handler) g_irq_handler_steps += static_cast<uint32_t>(n);
        // A halted CPU runs nothing. Outside interrupt handlers the bridge yields as translated
        // code does, and the guest loop advances time within its limits; inside a handler time
        // advances here until an interrupt request ends the HALT or play ends.
        if (bus->io.halted && g_irq_nest_depth == 0) return yield_bridge(*bus, count);
        if (bus->io.halted) {
            g_tick_ctx = "bridge";
            pelmarine::runtime_wait_while_halted();
            g_tick_ctx = "gen";
        }
        if (g_frame_present_quit) return yield_bridge(*bus, count);
        if (bridge.ends(g_cpu.R[15])) return finish_bridge(*bus, count, d, irq_scoped, copy);
        // A handler that has taken all its steps is given up by its entry, as under forced
        // interpretation.
        if (in_handler && g_irq_handler_steps >= pelmarine::kIrqHandlerStepLimit) return yield_bridge(*bus, count);
        // A new frame at the guest's top level is presented (or ends play) as translated code's
        // yield check presents it: a bridge that runs for long keeps the window and the frame
        // limit going.
        if (g_runtime_vblank_starts != g_runtime_yielded_vblank_start && g_irq_nest_depth == 0 &&
            g_cpu.R[15] > 0x3FFFu && (pelmarine::interp_should_yield(*bus) & 0xFFu)) {
            return yield_bridge(*bus, count);
        }
        if (count > budget) {
            if (max_insns) return 0;
            // Play goes on as under forced interpretation: the bridge yields, and the guest loop
            // dispatches again within its limits. Code that a translation could cover is
            // reported once per start address (in strict static mode the report ends the run).
            if (translation_can_cover(*bus, g_cpu.R[15])) {
                const bool strict = env_on("PELMARINE_STRICT_STATIC");
                if (strict || bridge_limit_first_report(pc)) {
                    pelmarine::self_heal_report_bridge_limit(pc, kDefaultBridgeBudget, stop, g_cpu.R[15], bridge.ran,
                                                             !strict);
                }
                if (strict) fatal_with_dump();
            }
            return yield_bridge(*bus, count);
        }
    }
}

void runtime_force_interp_step(void) {
    gba::GbaBus* bus = pelmarine::g_active_bus;
    if (!bus) return;
    const uint32_t thumb = (g_cpu.cpsr & CPSR_T_BIT) ? 1u : 0u;
    if (pelmarine::mod_function_entry(g_cpu.R[15], thumb, &g_cpu)) return;
    if (pelmarine::interp_should_yield(*bus) & 0xFFu) return;

    pelmarine::CodeStream& stream = force_interp_stream();
    g_cpu.cpsr &= kPsrKept;
    const uint32_t pc = fetch_pc();
    const bool t = cpu_thumb();
    const uint32_t mode_before = g_cpu.cpsr & CPSR_MODE_MASK;
    bus->bios_readable = pc < 0x4000u ? 1 : 0;
    if (g_runtime_insn_trace) runtime_insn_fp();
    pelmarine::observe_code_step(*bus, pc, t);
    const armv4t::Instr& in = stream.next(*bus, pc, t);
    const uint32_t swi_imm = in.swi_imm;
    pelmarine::ForceInterpBus fbus(bus);
    uint32_t cycles = 1;
    const bool branch = in.op == armv4t::IrOp::B;
    const uint64_t epoch = g_idle_disturb_epoch;
    const armv4t::StepStatus s = pelmarine::step_in_place(g_cpu, fbus, in, &cycles);
    finish_forced_step(*bus, stream, s, pc, t, swi_imm, mode_before, cycles);
    pelmarine::interp_after_step(branch, pc, epoch, cycles);
}

uint32_t runtime_force_interp_run(uint32_t max_insns) {
    gba::GbaBus* bus = pelmarine::g_active_bus;
    if (!bus || max_insns == 0) return 0;
    ForcedRunPolicy policy;
    const uint32_t ran = run_blocks(*bus, force_interp_stream(), max_insns, policy);
    if (ran != 0) return ran;
    runtime_force_interp_step();
    return 1;
}

void runtime_unimplemented_op(const char* what, uint32_t pc) {
    std::fprintf(
        stderr,
        "runtime_arm: unimplemented op %s at pc=0x%08X (a CODEGEN gap, not a dispatch miss — NOT self-healed). "
        "Add the lowering in src/armv4t/arm_codegen.\n",
        what ? what : "(null)", pc);
    fatal_with_dump();
}

}  // extern "C"
