#include "runtime/code_stream.h"

#include "gba/bus/bus.h"
#include "runtime/runtime.h"

namespace pelmarine {

armv4t::DecodeCache& decode_cache() {
    static armv4t::DecodeCache cache;
    return cache;
}

const armv4t::Instr& CodeStream::next(gba::GbaBus& bus, uint32_t pc, bool thumb) {
    const uint32_t size = thumb ? 2u : 4u;
    uint32_t word;
    // The pipeline holds pc's word when the last instruction fell through to pc and nothing else
    // (other code, an interrupt, a state load) ran since.
    if (valid_ && pc == next_pc_ && thumb == thumb_ && g_runtime_irq_entries == irq_mark_ &&
        g_runtime_state_epoch == epoch_mark_ && g_runtime_cycles == cycles_mark_) {
        word = ahead_[0];
        ahead_[0] = ahead_[1];
        ahead_[1] = bus.code_word(pc + 2 * size, thumb);
    } else {
        word = bus.code_word(pc, thumb);
        ahead_[0] = bus.code_word(pc + size, thumb);
        ahead_[1] = bus.code_word(pc + 2 * size, thumb);
    }
    next_pc_ = pc + size;
    thumb_ = thumb;
    irq_mark_ = g_runtime_irq_entries;
    valid_ = false;
    return decode_cache().get(pc, thumb, word);
}

void CodeStream::executed(bool fell_through) {
    valid_ = fell_through && g_runtime_irq_entries == irq_mark_;
    epoch_mark_ = g_runtime_state_epoch;
    cycles_mark_ = g_runtime_cycles;
}

}  // namespace pelmarine
