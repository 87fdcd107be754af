// The decompressors against long generated streams: each stream is decoded by a plain reference
// decoder written from the stream formats, and both output forms (byte writes for work RAM,
// halfword writes for video memory) must produce the same bytes, end registers and cost.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "gba/bios/hle_services.h"

namespace {

// 64 KiB of guest memory at 0x02000000 that counts byte writes and accesses outside it.
class StreamMemory : public gba::hle::GuestMemory {
public:
    // The range runs from 0x02000000 up to, not including, 0x02010000. Fixed bounds let a test
    // notice a decoder that runs off either end.
    static constexpr uint32_t kBase = 0x02000000;
    static constexpr uint32_t kSize = 0x10000;

    std::vector<uint8_t> bytes = std::vector<uint8_t>(kSize, 0);
    // Only write8 adds to this, so a zero count after a run shows that the service stored its
    // output in halfwords or words alone.
    uint32_t byte_writes = 0;
    // Counts accesses, not bytes: a word that straddles the end adds one. Such a read gives 0 and
    // such a write is dropped, so the run continues and the test checks the count afterwards.
    uint32_t outside = 0;

    uint32_t read8(uint32_t a) override { return get(a, 1); }
    uint32_t read16(uint32_t a) override { return get(a, 2); }
    uint32_t read32(uint32_t a) override { return get(a, 4); }
    void write8(uint32_t a, uint32_t v) override {
        ++byte_writes;
        put(a, 1, v);
    }
    void write16(uint32_t a, uint32_t v) override { put(a, 2, v); }
    void write32(uint32_t a, uint32_t v) override { put(a, 4, v); }

    // Copies straight into the vector, past the counters and the bounds check, so the caller must
    // keep address and data within the 64 KiB.
    void load(uint32_t address, const std::vector<uint8_t>& data) {
        std::copy(data.begin(), data.end(), bytes.begin() + (address - kBase));
    }
    std::vector<uint8_t> range(uint32_t address, uint32_t n) const {
        return {bytes.begin() + (address - kBase), bytes.begin() + (address - kBase + n)};
    }

private:
    // Testing a >= kBase first keeps the subtraction from wrapping. Comparing with kSize - w
    // places the whole access inside: for w = 4 the last accepted address is 0x0200FFFC.
    bool inside(uint32_t a, uint32_t w) const { return a >= kBase && a - kBase <= kSize - w; }
    uint32_t get(uint32_t a, uint32_t w) {
        if (!inside(a, w)) {
            ++outside;
            return 0;
        }
        uint32_t v = 0;
        // Assembled byte by byte in little-endian order, so the result does not depend on the
        // host, and an unaligned address is read exactly as given, with no rotation.
        for (uint32_t i = 0; i < w; ++i) v |= uint32_t{bytes[a - kBase + i]} << (8 * i);
        return v;
    }
    void put(uint32_t a, uint32_t w, uint32_t v) {
        if (!inside(a, w)) {
            ++outside;
            return;
        }
        for (uint32_t i = 0; i < w; ++i) bytes[a - kBase + i] = static_cast<uint8_t>(v >> (8 * i));
    }
};

// The source has 0x7F00 bytes before the first destination, and the destinations lie 0x4000 apart.
// With output capped at 0x3000, each one keeps free space behind it for the checks that nothing is
// written past the end.
constexpr uint32_t kSrc = StreamMemory::kBase + 0x100;
constexpr uint32_t kDstBytes = StreamMemory::kBase + 0x8000;
constexpr uint32_t kDstHalves = StreamMemory::kBase + 0xC000;
constexpr uint32_t kMaxOutput = 0x3000;

// The size is that of the decoded output, not of data, and is stored in 24 bits, low byte first:
// 0x2FFE becomes FE 2F 00.
std::vector<uint8_t> with_header(uint8_t type, uint32_t size, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> s(4 + data.size());
    s[0] = type;
    s[1] = static_cast<uint8_t>(size);
    s[2] = static_cast<uint8_t>(size >> 8);
    s[3] = static_cast<uint8_t>(size >> 16);
    std::copy(data.begin(), data.end(), s.begin() + 4);
    return s;
}

struct Decoded {
    std::vector<uint8_t> out;
    uint32_t r0 = 0, r1 = 0, cycles = 0, byte_writes = 0, outside = 0;
};

// Each call starts from freshly zeroed memory, so the two forms cannot affect each other and an
// untouched byte reads as 0. Callers pass an out_size larger than the output to see the bytes just
// behind it.
Decoded decode(uint32_t swi, const std::vector<uint8_t>& stream, uint32_t dst, uint32_t out_size) {
    StreamMemory mem;
    mem.load(kSrc, stream);
    ArmCpuState cpu{};
    cpu.R[0] = kSrc;
    cpu.R[1] = dst;
    Decoded r;
    EXPECT_TRUE(gba::hle::run_service(swi, cpu, mem, r.cycles));
    r.out = mem.range(dst, out_size);
    r.r0 = cpu.R[0];
    r.r1 = cpu.R[1];
    r.byte_writes = mem.byte_writes;
    r.outside = mem.outside;
    return r;
}

// LZ77: literals and back references with distances 1..4095 (a distance of 0 reads the byte
// still waiting for its partner in the halfword form, so the two forms differ there by design).
struct Lz77Stream {
    std::vector<uint8_t> stream, expected;
    // Expected cycles, built up along with the stream from a base of 20. A two-byte output takes
    // one flag byte and two literals, 20 + 14 + 2 * 32 = 98 in both forms; only back references
    // make them differ.
    uint32_t byte_cost = 20, half_cost = 20;
};

Lz77Stream make_lz77(std::mt19937& rng, uint32_t target) {
    Lz77Stream s;
    std::vector<uint8_t> data;
    auto literal = [&](uint8_t b) {
        data.push_back(b);
        s.expected.push_back(b);
        s.byte_cost += 32;
        s.half_cost += 32;
    };
    // Up to the target, then literals until the size is even (the halfword form is compared on
    // whole halfwords).
    auto wanted = [&] { return s.expected.size() < target || (s.expected.size() & 1); };
    while (wanted()) {
        // The position is kept as an index because the later push_backs may reallocate data. The
        // flag byte starts at 0 and gets a bit set for each back reference.
        const size_t flag_at = data.size();
        data.push_back(0);
        s.byte_cost += 14;
        s.half_cost += 14;
        // The highest flag bit describes the first item. If the output is complete before all
        // eight are used, the remaining bits stay 0 and no data follows for them.
        for (int bit = 7; bit >= 0 && wanted(); --bit) {
            // Below two bytes of output there is no valid distance, and max_distance would be 0 or
            // wrap. From the target on, only literals are taken, since each adds a single byte and
            // so settles an odd size.
            if (s.expected.size() < 2 || s.expected.size() >= target || rng() % 3 == 0) {
                literal(static_cast<uint8_t>(rng()));
                continue;
            }
            const uint32_t length = 3 + rng() % 16;
            // A stored distance d means d + 1 bytes back, so the largest usable value is one less
            // than the output so far: with 2 bytes written only distance 1 is possible, which
            // reads the first byte.
            const uint32_t max_distance = std::min<uint32_t>(4095, static_cast<uint32_t>(s.expected.size()) - 1);
            const uint32_t distance = 1 + rng() % max_distance;
            data[flag_at] |= static_cast<uint8_t>(1u << bit);
            // The length less 3 fills the high nibble, above the top four bits of the distance.
            // Length 5 with distance 0x123 gives the bytes 0x21 0x23.
            data.push_back(static_cast<uint8_t>(((length - 3) << 4) | (distance >> 8)));
            data.push_back(static_cast<uint8_t>(distance));
            // The copy must go byte by byte because source and output may overlap. After "ab",
            // distance 1 and length 4 append "abab", the last two read from bytes this same loop
            // has added.
            for (uint32_t k = 0; k < length; ++k) s.expected.push_back(s.expected[s.expected.size() - distance - 1]);
            // The first three bytes are in the fixed part and each further byte costs extra:
            // length 5 adds 62 + 20 = 82 for the byte form and 74 + 28 = 102 for the halfword
            // form.
            s.byte_cost += 62 + 10 * (length - 3);
            s.half_cost += 74 + 14 * (length - 3);
        }
    }
    s.stream = with_header(0x10, static_cast<uint32_t>(s.expected.size()), data);
    return s;
}

TEST(BiosHleStreams, Lz77BothFormsMatchTheReferenceDecoder) {
    std::mt19937 rng(0x1277);
    // A back reference begun one byte short of the target can overshoot it by 17, and one more
    // literal may even out the size. The 20 bytes held back from kMaxOutput cover that.
    for (uint32_t target : {2u, 9u, 64u, 1000u, 4500u, kMaxOutput - 20}) {
        const Lz77Stream s = make_lz77(rng, target);
        const auto size = static_cast<uint32_t>(s.expected.size());
        ASSERT_LE(size, kMaxOutput);
        const uint32_t stream_end = kSrc + static_cast<uint32_t>(s.stream.size());
        const Decoded bytes = decode(0x11, s.stream, kDstBytes, size + 4);
        const Decoded halves = decode(0x12, s.stream, kDstHalves, size + 4);
        std::vector<uint8_t> want = s.expected;
        want.insert(want.end(), 4, 0);  // nothing written past the output
        EXPECT_EQ(bytes.out, want) << "target " << target;
        EXPECT_EQ(halves.out, want) << "target " << target;
        EXPECT_EQ(bytes.r0, stream_end);
        EXPECT_EQ(halves.r0, stream_end);
        EXPECT_EQ(bytes.r1, kDstBytes + size);
        EXPECT_EQ(halves.r1, kDstHalves + size);
        EXPECT_EQ(bytes.cycles, s.byte_cost);
        EXPECT_EQ(halves.cycles, s.half_cost);
        EXPECT_EQ(halves.byte_writes, 0u);
        EXPECT_EQ(bytes.outside + halves.outside, 0u);
    }
}

// Run-length: runs of 3..130 copies and groups of 1..128 literals, the last one cut by the size.
TEST(BiosHleStreams, RunLengthBothFormsMatchTheReferenceDecoder) {
    std::mt19937 rng(0x1414);
    for (uint32_t size : {1u, 2u, 6u, 130u, 777u, 2050u, kMaxOutput - 2}) {
        std::vector<uint8_t> data, expected;
        uint32_t consumed = 0;  // source bytes the decoder reads
        while (expected.size() < size) {
            const bool run_of_copies = rng() % 2;
            const uint32_t n = run_of_copies ? 3 + rng() % 128 : 1 + rng() % 128;
            // The top bit marks a run and the low seven bits hold the count less its minimum: a
            // run of 130 is 0xFF, a single literal is 0x00.
            data.push_back(static_cast<uint8_t>((run_of_copies ? 0x80 : 0) | (n - (run_of_copies ? 3 : 1))));
            ++consumed;
            if (run_of_copies) {
                const auto b = static_cast<uint8_t>(rng());
                data.push_back(b);
                ++consumed;
                // A run cut short by the size still takes both its control byte and its value byte
                // from the source.
                for (uint32_t k = 0; k < n && expected.size() < size; ++k) expected.push_back(b);
            } else {
                for (uint32_t k = 0; k < n; ++k) {
                    if (expected.size() == size) break;  // literals past the size are not read
                    data.push_back(static_cast<uint8_t>(rng()));
                    expected.push_back(data.back());
                    ++consumed;
                }
            }
        }
        const std::vector<uint8_t> stream = with_header(0x30, size, data);
        // Rounds up to a multiple of four, so 6 becomes 8 and 777 becomes 780. The end register
        // has to include this padding.
        const uint32_t padded = (size + 3) & ~3u;
        std::vector<uint8_t> want = expected;
        want.resize(padded + 4, 0);  // zero padding up to a whole word, then nothing

        const Decoded bytes = decode(0x14, stream, kDstBytes, padded + 4);
        EXPECT_EQ(bytes.out, want) << "size " << size;
        EXPECT_EQ(bytes.r0, kSrc + 4 + consumed);
        EXPECT_EQ(bytes.r1, kDstBytes + padded);
        EXPECT_EQ(bytes.cycles, 45u);
        EXPECT_EQ(bytes.outside, 0u);
        if (size & 1) continue;  // an odd halfword-form output is the implementer's to pair

        const Decoded halves = decode(0x15, stream, kDstHalves, padded + 4);
        EXPECT_EQ(halves.out, want) << "size " << size;
        EXPECT_EQ(halves.r0, kSrc + 4 + consumed);
        EXPECT_EQ(halves.r1, kDstHalves + padded);
        EXPECT_EQ(halves.byte_writes, 0u);
        EXPECT_EQ(halves.outside, 0u);
    }
}

// The 8-bit difference filter: running byte sums, written as bytes or paired into halfwords.
TEST(BiosHleStreams, DifferenceFilterBothFormsMatchTheRunningSums) {
    std::mt19937 rng(0x1617);
    for (uint32_t size : {2u, 8u, 514u, kMaxOutput}) {
        std::vector<uint8_t> data(size), expected(size);
        uint8_t sum = 0;
        for (uint32_t i = 0; i < size; ++i) {
            data[i] = static_cast<uint8_t>(rng());
            // The sum wraps at 256, as the filter's does: 0xF0 followed by a difference of 0x20
            // gives 0x10. As it starts at 0, the first output byte equals the first data byte.
            sum = static_cast<uint8_t>(sum + data[i]);
            expected[i] = sum;
        }
        const std::vector<uint8_t> stream = with_header(0x81, size, data);
        std::vector<uint8_t> want = expected;
        want.resize(size + 4, 0);
        for (uint32_t swi : {0x16u, 0x17u}) {
            const uint32_t dst = swi == 0x16 ? kDstBytes : kDstHalves;
            const Decoded r = decode(swi, stream, dst, size + 4);
            EXPECT_EQ(r.out, want) << "swi " << swi << " size " << size;
            EXPECT_EQ(r.r0, kSrc + 4 + size);
            EXPECT_EQ(r.r1, dst + size);
            EXPECT_EQ(r.outside, 0u);
            if (swi == 0x17) {
                EXPECT_EQ(r.byte_writes, 0u);
            }
        }
    }
}

// Bit unpacking over every pair of unit widths: each source unit, plus the offset when it is
// non-zero or bit 31 asks for it, OR-ed unmasked into the next destination slot; whole words only.
TEST(BiosHleStreams, BitUnpackEveryWidthPairMatchesTheReference) {
    std::mt19937 rng(0x1010);
    constexpr uint32_t kParams = StreamMemory::kBase + 0x80;
    for (uint32_t src_width : {1u, 2u, 4u, 8u}) {
        for (uint32_t dst_width : {1u, 2u, 4u, 8u, 16u, 32u}) {
            // The cases are no offset, an offset for non-zero units only, an offset of 1 that also
            // applies to zero units, and the largest 31-bit offset, whose sums overrun the narrow
            // slots.
            for (uint32_t offset_word : {0u, 0x3u, 0x80000001u, 0x7FFFFFFFu}) {
                const uint32_t length = 1 + rng() % 40;
                std::vector<uint8_t> data(length);
                // The 0x11 mask leaves at most two bits set in a byte, so zero units turn up often
                // and the rule for them is exercised.
                for (uint8_t& b : data) b = static_cast<uint8_t>(rng() & (rng() % 2 ? 0xFF : 0x11));

                std::vector<uint32_t> words;
                uint32_t acc = 0, pos = 0;
                for (uint8_t byte : data) {
                    for (uint32_t bit = 0; bit < 8; bit += src_width) {
                        // Units are taken from the low end of the byte: 0x21 with width 4 gives 1,
                        // then 2.
                        uint32_t v = (byte >> bit) & ((1u << src_width) - 1);
                        if (v != 0 || (offset_word >> 31)) v += offset_word & 0x7FFFFFFFu;
                        // The sum may be wider than its slot and then sets bits in the following
                        // ones: 15 + 3 = 0x12 in a 4-bit slot also sets the lowest bit of the
                        // next. Bits beyond 31 are lost.
                        acc |= v << pos;
                        pos += dst_width;
                        // Every destination width divides 32, so pos lands on 32 exactly. Bits
                        // left in acc after the last byte are dropped: one source byte going from
                        // 1 to 1 bit yields no word.
                        if (pos == 32) {
                            words.push_back(acc);
                            acc = pos = 0;
                        }
                    }
                }

                StreamMemory mem;
                mem.load(kSrc, data);
                // The block passed in r2 holds a 16-bit source length in bytes, the two widths,
                // then the offset word with its flag in bit 31, low bytes first.
                mem.load(kParams, {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
                                   static_cast<uint8_t>(src_width), static_cast<uint8_t>(dst_width),
                                   static_cast<uint8_t>(offset_word), static_cast<uint8_t>(offset_word >> 8),
                                   static_cast<uint8_t>(offset_word >> 16), static_cast<uint8_t>(offset_word >> 24)});
                ArmCpuState cpu{};
                cpu.R[0] = kSrc;
                cpu.R[1] = kDstBytes;
                cpu.R[2] = kParams;
                uint32_t cycles = 0;
                ASSERT_TRUE(gba::hle::run_service(0x10, cpu, mem, cycles));
                const auto out_bytes = static_cast<uint32_t>(4 * words.size());
                std::vector<uint8_t> want(out_bytes + 4, 0);
                // The guard covers an empty word list, whose data pointer may be null. Copying
                // host words as bytes matches guest memory on a little-endian host.
                if (out_bytes) std::memcpy(want.data(), words.data(), out_bytes);
                EXPECT_EQ(mem.range(kDstBytes, out_bytes + 4), want)
                    << src_width << " -> " << dst_width << " offset " << std::hex << offset_word;
                // The source register moves past all the input even when its last bits fill no
                // word, while the destination register counts whole words only.
                EXPECT_EQ(cpu.R[0], kSrc + length);
                EXPECT_EQ(cpu.R[1], kDstBytes + out_bytes);
                EXPECT_EQ(cycles, 45u);
                EXPECT_EQ(mem.outside, 0u);
            }
        }
    }
}

}  // namespace
