/*
 * Supplies the decode cache that the streams share, and the slow path that fetches pc's word
 * together with the two words after it.
 */
#include "runtime/code_stream.h"

namespace pelmarine {

armv4t::DecodeCache& decode_cache() {
    static armv4t::DecodeCache cache;
    return cache;
}

uint32_t CodeStream::refill(gba::GbaBus& bus, uint32_t pc, bool thumb) {
    const uint32_t size = thumb ? 2u : 4u;
    ahead_[0] = bus.code_word(pc + size, thumb);
    ahead_[1] = bus.code_word(pc + 2 * size, thumb);
    irq_mark_ = g_runtime_irq_entries;
    return bus.code_word(pc, thumb);
}

}  // namespace pelmarine
