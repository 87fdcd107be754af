// The hang watchdog of the yield check: when the guest has gone PELMARINE_HANG_SECONDS without
// halting or making VCOUNT-wait progress, one report of the CPU, the music driver and the most
// recent trace and fingerprint records goes to standard error and to "hang_dump.log",
// "hang_fp_tail.csv" and "hang_trace.csv" in the working directory.
#pragma once

#include <cstdint>

namespace pelmarine {

// PELMARINE_HANG_WATCHDOG is on (read at program start).
extern const bool g_hang_watchdog_on;

// The watchdog's evaluation; fires at most once per process.
void hang_watchdog_evaluate(bool halted);

// Step of runtime_should_yield; halted is the HALT flag that the check read.
inline void hang_watchdog_check(bool halted) {
    if (g_hang_watchdog_on) hang_watchdog_evaluate(halted);
}

// Writes the hang report (only when a bus is active).
void dump_hang_state(const char* reason);

}  // namespace pelmarine
