// Dispatch misses as the coverage reports read them.
#pragma once

#include <cstdint>
#include <map>

struct MissRec {
    bool thumb = false;    // CPSR T at the last miss of this pc
    uint64_t bridged = 0;  // dispatch misses of this pc
    bool top_level_logged = false;
};

// Every pc that missed dispatch or started a top-level bridge, ascending (guest thread only).
extern std::map<uint32_t, MissRec> g_misses;
// Guest instructions executed by completed bridges since the last reset.
extern uint64_t g_interp_insns;
// Guest instructions executed by forced interpretation since the last reset.
extern uint64_t g_forced_interp_insns;
