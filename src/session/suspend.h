// Suspend and resume: when the window goes to the background or the program is being terminated,
// the session flushes the save, writes diagnostics and a whole-machine state beside the
// cartridge, and a marker saying a suspend is pending. A marker that survives to the next start
// makes that start resume from the state (when the game allows it).
#pragma once

#include <string>

#include "debug/snapshot.h"
#include "session/run_options.h"

namespace gba {
class GbaSave;
}

namespace pelmarine {

struct Loop;

// The cartridge path with its extension replaced by ".suspend.state" / ".suspend.pending".
std::string suspend_state_path(const std::string& rom_path);
std::string suspend_pending_path(const std::string& rom_path);
// Removes the pending marker; a missing file or a failed removal is ignored.
void clear_suspend_pending(const std::string& rom_path);

struct SuspendRequest {
    const RunOptions* options = nullptr;
    gba::GbaSave* save = nullptr;
    std::string save_path;
    std::string rom_path;
    bool terminating = false;
    bool quiet = false;
};

struct SuspendResult {
    bool save_flushed = false;
    bool state_written = false;
    bool marker_written = false;
    std::string error;  // the state's or the marker's
};

// Flush, diagnostics, state, marker, and the status line on standard error. Waiting for the
// foreground is the window's business.
SuspendResult suspend_session(const SuspendRequest& request, const debug::SnapshotContext& context, uint64_t frame);

// At start: with a pending marker and a state beside the cartridge, loads the state (the marker
// is then removed whatever the outcome). True when the state was loaded.
bool resume_suspended_state(const std::string& rom_path, Loop& loop);

}  // namespace pelmarine
