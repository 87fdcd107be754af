// Processor modes: status register access, user-bank registers, exception return, SWI entry
// (offered first to the high-level BIOS replacement) and IRQ entry, which runs the handler to
// completion inside the tick that delivered it.
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <unordered_set>

#include "gba/bus/bus.h"
#include "runtime/context.h"
#include "runtime/runtime.h"
#include "runtime/trace.h"

namespace {

inline uint32_t field_mask(uint32_t fields) {
    uint32_t mask = 0;
    if (fields & 1u) mask |= 0x000000FFu;
    if (fields & 2u) mask |= 0x0000FF00u;
    if (fields & 4u) mask |= 0x00FF0000u;
    if (fields & 8u) mask |= 0xFF000000u;
    return mask;
}

inline uint32_t mode_of(uint32_t cpsr) { return cpsr & CPSR_MODE_MASK; }

// Writes a new CPSR and moves the banked registers for the mode change.
inline void change_cpsr(uint32_t new_cpsr) {
    const uint32_t old_mode = mode_of(g_cpu.cpsr);
    g_cpu.cpsr = new_cpsr;
    arm_bank_switch(old_mode, mode_of(new_cpsr));
}

int32_t irq_depth_gate() {
    static const int32_t gate = [] {
        const char* v = std::getenv("PELMARINE_ABORT_ON_IRQ_DEPTH");
        return v ? static_cast<int32_t>(std::strtol(v, nullptr, 10)) : 0;
    }();
    return gate;
}

using pelmarine::kIrqHandlerStepLimit;

// Nested interrupt entries the host stack takes (the tick's limit).
constexpr uint32_t kIrqNestLimit = 32;

// Translated code charges an exception return's cycles before it restores the status word, so
// that tick saw interrupts still masked; the interpreter ticks after the restore. An interrupt
// pending as the return unmasks it is therefore taken here, at the same instruction boundary and
// by the tick's rule: entered now, or, when the return leaves a handler whose entry is still
// being left, held for runtime_irq to take once that entry has returned.
void take_irq_unmasked_by_return() {
    gba::GbaBus* bus = pelmarine::g_active_bus;
    if (!bus || (g_cpu.cpsr & CPSR_I_BIT) || g_frame_present_quit || !bus->io.irq_pending()) return;
    if (g_irq_nest_depth != 0 && g_irq_iret_depth == g_irq_nest_depth) {
        g_runtime_irq_held = 1;
        return;
    }
    if (g_irq_nest_depth >= kIrqNestLimit) return;
    g_runtime_irq_from_halt = 0;
    runtime_refresh_fast_gate();
    runtime_irq(g_cpu.R[15]);
}

// One step of an IRQ handler run on this host stack, counted in g_irq_handler_steps: an
// interpreted instruction or a dispatch of translated code. A dispatch that the interpreter
// bridge serves counts the bridge's instructions instead (the bridge adds them and stops at the
// limit), so that a handler the interpreter runs is given up at the same instruction translated
// and interpreted.
int irq_handler_step() {
    if (g_force_interp) {
        g_irq_handler_steps += runtime_force_interp_run(kIrqHandlerStepLimit - g_irq_handler_steps);
        return 0;
    }
    const uint32_t thumb = (g_cpu.cpsr & CPSR_T_BIT) ? 1u : 0u;
    if (g_runtime_force_interp_hook && g_runtime_force_interp_hook(g_cpu.R[15] & ~1u, thumb)) {
        ++g_irq_handler_steps;
        runtime_force_interp_step();
        return 0;
    }
    const uint32_t before = g_irq_handler_steps;
    const int result = runtime_dispatch(g_cpu.R[15]);
    if (g_irq_handler_steps == before) ++g_irq_handler_steps;
    return result;
}

}  // namespace

extern "C" {

uint32_t g_irq_handler_steps = 0;

uint32_t runtime_mrs_cpsr(void) { return g_cpu.cpsr; }

uint32_t runtime_mrs_spsr(void) { return g_cpu.spsr[arm_bank_index(g_cpu.cpsr)]; }

void runtime_msr_cpsr(uint32_t value, uint32_t fields) {
    const uint32_t mask = field_mask(fields);
    const uint32_t old = g_cpu.cpsr;
    if (mode_of(old) == ARM_MODE_USER) {
        const uint32_t m = mask & 0xFF000000u;
        g_cpu.cpsr = (value & m) | (old & ~m);
        return;
    }
    change_cpsr((value & mask) | (old & ~mask));
    // A write of the T bit: the instructions after this one run in the other state from the next
    // address, as the processor fetches them. Translated code made for the old state unwinds to
    // the guest loop, which dispatches that address in the new state.
    if ((g_cpu.cpsr ^ old) & CPSR_T_BIT) {
        g_runtime_unwind_request = 1;
        runtime_refresh_fast_gate();
    }
}

void runtime_msr_spsr(uint32_t value, uint32_t fields) {
    const uint32_t bank = arm_bank_index(g_cpu.cpsr);
    if (bank == 0) return;
    const uint32_t mask = field_mask(fields);
    g_cpu.spsr[bank] = (value & mask) | (g_cpu.spsr[bank] & ~mask);
}

static uint32_t* user_reg_slot(uint32_t r) {
    const uint32_t n = r & 0xFu;
    const uint32_t mode = mode_of(g_cpu.cpsr);
    if (n >= 8 && n <= 12 && mode == ARM_MODE_FIQ) return &g_cpu.usr_r8_r12[n - 8];
    if ((n == 13 || n == 14) && !arm_mode_is_user_or_system(mode)) {
        return n == 13 ? &g_cpu.banked_r13[0] : &g_cpu.banked_r14[0];
    }
    return &g_cpu.R[n];
}

uint32_t runtime_read_user_reg(uint32_t r) { return *user_reg_slot(r); }

void runtime_write_user_reg(uint32_t r, uint32_t value) { *user_reg_slot(r) = value; }

void runtime_restore_cpsr_from_spsr(void) {
    if (arm_mode_is_user_or_system(mode_of(g_cpu.cpsr))) return;
    change_cpsr(g_cpu.spsr[arm_bank_index(g_cpu.cpsr)]);
}

void runtime_note_interpreted_exception_return(uint32_t mode_left) {
    if ((mode_left & CPSR_MODE_MASK) == ARM_MODE_IRQ) g_irq_iret_depth = g_irq_nest_depth;
}

void runtime_exception_return(uint32_t target) {
    const uint32_t mode_left = mode_of(g_cpu.cpsr);
    if (arm_mode_is_user_or_system(mode_left)) {
        g_cpu.R[15] = target;
        return;
    }
    change_cpsr(g_cpu.spsr[arm_bank_index(g_cpu.cpsr)]);
    g_cpu.R[15] = target;
    if (mode_left != ARM_MODE_IRQ) {
        take_irq_unmasked_by_return();
        return;
    }
    g_irq_iret_depth = g_irq_nest_depth;
    pelmarine::RuntimeArmContext* ctx = pelmarine::g_resumable_context;
    if (!ctx) {
        take_irq_unmasked_by_return();
        return;
    }
    if (ctx->irq_continuations.empty()) throw std::logic_error("IRQ return without continuation");
    const pelmarine::IrqContinuation k = ctx->irq_continuations.back();
    ctx->irq_continuations.pop_back();
    --g_irq_nest_depth;
    for (int i = 0; i < 4; ++i) g_cpu.R[i] = k.r0_r3[i];
    g_cpu.R[12] = k.r12;
    g_call_return_depth = k.depth_at_entry;
    g_irq_iret_depth = k.iret_depth_before;
    g_call_return_floor = k.floor_before;
    g_cpu.R[15] = target;
    pelmarine::runtime_suspend_dispatch();
}

}  // extern "C"

namespace {

// The undefined-instruction exception takes 2S + 1I + 1N cycles, as the console's processor.
constexpr uint32_t kUndefinedEntryCycles = 4;

bool strict_static() {
    const char* v = std::getenv("PELMARINE_STRICT_STATIC");
    return v && v[0] != '\0' && v[0] != '0';
}

// Whether the undefined instruction at this address (bit 0: Thumb) is met for the first time: its
// line is printed once, however often a program goes through it.
bool undefined_first_seen(uint32_t key) {
    static std::unordered_set<uint32_t> seen;
    return seen.insert(key).second;
}

// Steps 1-4 of an SWI: trace, log, the high-level hook, then Supervisor mode at the SWI vector
// with its 3 cycles charged. Answers the hook's result when it serviced the call, else 0.
int swi_enter(uint32_t comment) {
    ++g_runtime_swi_entries;
    const uint32_t ret = g_cpu.R[15];
    if (g_runtime_trace_enabled) runtime_trace_event(RUNTIME_TRACE_SWI, ret, comment, g_cpu.cpsr, 0);
    const uint32_t flags = bus_read_u32(0x03007FF8u);
    runtime_swi_log_record(comment, ret, g_cpu.R[0], g_cpu.R[1], g_cpu.R[2], g_cpu.R[14], flags);
    if (g_bios_hle_hook) {
        const uint32_t number = (g_cpu.cpsr & CPSR_T_BIT) ? (comment & 0xFFu) : ((comment >> 16) & 0xFFu);
        if (int r = g_bios_hle_hook(number)) {
            runtime_refresh_fast_gate();  // the call may have halted the CPU
            return r;
        }
    }
    const uint32_t old = g_cpu.cpsr;
    change_cpsr((old & ~0xFFu) | 0x93u | (old & CPSR_F_BIT));
    g_cpu.spsr[3] = old;
    g_cpu.R[14] = ret;
    g_cpu.R[15] = 0x08;
    runtime_tick(3);
    return 0;
}

}  // namespace

extern "C" {

int runtime_swi(uint32_t comment) {
    if (int r = swi_enter(comment)) return r;
    return runtime_dispatch(0x08);
}

void runtime_swi_tail(uint32_t comment) {
    if (swi_enter(comment)) return;
    runtime_dispatch_tail(0x08);
}

int runtime_swi_enter(uint32_t comment) { return swi_enter(comment); }

void runtime_undefined_enter(uint32_t pc) {
    const bool thumb = (g_cpu.cpsr & CPSR_T_BIT) != 0;
    if (undefined_first_seen(pc | (thumb ? 1u : 0u))) {
        if (strict_static()) {
            std::fprintf(stderr,
                         "runtime_arm: STRICT_STATIC undefined instruction at pc=0x%08X (%s) — the exception "
                         "handler runs only outside strict static mode.\n",
                         pc, thumb ? "thumb" : "arm");
            runtime_run_fatal_hook();
            runtime_trace_dump_recent(96);
            std::fflush(stderr);
            std::abort();
        }
        std::fprintf(stderr,
                     "runtime_arm: undefined instruction at pc=0x%08X (%s): taking the undefined-instruction "
                     "exception (vector 0x00000004)\n",
                     pc, thumb ? "thumb" : "arm");
    }
    const uint32_t old = g_cpu.cpsr;
    change_cpsr((old & ~0xFFu) | 0x9Bu | (old & CPSR_F_BIT));
    g_cpu.spsr[5] = old;
    g_cpu.R[14] = pc + (thumb ? 2u : 4u);
    g_cpu.R[15] = 0x04;
    runtime_tick(kUndefinedEntryCycles);
}

void runtime_undefined_tail(uint32_t pc) {
    runtime_undefined_enter(pc);
    runtime_dispatch_tail(0x04);
}

}  // extern "C"

namespace {

// Where play ended inside an interrupt handler (the innermost one): its pc, and the clock then,
// which stays still once play has ended.
struct PlayEnd {
    bool set = false;
    uint32_t pc = 0;
    uint64_t cycles = 0;
} s_play_end;

void note_play_ended_in_handler() {
    if (s_play_end.set && s_play_end.cycles == g_runtime_cycles) return;
    s_play_end = {true, g_cpu.R[15], g_runtime_cycles};
}

// Where an interrupt handler was given up: its pc, and the clock then. The processor stays in the
// handler, as it would on the console, and forced interpretation simply goes on there. Translated
// code that the handler interrupted must not go on with the routine it was in: it unwinds to the
// guest loop, and the yield check that starts the unwind puts the handler's pc back (the
// unwinding routine stored its own pc just before it asked). No instruction runs in between, so
// the clock tells whether the record still holds.
PlayEnd s_given_up;

void note_handler_given_up() {
    s_given_up = {true, g_cpu.R[15], g_runtime_cycles};
    g_runtime_unwind_request = 1;
    runtime_refresh_fast_gate();
}

int irq_entry(uint32_t return_pc) {
    ++g_runtime_irq_entries;
    const uint32_t d = ++g_irq_nest_depth;
    if (d > g_runtime_irq_max_depth) g_runtime_irq_max_depth = d;
    const int32_t gate = irq_depth_gate();
    if (gate > 0 && d >= static_cast<uint32_t>(gate)) {
        std::fprintf(stderr, "runtime_irq: nesting depth %u reached (entries=%llu) ret=0x%08X cpsr=0x%08X\n", d,
                     static_cast<unsigned long long>(g_runtime_irq_entries), return_pc, g_cpu.cpsr);
        runtime_trace_dump_recent(160);
        std::abort();
    }
    const uint32_t kept[5] = {g_cpu.R[0], g_cpu.R[1], g_cpu.R[2], g_cpu.R[3], g_cpu.R[12]};
    const uint32_t src = bus_read_u16(0x04000200u) & bus_read_u16(0x04000202u);
    if (g_runtime_trace_enabled) runtime_trace_event(RUNTIME_TRACE_IRQ, return_pc, src, g_cpu.cpsr, d);
    runtime_irq_log_record(src, return_pc, g_cpu.cpsr);

    const uint32_t old = g_cpu.cpsr;
    change_cpsr((old & ~0xFFu) | 0x92u | (old & CPSR_F_BIT));
    g_cpu.R[14] = return_pc + 4;
    g_cpu.spsr[2] = old;
    g_cpu.R[15] = 0x18;

    const uint32_t floor_before = g_call_return_floor;
    const uint32_t iret_before = g_irq_iret_depth;
    g_call_return_floor = g_call_return_depth;
    g_irq_iret_depth = 0;

    if (pelmarine::RuntimeArmContext* ctx = pelmarine::g_resumable_context) {
        pelmarine::IrqContinuation k{};
        for (int i = 0; i < 4; ++i) k.r0_r3[i] = kept[i];
        k.r12 = kept[4];
        k.floor_before = floor_before;
        k.depth_at_entry = g_call_return_depth;
        k.iret_depth_before = iret_before;
        ctx->irq_continuations.push_back(k);
        return pelmarine::runtime_suspend_dispatch();
    }

    int result = 0;
    const uint32_t steps_before = g_irq_handler_steps;
    g_irq_handler_steps = 0;
    do {
        if (g_irq_handler_steps >= kIrqHandlerStepLimit) {
            std::fprintf(stderr,
                         "runtime_irq: handler at depth %u did not iret after %u dispatches (R15=0x%08X, "
                         "cpsr=0x%08X) — abandoning\n",
                         d, kIrqHandlerStepLimit, g_cpu.R[15], g_cpu.cpsr);
            runtime_trace_dump_recent(160);
            note_handler_given_up();
            break;
        }
        // A handler that halted runs nothing until an interrupt request ends the HALT.
        if (pelmarine::g_active_bus && pelmarine::g_active_bus->io.halted) pelmarine::runtime_wait_while_halted();
        if (g_frame_present_quit) {
            // Play ended inside the handler: the state freezes here, although the interrupted
            // translated code still stores its own pc on its way out.
            note_play_ended_in_handler();
            break;
        }
        result = irq_handler_step();
    } while (g_irq_iret_depth != d && !g_frame_present_quit);
    if (g_frame_present_quit && g_irq_iret_depth != d) note_play_ended_in_handler();

    g_irq_handler_steps = steps_before;
    --g_irq_nest_depth;
    for (int i = 0; i < 4; ++i) g_cpu.R[i] = kept[i];
    g_cpu.R[12] = kept[4];
    g_irq_iret_depth = iret_before;
    g_call_return_floor = floor_before;
    return result;
}

}  // namespace

extern "C" {

bool runtime_resume_given_up_handler(void) {
    const bool resumed = s_given_up.set && s_given_up.cycles == g_runtime_cycles;
    if (resumed) g_cpu.R[15] = s_given_up.pc;
    s_given_up.set = false;
    return resumed;
}

uint32_t runtime_take_unwind_request(void) {
    if (!g_runtime_unwind_request) return 0;
    g_runtime_unwind_request = 0;
    runtime_resume_given_up_handler();
    return 1;
}

void runtime_freeze_end_of_play(void) {
    if (s_play_end.set && g_frame_present_quit && s_play_end.cycles == g_runtime_cycles) g_cpu.R[15] = s_play_end.pc;
    s_play_end.set = false;
}

int runtime_irq(uint32_t return_pc) {
    // An interrupt that became pending as the handler returned was held back rather than entered
    // inside this entry; it is taken here, at the same instruction boundary, in constant host
    // stack.
    for (;;) {
        const int result = irq_entry(return_pc);
        const bool held = g_runtime_irq_held != 0;
        g_runtime_irq_held = 0;
        if (!held || pelmarine::g_resumable_context || !runtime_irq_ready()) return result;
        g_runtime_irq_from_halt = 0;
        return_pc = g_cpu.R[15];
    }
}

}  // extern "C"
