// The bus entry points of translated code, the active machine, and idle-loop elision.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "gba/bios/bios.h"
#include "gba/bus/bus.h"
#include "gba/ppu/ppu.h"
#include "runtime/context.h"
#include "runtime/interp_blocks.h"
#include "runtime/runtime.h"
#include "runtime/sampler.h"

extern "C" {
uint8_t* g_runtime_ewram;
uint8_t* g_runtime_iwram;
void* const* g_runtime_write_observer;
uint64_t* g_runtime_ram_write_gen;
RuntimeMemWindow g_runtime_read_windows[256];
RuntimeMemWindow g_runtime_write_windows[256];
uint32_t g_last_mmio_read_addr;
uint32_t g_last_mmio_read_width;
uint32_t g_last_mmio_read_pc;
uint64_t g_idle_confirmed_sites;
uint64_t g_idle_skipped_iters;
uint64_t g_idle_skipped_cycles;
uint64_t g_vcount_spin_progress;
uint64_t g_last_mmio_read_epoch;
uint32_t g_last_timer_read;
uint16_t g_last_timer_read_count;
}

namespace {

// Translated code counts its own work-RAM stores in the bus's blocks.
static_assert(gba::GbaBus::kRamBlocks == 1152);
static_assert(gba::GbaBus::ram_block(0x0203FFFFu) == 1023 && gba::GbaBus::ram_block(0x03000000u) == 1024 &&
              gba::GbaBus::ram_block(0x03007F00u) == 1151 && gba::GbaBus::ram_block(0x02000100u) == 1);

struct IdleSite {
    uint32_t regs[15];
    uint32_t cpsr;
    uint64_t clock;
    uint64_t epoch;
    uint64_t period;
    int32_t count;
    uint8_t period_known;
    uint8_t snapshot_valid;
    // A branch to itself at the site: its instruction word (| 1 in Thumb state), whose pass the
    // period is; 0 for other loops.
    uint32_t self_word;
};

std::unordered_map<uint32_t, IdleSite>& idle_sites() {
    // Never destroyed: the exit report reads it after static destructors have begun.
    static auto* sites = new std::unordered_map<uint32_t, IdleSite>();
    return *sites;
}

// The site of the last back edge: a spinning loop visits the same one pass after pass. The
// map's records stay where they are until it is cleared.
uint32_t g_last_site_head = 0;
IdleSite* g_last_site = nullptr;

IdleSite& idle_site(uint32_t t) {
    if (g_last_site && g_last_site_head == t) return *g_last_site;
    g_last_site = &idle_sites()[t];  // value-initialised: all zero
    g_last_site_head = t;
    return *g_last_site;
}

void idle_exit_report() {
    if (g_idle_skipped_cycles == 0) return;
    std::fprintf(stderr, "[idle] elided %llu loop iterations (%llu cycles) over %llu skip ops across %zu site(s)\n",
                 static_cast<unsigned long long>(g_idle_skipped_iters),
                 static_cast<unsigned long long>(g_idle_skipped_cycles),
                 static_cast<unsigned long long>(g_idle_confirmed_sites), idle_sites().size());
}

bool vcount_spin_elision_on() {
    static const bool on = [] {
        const char* v = std::getenv("PELMARINE_VCOUNT_SPIN_ELISION");
        return !(v && std::strcmp(v, "0") == 0);
    }();
    return on;
}

inline bool in_io(uint32_t a) { return (a >> 24) == 0x04u; }

inline bool ticking_off() { return g_session_execution || g_runtime_shadow_tick; }

void catch_up_for_io() {
    if (!ticking_off() && pelmarine::g_active_bus && pelmarine::g_active_ppu && g_pending_cycles) {
        const uint64_t p = g_pending_cycles;
        g_pending_cycles = 0;
        pelmarine::runtime_tick_devices(p);
    }
}

// An I/O read first brings the devices up to the clock. With cycles left in the event budget that
// catch-up crosses no device event, so it changes nothing the loop could see apart from the value
// read: it is part of the read, which counts as one disturbance.
void catch_up_for_read() {
    const uint64_t epoch = g_idle_disturb_epoch;
    const bool within_horizon = g_event_budget > 0;
    catch_up_for_io();
    if (within_horizon) g_idle_disturb_epoch = epoch;
}

inline uint32_t width_mask(uint32_t w) { return w == 4 ? 0xFFFFFFFFu : ((1u << (8 * w)) - 1u); }

// A read of the timer registers (0x04000100-0x0400010F) with no device event before it: the
// counters are computed from the clock (cycles since the timers' last tick, prescaler) and the
// devices are not caught up. A cascaded counter moves only at an overflow, itself an event.
inline bool timer_read_from_clock(uint32_t a, uint32_t w) {
    return a >= 0x04000100u && a + w <= 0x04000110u && (a & (w - 1)) == 0 && g_event_budget > 0 && !g_in_device_tick &&
           !ticking_off() && pelmarine::g_active_bus && pelmarine::g_active_ppu;
}

uint32_t bus_read(uint32_t a, uint32_t w) {
    bool from_clock = false;
    if (in_io(a)) {
        from_clock = timer_read_from_clock(a, w);
        if (!from_clock) catch_up_for_read();
        g_last_mmio_read_addr = a;
        g_last_mmio_read_width = w;
        g_last_mmio_read_pc = g_cpu.R[15];
        g_last_timer_read = 0;
        g_last_mmio_read_epoch = ++g_idle_disturb_epoch;
    } else if (pelmarine::runtime_read_disturbs(a)) {
        ++g_idle_disturb_epoch;
    }
    uint32_t value = 0;
    if (gba::GbaBus* bus = pelmarine::g_active_bus) {
        pelmarine::sync_bios_access(*bus);
        if (from_clock) {
            gba::GbaIo& io = bus->io;
            if (!bus->write_observer) {
                value = io.read_timer_registers(a - 0x04000000u, w, g_pending_cycles);
            } else {  // the bus's own read, which the observer sees
                io.timer_read_lead = g_pending_cycles;
                value = w == 1 ? bus->read8(a) : w == 2 ? bus->read16(a) : bus->read32(a);
                io.timer_read_lead = 0;
            }
            // A read of a counter: what a polling loop waits on (runtime_idle_backedge).
            if ((a & 3u) < 2u) {
                const int n = static_cast<int>((a - 0x04000100u) >> 2);
                g_last_timer_read = static_cast<uint32_t>(n) + 1u;
                g_last_timer_read_count = io.timer_count_after(n, g_pending_cycles);
            }
        } else {
            value = w == 1 ? bus->read8(a) : w == 2 ? bus->read16(a) : bus->read32(a);
        }
    }
    if (g_runtime_bus_read_override) {
        uint32_t out = value;
        if (g_runtime_bus_read_override(g_cpu.R[15], a, w, value, &out)) value = out & width_mask(w);
    }
    if (g_runtime_trace_enabled && a > 0x0DFFFFFFu) {
        runtime_trace_event(RUNTIME_TRACE_MEM_READ, g_cpu.R[15], a, value & width_mask(w), w);
    }
    return value;
}

void bus_store(gba::GbaBus* bus, uint32_t a, uint32_t v, uint32_t w) {
    if (!bus) return;
    if (w == 1) {
        bus->write8(a, static_cast<uint8_t>(v));
    } else if (w == 2) {
        bus->write16(a, static_cast<uint16_t>(v));
    } else {
        bus->write32(a, v);
    }
}

void bus_write(uint32_t a, uint32_t v, uint32_t w) {
    gba::GbaBus* bus = pelmarine::g_active_bus;
    if (!in_io(a) || ticking_off()) {
        bus_store(bus, a, v, w);
        ++g_idle_disturb_epoch;
        return;
    }
    if (!bus) {
        ++g_idle_disturb_epoch;
        runtime_resync_horizon();
        return;
    }
    catch_up_for_io();
    bus_store(bus, a, v, w);
    ++g_idle_disturb_epoch;
    runtime_resync_horizon();
}

// Counts skipped passes of `period` cycles, as many as fit in `room` cycles: the cycles they
// take, which the caller moves the clock by.
uint64_t count_skipped_passes(uint64_t room, uint64_t period) {
    if (period == 0 || period > room) return 0;
    const uint64_t iterations = room / period;
    const uint64_t cycles = iterations * period;
    g_idle_skipped_cycles += cycles;
    g_idle_skipped_iters += iterations;
    ++g_idle_confirmed_sites;
    return cycles;
}

// Skipped cycles: the clock runs on by them and the devices owe them.
void run_clock_on(uint64_t cycles) {
    g_pending_cycles += cycles;
    g_runtime_cycles += cycles;
    g_event_budget -= static_cast<int64_t>(cycles);
}

// Skips the passes of `period` cycles that fit in `room` cycles. Answers whether any was.
bool skip_passes(uint64_t room, uint64_t period) {
    const uint64_t cycles = count_skipped_passes(room, period);
    run_clock_on(cycles);
    return cycles != 0;
}

// Cycles up to the next change of the counter the last I/O read polled (no device event lies
// before it); 0 when it has moved since the read.
uint64_t timer_poll_room() {
    const gba::GbaIo& io = pelmarine::g_active_bus->io;
    const int n = static_cast<int>(g_last_timer_read) - 1;
    if (io.timer_count_after(n, g_pending_cycles) != g_last_timer_read_count) return 0;
    return io.timer_cycles_to_next_count(n, g_pending_cycles);
}

void take_snapshot(IdleSite& s) {
    std::memcpy(s.regs, g_cpu.R, sizeof s.regs);
    s.cpsr = g_cpu.cpsr;
    s.clock = g_runtime_cycles;
    s.epoch = g_idle_disturb_epoch;
    s.snapshot_valid = 1;
}

// The instruction at t when it is an unconditional branch to itself in the current state (its
// word, | 1 in Thumb state); 0 otherwise.
uint32_t self_branch_word(uint32_t t) {
    gba::GbaBus* bus = pelmarine::g_active_bus;
    if (!bus) return 0;
    const bool thumb = (g_cpu.cpsr & CPSR_T_BIT) != 0;
    uint32_t word;
    if (t <= 0x3FFFu) {
        if (!bus->bios) return 0;
        word = thumb ? bus->bios->read16(t) : bus->bios->read32(t);
    } else if ((t >> 24) == 0x02u || (t >> 24) == 0x03u || ((t >> 24) >= 0x08u && (t >> 24) <= 0x0Du)) {
        word = bus->code_word(t, thumb);
    } else {
        return 0;
    }
    if (thumb) return word == 0xE7FEu ? word | 1u : 0u;
    return word == 0xEAFFFFFEu ? word : 0u;
}

// Whether only a device event can end a wait that changes nothing: no interrupt request the next
// tick would take, no DMA stall to charge, no HALT, and no yield due (a frame to present, an
// unwind, the end of play, a break point), which comes at the wait's next instruction, before
// any time may pass.
bool only_an_event_ends_wait(const gba::GbaBus& bus) {
    const gba::GbaIo& io = bus.io;
    if (io.dma.stall_cycles != 0 || io.halted || g_frame_present_quit || g_runtime_unwind_request ||
        g_runtime_break_pc != 0 || g_runtime_vblank_starts != g_runtime_yielded_vblank_start)
        return false;
    return !(io.irq_pending() && !(g_cpu.cpsr & CPSR_I_BIT));
}

// A visit of a branch to itself: nothing but time passes until the next device event, so the
// passes before it are skipped at every visit once the cycles of one pass are known (learned
// from two visits with nothing between them). Each event, and each interrupt it lets in, is
// then followed by one skip.
void self_branch_visit(IdleSite& s, uint32_t word, uint64_t now, uint64_t e) {
    if (s.self_word != word) {
        s.self_word = word;
        s.period_known = 0;
    } else if (!s.period_known && s.snapshot_valid && e == s.epoch && now != s.clock) {
        s.period = now - s.clock;
        s.period_known = 1;
    }
    const int64_t b = g_event_budget;
    if (s.period_known && b > 0 && only_an_event_ends_wait(*pelmarine::g_active_bus))
        skip_passes(static_cast<uint64_t>(b) - 1, s.period);
    take_snapshot(s);
}

}  // namespace

namespace pelmarine {

uint64_t runtime_idle_self_branch_skip(int64_t budget, uint32_t period) {
    const gba::GbaBus* bus = g_active_bus;
    if (ticking_off() || !g_idle_elision_on || g_runtime_insn_trace || !bus || budget <= 0) return 0;
    const gba::GbaIo& io = bus->io;
    const bool unable_to_wake = (g_cpu.cpsr & CPSR_I_BIT) || !io.ime() || io.ie() == 0;
    if (!unable_to_wake || !only_an_event_ends_wait(*bus)) return 0;
    return count_skipped_passes(static_cast<uint64_t>(budget) - 1, period);
}

void runtime_idle_skip_self_branch(uint32_t period) {
    run_clock_on(runtime_idle_self_branch_skip(g_event_budget, period));
}

}  // namespace pelmarine

extern "C" {

int g_idle_elision_on = [] {
    const char* v = std::getenv("PELMARINE_IDLE_ELISION");
    const bool on = !(v && std::strcmp(v, "0") == 0);
    if (on) std::atexit(idle_exit_report);
    return on ? 1 : 0;
}();

uint32_t bus_read_u8(uint32_t address) { return bus_read(address, 1); }
uint32_t bus_read_u16(uint32_t address) { return bus_read(address, 2); }
uint32_t bus_read_u32(uint32_t address) { return bus_read(address, 4); }
void bus_write_u8(uint32_t address, uint32_t value) { bus_write(address, value, 1); }
// Single stores arrive with the address the instruction computed. The console aligns them, except
// in the cartridge's save window (0x0E000000-0x0FFFFFFF), an 8-bit device that keeps the byte the
// address selects.
void bus_write_u16(uint32_t address, uint32_t value) {
    if ((address >> 25) != 7) address &= ~1u;
    bus_write(address, value, 2);
}
void bus_write_u32(uint32_t address, uint32_t value) {
    if ((address >> 25) != 7) address &= ~3u;
    bus_write(address, value, 4);
}

void runtime_ram_words_written(uint32_t address, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) pm_ram_written(address + 4u * i);
}

void runtime_idle_backedge(uint32_t t) {
    // The instruction trace records every pass of a loop: nothing is skipped while it is on.
    if (ticking_off() || !g_idle_elision_on || g_runtime_insn_trace) return;
    const uint64_t now = g_runtime_cycles;
    const uint64_t e = g_idle_disturb_epoch;
    IdleSite& s = idle_site(t);
    if (const uint32_t word = self_branch_word(t)) {
        self_branch_visit(s, word, now, e);
        return;
    }
    if (s.self_word != 0) {  // the branch to itself was overwritten: its period is not this loop's
        s.self_word = 0;
        s.period_known = 0;
    }
    const bool vcount_spin = vcount_spin_elision_on() && g_last_mmio_read_pc == t && g_last_mmio_read_width != 0 &&
                             g_last_mmio_read_addr <= 0x04000006u &&
                             g_last_mmio_read_addr + g_last_mmio_read_width > 0x04000006u;
    // The pass's one disturbance was its read of a timer counter, answered from the clock.
    const bool timer_spin = g_last_timer_read != 0 && g_last_mmio_read_epoch == e;
    if (!s.snapshot_valid) {
        s.period_known = 0;
        s.count = 0;
    } else {
        const bool epoch_ok = e == s.epoch || ((vcount_spin || timer_spin) && e == s.epoch + 1);
        const bool match =
            s.cpsr == g_cpu.cpsr && std::memcmp(s.regs, g_cpu.R, sizeof s.regs) == 0 && epoch_ok && now != s.clock;
        if (!match) {
            // A timer poll whose registers moved with the counter it read keeps its period: the
            // next pass that repeats this one (same registers, same period) is skipped from.
            if (!timer_spin || !epoch_ok) s.period_known = 0;
            s.count = 0;
        } else if (s.period_known && s.period == now - s.clock) {
            s.count = static_cast<int32_t>(static_cast<uint32_t>(s.count) + 1u);
            const int64_t b = g_event_budget;
            // The passes end before the next device event, so that the loop itself runs into it and
            // the device tick that follows (or the catch-up of its next read, for an event the CPU
            // runs past) disturbs it; a timer poll's also before its counter moves.
            const uint64_t until = b > 0 ? std::min<uint64_t>(b, pelmarine::runtime_cycles_to_next_device_event()) : 0;
            if (s.count > 0 && until > 0) {
                uint64_t room = until - 1;
                if (timer_spin && e != s.epoch) room = std::min<uint64_t>(room, timer_poll_room());
                if (skip_passes(room, s.period) && vcount_spin) ++g_vcount_spin_progress;
            }
        } else {
            s.period = now - s.clock;
            s.period_known = 1;
            s.count = 0;
        }
    }
    take_snapshot(s);
}

}  // extern "C"

namespace pelmarine {

gba::GbaBus* g_active_bus = nullptr;
gba::GbaPpu* g_active_ppu = nullptr;

namespace {

// A window of `size` bytes of `store` that the 16 MB region at `region` shows from offset `lo`
// (offsets wrap with `mask`), for the widths whose bit is set in `widths` (1, 2, 4).
void set_window(RuntimeMemWindow* table, uint32_t region, uint8_t* store, uint32_t mask, uint32_t lo, uint64_t size,
                uint32_t widths, uint32_t disturbs) {
    RuntimeMemWindow& w = table[region];
    w = RuntimeMemWindow{};
    if (!store || size <= lo) return;
    w.base = store + lo;
    w.mask = mask;
    w.lo = lo;
    w.disturbs = disturbs;
    const uint32_t span = static_cast<uint32_t>(size - lo);
    const uint32_t sizes[3] = {1, 2, 4};
    for (int k = 0; k < 3; ++k)
        if ((widths & sizes[k]) && span >= sizes[k]) w.lim[k] = span - sizes[k] + 1;
}

// The cartridge windows: the image after the GPIO registers (reads there count as disturbances
// and may reach the port), while nothing but the image answers a read. Not the EEPROM region.
void set_cart_windows(gba::GbaBus* bus) {
    const bool plain = bus && bus->rom && !bus->matrix.active && !g_rom_read16_override && !g_rom_read32_override;
    const uint64_t size = plain ? std::min<uint64_t>({bus->rom_size, bus->matrix.image_size, 0x2000000u}) : 0u;
    for (uint32_t region = 0x08; region <= 0x0C; ++region) {
        const uint32_t lo = (region & 1u) ? 0x1000000u : 0xCCu;  // the odd regions show the upper 16 MB
        set_window(g_runtime_read_windows, region, plain ? const_cast<uint8_t*>(bus->rom) : nullptr, 0x1FFFFFFu, lo,
                   size, 7u, 0u);
    }
}

void refresh_cart_windows(bool force) {
    // Called on every full tick: rebuilt only when something the windows depend on changed.
    struct Key {
        const gba::GbaBus* bus;
        const uint8_t* rom;
        uint64_t rom_size, image_size;
        uint8_t mapper;
        GbaRomRead16Override read16;
        GbaRomRead32Override read32;
        bool operator==(const Key&) const = default;
    };
    static Key built{};
    gba::GbaBus* bus = g_active_bus;
    const Key now = bus ? Key{bus,
                              bus->rom,
                              bus->rom_size,
                              bus->matrix.image_size,
                              bus->matrix.active,
                              g_rom_read16_override,
                              g_rom_read32_override}
                        : Key{};
    if (now == built && !force) return;
    built = now;
    set_cart_windows(bus);
}

}  // namespace

void runtime_refresh_memory_windows() {
    gba::GbaBus* bus = g_active_bus;
    for (RuntimeMemWindow& w : g_runtime_read_windows) w = RuntimeMemWindow{};
    for (RuntimeMemWindow& w : g_runtime_write_windows) w = RuntimeMemWindow{};
    if (!bus) return;
    set_window(g_runtime_read_windows, 0x02, bus->ewram, gba::GbaBus::kEwramSize - 1, 0, gba::GbaBus::kEwramSize, 7u,
               0u);
    set_window(g_runtime_read_windows, 0x03, bus->iwram, gba::GbaBus::kIwramSize - 1, 0, gba::GbaBus::kIwramSize, 7u,
               0u);
    set_window(g_runtime_read_windows, 0x05, bus->palette, gba::GbaBus::kPaletteSize - 1, 0, gba::GbaBus::kPaletteSize,
               7u, 1u);
    set_window(g_runtime_read_windows, 0x06, bus->vram, 0x1FFFFu, 0, gba::GbaBus::kVramSize, 7u, 1u);
    set_window(g_runtime_read_windows, 0x07, bus->oam, gba::GbaBus::kOamSize - 1, 0, gba::GbaBus::kOamSize, 7u, 1u);
    set_window(g_runtime_write_windows, 0x02, bus->ewram, gba::GbaBus::kEwramSize - 1, 0, gba::GbaBus::kEwramSize, 7u,
               1u);
    set_window(g_runtime_write_windows, 0x03, bus->iwram, gba::GbaBus::kIwramSize - 1, 0, gba::GbaBus::kIwramSize, 7u,
               1u);
    set_window(g_runtime_write_windows, 0x05, bus->palette, gba::GbaBus::kPaletteSize - 1, 0, gba::GbaBus::kPaletteSize,
               6u, 1u);
    set_window(g_runtime_write_windows, 0x06, bus->vram, 0x1FFFFu, 0, gba::GbaBus::kVramSize, 6u, 1u);
    set_window(g_runtime_write_windows, 0x07, bus->oam, gba::GbaBus::kOamSize - 1, 0, gba::GbaBus::kOamSize, 6u, 1u);
    refresh_cart_windows(true);
}

void runtime_refresh_cart_windows() { refresh_cart_windows(false); }


void set_active_bus(gba::GbaBus* bus) {
    g_active_bus = bus;
    if (bus) bus->io.events.invalidate_all();  // ticked with the active picture processor
    interp_block_cache().clear();              // decoded from another machine's memory
    runtime_refresh_memory_windows();
    static void* const kNoObserver = nullptr;
    g_runtime_ewram = bus ? bus->ewram : nullptr;
    g_runtime_iwram = bus ? bus->iwram : nullptr;
    g_runtime_ram_write_gen = bus ? bus->ram_write_gen : nullptr;
    g_runtime_write_observer = bus ? reinterpret_cast<void* const*>(&bus->write_observer) : &kNoObserver;
    sampler_start_if_enabled();
    runtime_refresh_fast_gate();
}
void set_active_ppu(gba::GbaPpu* ppu) {
    std::lock_guard<std::mutex> lock(active_ppu_mutex());  // the sampler's reports read it
    g_active_ppu = ppu;
    if (g_active_bus) g_active_bus->io.events.invalidate_all();  // its beam's event is another's
    runtime_refresh_fast_gate();
}
gba::GbaBus* active_bus() { return g_active_bus; }
gba::GbaPpu* active_ppu() { return g_active_ppu; }

void sync_bios_access() {
    if (g_active_bus) sync_bios_access(*g_active_bus);
}

bool should_trace_unmapped_read(uint32_t address) { return address > 0x0DFFFFFFu; }

void trace_unmapped_read(uint32_t address, uint32_t value, uint32_t width) {
    if (g_runtime_trace_enabled && address > 0x0DFFFFFFu) {
        runtime_trace_event(RUNTIME_TRACE_MEM_READ, g_cpu.R[15], address, value, width);
    }
}

// Part of restoring a timing context: forget every learned loop and the last I/O read.
void runtime_idle_forget_sites() {
    idle_sites().clear();
    g_last_site = nullptr;
    g_vcount_spin_progress = 0;
    g_last_mmio_read_pc = g_last_mmio_read_width = g_last_mmio_read_addr = 0;
    g_last_timer_read = 0;
}

}  // namespace pelmarine
