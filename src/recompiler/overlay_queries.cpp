// Answers of the self-healing overlay loader while no loader is running in this process: no
// overlay is installed, none is queued or failed, and compilation was never switched on.
#include "runtime/overlay_services.h"

int overlay_try_dispatch(uint32_t, uint32_t) { return 0; }

bool overlay_request_compile(uint32_t, uint32_t) { return false; }

bool overlay_query(uint32_t, uint32_t, uint64_t*) { return false; }

void overlay_counters(uint64_t* installed, uint64_t* calls, uint64_t* queued, uint64_t* failed) {
    if (installed) *installed = 0;
    if (calls) *calls = 0;
    if (queued) *queued = 0;
    if (failed) *failed = 0;
}

bool overlay_was_enabled() { return false; }
