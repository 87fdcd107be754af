// Unpacking and decompression services of the high-level BIOS: bit unpacking, LZ77, Huffman,
// run-length and the difference filters. Every loop is bounded by the sizes in the guest's
// headers; addresses wrap in 32 bits and go to guest memory as computed.
#include <cstdint>

#include "gba/bios/hle_services.h"

namespace gba::hle {

namespace {

// Output of the byte-producing decompressors. In the halfword form (for video memory, which
// takes no byte writes) a byte for an even address waits for its odd partner and the two are
// written together as one halfword at the even address.
class ByteSink {
public:
    ByteSink(GuestMemory& mem, uint32_t dst, bool halfwords) : mem_(mem), dst_(dst), halfwords_(halfwords) {}

    void put(uint32_t byte) {
        byte &= 0xFF;
        if (!halfwords_) {
            mem_.write8(dst_, byte);
        } else if ((dst_ & 1) == 0) {
            pending_ = byte;
            has_pending_ = true;
        } else {
            // An output that starts at an odd address has no partner for its first byte: keep
            // what memory holds there.
            const uint32_t low = has_pending_ ? pending_ : (mem_.read16(dst_ - 1) & 0xFF);
            mem_.write16(dst_ - 1, low | (byte << 8));
            has_pending_ = false;
        }
        ++dst_;
    }

    // A byte already produced, as the copy source of an LZ77 block. The halfword form reads the
    // halfword that holds it, so a byte still waiting for its partner reads as memory held it.
    uint32_t peek(uint32_t address) {
        if (!halfwords_) return mem_.read8(address) & 0xFF;
        return (mem_.read16(address & ~1u) >> ((address & 1) * 8)) & 0xFF;
    }

    bool has_pending() const { return has_pending_; }

    // Writes a byte still waiting for its partner together with the byte memory holds above it.
    void flush_keeping_memory() {
        if (!has_pending_) return;
        const uint32_t old = mem_.read16(dst_ - 1);
        mem_.write16(dst_ - 1, pending_ | (old & 0xFF00));
        has_pending_ = false;
    }

    uint32_t address() const { return dst_; }

private:
    GuestMemory& mem_;
    uint32_t dst_;
    bool halfwords_;
    uint32_t pending_ = 0;
    bool has_pending_ = false;
};

}  // namespace

uint32_t bit_unpack(ArmCpuState& cpu, GuestMemory& mem) {
    const uint32_t params = cpu.R[2];
    const uint32_t length = mem.read16(params) & 0xFFFF;
    const uint32_t src_width = mem.read8(params + 2) & 0xFF;
    const uint32_t dst_width = mem.read8(params + 3) & 0xFF;
    const uint32_t offset_word = mem.read32(params + 4);
    const bool src_ok = src_width == 1 || src_width == 2 || src_width == 4 || src_width == 8;
    const bool dst_ok =
        dst_width == 1 || dst_width == 2 || dst_width == 4 || dst_width == 8 || dst_width == 16 || dst_width == 32;
    if (!src_ok || !dst_ok || length == 0) return 45;

    const uint32_t offset = offset_word & 0x7FFFFFFFu;
    const bool offset_zero_units = offset_word & 0x80000000u;
    const uint32_t unit_mask = (1u << src_width) - 1;
    uint32_t src = cpu.R[0];
    uint32_t dst = cpu.R[1];
    uint32_t acc = 0;
    uint32_t pos = 0;
    for (uint32_t i = 0; i < length; ++i, ++src) {
        const uint32_t byte = mem.read8(src) & 0xFF;
        for (uint32_t bit = 0; bit < 8; bit += src_width) {
            uint32_t v = (byte >> bit) & unit_mask;
            if (v != 0 || offset_zero_units) v += offset;
            acc |= v << pos;  // not masked to the destination width
            pos += dst_width;
            if (pos >= 32) {
                mem.write32(dst, acc);
                dst += 4;
                acc = 0;
                pos = 0;
            }
        }
    }
    cpu.R[0] = src;
    cpu.R[1] = dst;
    return 45;
}

uint32_t lz77(ArmCpuState& cpu, GuestMemory& mem, bool halfwords) {
    const uint32_t header = mem.read32(cpu.R[0]);
    uint32_t src = cpu.R[0] + 4;
    uint32_t wanted = header >> 8;
    ByteSink out(mem, cpu.R[1], halfwords);
    uint64_t cost = 20;
    while (wanted > 0) {
        // A header may claim up to 16 MiB: the cycles are paid as they mount up, and the call ends
        // once play has ended.
        if (cost >= kPayChunkCycles && !mem.pay(cost)) break;
        const uint32_t flags = mem.read8(src++) & 0xFF;
        cost += 14;
        for (int bit = 7; bit >= 0 && wanted > 0; --bit) {
            if (!(flags & (1u << bit))) {
                out.put(mem.read8(src++));
                --wanted;
                cost += 32;
                continue;
            }
            const uint32_t b0 = mem.read8(src++) & 0xFF;
            const uint32_t b1 = mem.read8(src++) & 0xFF;
            const uint32_t length = (b0 >> 4) + 3;
            const uint32_t distance = ((b0 & 0x0F) << 8) | b1;
            // The block is copied whole, also past the declared size.
            for (uint32_t k = 0; k < length; ++k) {
                out.put(out.peek(out.address() - distance - 1));
                if (wanted > 0) --wanted;
            }
            cost += halfwords ? 74 + 14 * (length - 3) : 62 + 10 * (length - 3);
        }
    }
    // An output ending on an unpaired byte: write it with the byte memory holds above it.
    out.flush_keeping_memory();
    cpu.R[0] = src;
    cpu.R[1] = out.address();
    cpu.R[3] = 0;
    return saturate_cycles(cost);
}

uint32_t huffman(ArmCpuState& cpu, GuestMemory& mem) {
    const uint32_t base = cpu.R[0] & ~3u;
    const uint32_t header = mem.read32(base);
    uint32_t data_bits = header & 0x0F;
    if (data_bits == 0) data_bits = 8;
    if (data_bits == 1 || 32 % data_bits != 0) return 45;

    int64_t wanted = header >> 8;
    const uint32_t tree_size = mem.read8(base + 4) & 0xFF;
    const uint32_t root = base + 5;
    uint32_t stream = base + 6 + 2 * tree_size;
    uint32_t dst = cpu.R[1];
    if (wanted > 0) {
        const uint32_t value_mask = (1u << data_bits) - 1;
        // Every node lies above its parent, so a walk through a tree held in its table (at most
        // 511 bytes) reaches data within 512 steps; a longer walk has left the table, and
        // decompression ends rather than wander through memory forever.
        constexpr uint32_t kMaxWalk = 512;
        uint32_t node_address = root;
        uint32_t node = mem.read8(root) & 0xFF;
        uint32_t walk = 0;
        uint32_t acc = 0;
        uint32_t pos = 0;
        bool done = false;
        while (!done) {
            const uint32_t word = mem.read32(stream);
            stream += 4;
            for (int bit = 31; bit >= 0; --bit) {
                const uint32_t b = (word >> bit) & 1;
                const uint32_t child = (node_address & ~1u) + (node & 0x3F) * 2 + 2 + b;
                const bool is_data = b == 0 ? (node & 0x80) != 0 : (node & 0x40) != 0;
                if (is_data) {
                    acc |= (mem.read8(child) & value_mask) << pos;
                    pos += data_bits;
                    node_address = root;
                    node = mem.read8(root) & 0xFF;
                    walk = 0;
                    if (pos == 32) {
                        mem.write32(dst, acc);
                        dst += 4;
                        wanted -= 4;
                        acc = 0;
                        pos = 0;
                    }
                } else {
                    node_address = child;
                    node = mem.read8(child) & 0xFF;
                    if (++walk > kMaxWalk) {
                        done = true;
                        break;
                    }
                }
                if (wanted <= 0) {
                    done = true;
                    break;
                }
            }
        }
    }
    cpu.R[0] = stream;
    cpu.R[1] = dst;
    return 45;
}

uint32_t run_length(ArmCpuState& cpu, GuestMemory& mem, bool halfwords) {
    const uint32_t header = mem.read32(cpu.R[0] & ~3u);
    const uint32_t size = header >> 8;
    uint32_t src = cpu.R[0] + 4;
    ByteSink out(mem, cpu.R[1], halfwords);
    uint32_t written = 0;
    while (written < size) {
        const uint32_t flag = mem.read8(src++) & 0xFF;
        if (flag & 0x80) {
            const uint32_t run = (flag & 0x7F) + 3;
            const uint32_t byte = mem.read8(src++);
            for (uint32_t k = 0; k < run && written < size; ++k, ++written) out.put(byte);
        } else {
            const uint32_t run = (flag & 0x7F) + 1;
            for (uint32_t k = 0; k < run && written < size; ++k, ++written) out.put(mem.read8(src++));
        }
    }
    // Zero padding up to a whole word. In the halfword form an odd-sized output first completes
    // its last halfword with a zero byte.
    uint32_t produced = size;
    if (out.has_pending()) {
        out.put(0);
        ++produced;
    }
    if (halfwords) {
        if (produced & 3) {
            out.put(0);
            out.put(0);
        }
    } else {
        for (uint32_t k = 0; k < ((0u - size) & 3); ++k) out.put(0);
    }
    cpu.R[0] = src;
    cpu.R[1] = out.address();
    return 45;
}

uint32_t diff8(ArmCpuState& cpu, GuestMemory& mem, bool halfwords) {
    const uint32_t base = cpu.R[0] & ~3u;
    const uint32_t size = mem.read32(base) >> 8;
    uint32_t src = base + 4;
    uint32_t dst = cpu.R[1];
    uint32_t sum = 0;
    if (!halfwords) {
        for (uint32_t i = 0; i < size; ++i) {
            sum = (sum + mem.read8(src++)) & 0xFF;
            mem.write8(dst++, sum);
        }
    } else {
        // An odd size reads the byte after the data to complete the last halfword.
        for (uint32_t i = 0; i < size; i += 2) {
            sum = (sum + mem.read8(src++)) & 0xFF;
            const uint32_t low = sum;
            sum = (sum + mem.read8(src++)) & 0xFF;
            mem.write16(dst, low | (sum << 8));
            dst += 2;
        }
    }
    cpu.R[0] = src;
    cpu.R[1] = dst;
    return 45;
}

uint32_t diff16(ArmCpuState& cpu, GuestMemory& mem) {
    const uint32_t base = cpu.R[0] & ~3u;
    const uint32_t size = mem.read32(base) >> 8;
    const uint32_t count = size == 0 ? 0 : ((size - 1) & ~1u) / 2 + 1;
    uint32_t src = base + 4;
    uint32_t dst = cpu.R[1];
    uint32_t sum = 0;
    for (uint32_t i = 0; i < count; ++i) {
        sum = (sum + mem.read16(src)) & 0xFFFF;
        mem.write16(dst, sum);
        src += 2;
        dst += 2;
    }
    cpu.R[0] = src;
    cpu.R[1] = dst;
    return 45;
}

}  // namespace gba::hle
