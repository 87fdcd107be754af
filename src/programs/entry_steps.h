// Steps the program entries share: the help request and the hand-over to one session.
#pragma once

#include <string>
#include <vector>

#include "session/run_options.h"
#include "session/session.h"

namespace programs {

// "--help" or "-h" anywhere among the arguments.
inline bool help_requested(const std::vector<std::string>& args) {
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--help" || args[i] == "-h") return true;
    }
    return false;
}

// Runs one session with the arguments as they stand; its result is the program's exit status.
inline int run_session(const std::vector<std::string>& args, const pelmarine::RunOptions& options) {
    std::vector<const char*> ptrs;
    for (const auto& a : args) ptrs.push_back(a.c_str());
    return pelmarine::run_game(static_cast<int>(ptrs.size()), ptrs.data(), options);
}

}  // namespace programs
