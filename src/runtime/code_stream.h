// The instruction stream of interpreted guest code. The processor fetches two instructions ahead
// of the one it executes, so a store into either of them does not change what runs next; a
// branch, an interrupt or a SWI empties the pipeline and the code is fetched afresh. Decoded
// instructions come from a cache that checks each one against the word fetched.
#pragma once

#include <cstdint>

#include "armv4t/decode_cache.h"
#include "armv4t/instr.h"

namespace gba {
class GbaBus;
}

namespace pelmarine {

class CodeStream {
public:
    // The instruction at pc (bit 0 clear) in the given state. The two that follow are fetched
    // now unless the pipeline already holds them. The reference is valid until the next call on
    // any stream (the decode cache is shared).
    const armv4t::Instr& next(gba::GbaBus& bus, uint32_t pc, bool thumb);
    // After the instruction from next() ran and its cycles were charged: the pipeline is kept
    // when execution fell through to the next instruction and no interrupt was entered.
    void executed(bool fell_through);
    void flush() { valid_ = false; }

private:
    uint32_t next_pc_ = 0;
    bool thumb_ = false;
    bool valid_ = false;
    uint32_t ahead_[2] = {};
    uint64_t irq_mark_ = 0;
    uint64_t epoch_mark_ = 0;
    uint64_t cycles_mark_ = 0;
};

// The decode cache shared by every stream of the guest thread.
armv4t::DecodeCache& decode_cache();

}  // namespace pelmarine
