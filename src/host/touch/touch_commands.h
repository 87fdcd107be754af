// JSON command lines that drive and inspect touch handling: inject events, queue scripted
// sequences, make gestures and read the touch hub's reports.
#pragma once

#include <string>

namespace pelmarine {

// True when the line is a touch command; the reply is then complete (errors included). False
// leaves the reply untouched so the next handler can take the line.
bool touch_tcp_command(const std::string& line, std::string& reply);

}  // namespace pelmarine
