// Straight runs of decoded guest instructions for forced interpretation, kept by address and
// state (ARM or Thumb). A block holds the instructions from its address up to the first one that
// may leave the run (a branch, a write of r15 or the status word, an SWI), at most kMaxLength, and
// the two words after its last instruction: what the processor has fetched ahead when that
// instruction falls through.
//
// Blocks come only from the plain cartridge image (no mapper, GPIO read or read override can
// change what a fetch answers there) and from the work RAMs. The image does not change while the
// machine is attached; a block of work RAM is current while the RAM's write generations of its
// 256-byte blocks are those it was decoded under, and is checked word by word again when they
// moved. The cache forgets everything when another machine or image is attached.
#pragma once

#include <cstdint>
#include <vector>

#include "armv4t/instr.h"
#include "gba/bus/bus.h"
#include "runtime/interp_ops.h"

namespace pelmarine {

struct InterpBlock {
    static constexpr uint32_t kNoKey = 0xFFFFFFFFu;
    static constexpr uint32_t kMaxLength = 32;

    uint32_t key = kNoKey;  // address | 1 for Thumb
    uint32_t first = 0;     // index of its first instruction in the cache's store
    uint16_t count = 0;     // instructions (at least 1)
    uint8_t thumb = 0;
    // The last instruction is left to the one-instruction step: an SWI, an undefined or
    // unimplemented instruction, or one that may restore or rewrite the status word.
    uint8_t stop_last = 0;
    uint32_t ahead[2] = {};  // the words after the last instruction
    // Work-RAM blocks (GbaBus::ram_block) of the instructions and of the words ahead, and their
    // write generations when decoded; kNoGen for the cartridge image.
    static constexpr uint32_t kNoGen = 0xFFFFFFFFu;
    uint32_t gen_block[2] = {kNoGen, kNoGen};
    uint64_t gen[2] = {};

    bool in_ram() const { return gen_block[0] != kNoGen; }
};

class InterpBlockCache {
public:
    InterpBlockCache();

    // Forgets every block when `bus` or its cartridge image is not the one the blocks were made
    // from.
    void attach(const gba::GbaBus& bus) {
        if (&bus != bus_ || bus.rom != rom_ || bus.rom_size != rom_size_ || bus.matrix.image_size != image_size_) {
            reattach(bus);
        }
    }

    // The current block at pc in the given state, decoded now when missing or stale; null where
    // none can be made (outside the plain image and the work RAMs). `rom_plain`: the cartridge
    // image answers fetches directly.
    [[gnu::always_inline]] InterpBlock* find(gba::GbaBus& bus, uint32_t pc, bool thumb, bool rom_plain) {
        const uint32_t key = pc | (thumb ? 1u : 0u);
        InterpBlock& b = table_[slot(key)];
        // The top of memory (0xFFFFFFFF in ARM state, 0xFFFFFFFE in Thumb state) has the key of
        // an empty slot; no block is ever made there.
        if (b.key == key && key != InterpBlock::kNoKey) {
            if (!b.in_ram()) {
                if (rom_plain) return &b;
            } else if (generations_current(bus, b)) {
                return &b;
            }
        }
        return refresh(bus, b, key, rom_plain);
    }

    // Whether the write generations of the block's RAM are those it was made under.
    [[gnu::always_inline]] static bool generations_current(const gba::GbaBus& bus, const InterpBlock& b) {
        return bus.ram_write_gen[b.gen_block[0]] == b.gen[0] && bus.ram_write_gen[b.gen_block[1]] == b.gen[1];
    }
    // After a write into the RAM of a block: whether its words are still those in memory (its
    // generations are then taken as current).
    bool still_holds(gba::GbaBus& bus, InterpBlock& b);

    const armv4t::Instr* instructions(const InterpBlock& b) const { return &store_[b.first]; }
    const RunOp* ops(const InterpBlock& b) const { return &ops_[b.first]; }
    // The word of the block's instruction i, or of the words ahead for i >= count.
    uint32_t word(const InterpBlock& b, uint32_t i) const {
        return i < b.count ? store_[b.first + i].raw : b.ahead[i - b.count];
    }

    void clear();

private:
    static constexpr uint32_t kSlots = 4096;
    static constexpr uint32_t kStoreSize = 32768;
    static uint32_t slot(uint32_t key) { return ((key >> 1) ^ (key >> 13)) & (kSlots - 1); }

    void reattach(const gba::GbaBus& bus);
    InterpBlock* refresh(gba::GbaBus& bus, InterpBlock& b, uint32_t key, bool rom_plain);
    bool decode(gba::GbaBus& bus, InterpBlock& b, uint32_t pc, bool thumb, bool rom_plain);

    std::vector<InterpBlock> table_;
    std::vector<armv4t::Instr> store_;
    std::vector<RunOp> ops_;  // beside store_: the handler of each instruction
    uint32_t used_ = 0;
    const gba::GbaBus* bus_ = nullptr;
    const uint8_t* rom_ = nullptr;
    uint64_t rom_size_ = 0;
    uint64_t image_size_ = 0;
};

// The cache of the guest thread's forced interpretation.
InterpBlockCache& interp_block_cache();

// Told of every block of code the cache decodes (in work RAM: as RAM holds it when it is about to
// run; a block is decoded again once its bytes changed), and of every instruction of work RAM or
// the cartridge forced interpretation runs one at a time: how the build's recorded run learns
// what a program runs.
// Installing one forgets the blocks decoded so far; null removes it.
using CodeBlockObserver = void (*)(const gba::GbaBus& bus, uint32_t pc, bool thumb, uint32_t bytes);
void set_code_block_observer(CodeBlockObserver observer);
extern CodeBlockObserver g_code_block_observer;
inline void observe_code_step(const gba::GbaBus& bus, uint32_t pc, bool thumb) {
    if (g_code_block_observer) g_code_block_observer(bus, pc, thumb, thumb ? 2u : 4u);
}

}  // namespace pelmarine
