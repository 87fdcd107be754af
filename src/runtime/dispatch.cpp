// Dispatch through the generated tables, the lookup cache, the call-return stack, suspension,
// and the runtime's start and end.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "gba/bus/bus.h"
#include "gba/bus/guest_position.h"
#include "runtime/context.h"
#include "runtime/overlay_services.h"
#include "runtime/runtime.h"
#include "runtime/trace.h"

extern "C" {
uint32_t g_call_return_stack[1024];
uint32_t g_call_return_depth;
uint32_t g_call_return_floor;
}

namespace {

struct Table {
    const DispatchEntry* rows;
    size_t n;
};

bool g_tables_installed = false;
Table g_cart_installed{nullptr, 0};
Table g_bios_installed{nullptr, 0};

inline Table cart_table() { return g_tables_installed ? g_cart_installed : Table{kDispatchTable, kDispatchTableLen}; }
inline Table bios_table() {
    return g_tables_installed ? g_bios_installed : Table{kBiosDispatchTable, kBiosDispatchTableLen};
}

struct CacheSlot {
    const DispatchEntry* table;
    const DispatchEntry* row;
};
CacheSlot g_cache[4096];

// ---- Guards of translated work-RAM code -------------------------------------------------------
// A routine translated from work-RAM bytes runs only while RAM holds those bytes. What a guard
// found is kept with the sum of the write generations of its 256-byte blocks: the generations only
// grow, so an equal sum means no write reached the blocks since, and the bytes are compared again
// only after one did.

struct GuardTable {
    const RamGuard* rows;
    size_t n;
};

bool g_guards_installed = false;
GuardTable g_guards_of_install{nullptr, 0};

inline GuardTable guard_table() {
    return g_guards_installed ? g_guards_of_install : GuardTable{kRamGuardTable, kRamGuardTableLen};
}

struct GuardCheck {
    uint64_t generations = 0;
    uint8_t known = 0;
    uint8_t holds = 0;
};

// The checks of the guards in force, for one machine (whose write generations they hold).
struct GuardChecks {
    const RamGuard* rows = nullptr;
    const gba::GbaBus* bus = nullptr;
    std::vector<GuardCheck> checks;
};

GuardChecks& guard_checks() {
    static GuardChecks c;
    return c;
}

// The bytes [start, start + size) in the work RAM that holds them whole; null elsewhere.
const uint8_t* ram_span(const gba::GbaBus& bus, uint32_t start, uint32_t size) {
    const uint32_t region = start >> 24;
    const uint32_t mask = region == 0x02u ? gba::GbaBus::kEwramSize - 1 : gba::GbaBus::kIwramSize - 1;
    if ((region != 0x02u && region != 0x03u) || size == 0) return nullptr;
    const uint32_t o = start & mask;
    if (uint64_t{o} + size > uint64_t{mask} + 1) return nullptr;
    return (region == 0x02u ? bus.ewram : bus.iwram) + o;
}

// Whether the routine of a row tagged `tag` (1 + its guard's index) may run: RAM holds the
// bytes it was made from. A tag without a guard in the table never runs.
[[gnu::noinline]] bool guard_holds(uint16_t tag) {
    const GuardTable t = guard_table();
    const gba::GbaBus* bus = pelmarine::g_active_bus;
    const size_t i = static_cast<size_t>(tag) - 1;
    if (i >= t.n || !bus) return false;
    GuardChecks& c = guard_checks();
    if (c.rows != t.rows || c.bus != bus || c.checks.size() != t.n) {
        c.rows = t.rows;
        c.bus = bus;
        c.checks.assign(t.n, GuardCheck{});
    }
    const RamGuard& g = t.rows[i];
    const uint8_t* ram = ram_span(*bus, g.start, g.size);
    if (!ram || !g.bytes) return false;
    uint64_t generations = 0;
    const uint32_t last = gba::GbaBus::ram_block(g.start + g.size - 1);
    for (uint32_t b = gba::GbaBus::ram_block(g.start); b <= last; ++b) generations += bus->ram_write_gen[b];
    GuardCheck& k = c.checks[i];
    if (!k.known || k.generations != generations) {
        k.holds = std::memcmp(ram, g.bytes, g.size) == 0 ? 1 : 0;
        k.generations = generations;
        k.known = 1;
    }
    return k.holds != 0;
}

// Rows of the cartridge and the BIOS carry no guard.
inline bool row_runs(const DispatchEntry& e) { return e.reserved == 0 || guard_holds(e.reserved); }

// The row for (pc, state): the first one whose routine may run; several routines may have rows
// for one work-RAM address, made from different code the program loads there in turn.
const DispatchEntry* table_lookup(Table t, uint32_t pc, uint32_t thumb) {
    const uint32_t slot = ((pc >> 1) ^ (pc >> 12) ^ thumb) & 0xFFFu;
    const CacheSlot& s = g_cache[slot];
    if (s.table == t.rows && s.row && s.row->pc == pc && (s.row->thumb != 0) == (thumb != 0) && row_runs(*s.row)) {
        return s.row;
    }
    if (!t.rows || t.n == 0) return nullptr;
    const DispatchEntry* end = t.rows + t.n;
    const DispatchEntry* it =
        std::lower_bound(t.rows, end, pc, [](const DispatchEntry& e, uint32_t v) { return e.pc < v; });
    for (; it != end && it->pc == pc; ++it) {
        if ((it->thumb != 0) == (thumb != 0) && row_runs(*it)) {
            g_cache[slot] = CacheSlot{t.rows, it};
            return it;
        }
    }
    return nullptr;
}

inline Table table_for(uint32_t pc) { return pc <= 0x3FFFu ? bios_table() : cart_table(); }

struct Resolved {
    RuntimeHostFn fn;  // the routine to call last, or null when dispatch already ended
    int result;
};

[[gnu::noinline]] bool ram_hook_takes(uint32_t pc, uint32_t thumb) {
    pelmarine::RuntimeArmContext* ctx = pelmarine::g_resumable_context;
    if (ctx && ctx->ram_gate && ctx->ram_gate(pc, thumb) == 0) return false;
    if (ctx && ctx->ram_notice) ctx->ram_notice(pc);
    const bool saved = pelmarine::g_return_yield;
    pelmarine::g_return_yield = false;
    int r;
    try {
        r = g_runtime_ram_dispatch_hook(pc, thumb);
    } catch (...) {
        pelmarine::g_return_yield = saved;
        throw;
    }
    pelmarine::g_return_yield = saved;
    return r != 0;
}

[[gnu::noinline, noreturn]] void missing_under_context(uint32_t pc, uint32_t thumb) {
    char text[96];
    std::snprintf(text, sizeof text, "multiplayer native dispatch entry is missing: %08x (%s)", pc,
                  thumb ? "Thumb" : "ARM");
    throw std::logic_error(text);
}

void run_overlays();

// The overlay run_overlays enters next, and the tail transfer the last overlay handed over.
RuntimeHostFn g_next_overlay = nullptr;
uint32_t g_leave_kind = 0;
uint32_t g_leave_value = 0;

// Steps 1-8 of a dispatch, short of calling the routine found.
inline Resolved resolve(uint32_t target, uint32_t thumb) {
    if (pelmarine::g_dispatch_suspended) {
        g_cpu.R[15] = pelmarine::g_suspended_pc;
        return {nullptr, 0};
    }
    const uint32_t pc = target & ~1u;
    if (g_runtime_trace_enabled) runtime_trace_event(RUNTIME_TRACE_DISPATCH, pc, target, 0, 0);
    pelmarine::RuntimeArmContext* ctx = pelmarine::g_resumable_context;
    if (ctx && ctx->dispatch_gate && ctx->dispatch_gate(pc, thumb) != 0) return {nullptr, 0};
    if (g_runtime_force_interp_hook && g_runtime_force_interp_hook(pc, thumb)) {
        if (ctx) throw std::logic_error("multiplayer requires native dispatch coverage");
        return {nullptr, runtime_bridge_interpret(pc, thumb, 0, 0)};
    }
    if (pc >= 0x02000000u && pc <= 0x03FFFFFFu && g_runtime_ram_dispatch_hook && ram_hook_takes(pc, thumb)) {
        return {nullptr, 0};
    }
    if (const DispatchEntry* row = table_lookup(table_for(pc), pc, thumb)) {
        g_runtime_resume_pc = row->interior ? pc : 0;
        return {row->fn, 0};
    }
    if (const RuntimeHostFn overlay = overlay_entry(pc, thumb)) {
        g_next_overlay = overlay;
        return {run_overlays, 1};
    }
    if (ctx) missing_under_context(pc, thumb);
    return {nullptr, runtime_dispatch_miss(target)};
}

inline uint32_t set_thumb_from(uint32_t target) {
    const uint32_t thumb = target & 1u;
    g_cpu.cpsr = thumb ? (g_cpu.cpsr | CPSR_T_BIT) : (g_cpu.cpsr & ~CPSR_T_BIT);
    if (g_runtime_trace_enabled) runtime_trace_event(RUNTIME_TRACE_EXCHANGE, target & ~1u, target, 0, 0);
    return thumb;
}

inline uint32_t current_thumb() { return (g_cpu.cpsr & CPSR_T_BIT) ? 1u : 0u; }

// The entry of overlays: runs the overlay resolve chose and, in this same host frame, every
// overlay that the tail transfers handed over lead to; a transfer to a translated routine ends in
// a sibling call of it, as a table hit's tail dispatch does. The host stack stays flat however
// long the chain, whatever compiler built the overlays.
// A sanitizer build leaves the loop uninstrumented: address checks give it a frame that the
// hand-over to the next routine has to come back to, which would nest every hand-over and let the
// host stack grow with the chain.
#if defined(__SANITIZE_ADDRESS__)
__attribute__((no_sanitize_address))
#endif
void run_overlays() {
    RuntimeHostFn overlay = g_next_overlay;
    for (;;) {
        g_leave_kind = 0;
        overlay();
        const uint32_t kind = g_leave_kind;
        const uint32_t value = g_leave_value;
        g_leave_kind = 0;
        Resolved next{nullptr, 0};
        if (kind == RUNTIME_LEAVE_DISPATCH) {
            next = resolve(value, current_thumb());
        } else if (kind == RUNTIME_LEAVE_DISPATCH_WITH_EXCHANGE) {
            next = resolve(value, set_thumb_from(value));
        } else if (kind == RUNTIME_LEAVE_SWI) {
            if (runtime_swi_enter(value) != 0) return;
            next = resolve(0x08u, current_thumb());
        } else if (kind == RUNTIME_LEAVE_UNDEFINED) {
            runtime_undefined_enter(value);
            next = resolve(0x04u, current_thumb());
        }
        if (next.fn != run_overlays) {
            if (next.fn) next.fn();
            return;
        }
        overlay = g_next_overlay;
    }
}

}  // namespace

extern "C" {

int runtime_dispatch(uint32_t target) {
    // Calls from the guest loop come after host code may have changed what the fast paths of
    // translated code rely on (hooks, break point, interrupt requests).
    runtime_refresh_fast_gate();
    const Resolved r = resolve(target, current_thumb());
    if (r.fn) r.fn();
    return r.result;
}

int runtime_dispatch_with_exchange(uint32_t target) {
    const Resolved r = resolve(target, set_thumb_from(target));
    if (r.fn) r.fn();
    return r.result;
}

void runtime_overlay_leave(uint32_t kind, uint32_t value) {
    g_leave_kind = kind;
    g_leave_value = value;
}

int runtime_run_overlay(RuntimeHostFn overlay) {
    if (!overlay) return 0;
    g_next_overlay = overlay;
    run_overlays();
    return 1;
}

void runtime_dispatch_tail(uint32_t target) {
    const Resolved r = resolve(target, current_thumb());
    if (r.fn) r.fn();
}

void runtime_dispatch_with_exchange_tail(uint32_t target) {
    const Resolved r = resolve(target, set_thumb_from(target));
    if (r.fn) r.fn();
}

void runtime_static_entry_span(uint32_t pc, uint32_t* lo, uint32_t* hi) {
    const Table t = table_for(pc);
    *lo = t.n ? t.rows[0].pc : 1u;
    *hi = t.n ? t.rows[t.n - 1].pc : 0u;
}

bool runtime_has_static_entry(uint32_t pc, uint32_t thumb) {
    pc &= ~1u;
    // The rows are sorted by address: none outside their span.
    const Table t = table_for(pc);
    if (t.n == 0 || pc < t.rows[0].pc || pc > t.rows[t.n - 1].pc) return false;
    return table_lookup(t, pc, thumb ? 1u : 0u) != nullptr;
}

void runtime_install_dispatch_tables(const DispatchEntry* cart, size_t cart_len, const DispatchEntry* bios,
                                     size_t bios_len) {
    g_cart_installed = Table{cart, cart ? cart_len : 0};
    g_bios_installed = Table{bios, bios ? bios_len : 0};
    g_tables_installed = true;
    std::fill(std::begin(g_cache), std::end(g_cache), CacheSlot{nullptr, nullptr});
}

size_t runtime_bios_dispatch_len(void) { return bios_table().n; }
size_t runtime_cart_dispatch_len(void) { return cart_table().n; }

void runtime_reset_dispatch_tables(void) {
    g_tables_installed = false;
    g_cart_installed = g_bios_installed = Table{nullptr, 0};
    g_guards_installed = false;
    g_guards_of_install = GuardTable{nullptr, 0};
    std::fill(std::begin(g_cache), std::end(g_cache), CacheSlot{nullptr, nullptr});
}

void runtime_install_ram_guards(const RamGuard* guards, size_t len) {
    g_guards_of_install = GuardTable{guards, guards ? len : 0};
    g_guards_installed = true;
    guard_checks() = GuardChecks{};
    std::fill(std::begin(g_cache), std::end(g_cache), CacheSlot{nullptr, nullptr});
}

}  // extern "C"

namespace {

// A full call-return stack gives up its oldest entry (that return is then found through the
// tables by its address) and asks translated code to unwind to the guest loop, so that guest
// calls that never return cannot deepen the host stack without bound.
[[gnu::noinline]] void drop_oldest_return() {
    std::copy(g_call_return_stack + 1, g_call_return_stack + kCallReturnStackSize, g_call_return_stack);
    --g_call_return_depth;
    if (g_call_return_floor > 0) --g_call_return_floor;
    g_runtime_unwind_request = 1;
    runtime_refresh_fast_gate();
}

}  // namespace

extern "C" {

void runtime_call_push_return(uint32_t return_pc) {
    const uint32_t a = return_pc & ~1u;
    if (g_call_return_depth >= kCallReturnStackSize) drop_oldest_return();
    g_call_return_stack[g_call_return_depth++] = a;
    if (g_runtime_trace_enabled) runtime_trace_event(RUNTIME_TRACE_CALL, a, a, g_call_return_depth, 1);
}

bool runtime_call_should_return(uint32_t pc) {
    pc &= ~1u;
    const uint32_t depth = g_call_return_depth;
    for (uint32_t i = depth; i > g_call_return_floor; --i) {
        if (g_call_return_stack[i - 1] == pc) {
            if (g_runtime_trace_enabled) {
                runtime_trace_event(RUNTIME_TRACE_CALL, pc, pc, depth, i == depth ? 2u : 5u);
            }
            g_call_return_depth = i - 1;
            return true;
        }
    }
    if (g_runtime_trace_enabled) {
        const uint32_t top = depth ? g_call_return_stack[depth - 1] : 0xFFFFFFFFu;
        runtime_trace_event(RUNTIME_TRACE_CALL, pc, top, depth, 3);
    }
    return false;
}

void runtime_call_cancel_return(uint32_t return_pc) {
    if (pelmarine::g_dispatch_suspended) {
        g_cpu.R[15] = pelmarine::g_suspended_pc;
        return;
    }
    const uint32_t depth = g_call_return_depth;
    if (depth <= g_call_return_floor) return;
    const uint32_t a = return_pc & ~1u;
    if (g_call_return_stack[depth - 1] == a) {
        g_call_return_depth = depth - 1;
        if (g_runtime_trace_enabled) runtime_trace_event(RUNTIME_TRACE_CALL, a, a, depth, 4);
    }
}

uint32_t runtime_call_stack_depth(void) { return g_call_return_depth; }

const uint32_t* runtime_call_stack_data(void) { return g_call_return_stack; }

void runtime_call_stack_restore(const uint32_t* values, size_t count) {
    const size_t n = values ? std::min<size_t>(count, kCallReturnStackSize) : 0;
    for (size_t i = 0; i < n; ++i) g_call_return_stack[i] = values[i] & ~1u;
    g_call_return_depth = static_cast<uint32_t>(n);
    if (g_call_return_floor > g_call_return_depth) g_call_return_floor = g_call_return_depth;
}

void runtime_init(void* bus_handle) {
    // The machine tags its I/O diagnostics and captures with the guest's pc and cycle count.
    gba::set_guest_position_source([] { return gba::GuestPosition{g_cpu.R[15], g_runtime_cycles}; });
    g_call_return_depth = 0;
    g_call_return_floor = 0;
    pelmarine::runtime_arm::g_bus_handle = bus_handle;
    // A new machine state: nothing kept from code run before (such as the interpreter's
    // fetch-ahead) carries over.
    ++g_runtime_state_epoch;
}

void runtime_shutdown(void) {
    pelmarine::runtime_arm::g_bus_handle = nullptr;
    g_call_return_depth = 0;
    g_call_return_floor = 0;
}

}  // extern "C"

namespace pelmarine {

bool runtime_dispatch_suspended() {
    if (g_dispatch_suspended) g_cpu.R[15] = g_suspended_pc;
    return g_dispatch_suspended;
}

int runtime_suspend_dispatch() {
    if (!g_return_yield) throw RuntimeDispatchYield{};
    g_dispatch_suspended = true;
    g_suspended_pc = g_cpu.R[15];
    return 1;
}

}  // namespace pelmarine
