// Cycle timing: the guest clock, lazy device ticking up to the next event, interrupt delivery
// at instruction boundaries, wake from HALT, the host's periodic service, and the yield check
// with present-in-place at VBlank.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "armv4t/ir_text.h"
#include "gba/bus/bus.h"
#include "gba/ppu/ppu.h"
#include "runtime/context.h"
#include "runtime/runtime.h"
#include "runtime/watchdog.h"

extern "C" {
int64_t g_event_budget;
uint64_t g_pending_cycles;
uint8_t g_in_device_tick;
uint64_t g_runtime_yielded_vblank_start;
uint8_t g_frame_present_quit;
uint8_t g_runtime_unwind_request;
uint8_t g_runtime_irq_held;
uint64_t g_prof_scanline_count;
uint64_t g_prof_scanline_ns;
int g_phase_prof = [] {
    const char* v = std::getenv("PELMARINE_PHASE_PROF");
    return v && std::strcmp(v, "0") != 0 ? 1 : 0;
}();
const char* g_tick_ctx = "gen";
uint32_t g_runtime_fast_gate = 1;
uint32_t g_runtime_run_gate = 1;
}

namespace {

std::function<bool()> g_frame_present_hook;
std::function<void()> g_host_service_hook;
std::function<void()> g_frame_start_hook;
std::function<void()> g_vblank_input_hook;
std::function<void()> g_fatal_hook;

// Nested interrupt entries the host stack takes; a guest handler that re-enables interrupts
// without acknowledging them gets no deeper.
constexpr uint32_t kIrqNestLimit = 32;

// Whether an interrupt may be entered now. Not while the innermost handler has returned but its
// entry is still being left: that interrupt comes after the entry returns, so that a request the
// handler never acknowledges is taken in constant host stack.
inline bool irq_entry_allowed() {
    if (g_irq_nest_depth == 0) return true;
    if (g_irq_iret_depth == g_irq_nest_depth) {
        g_runtime_irq_held = 1;  // runtime_irq takes it as soon as the entry is left
        return false;
    }
    return g_irq_nest_depth < kIrqNestLimit;
}

struct CycleProbe {
    int64_t lo = 0, hi = 0;
    CycleProbe() {
        if (const char* v = std::getenv("PELMARINE_CYC_LO")) lo = std::strtoll(v, nullptr, 10);
        if (const char* v = std::getenv("PELMARINE_CYC_HI")) hi = std::strtoll(v, nullptr, 10);
    }
    bool armed() const {
        const auto c = static_cast<int64_t>(g_runtime_cycles);
        return hi != 0 && c >= lo && c <= hi;
    }
};

const CycleProbe& probe() {
    static const CycleProbe p;
    return p;
}

void probe_line(const char* label, uint32_t n, uint64_t before) {
    std::fprintf(stderr, "[cycprobe] %-12s [%s] +%u  clk=%llu->%llu  pc=%08x cpsr=%08x\n", label, g_tick_ctx, n,
                 static_cast<unsigned long long>(before), static_cast<unsigned long long>(g_runtime_cycles),
                 g_cpu.R[15], g_cpu.cpsr);
}

// The probe window's upper end, read once; 0 keeps the probe off (the common case on the hot path).
const int64_t s_probe_hi = probe().hi;

// Adds n cycles to the clock, printing the probe line when the window holds the clock.
inline void charge_clock(const char* label, uint32_t n) {
    const uint64_t before = g_runtime_cycles;
    const bool armed = s_probe_hi != 0 && probe().armed();
    g_runtime_cycles += n;
    if (armed) probe_line(label, n, before);
}

// The fast and run gates alone. The ticks use them: nothing a device tick does moves what the cartridge
// windows depend on (the image, its mapper, the read overrides), which the other refreshes check.
void refresh_gate() {
    gba::GbaBus* bus = pelmarine::g_active_bus;
    const bool slow = g_session_execution || g_runtime_shadow_tick || !bus || !pelmarine::g_active_ppu ||
                      s_probe_hi != 0 || bus->io.dma.stall_cycles != 0 ||
                      (bus->io.reg16(gba::kRegIe) & bus->io.reg16(gba::kRegIf)) != 0 || bus->io.halted ||
                      g_runtime_vblank_starts != g_runtime_yielded_vblank_start || g_frame_present_quit ||
                      g_runtime_unwind_request || g_runtime_break_pc != 0 || pelmarine::g_hang_watchdog_on ||
                      g_runtime_force_interp_hook || g_runtime_insn_trace;
    g_runtime_fast_gate = slow ? 1u : 0u;
    const bool watched = slow || g_runtime_trace_enabled || g_runtime_bus_read_override || bus->write_observer;
    g_runtime_run_gate = watched ? 1u : 0u;
}

// Asks the devices whose next event may have moved (its event came, a register write or a
// loaded state moved it) for it again; the others keep theirs. An attached serial device keeps
// its own time, and is asked every time.
[[gnu::noinline]] void ask_events(gba::GbaBus& bus, const gba::GbaPpu& ppu, uint32_t stale) {
    bus.io.events.schedule_each(stale, [&](gba::EventSource s) -> uint32_t {
        switch (s) {
            case gba::EventSource::kSound: return bus.audio.cycles_until_next_sample();
            case gba::EventSource::kTimers: return bus.io.cycles_until_next_timer_event();
            case gba::EventSource::kSerial: return bus.io.cycles_until_next_sio_event();
            case gba::EventSource::kVideo: return ppu.cycles_until_next_event();
        }
        return gba::DeviceEvents::kNoEvent;
    });
}

// Most steps find nothing stale, or only the beam after its own event: answered inline.
inline void refresh_events(gba::GbaBus& bus, const gba::GbaPpu& ppu) {
    uint32_t stale = bus.io.events.stale();
    if (bus.io.serial) stale |= gba::event_bit(gba::EventSource::kSerial);
    if (stale == gba::event_bit(gba::EventSource::kVideo))
        bus.io.events.schedule(gba::EventSource::kVideo, ppu.cycles_until_next_event());
    else if (stale != 0) ask_events(bus, ppu, stale);
}

// Cycles from the beam's position to its next event that the guest sees without reading a
// register: the HBlank of a visible line (the line is drawn, its transfers run), the VBlank
// start and the frame's end (the frame is latched, the hooks run), and the HBlank and VCount
// events whose interrupt DISPSTAT enables or whose line channel 3 captures. The events between
// move only what DISPSTAT and VCOUNT read, and a read brings the devices up to the clock first.
// A halted CPU's time goes from each event to the next (it wakes on the cycle it always has).
uint32_t video_pass_distance(const gba::GbaIo& io, const gba::GbaPpu& ppu) {
    if (io.halted) return 0;
    constexpr uint32_t kLine = gba::kCyclesPerLine;
    constexpr uint32_t kHBlank = gba::kHBlankDot * gba::kCyclesPerDot;  // into the line
    const uint16_t dispstat = io.reg16(gba::kRegDispstat);
    const uint32_t line = ppu.line;
    const uint32_t pos = line * kLine + ppu.dot * gba::kCyclesPerDot + ppu.dot_cycles;
    // The next HBlank start: this line's, else the next line's (the frame's end comes first
    // after the last line).
    const uint32_t next_hblank = pos < line * kLine + kHBlank ? line * kLine + kHBlank : (line + 1) * kLine + kHBlank;
    uint32_t stop = gba::kLinesPerFrame * kLine;                          // the frame's end
    if (pos < gba::kVBlankLine * kLine) stop = gba::kVBlankLine * kLine;  // the VBlank start
    const bool every_hblank = (dispstat & 0x0010) != 0 || io.video_capture_armed();
    if (every_hblank || next_hblank < gba::kVBlankLine * kLine) stop = std::min(stop, next_hblank);
    if (dispstat & 0x0020) {
        const uint32_t match = uint32_t{static_cast<uint16_t>(dispstat >> 8)} * kLine;  // the line starts
        if (match > pos) stop = std::min(stop, match);
    }
    return stop - pos;
}

// Cycles from the devices' position to the earliest event the CPU must stop for, at least 1: how
// far it runs before the devices catch up. The sound unit's samples stop a running CPU only while
// they read guest memory; a halted CPU's time still goes from each event to the next, so that it
// wakes on the cycle it always has.
uint32_t event_horizon(gba::GbaBus& bus, const gba::GbaPpu& ppu) {
    gba::DeviceEvents& ev = bus.io.events;
    ev.set_quiet(gba::EventSource::kSound, !bus.audio.sample_events_read_guest() && !bus.io.halted);
    refresh_events(bus, ppu);
    ev.pass_until(gba::EventSource::kVideo, video_pass_distance(bus.io, ppu));
    return ev.horizon();
}

void recompute_budget(gba::GbaBus& bus, gba::GbaPpu& ppu) {
    g_event_budget = static_cast<int64_t>(event_horizon(bus, ppu));
}

// The phase clock times one drawn line in kTimedLineStride and counts its time that many times:
// the drawing time it serves (a share of a run's host time) comes out the same over a run, for a
// thirteenth of the clock reads, which cost as much as a short line. 13 shares no factor with the
// 160 lines of a frame, so that every line of the screen takes its turn.
constexpr uint32_t kTimedLineStride = 13;

void render_line(gba::GbaBus& bus, gba::GbaPpu& ppu, uint32_t line) {
    const uint16_t dispcnt = bus.io.reg16(gba::kRegDispcnt);
    static uint32_t untimed_lines = 0;
    if (!g_phase_prof || (++g_prof_scanline_count, ++untimed_lines < kTimedLineStride)) {
        ppu.render_scanline(line, dispcnt, bus.io.regs, bus.vram, bus.oam, bus.palette);
        return;
    }
    untimed_lines = 0;
    const auto t0 = std::chrono::steady_clock::now();
    ppu.render_scanline(line, dispcnt, bus.io.regs, bus.vram, bus.oam, bus.palette);
    g_prof_scanline_ns +=
        kTimedLineStride *
        static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count());
}

void tick_devices_now(gba::GbaBus& bus, gba::GbaPpu& ppu, uint64_t n);

// Device ticks raise interrupt requests, start DMA and count VBlanks: the fast paths of
// translated code are checked again after each.
void tick_devices(gba::GbaBus& bus, gba::GbaPpu& ppu, uint64_t n) {
    tick_devices_now(bus, ppu, n);
    refresh_gate();
}

// The picture processor's events of one step: the line drawn and its HBlank transfers, the
// frame latched at VBlank with its transfers and hooks, the interrupt requests.
void deliver_video_events(gba::GbaBus& bus, gba::GbaPpu& ppu, uint32_t ev) {
    gba::GbaIo& io = bus.io;
    const uint16_t dispstat = io.reg16(gba::kRegDispstat);
    const bool hblank = (ev & gba::kPpuEventHBlank) != 0;
    const bool vblank = (ev & gba::kPpuEventVBlank) != 0;
    const bool vmatch = (ev & gba::kPpuEventVCountMatch) != 0;
    const bool wrap = (ev & gba::kPpuEventFrameWrap) != 0;
    if (hblank) {
        if (ppu.line <= 159) {  // visible lines only: no HBlank DMA during VBlank
            render_line(bus, ppu, ppu.line);
            io.run_timed_dma(gba::kDmaHBlank);
        }
        io.run_video_capture_dma(ppu.line);
    }
    if (vblank) {
        ppu.mark_framebuffer_latched();
        ++g_runtime_vblank_starts;
        io.run_timed_dma(gba::kDmaVBlank);
        if (!g_session_execution && g_vblank_input_hook) g_vblank_input_hook();
        if (!g_session_execution && wrap && g_frame_start_hook) g_frame_start_hook();
        if (dispstat & 0x0008) {
            io.request_irq(gba::kIrqVBlank);
            ++g_runtime_vblank_irqs_raised;
        }
    } else if (wrap && !g_session_execution && g_frame_start_hook) {
        g_frame_start_hook();
    }
    if (hblank && (dispstat & 0x0010)) io.request_irq(gba::kIrqHBlank);
    if (vmatch && (dispstat & 0x0020)) io.request_irq(gba::kIrqVCount);
}

void tick_devices_now(gba::GbaBus& bus, gba::GbaPpu& ppu, uint64_t n) {
    const uint8_t saved = g_in_device_tick;
    g_in_device_tick = 1;
    ++g_idle_disturb_epoch;
    gba::GbaIo& io = bus.io;
    // Once play has ended (the frame limit reached, the session quitting) time stops: a long
    // transfer or BIOS call ends with the frame that ended play, not frames later.
    while (n != 0 && !g_frame_present_quit) {
        // Each step ends at the devices' earliest event or at n; the devices advance in the
        // order that events on one cycle are delivered in. A quiet sample event ends no step: it
        // reads nothing the other devices change and they read nothing of it, so the sound unit
        // meets it inside its own tick, on its cycle, and a timer overflow that feeds a FIFO
        // (always the end of a step) still finds the sample clock where it is.
        refresh_events(bus, ppu);
        uint64_t chunk = io.events.distance();
        if (n < chunk) chunk = n;
        const auto c = static_cast<uint32_t>(chunk);
        io.events.advance(c);
        bus.audio.tick(c);
        io.tick_timers(c);
        io.tick_sio(c);
        io.advance_dma(c);
        const uint32_t ev = ppu.tick(c, static_cast<uint16_t>(io.reg16(gba::kRegDispstat) >> 8));
        if (ev != 0) deliver_video_events(bus, ppu, ev);
        n -= chunk;
    }
    g_in_device_tick = saved;
}

// Brings the devices up to the clock. A caller that checks the fast paths itself before any
// guest code runs again passes check = false.
void catch_up(gba::GbaBus& bus, gba::GbaPpu& ppu, bool check = true) {
    if (g_pending_cycles) {
        const uint64_t p = g_pending_cycles;
        g_pending_cycles = 0;
        if (check) tick_devices(bus, ppu, p);
        else tick_devices_now(bus, ppu, p);
    }
}

// Step 7 of a tick: charge the DMA stall the I/O unit collected.
void apply_dma_stall(gba::GbaBus& bus, gba::GbaPpu& ppu, bool resync) {
    const uint32_t stall = bus.io.dma.stall_cycles;
    bus.io.dma.stall_cycles = 0;
    if (stall == 0) return;
    charge_clock("dma_steal", stall);
    if (g_in_device_tick) {
        if (!resync) g_event_budget -= stall;
        g_pending_cycles += stall;
        return;
    }
    catch_up(bus, ppu);
    tick_devices(bus, ppu, stall);
    if (!resync) recompute_budget(bus, ppu);
}

uint32_t read_depth_limit() {
    const char* v = std::getenv("PELMARINE_PRESENT_IN_PLACE_CALL_DEPTH");
    if (!v || !*v) return 512;
    const unsigned long long n = std::strtoull(v, nullptr, 0);
    return (n >= 1 && n <= 1023) ? static_cast<uint32_t>(n) : 512u;
}

bool yield_on_vblank() {
    static const bool on = [] {
        const char* v = std::getenv("PELMARINE_YIELD_ON_VBLANK");
        return !(v && std::strcmp(v, "0") == 0);
    }();
    return on;
}

uint64_t g_forced_unwinds = 0;

}  // namespace

void runtime_set_frame_present_hook(std::function<bool()> hook) {
    g_frame_present_hook = std::move(hook);
    g_frame_present_quit = 0;
    runtime_refresh_fast_gate();
}
void runtime_set_host_service_hook(std::function<void()> hook) {
    g_host_service_hook = std::move(hook);
    runtime_refresh_fast_gate();
}
void runtime_set_frame_start_hook(std::function<void()> hook) { g_frame_start_hook = std::move(hook); }
void runtime_set_vblank_input_hook(std::function<void()> hook) { g_vblank_input_hook = std::move(hook); }
void runtime_set_fatal_hook(std::function<void()> hook) { g_fatal_hook = std::move(hook); }

void runtime_run_fatal_hook() {
    // Once: a fatal report raised inside the hook must not run it again.
    std::function<void()> hook = std::move(g_fatal_hook);
    g_fatal_hook = nullptr;
    if (hook) hook();
}

namespace pelmarine {
void runtime_tick_devices(uint64_t cycles) {
    if (g_active_bus && g_active_ppu) tick_devices(*g_active_bus, *g_active_ppu, cycles);
}

uint32_t runtime_cycles_to_next_event() {
    if (!g_active_bus || !g_active_ppu) return 0;
    return event_horizon(*g_active_bus, *g_active_ppu);
}

uint64_t runtime_cycles_to_next_device_event() {
    if (!g_active_bus || !g_active_ppu) return UINT64_MAX;
    refresh_events(*g_active_bus, *g_active_ppu);
    const uint64_t d = g_active_bus->io.events.distance();
    return d > g_pending_cycles ? d - g_pending_cycles : 0;
}

void runtime_wait_while_halted() {
    gba::GbaBus* bus = g_active_bus;
    gba::GbaPpu* ppu = g_active_ppu;
    // Under session execution or shadow ticking a tick moves no device: the owner advances time.
    if (!bus || !ppu || g_session_execution || g_runtime_shadow_tick) return;
    while (bus->io.halted && !g_frame_present_quit) {
        const uint32_t chunk = runtime_cycles_to_next_event();
        runtime_tick(chunk < gba::kCyclesPerFrame ? chunk : gba::kCyclesPerFrame);
    }
}
}  // namespace pelmarine

extern "C" {

void runtime_refresh_fast_gate(void) {
    refresh_gate();
    pelmarine::runtime_refresh_cart_windows();
}

uint32_t present_in_place_call_depth_limit(void) {
    static const uint32_t limit = read_depth_limit();
    return limit;
}

// Everything a tick can do: host-service cadence, catch-up at the event horizon, DMA stalls,
// HALT and interrupts. Kept out of line so that the common tick stays a few instructions.
static void runtime_tick_work(uint32_t n);

[[gnu::noinline]] static void runtime_tick_full(uint32_t n) {
    runtime_tick_work(n);
    refresh_gate();
}

// The host service keeps a window's event queue moving while the guest runs: every 16,384th
// tick through runtime_tick reads the clock, and calls the hook when 8 ms have passed since the
// last call. Ticks that translated code and interpreter runs make inline with the fast gate open
// do not count; the frame's own present services the window then. Answers whether it called.
static bool serve_host(void) {
    static uint32_t service_tick_divider = 0;
    static bool have_last = false;
    static std::chrono::steady_clock::time_point last_service;
    if (++service_tick_divider % 16384u != 0) return false;
    const auto now = std::chrono::steady_clock::now();
    if (!have_last) {
        last_service = now;
        have_last = true;
    }
    if (now - last_service <= std::chrono::nanoseconds(7999999)) return false;
    g_host_service_hook();
    last_service = now;
    return true;
}

static void runtime_tick_work(uint32_t n) {
    if (g_session_execution) {
        g_runtime_cycles += n;
        return;
    }
    if (g_runtime_shadow_tick) {
        g_runtime_shadow_cycles += n;
        return;
    }
    gba::GbaBus* bus = pelmarine::g_active_bus;
    gba::GbaPpu* ppu = pelmarine::g_active_ppu;
    if (!bus || !ppu || n == 0) return;

    if (g_host_service_hook) serve_host();

    charge_clock("tick", n);
    g_event_budget -= n;
    g_pending_cycles += n;
    // runtime_tick_full checks the fast paths once this returns, and before an interrupt handler
    // runs below.
    if (g_event_budget <= 0) {
        catch_up(*bus, *ppu, false);
        recompute_budget(*bus, *ppu);
    }
    if (bus->io.dma.stall_cycles) apply_dma_stall(*bus, *ppu, false);

    gba::GbaIo& io = bus->io;
    // Nothing below acts unless an enabled interrupt is requested.
    if ((io.reg16(gba::kRegIe) & io.reg16(gba::kRegIf)) == 0) return;
    if (io.irq_pending() && !(g_cpu.cpsr & CPSR_I_BIT) && !g_frame_present_quit && irq_entry_allowed()) {
        if (io.halted) {
            g_runtime_irq_from_halt = 1;
            io.halted = 0;
            catch_up(*bus, *ppu);
            charge_clock("irq_wake", 7);
            tick_devices(*bus, *ppu, 7);
            recompute_budget(*bus, *ppu);
        } else {
            g_runtime_irq_from_halt = 0;
        }
        refresh_gate();
        runtime_irq(g_cpu.R[15]);
    } else if (io.halted && (io.ie() & io.if_reg()) != 0) {
        // The console leaves HALT for any enabled request, also with IME off or CPSR I set; the
        // CPU then continues after the HALT without taking the interrupt.
        io.halted = 0;
    }
}

int runtime_tick_is_common(void) {
    return !g_session_execution && !g_runtime_shadow_tick && pelmarine::g_active_bus && pelmarine::g_active_ppu &&
           s_probe_hi == 0;
}

void runtime_tick(uint32_t n) {
    // The common tick moves only the clock and the budget (and counts towards the host service):
    // no session execution, no shadow ticking, no cycle probe to serve, the event horizon not
    // reached, no DMA stall and no enabled interrupt request.
    gba::GbaBus* bus = pelmarine::g_active_bus;
    if (runtime_tick_is_common() && g_event_budget > static_cast<int64_t>(n) && bus->io.dma.stall_cycles == 0 &&
        (bus->io.reg16(gba::kRegIe) & bus->io.reg16(gba::kRegIf)) == 0) {
        if (g_host_service_hook && n != 0 && serve_host()) {
            pm_clock_advance(n);
            runtime_refresh_fast_gate();
            return;
        }
        pm_clock_advance(n);
        if (g_runtime_fast_gate) refresh_gate();
        return;
    }
    runtime_tick_full(n);
}

void runtime_end_play(void) {
    g_frame_present_quit = 1;
    runtime_refresh_fast_gate();
}

bool runtime_irq_ready(void) {
    const gba::GbaBus* bus = pelmarine::g_active_bus;
    return bus && bus->io.irq_pending() && !(g_cpu.cpsr & CPSR_I_BIT) && !g_frame_present_quit && irq_entry_allowed();
}

static void runtime_resync_work(void);

void runtime_resync_horizon(void) {
    runtime_resync_work();
    runtime_refresh_fast_gate();
}

static void runtime_resync_work(void) {
    if (g_session_execution || g_runtime_shadow_tick) return;
    gba::GbaBus* bus = pelmarine::g_active_bus;
    gba::GbaPpu* ppu = pelmarine::g_active_ppu;
    if (!bus || !ppu) return;
    if (probe().hi != 0 && probe().armed()) probe_line("resync", 0, g_runtime_cycles);
    apply_dma_stall(*bus, *ppu, true);
    recompute_budget(*bus, *ppu);
}

void runtime_mmio_catch_up(void) {
    if (g_session_execution || g_runtime_shadow_tick) return;
    if (pelmarine::g_active_bus && pelmarine::g_active_ppu)
        catch_up(*pelmarine::g_active_bus, *pelmarine::g_active_ppu);
}

static uint32_t runtime_should_yield_work(void);

// A break point passed by runtime_break_pass: the pc it stood at and the clock then. The break
// stays quiet while the guest is still there and no instruction has run (none has when the clock
// has not moved); once the guest is elsewhere the pass is spent.
static bool s_break_pass = false;
static uint64_t s_break_pass_cycles = 0;

static bool break_passing(void) { return s_break_pass && g_runtime_cycles == s_break_pass_cycles; }

static bool break_reported(void) {
    if (g_runtime_break_pc == 0 || g_runtime_break_pc != g_cpu.R[15]) {
        s_break_pass = false;
        return false;
    }
    if (break_passing()) return false;
    s_break_pass = false;
    return true;
}

[[gnu::noinline]] static uint32_t runtime_should_yield_full(void) {
    const uint32_t r = runtime_should_yield_work();
    runtime_refresh_fast_gate();
    return r;
}

static uint32_t runtime_should_yield_work(void) {
    if (g_session_execution) return pelmarine::runtime_session_should_yield();
    gba::GbaBus* bus = pelmarine::g_active_bus;
    const uint32_t pc = g_cpu.R[15];
    if (pc <= 0x3FFFu && bus) bus->bios_latch = bus->prefetch_word(pc, (g_cpu.cpsr & CPSR_T_BIT) != 0);
    if (g_runtime_force_interp_hook && !g_runtime_force_interp_step_active &&
        g_runtime_force_interp_hook(pc & ~1u, (g_cpu.cpsr & CPSR_T_BIT) ? 1u : 0u)) {
        return 1;
    }
    if (g_frame_present_quit) return 1;
    if (runtime_take_unwind_request()) return 1;
    uint32_t result = bus ? bus->io.halted : 0u;

    if (g_irq_nest_depth == 0 && g_runtime_vblank_starts != g_runtime_yielded_vblank_start &&
        arm_mode_is_user_or_system(g_cpu.cpsr) && yield_on_vblank()) {
        g_runtime_yielded_vblank_start = g_runtime_vblank_starts;
        if (!g_frame_present_hook) return 1;
        const uint64_t epoch = g_runtime_state_epoch;
        if (g_frame_present_hook()) {
            g_frame_present_quit = 1;
            return 1;
        }
        if (g_runtime_state_epoch != epoch) return 1;  // a state was loaded: unwind
        const uint32_t limit = present_in_place_call_depth_limit();
        if (g_call_return_depth < limit) return 0;
        const uint64_t count = ++g_forced_unwinds;
        if ((count & (count - 1)) == 0) {
            std::fprintf(stderr, "runtime: present-in-place call-depth unwind depth=%u limit=%u count=%llu pc=0x%08X\n",
                         g_call_return_depth, limit, static_cast<unsigned long long>(count), g_cpu.R[15]);
        }
        return 1;
    }

    pelmarine::hang_watchdog_check(result != 0);
    if (break_reported()) result |= 1u;
    return result;
}

uint32_t runtime_should_yield(void) {
    // The common check: outside the BIOS, no VBlank since the last yield, no quit, break point or
    // watchdog; only the game's force-interpret hook and the HALT flag can answer.
    const uint32_t pc = g_cpu.R[15];
    if (!g_session_execution && pc > 0x3FFFu && g_runtime_vblank_starts == g_runtime_yielded_vblank_start &&
        !g_frame_present_quit && !g_runtime_unwind_request && g_runtime_break_pc == 0 &&
        !pelmarine::g_hang_watchdog_on) {
        if (g_runtime_force_interp_hook && !g_runtime_force_interp_step_active &&
            g_runtime_force_interp_hook(pc & ~1u, (g_cpu.cpsr & CPSR_T_BIT) ? 1u : 0u)) {
            return 1;
        }
        gba::GbaBus* bus = pelmarine::g_active_bus;
        return bus ? bus->io.halted : 0u;
    }
    return runtime_should_yield_full();
}

void runtime_break_pass(void) {
    s_break_pass = g_runtime_break_pc != 0 && g_runtime_break_pc == g_cpu.R[15];
    s_break_pass_cycles = g_runtime_cycles;
}

uint32_t runtime_break_hit(void) {
    return g_runtime_break_pc != 0 && g_runtime_break_pc == g_cpu.R[15] && !break_passing() ? 1u : 0u;
}

void runtime_tick_at(uint32_t next, uint32_t cycles) {
    g_cpu.R[15] = next;
    runtime_tick(cycles);
}

uint32_t runtime_frame_enter(void) {
    if (const uint32_t y = runtime_should_yield()) return y;
    if (g_runtime_insn_trace) runtime_insn_fp();
    return 0;
}

uint32_t runtime_mem_cycles(uint32_t address, uint32_t size, uint32_t sequential) {
    gba::GbaBus* bus = pelmarine::g_active_bus;
    return bus ? bus->access_cycles(address, static_cast<uint8_t>(size), sequential != 0) : 1u;
}

uint32_t runtime_mul_cycles(uint32_t rs, uint32_t is_signed, uint32_t extra) {
    return armv4t::mul_wait_cycles(rs, is_signed != 0, extra);
}

}  // extern "C"
