// The C source unit of one overlay: a guest function found from one seed, printed by the same
// body printer as every translated routine, with the three exports of an overlay module.
#pragma once

#include <cstdint>
#include <string>

namespace pelmarine {

// The complete unit for the function at pc (Thumb when thumb), found in the size bytes at image
// that begin at guest address base; empty when no function of that mode starts at pc. On success
// *end_out (when not null) receives the function's end (exclusive). Keeps no state between calls.
std::string emit_overlay_c(uint32_t pc, bool thumb, const uint8_t* image, uint64_t size, uint32_t base,
                           uint32_t* end_out);

}  // namespace pelmarine
