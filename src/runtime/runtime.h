// The runtime's host-side interface: what the session driver, the machine, the interpreter
// bridge, snapshots and the debug server use beyond the translated-code interface of
// runtime_arm.h. Guest thread only unless a declaration says otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "runtime/runtime_arm.h"

namespace gba {
class GbaBus;
class GbaPpu;
}  // namespace gba

inline constexpr uint32_t kCallReturnStackSize = 1024;

extern "C" {

// ---- Call-return stack ------------------------------------------------------------------------
extern uint32_t g_call_return_stack[1024];
extern uint32_t g_call_return_depth;
extern uint32_t g_call_return_floor;

uint32_t runtime_call_stack_depth(void);
const uint32_t* runtime_call_stack_data(void);
// depth = min(count, 1024); the floor is lowered to the new depth when it exceeds it.
void runtime_call_stack_restore(const uint32_t* values, size_t count);

void runtime_init(void* bus_handle);
void runtime_shutdown(void);

// Replaces the tables dispatch searches (the generated ones by default) and empties the lookup
// cache. Passing null for a table with length 0 means an empty table.
void runtime_install_dispatch_tables(const DispatchEntry* cart, size_t cart_len, const DispatchEntry* bios,
                                     size_t bios_len);
// Back to the generated kDispatchTable and kBiosDispatchTable (and kRamGuardTable).
void runtime_reset_dispatch_tables(void);
// Replaces the guards that the `reserved` tags of the cartridge table's work-RAM rows name (the
// generated kRamGuardTable by default) and forgets what was checked. Null with length 0 means
// none: every tagged row then stays unused.
void runtime_install_ram_guards(const RamGuard* guards, size_t len);
// Rows of the BIOS table dispatch searches now: 0 when no BIOS translation is in use.
size_t runtime_bios_dispatch_len(void);
// Rows of the cartridge table in use: 0 when no cartridge code is translated into the program.
size_t runtime_cart_dispatch_len(void);

// Runs an overlay the loader answered (overlay_entry) through the runtime's entry of overlays,
// which also performs the tail transfers it hands over: 1, or 0 for null.
int runtime_run_overlay(RuntimeHostFn overlay);

// ---- Modes ------------------------------------------------------------------------------------
void runtime_note_interpreted_exception_return(uint32_t mode_left);
// Steps the innermost interrupt handler has taken since its entry (interpreted instructions and
// dispatches of translated code); at pelmarine::kIrqHandlerStepLimit the handler is given up.
extern uint32_t g_irq_handler_steps;
// After play ended inside an interrupt handler: puts back the pc at which it ended there, which
// the interrupted translated code overwrote as it unwound (interpreted play leaves it as it
// was). Called once play is over, before the final state is read.
void runtime_freeze_end_of_play(void);
// After an interrupt handler was given up, with no instruction run since: puts back the handler's
// pc, where play goes on (translated code the handler interrupted overwrote it as it began to
// unwind), and answers true. Otherwise forgets the record and answers false.
bool runtime_resume_given_up_handler(void);
// The yield check's answer to an unwind request: 1 when one was pending (it is cleared, and the pc
// of a handler given up is put back), else 0.
uint32_t runtime_take_unwind_request(void);

// ---- Timing state -----------------------------------------------------------------------------
extern int64_t g_event_budget;
extern uint64_t g_pending_cycles;
extern uint8_t g_in_device_tick;
extern uint64_t g_runtime_yielded_vblank_start;
extern uint8_t g_frame_present_quit;
// Set when translated code must unwind to the nearest guest loop (the call-return stack
// overflowed, an interrupt handler was given up): the next yield check answers true once and
// clears it.
extern uint8_t g_runtime_unwind_request;
// With g_phase_prof on: the lines drawn, and the host time drawing them took (every 13th line
// timed, its time counted for the 13).
extern uint64_t g_prof_scanline_count;
extern uint64_t g_prof_scanline_ns;
extern int g_phase_prof;
extern const char* g_tick_ctx;  // "gen", "bridge" or "finterp"

// Ends play as a frame-present hook answering true does: every later yield check answers true,
// no interrupt is entered and no wait continues, until a new frame-present hook is installed.
void runtime_end_play(void);
// Set when an interrupt was held back because the handler of the innermost entry had returned
// while the entry was still being left; runtime_irq then takes it right after leaving.
extern uint8_t g_runtime_irq_held;
// Whether an enabled pending interrupt may be entered now.
bool runtime_irq_ready(void);
void runtime_resync_horizon(void);
void runtime_mmio_catch_up(void);
// Lets the guest go on from a break point it stands at: the break at the current pc is not
// reported again before an instruction has run. Called on the guest's thread when a step or a
// continue begins.
void runtime_break_pass(void);
// Nonzero when the guest stands at the break point and its next yield check will report it.
uint32_t runtime_break_hit(void);
// Sets g_runtime_fast_gate from the state the fast tick and yield checks rely on.
void runtime_refresh_fast_gate(void);
// Whether runtime_tick takes its common case (the clock and the event budget move, then the fast
// gate is looked at again) for a tick the event budget holds, as far as the state outside the
// bus's DMA stall and interrupt request decides it.
int runtime_tick_is_common(void);
// The lowest and highest address of a static entry in the dispatch table that holds pc's (the
// BIOS's or the cartridge's); lo > hi when it has none.
void runtime_static_entry_span(uint32_t pc, uint32_t* lo, uint32_t* hi);
uint32_t present_in_place_call_depth_limit(void);

// ---- Idle-loop elision ------------------------------------------------------------------------
extern uint32_t g_last_mmio_read_addr;
extern uint32_t g_last_mmio_read_width;
extern uint32_t g_last_mmio_read_pc;
extern int g_idle_elision_on;
extern uint64_t g_idle_confirmed_sites;
extern uint64_t g_idle_skipped_iters;
extern uint64_t g_idle_skipped_cycles;
extern uint64_t g_vcount_spin_progress;
// The disturbance count right after the last I/O read counted itself; with that read a timer
// counter answered from the clock, the timer (1-4; 0 otherwise) and the counter it read.
extern uint64_t g_last_mmio_read_epoch;
extern uint32_t g_last_timer_read;
extern uint16_t g_last_timer_read_count;

// ---- Dispatch misses and forced interpretation ------------------------------------------------
extern int g_force_interp;
int runtime_dispatch_miss(uint32_t target);
void runtime_force_interp_step(void);
// Forced interpretation of up to max_insns instructions (at least one step when max_insns > 0):
// what as many runtime_force_interp_step calls do, returning at the latest after an instruction
// whose tick or yield check is not the common one (a device event, an interrupt, a HALT) or that
// wrote outside memory. Answers the calls it stood for.
uint32_t runtime_force_interp_run(uint32_t max_insns);
// The entry of an SWI for code the interpreter runs: trace, log and the high-level hook; when the
// hook does not serve the call, the CPU is left at the SWI vector in Supervisor mode (3 cycles
// charged) and the answer is 0, else the hook's answer.
int runtime_swi_enter(uint32_t comment);

}  // extern "C"

// ---- Hooks of the session driver (callables owned by the runtime; empty ones are skipped) ------
void runtime_set_frame_present_hook(std::function<bool()> hook);  // also clears the quit flag
void runtime_set_host_service_hook(std::function<void()> hook);
void runtime_set_frame_start_hook(std::function<void()> hook);
void runtime_set_vblank_input_hook(std::function<void()> hook);
// Run once before the runtime ends the program on a fatal guest condition (the session flushes
// the save there); an empty callable removes it.
void runtime_set_fatal_hook(std::function<void()> hook);
void runtime_run_fatal_hook();

namespace pelmarine {

// The steps after which an interrupt handler that has not returned is given up and play goes on.
inline constexpr uint32_t kIrqHandlerStepLimit = 4000000;

// Thrown to unwind every host frame of translated code at once when dispatch is suspended.
struct RuntimeDispatchYield {};

namespace runtime_arm {
extern void* g_bus_handle;
}

struct RuntimeArmContext;  // runtime/context.h

// Suspension (driven by execution contexts).
extern bool g_dispatch_suspended;
extern uint32_t g_suspended_pc;
extern bool g_return_yield;
extern RuntimeArmContext* g_resumable_context;

// When suspended, sets R[15] to the suspended pc; answers the flag.
bool runtime_dispatch_suspended();
// Stops dispatch at R[15]: throws RuntimeDispatchYield unless return-yield is on, else sets the
// suspension and answers 1.
int runtime_suspend_dispatch();

// The machine the runtime works on (not owned).
extern gba::GbaBus* g_active_bus;
extern gba::GbaPpu* g_active_ppu;
void set_active_bus(gba::GbaBus* bus);
// Rebuilds the direct memory windows of translated code (runtime_arm.h) from the active bus; the
// cartridge ones alone follow its image, mapper and image read overrides.
void runtime_refresh_memory_windows();
void runtime_refresh_cart_windows();
void set_active_ppu(gba::GbaPpu* ppu);
gba::GbaBus* active_bus();
gba::GbaPpu* active_ppu();

// Reads that a spinning loop could observe change (each counts in g_idle_disturb_epoch): anything
// but BIOS, work RAM and the cartridge window, plus the GPIO registers inside every cartridge
// window.
inline bool runtime_read_disturbs(uint32_t a) {
    if (a < 0x4000u) return false;
    if (a >= 0x02000000u && a <= 0x03FFFFFFu) return false;
    if (a >= 0x08000000u && a <= 0x0DFFFFFFu) {
        const uint32_t off = a & 0x1FFFFFFu;
        return off >= 0xC0u && off <= 0xCBu;
    }
    return true;
}

// Stores the bus's access context (access_pc, bios_readable, access_thumb) from g_cpu; inline,
// for the read paths (a template, so that this header needs no bus definition).
template <typename Bus>
inline void sync_bios_access(Bus& bus) {
    bus.access_pc = g_cpu.R[15];
    bus.bios_readable = g_cpu.R[15] < 0x4000u ? 1 : 0;
    bus.access_thumb = (g_cpu.cpsr & CPSR_T_BIT) ? 1 : 0;
}
// The same for the active bus, when there is one.
void sync_bios_access();
bool should_trace_unmapped_read(uint32_t address);
void trace_unmapped_read(uint32_t address, uint32_t value, uint32_t width);

// Runs the device ticker for n cycles on the active bus and picture processor.
void runtime_tick_devices(uint64_t cycles);
// Cycles from the devices' position to the earliest event the CPU must stop for (at least 1), on
// the active bus and picture processor; 0 when either is missing.
uint32_t runtime_cycles_to_next_event();
// Cycles from the clock to the devices' next event, those the CPU runs past included (a polling
// loop may see what they move in a register it reads): 0 when the clock stands at or past it,
// UINT64_MAX without a bus and picture processor.
uint64_t runtime_cycles_to_next_device_event();

// Advances time while the CPU is halted, one device event (at most a frame) at a time, until an
// enabled interrupt request ends the HALT (and is taken when it can be): what the session's guest
// loop does for translated code that yielded on HALT. Code run by the interpreter bridge uses it
// so that no instruction executes while the CPU is halted.
void runtime_wait_while_halted();

// Forgets every learned idle loop, the VCOUNT-spin progress and the last I/O read (timing-context
// restore).
void runtime_idle_forget_sites();

// An interpreted branch to itself has made a pass of `period` cycles with `budget` cycles left
// before the next device event. When no interrupt can wake it (CPSR I set, IME 0 or IE 0) and
// nothing else can end the wait, answers the cycles of the passes that fit before the event (at
// least one cycle stays, so that the last pass runs into it), counted as skipped; else 0. The
// caller moves its clock by them.
uint64_t runtime_idle_self_branch_skip(int64_t budget, uint32_t period);
// The same against the runtime's clock, which it moves.
void runtime_idle_skip_self_branch(uint32_t period);

}  // namespace pelmarine
