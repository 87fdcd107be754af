// Decoded instructions kept by address. An entry is used only while the instruction word it was
// decoded from is still the word at its address (the caller passes the word it fetched), so code
// the guest rewrites is decoded afresh on its next visit, whoever wrote it.
#pragma once

#include <cstdint>

#include "armv4t/instr.h"

namespace armv4t {

class DecodeCache {
public:
    DecodeCache();

    // The decoded instruction for `word` fetched at `pc` in the given state.
    const Instr& get(uint32_t pc, bool thumb, uint32_t word) {
        Instr& e = entries_[(pc >> 1) & (kEntries - 1)];
        if (e.pc == pc && e.raw == word && e.thumb == thumb) return e;
        return fill(e, pc, thumb, word);
    }
    // Forgets every entry.
    void clear();

private:
    static constexpr uint32_t kEntries = 4096;
    Instr& fill(Instr& e, uint32_t pc, bool thumb, uint32_t word);
    // Held in the cache itself: a lookup reads no pointer first.
    Instr entries_[kEntries];
};

}  // namespace armv4t
