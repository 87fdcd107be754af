// The instruction stream of interpreted guest code. The processor fetches two instructions ahead
// of the one it executes, so a store into either of them does not change what runs next; a
// branch, an interrupt or a SWI empties the pipeline and the code is fetched afresh. Decoded
// instructions come from a cache that checks each one against the word fetched.
#pragma once

#include <cstdint>

#include "armv4t/decode_cache.h"
#include "armv4t/instr.h"
#include "gba/bus/bus.h"
#include "runtime/runtime_arm.h"

namespace pelmarine {

// The decode cache shared by every stream of the guest thread.
armv4t::DecodeCache& decode_cache();

class CodeStream {
public:
    // The instruction at pc (bit 0 clear) in the given state. The two that follow are fetched
    // now unless the pipeline already holds them. The reference is valid until the next call on
    // any stream (the decode cache is shared).
    [[gnu::always_inline]] const armv4t::Instr& next(gba::GbaBus& bus, uint32_t pc, bool thumb) {
        const uint32_t key = pc | (thumb ? 1u : 0u);
        uint32_t word;
        // The pipeline holds pc's word when the last instruction fell through to pc and nothing
        // else (other code, an interrupt, a state load) ran since.
        if (key == next_key_ && g_runtime_cycles == cycles_mark_ && g_runtime_state_epoch == epoch_mark_ &&
            g_runtime_irq_entries == irq_mark_) {
            word = ahead_[0];
            ahead_[0] = ahead_[1];
            ahead_[1] = bus.code_word(pc + (thumb ? 4u : 8u), thumb);
        } else {
            word = refill(bus, pc, thumb);
        }
        next_key_ = key + (thumb ? 2u : 4u);
        return cache_.get(pc, thumb, word);
    }
    // After the instruction from next() ran and its cycles were charged: the pipeline is kept
    // when execution fell through to the next instruction and no interrupt was entered.
    void executed(bool fell_through) {
        if (!fell_through || g_runtime_irq_entries != irq_mark_) next_key_ = kEmpty;
        irq_mark_ = g_runtime_irq_entries;
        epoch_mark_ = g_runtime_state_epoch;
        cycles_mark_ = g_runtime_cycles;
    }
    void flush() { next_key_ = kEmpty; }
    // Whether the next call of next() at pc would take its word from the pipeline; the two words
    // held then (pc's and the one after it) go to `words`.
    bool holds(uint32_t pc, bool thumb, uint32_t words[2]) const {
        if ((pc | (thumb ? 1u : 0u)) != next_key_ || g_runtime_cycles != cycles_mark_ ||
            g_runtime_state_epoch != epoch_mark_ || g_runtime_irq_entries != irq_mark_) {
            return false;
        }
        words[0] = ahead_[0];
        words[1] = ahead_[1];
        return true;
    }
    // The pipeline as it stands when the instruction before pc fell through to it now, having
    // fetched w0 (pc's word) and w1 (the next).
    void prime(uint32_t pc, bool thumb, uint32_t w0, uint32_t w1) {
        next_key_ = pc | (thumb ? 1u : 0u);
        ahead_[0] = w0;
        ahead_[1] = w1;
        irq_mark_ = g_runtime_irq_entries;
        epoch_mark_ = g_runtime_state_epoch;
        cycles_mark_ = g_runtime_cycles;
    }

private:
    // No instruction's key: ARM addresses have bit 1 clear.
    static constexpr uint32_t kEmpty = 0xFFFFFFFEu;
    // Fetches pc and the two instructions after it; answers pc's word.
    [[gnu::noinline]] uint32_t refill(gba::GbaBus& bus, uint32_t pc, bool thumb);

    armv4t::DecodeCache& cache_ = decode_cache();
    uint32_t next_key_ = kEmpty;
    uint32_t ahead_[2] = {};
    uint64_t irq_mark_ = 0;
    uint64_t epoch_mark_ = 0;
    uint64_t cycles_mark_ = 0;
};

}  // namespace pelmarine
