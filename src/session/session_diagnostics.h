// Session diagnostics: one JSON file per event (session end, background, termination) in the
// "diagnostics" folder, holding the touch state and the game's own diagnostics; the newest eight
// are kept. Runs only with PELMARINE_SESSION_DIAGNOSTICS on and a game that has a touch policy or
// a diagnostics function.
#pragma once

#include <cstdint>
#include <string>

#include "session/run_options.h"

namespace pelmarine {

inline constexpr size_t kDiagnosticsKept = 8;

// The file's content: {"reason":..,"unix_time":..,"frame":..,"touch":..,"game":..} and a newline.
std::string session_diagnostics_json(const RunOptions& options, const char* reason, long long unix_time,
                                     uint64_t frame);
// Writes the file (atomically) and prunes the folder; true when the file was written. Prints its
// success or failure line. Does nothing (false) when switched off.
bool write_session_diagnostics(const RunOptions& options, const char* reason, uint64_t frame,
                               const std::string& folder = "diagnostics");

}  // namespace pelmarine
