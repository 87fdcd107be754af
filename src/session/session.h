// One play session from start to end.
#pragma once

#include "session/run_options.h"

namespace pelmarine {

// Runs one session and returns the process exit code (0 success, 1 failure). argv[0] is the
// program path.
int run_game(int argc, const char* const* argv, const RunOptions& options);

}  // namespace pelmarine
