// Where the guest stands, for the tags of I/O diagnostics and captures: the pc of the current
// instruction and the running cycle count. The machine does not run the CPU; whoever does (the
// runtime, at its start) installs the source. Without one both read as zero.
#pragma once

#include <cstdint>

namespace gba {

struct GuestPosition {
    uint32_t pc = 0;
    uint64_t cycle = 0;
};

using GuestPositionSource = GuestPosition (*)();

// Installs the source; nullptr removes it. Guest thread only.
void set_guest_position_source(GuestPositionSource source);
GuestPosition guest_position();

}  // namespace gba
