// Opening a file the player or another program may have placed: only a regular file (after
// following links) is opened, and the open itself never waits, whatever stands at the path (a
// FIFO would otherwise block until a writer comes, a device could read forever).
#pragma once

#include <cstdio>
#include <string>

namespace pelmarine::platform {

// The file opened for binary reading, or null (with errno set; EINVAL for something that is not a
// regular file).
std::FILE* open_regular_file(const std::string& path);

}  // namespace pelmarine::platform
