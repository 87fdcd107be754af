#include "runtime/interp_blocks.h"

#include <cstring>

#include "armv4t/arm_decoder.h"
#include "armv4t/thumb_decoder.h"

namespace pelmarine {

namespace {

using armv4t::Instr;
using armv4t::IrOp;

// Where a fetch of `width` bytes reads the store with no other effect: the work RAMs, and the
// plain cartridge image (as GbaBus::code_word reads them).
const uint8_t* fetch_pointer(const gba::GbaBus& bus, uint32_t address, uint32_t width, bool rom_plain) {
    const uint32_t region = address >> 24;
    if (region >= 0x08u && region <= 0x0Cu) {
        const uint64_t end = uint64_t{address & 0x1FFFFFFu} + width;
        if (!rom_plain || end > bus.rom_size || end > bus.matrix.image_size) return nullptr;
        return bus.rom + (address & 0x1FFFFFFu);
    }
    if (region == 0x02) {
        const uint32_t o = address & (gba::GbaBus::kEwramSize - 1);
        return o + width <= gba::GbaBus::kEwramSize ? bus.ewram + o : nullptr;
    }
    if (region == 0x03) {
        const uint32_t o = address & (gba::GbaBus::kIwramSize - 1);
        return o + width <= gba::GbaBus::kIwramSize ? bus.iwram + o : nullptr;
    }
    return nullptr;
}

uint32_t load_word(const uint8_t* p, bool thumb) { return gba::GbaBus::code_word_at(p, thumb); }

bool is_ram(uint32_t address) { return (address >> 24) == 0x02u || (address >> 24) == 0x03u; }

// Instructions left to the one-instruction step: they report an SWI or a missing operation, or
// may restore the status word from the SPSR or rewrite it (and with it the state and mode).
bool left_to_step(const Instr& in) {
    if (in.undefined) return true;
    switch (in.op) {
        case IrOp::UND:
        case IrOp::BLX:
        case IrOp::SWI:
        case IrOp::MSR: return true;
        case IrOp::LDM: return in.block.user_bank;
        default: break;
    }
    if (static_cast<unsigned>(in.op) >= static_cast<unsigned>(IrOp::AND) &&
        static_cast<unsigned>(in.op) <= static_cast<unsigned>(IrOp::MVN)) {
        return in.rd == 15 && in.s;
    }
    return static_cast<unsigned>(in.op) >= armv4t::kIrOpCount;
}

// Instructions after which the run does not fall through in the common case: branches and
// writes of r15.
bool ends_run(const Instr& in) {
    switch (in.op) {
        case IrOp::B:
        case IrOp::BL:
        case IrOp::BX:
        case IrOp::BL_LO: return true;
        case IrOp::LDR:
        case IrOp::LDRB:
        case IrOp::LDRH:
        case IrOp::LDRSB:
        case IrOp::LDRSH: return in.rd == 15;
        case IrOp::LDM: return (in.block.regs & 0x8000u) != 0;
        default: break;
    }
    if (static_cast<unsigned>(in.op) >= static_cast<unsigned>(IrOp::AND) &&
        static_cast<unsigned>(in.op) <= static_cast<unsigned>(IrOp::MVN)) {
        return in.rd == 15;
    }
    return false;
}

}  // namespace

InterpBlockCache& interp_block_cache() {
    static InterpBlockCache cache;
    return cache;
}

CodeBlockObserver g_code_block_observer = nullptr;

void set_code_block_observer(CodeBlockObserver observer) {
    g_code_block_observer = observer;
    interp_block_cache().clear();
}

InterpBlockCache::InterpBlockCache() : table_(kSlots), store_(kStoreSize), ops_(kStoreSize) {}

void InterpBlockCache::clear() {
    for (InterpBlock& b : table_) b.key = InterpBlock::kNoKey;
    used_ = 0;
}

void InterpBlockCache::reattach(const gba::GbaBus& bus) {
    clear();
    bus_ = &bus;
    rom_ = bus.rom;
    rom_size_ = bus.rom_size;
    image_size_ = bus.matrix.image_size;
}

bool InterpBlockCache::still_holds(gba::GbaBus& bus, InterpBlock& b) {
    const uint32_t pc = b.key & ~1u;
    const bool thumb = b.thumb != 0;
    const uint32_t size = thumb ? 2u : 4u;
    for (uint32_t i = 0; i < b.count + 2u; ++i) {
        const uint8_t* p = fetch_pointer(bus, pc + i * size, size, false);
        if (!p || load_word(p, thumb) != word(b, i)) return false;
    }
    b.gen[0] = bus.ram_write_gen[b.gen_block[0]];
    b.gen[1] = bus.ram_write_gen[b.gen_block[1]];
    return true;
}

InterpBlock* InterpBlockCache::refresh(gba::GbaBus& bus, InterpBlock& b, uint32_t key, bool rom_plain) {
    if (key == InterpBlock::kNoKey) return nullptr;  // the top of memory holds no block
    if (b.key == key && b.in_ram() && still_holds(bus, b)) return &b;
    if (!decode(bus, b, key & ~1u, (key & 1u) != 0, rom_plain)) {
        b.key = InterpBlock::kNoKey;
        return nullptr;
    }
    return &b;
}

bool InterpBlockCache::decode(gba::GbaBus& bus, InterpBlock& b, uint32_t pc, bool thumb, bool rom_plain) {
    const uint32_t size = thumb ? 2u : 4u;
    const bool ram = is_ram(pc);
    const uint32_t gen_block = ram ? gba::GbaBus::ram_block(pc) : InterpBlock::kNoGen;
    if (used_ + InterpBlock::kMaxLength > kStoreSize) clear();
    uint32_t count = 0;
    bool stop = false;
    while (count < InterpBlock::kMaxLength) {
        const uint32_t a = pc + count * size;
        // The instruction and the two words fetched ahead of it come straight from the store;
        // the instructions of a RAM block lie in one 256-byte block of its write generations.
        const uint8_t* p = fetch_pointer(bus, a, size, rom_plain);
        if (!p || !fetch_pointer(bus, a + size, size, rom_plain) || !fetch_pointer(bus, a + 2 * size, size, rom_plain))
            break;
        if (ram && gba::GbaBus::ram_block(a) != gen_block) break;
        const uint32_t w = load_word(p, thumb);
        Instr& in = store_[used_ + count];
        in = thumb ? armv4t::ThumbDecoder::decode(static_cast<uint16_t>(w), a) : armv4t::ArmDecoder::decode(w, a);
        ops_[used_ + count] = make_run_op(in);
        ++count;
        if (left_to_step(in)) {
            stop = true;
            break;
        }
        if (ends_run(in)) break;
    }
    if (count == 0) return false;
    const uint32_t end = pc + count * size;
    b.key = pc | (thumb ? 1u : 0u);
    b.first = used_;
    b.count = static_cast<uint16_t>(count);
    b.thumb = thumb ? 1 : 0;
    b.stop_last = stop ? 1 : 0;
    b.ahead[0] = load_word(fetch_pointer(bus, end, size, rom_plain), thumb);
    b.ahead[1] = load_word(fetch_pointer(bus, end + size, size, rom_plain), thumb);
    if (ram) {
        b.gen_block[0] = gen_block;
        b.gen_block[1] = gba::GbaBus::ram_block(end + size);
        b.gen[0] = bus.ram_write_gen[b.gen_block[0]];
        b.gen[1] = bus.ram_write_gen[b.gen_block[1]];
    } else {
        b.gen_block[0] = b.gen_block[1] = InterpBlock::kNoGen;
    }
    used_ += count;
    if (g_code_block_observer) g_code_block_observer(bus, pc, thumb, count * size);
    return true;
}

}  // namespace pelmarine
