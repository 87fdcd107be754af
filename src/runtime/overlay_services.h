// What the dispatcher, the miss handler and the coverage reports ask of the self-healing overlay
// loader. Overlays are keyed by (pc with bit 0 cleared, thumb).
#pragma once

#include <cstdint>

#include "runtime/runtime_arm.h"

// The installed overlay for (pc, thumb) when overlay dispatch is on and it may run now (a work-RAM
// overlay only while the guest bytes it was made from are still there), counted as a native
// call; else null. The caller runs it through the runtime's entry of overlays.
RuntimeHostFn overlay_entry(uint32_t pc, uint32_t thumb);
// Whether overlay_entry would answer an overlay for (pc, thumb) now; counts nothing.
bool overlay_runnable(uint32_t pc, uint32_t thumb);
// True only when an overlay for (pc, thumb) is installed when it returns. Never aborts.
bool overlay_request_compile(uint32_t pc, uint32_t thumb);
// True when an overlay is installed; stores its call count through calls when not null.
bool overlay_query(uint32_t pc, uint32_t thumb, uint64_t* calls);
// Installed overlays, calls into overlays, compilations queued or running, failed pcs.
void overlay_counters(uint64_t* installed, uint64_t* calls, uint64_t* queued, uint64_t* failed);
// True once overlay compilation was switched on at any time in this process.
bool overlay_was_enabled();
