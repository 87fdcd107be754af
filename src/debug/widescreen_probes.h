// Widescreen development probes, armed from the environment: the tilemap-provenance probe, which
// records which map metatile the game last drew into each tilemap-buffer slot and reports why the
// game's own maps cannot fill the margins, and the sidecar, which keeps a world-indexed cache of
// tilemap entries (filled from the game's buffers or by running the game's drawing routine for
// metatiles just outside the view) and serves it as the widescreen tilemap provider.
// Development tooling above the machine: the probes hook the game's routines through the runtime
// and reach the picture processor only through its provider interface (gba/ppu/wide.h).
// The provenance probe lives in widescreen_provenance.cpp, the sidecar in widescreen_sidecar.cpp.
#pragma once

#include <cstdint>

extern "C" {
void ws_prov_fn_entry_hook(uint32_t entry);
void ws_sidecar_fn_entry_hook(uint32_t entry);
int ws_sidecar_provider_adapter(uint32_t layer, int32_t x, int32_t y, uint16_t* out);
}

namespace pelmarine {

extern uint64_t g_prov_calls;
extern uint64_t g_prov_hits;

void ws_provenance_init_from_env();
bool ws_provenance_armed();
bool ws_provenance_dump(const char* path, int extra_px);

void ws_sidecar_init_from_env();
bool ws_sidecar_enabled();
bool ws_sidecar_active_mode();
void ws_sidecar_sync_frame();
void ws_sidecar_active_fill();
int ws_sidecar_tilemap_entry(int layer, int x, int y, uint16_t* out);
bool ws_sidecar_dump(const char* path, int extra_px);

// Disarms both probes and clears their state, so that a test can arm them again.
void ws_probes_reset_for_tests();

}  // namespace pelmarine
