// The headless debug session ("--tcp <port>"): the debug server runs on the calling thread while a
// core thread runs the guest one frame at a time as the server's commands ask, parking between
// commands. Commands that touch the machine are handed to the core thread.
#pragma once

#include <string>

#include "debug/snapshot.h"
#include "debug/tcp_debug_server.h"

namespace pelmarine {

struct Loop;

// What the session gives the debug session besides the loop.
struct DebugSessionSetup {
    int port = 0;
    debug::SnapshotContext snapshots;
    // The game's own command hook, tried before the built-in commands; may be empty.
    std::function<bool(const std::string& line, std::string& reply)> game_command;
};

// Serves until a client quits; false when the server could not start. The core thread has ended
// when it returns.
bool run_debug_session(Loop& loop, const DebugSessionSetup& setup);

}  // namespace pelmarine
