#include "armv4t/decode_cache.h"

#include "armv4t/arm_decoder.h"
#include "armv4t/thumb_decoder.h"

namespace armv4t {

DecodeCache::DecodeCache() { clear(); }

void DecodeCache::clear() {
    // An odd address is never an instruction's: no lookup matches a cleared entry.
    for (uint32_t i = 0; i < kEntries; ++i) entries_[i].pc = 1;
}

Instr& DecodeCache::fill(Instr& e, uint32_t pc, bool thumb, uint32_t word) {
    e = thumb ? ThumbDecoder::decode(static_cast<uint16_t>(word), pc) : ArmDecoder::decode(word, pc);
    return e;
}

}  // namespace armv4t
