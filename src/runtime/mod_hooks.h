// Function-entry plugins for mods: a mod registers a named host function for a guest entry
// address and mode, the user enables plugins by name, and hookable routines (and the interpreter
// bridge) offer their entry to the enabled plugins through gba_mod_function_entry (declared in
// runtime_arm.h). A plain C interface for separately built mod code.
//
// Registration and enabling may run on another thread than the guest (a mod manager); the flags
// and counters are atomic. Register before play starts: appending is not atomic with a scan.
#pragma once

#include "runtime/cpu_state.h"

#ifdef __cplusplus
#include <cstdint>
extern "C" {
#else
#include <stdbool.h>
#include <stdint.h>
#endif

// pc has bit 0 clear; thumb is 0 or 1. Non-zero: the plugin handled the entry and left the CPU
// where the replaced function would have (R[15] at the return address for a whole function).
typedef int (*gba_mod_function_entry_fn)(uint32_t pc, uint32_t thumb, ArmCpuState* cpu);

enum { GBA_MOD_MAX_FUNCTION_HOOKS = 32 };

// 1 on success (also when the identical entry exists), 0 for a bad argument or a full table. The
// name is kept by pointer and must outlive the table. New entries start disabled.
int gba_mod_register_function_entry_plugin(const char* name, uint32_t pc, uint32_t thumb, gba_mod_function_entry_fn fn);
// Enables or disables every entry with that name: 1 when at least one has it.
int gba_mod_set_function_hook_enabled(const char* name, bool enabled);
// Disables everything; answers the number of entries.
int gba_mod_disable_all_function_hooks(void);
// 1 when an entry with that name is enabled.
int gba_mod_function_hook_enabled(const char* name);
// Entries handled by a plugin since start.
uint64_t gba_mod_function_hook_hits(void);
// Number of enabled entries (the fast path of gba_mod_function_entry tests it).
int32_t gba_mod_function_hooks_active(void);

#ifdef __cplusplus
}  // extern "C"

#include <atomic>

#include "runtime/runtime_arm.h"  // gba_mod_function_entry

namespace pelmarine {

// The number of enabled entries (gba_mod_function_hooks_active).
extern std::atomic<int32_t> g_mod_function_hooks_active;

// gba_mod_function_entry with its answer for no enabled entry inline.
inline int mod_function_entry(uint32_t pc, uint32_t thumb, ArmCpuState* cpu) {
    if (g_mod_function_hooks_active.load(std::memory_order_relaxed) == 0) return 0;
    return gba_mod_function_entry(pc, thumb, cpu);
}

}  // namespace pelmarine
#endif
