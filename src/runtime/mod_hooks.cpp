// The plugin table of mod function-entry hooks.
#include "runtime/mod_hooks.h"

#include <atomic>
#include <cstring>

#include "runtime/runtime_arm.h"

namespace pelmarine {
std::atomic<int32_t> g_mod_function_hooks_active{0};
}

namespace {

// Slots are filled once at registration; later only the enabled flag changes, so it alone is
// atomic.
struct Hook {
    const char* name;
    uint32_t pc;
    uint32_t thumb;
    std::atomic<int32_t> enabled;
    gba_mod_function_entry_fn fn;
};

Hook g_hooks[GBA_MOD_MAX_FUNCTION_HOOKS];
std::atomic<uint32_t> g_count{0};
std::atomic<uint64_t> g_hits{0};

bool same_name(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

}  // namespace

extern "C" {

int gba_mod_register_function_entry_plugin(const char* name, uint32_t pc, uint32_t thumb,
                                           gba_mod_function_entry_fn fn) {
    if (!name || !*name || !fn || thumb > 1) return 0;
    // ARM entries must be word-aligned and Thumb entries halfword-aligned: 0x08000102 passes with
    // thumb 1 but fails with thumb 0.
    if (thumb ? (pc & 1u) != 0 : (pc & 3u) != 0) return 0;
    const uint32_t n = g_count.load();
    for (uint32_t i = 0; i < n; ++i) {
        const Hook& h = g_hooks[i];
        // Tested before the capacity check, so repeating a registration succeeds even when the
        // table is full, and leaves the enabled flag alone. The same name with another address,
        // mode or function takes its own slot.
        if (h.pc == pc && h.thumb == thumb && h.fn == fn && same_name(h.name, name)) return 1;
    }
    if (n >= GBA_MOD_MAX_FUNCTION_HOOKS) return 0;
    Hook& h = g_hooks[n];
    h.name = name;
    h.pc = pc;
    h.thumb = thumb;
    h.enabled.store(0);
    h.fn = fn;
    // Raised last, after the fields are set, because scans stop at this count.
    g_count.store(n + 1);
    return 1;
}

int gba_mod_set_function_hook_enabled(const char* name, bool enabled) {
    const uint32_t n = g_count.load();
    if (!name || n == 0) return 0;
    const int32_t want = enabled ? 1 : 0;
    int found = 0;
    for (uint32_t i = 0; i < n; ++i) {
        Hook& h = g_hooks[i];
        if (!same_name(h.name, name)) continue;
        found = 1;
        // The exchange gives the previous flag, so only a real change moves the active count:
        // enabling twice adds one, not two.
        if (h.enabled.exchange(want) != want) pelmarine::g_mod_function_hooks_active.fetch_add(want ? 1 : -1);
    }
    return found;
}

int gba_mod_disable_all_function_hooks(void) {
    const uint32_t n = g_count.load();
    for (uint32_t i = 0; i < n; ++i) g_hooks[i].enabled.store(0);
    pelmarine::g_mod_function_hooks_active.store(0);
    return static_cast<int>(n);
}

int gba_mod_function_hook_enabled(const char* name) {
    if (!name) return 0;
    const uint32_t n = g_count.load();
    for (uint32_t i = 0; i < n; ++i) {
        if (g_hooks[i].enabled.load() && same_name(g_hooks[i].name, name)) return 1;
    }
    return 0;
}

uint64_t gba_mod_function_hook_hits(void) { return g_hits.load(); }

int32_t gba_mod_function_hooks_active(void) { return pelmarine::g_mod_function_hooks_active.load(); }

int gba_mod_function_entry(uint32_t pc, uint32_t thumb, ArmCpuState* cpu) {
    if (!cpu || pelmarine::g_mod_function_hooks_active.load(std::memory_order_relaxed) == 0) return 0;
    // Registered addresses have bit 0 clear, so 0x08000101 is looked up as 0x08000100.
    const uint32_t entry = pc & ~1u;
    const uint32_t t = thumb != 0 ? 1u : 0u;
    for (uint32_t i = 0; i < g_count.load(); ++i) {
        const Hook& h = g_hooks[i];
        if (!h.enabled.load() || h.pc != entry || h.thumb != t) continue;
        // A plugin that answers 0 may have changed registers; this copy undoes that before the
        // next is asked. The first non-zero answer, in registration order, ends the scan.
        const ArmCpuState saved = *cpu;
        if (h.fn(entry, t, cpu)) {
            g_hits.fetch_add(1);
            return 1;
        }
        *cpu = saved;
    }
    return 0;
}

}  // extern "C"
