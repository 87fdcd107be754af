// The hang watchdog of the yield check: when the guest has gone PELMARINE_HANG_SECONDS without
// halting or making VCOUNT-wait progress, one report of the CPU, the music driver and the most
// recent trace and fingerprint records goes to standard error and to "hang_dump.log",
// "hang_fp_tail.csv" and "hang_trace.csv" in the working directory.
#pragma once

#include <cstdint>

namespace pelmarine {

// Step of runtime_should_yield; halted is the HALT flag that the check read. Does nothing unless
// PELMARINE_HANG_WATCHDOG is on. Fires at most once per process.
void hang_watchdog_check(bool halted);

// Writes the hang report (only when a bus is active).
void dump_hang_state(const char* reason);

}  // namespace pelmarine
