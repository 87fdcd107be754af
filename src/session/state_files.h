// Save states of a play session: the snapshot context the session's loads and saves share, and a
// state file loaded with the session's bookkeeping (frame counter, clock, mod audio).
#pragma once

#include <cstdint>
#include <string>

#include "debug/snapshot.h"

namespace gba {
class GbaBus;
class GbaPpu;
}  // namespace gba

namespace pelmarine {

// The session's counters that travel in every state: slices run, the guest clock, frame.
struct SessionCounters {
    uint64_t* steps = nullptr;
    uint64_t* cycles = nullptr;
    uint64_t* frame = nullptr;
};

// The machine, the cartridge digest (may be empty), the counters and the process-wide mod state
// registry.
debug::SnapshotContext session_snapshot_context(gba::GbaBus& bus, gba::GbaPpu& ppu, const std::string& rom_sha1,
                                                const SessionCounters& counters);

// Loads a state file; on success the mod audio engine stops its voices, the session frame
// counter follows the picture processor, the instruction fingerprints are cleared and the state
// epoch moves on. The step counter and the guest clock come back from the state, so that a
// state hash taken after the load equals the one taken when it was saved. On failure nothing
// changes.
bool load_state_file(const debug::SnapshotContext& context, const std::string& path, std::string* error);
// The bookkeeping alone, for states restored from memory.
void note_state_loaded(const debug::SnapshotContext& context, bool notify_mod_audio);

}  // namespace pelmarine
