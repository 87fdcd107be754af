// The self-healing overlay loader: switched on by PELMARINE_SELFHEAL_RECOMPILE at session start,
// it loads the cached overlays, compiles what the dispatch-miss handler asks for on a worker
// thread (or on the guest's thread when asked), and installs finished overlays on the guest's
// thread, from where the dispatcher calls them natively. The queries of runtime/overlay_services.h
// are its other half.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/overlay_abi.h"

namespace gba {
class GbaBios;
}

namespace pelmarine {

// Start-up: cache "<cache_name>/<cartridge_folder>", back end, BIOS copy, callback table, warm
// start from both back ends' folders, worker. One status line on standard output, left out for
// a quiet session.
void overlay_loader_init(const std::string& cache_name, const std::string& cartridge_folder, const gba::GbaBios* bios,
                         bool quiet = false);
// Installs the compiles the worker finished since the last call (guest's thread).
void overlay_drain_ready();
// Stops and joins the worker, installs the last results and switches overlays off. The worker
// finishes the queued requests first, for at most the drain bound in all; then the running compile
// is ended (its compiler's whole process group killed) and what is still queued is dropped, with
// one line on standard error. Installed overlays stay readable through the queries.
void overlay_loader_shutdown();
// The bounds of the waits for compiles, 10 s each unless changed (tests shorten them): how long the
// guest's thread waits for a synchronous compile (one that takes longer goes on in the background,
// and no request waits until it is in), and how long the shut-down drain runs in all.
void set_overlay_wait_bounds(uint32_t guest_wait_ms, uint32_t drain_ms);
bool overlay_enabled();
// How many times work-RAM overlays have compared their guest bytes (CRC-32) with the bytes they
// were made from: once at the first call, and after that only when the guest wrote those bytes'
// blocks or the machine state was replaced.
uint64_t overlay_ram_checks();
// Time the guest's thread spent in synchronous compiles.
uint64_t overlay_game_thread_compile_ns();
// Fills a table with this process's runtime state and functions.
void fill_overlay_callbacks(GbaOverlayCallbacks* table);

}  // namespace pelmarine
