// The high-level BIOS services against a small guest memory: results, registers, costs and the
// exact bytes written, with hand-built compressed streams.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "gba/bios/hle_services.h"

namespace {

using gba::hle::run_service;

// 64 KiB of guest memory at 0x02000000. Accesses outside it read 0 and are recorded, so a test
// can prove a service stayed inside the buffers it was given.
class TestMemory : public gba::hle::GuestMemory {
public:
    static constexpr uint32_t kBase = 0x02000000;
    static constexpr uint32_t kSize = 0x10000;

    struct Access {
        uint32_t address, width, value;
    };

    std::vector<uint8_t> bytes = std::vector<uint8_t>(kSize, 0);
    std::vector<Access> outside_writes;
    uint32_t outside_reads = 0;
    uint32_t byte_writes = 0;

    uint32_t read8(uint32_t a) override { return get(a, 1); }
    uint32_t read16(uint32_t a) override { return get(a, 2); }
    uint32_t read32(uint32_t a) override { return get(a, 4); }
    void write8(uint32_t a, uint32_t v) override {
        ++byte_writes;
        put(a, 1, v);
    }
    void write16(uint32_t a, uint32_t v) override { put(a, 2, v); }
    void write32(uint32_t a, uint32_t v) override { put(a, 4, v); }

    void load(uint32_t address, std::initializer_list<uint8_t> data) {
        for (uint8_t b : data) bytes.at(address++ - kBase) = b;
    }
    void load32(uint32_t address, uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes.at(address + i - kBase) = static_cast<uint8_t>(v >> (8 * i));
    }
    void load16(uint32_t address, uint32_t v) {
        for (int i = 0; i < 2; ++i) bytes.at(address + i - kBase) = static_cast<uint8_t>(v >> (8 * i));
    }
    uint8_t at(uint32_t address) const { return bytes.at(address - kBase); }
    std::vector<uint8_t> range(uint32_t address, uint32_t n) const {
        return {bytes.begin() + (address - kBase), bytes.begin() + (address - kBase + n)};
    }
    uint32_t word(uint32_t address) const {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= uint32_t(at(address + i)) << (8 * i);
        return v;
    }
    uint32_t half(uint32_t address) const { return at(address) | (at(address + 1) << 8); }

private:
    static bool inside(uint32_t a, uint32_t w) { return a >= kBase && a - kBase <= kSize - w; }
    uint32_t get(uint32_t a, uint32_t w) {
        if (!inside(a, w)) {
            ++outside_reads;
            return 0;
        }
        uint32_t v = 0;
        for (uint32_t i = 0; i < w; ++i) v |= uint32_t(bytes[a - kBase + i]) << (8 * i);
        return v;
    }
    void put(uint32_t a, uint32_t w, uint32_t v) {
        if (!inside(a, w)) {
            outside_writes.push_back({a, w, v});
            return;
        }
        for (uint32_t i = 0; i < w; ++i) bytes[a - kBase + i] = static_cast<uint8_t>(v >> (8 * i));
    }
};

constexpr uint32_t kSrc = TestMemory::kBase + 0x100;
constexpr uint32_t kDst = TestMemory::kBase + 0x8000;

struct Fixture : ::testing::Test {
    ArmCpuState cpu{};
    TestMemory mem;
    uint32_t cycles = 0;

    void regs(uint32_t r0, uint32_t r1, uint32_t r2 = 0, uint32_t r3 = 0) {
        cpu.R[0] = r0;
        cpu.R[1] = r1;
        cpu.R[2] = r2;
        cpu.R[3] = r3;
    }
    void call(uint32_t swi) {
        cycles = 0;
        ASSERT_TRUE(run_service(swi, cpu, mem, cycles)) << std::hex << swi;
    }
    void expect_untouched(uint32_t address, uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) EXPECT_EQ(mem.at(address + i), 0) << "byte " << i;
    }
};

using BiosHleServices = Fixture;

TEST_F(BiosHleServices, UnservedNumbersChangeNothing) {
    for (uint32_t swi :
         {0x00u, 0x01u, 0x02u, 0x03u, 0x04u, 0x05u, 0x1Au, 0x1Bu, 0x1Cu, 0x1Du, 0x1Eu, 0x20u, 0xFFu, 0x10006u}) {
        regs(1, 2, 3, 4);
        uint32_t c = 77;
        EXPECT_FALSE(run_service(swi, cpu, mem, c)) << std::hex << swi;
        EXPECT_EQ(c, 77u);
        EXPECT_EQ(cpu.R[0], 1u);
        EXPECT_EQ(cpu.R[3], 4u);
    }
    EXPECT_EQ(mem.outside_reads, 0u);
    EXPECT_TRUE(mem.outside_writes.empty());
}

TEST_F(BiosHleServices, Division) {
    struct Case {
        int32_t n, d;
        uint32_t r0, r1, r3, cost;
    };
    const Case cases[] = {
        {5, 0, 1, 5, 1, 50},
        {-5, 0, 0xFFFFFFFF, uint32_t(-5), 1, 427},
        {0, 0, 1, 0, 1, 24},
        {INT_MIN, -1, 0x80000000, 0, 0x80000000, 24},
        {-7, 2, uint32_t(-3), uint32_t(-1), 3, 30 * 13 + 11},
        {7, -2, uint32_t(-3), 1, 3, 24},  // clz(d) < clz(n): one step
        {100, 7, 14, 2, 14, 4 * 13 + 11},
        {0, 5, 0, 0, 0, 24},
        {INT_MIN, 1, 0x80000000, 0, 0x80000000, 31 * 13 + 11},
        {INT_MAX, INT_MIN, 0, uint32_t(INT_MAX), 0, 13 + 11},
    };
    for (const Case& c : cases) {
        for (uint32_t swi : {0x06u, 0x07u}) {
            if (swi == 0x06) regs(uint32_t(c.n), uint32_t(c.d), 0xAA, 0xBB);
            else regs(uint32_t(c.d), uint32_t(c.n), 0xAA, 0xBB);
            call(swi);
            const auto where = ::testing::Message() << c.n << " / " << c.d << " swi " << swi;
            EXPECT_EQ(cpu.R[0], c.r0) << where;
            EXPECT_EQ(cpu.R[1], c.r1) << where;
            EXPECT_EQ(cpu.R[2], 0xAAu) << where;
            EXPECT_EQ(cpu.R[3], c.r3) << where;
            EXPECT_EQ(cycles, c.cost) << where;
        }
    }
}

TEST_F(BiosHleServices, SquareRoot) {
    struct Case {
        uint32_t x, root, cost;
    };
    const Case cases[] = {{0, 0, 53}, {1, 1, 34}, {2, 1, 67}, {16, 4, 67}, {0xFFFFFFFF, 0xFFFF, 552}};
    for (const Case& c : cases) {
        regs(c.x, 0x11, 0x22, 0x33);
        call(0x08);
        EXPECT_EQ(cpu.R[0], c.root) << c.x;
        EXPECT_EQ(cycles, c.cost) << c.x;
        EXPECT_EQ(cpu.R[1], 0x11u);
        EXPECT_EQ(cpu.R[3], 0x33u);
    }
    // The iteration lands on the floor of the root, also next to perfect squares.
    for (uint64_t r = 1; r <= 0xFFFF; r = r * 3 + 1) {
        for (int64_t delta : {-1, 0, 1}) {
            const uint64_t x = r * r + delta;
            if (x == 0 || x > 0xFFFFFFFF) continue;
            regs(uint32_t(x), 0);
            call(0x08);
            EXPECT_EQ(cpu.R[0], uint32_t(std::sqrt(double(x)))) << x;
        }
    }
}

TEST_F(BiosHleServices, ArcTangent) {
    regs(0, 0x11, 0x22, 0x33);
    call(0x09);
    EXPECT_EQ(cpu.R[0], 0u);
    EXPECT_EQ(cpu.R[1], 0u);
    EXPECT_EQ(cpu.R[2], 0x22u);
    EXPECT_EQ(cpu.R[3], 0xA2F9u);
    EXPECT_EQ(cycles, 45u);

    regs(0x4000, 0);
    call(0x09);
    EXPECT_EQ(cpu.R[0], 0x2000u);
    EXPECT_EQ(cpu.R[1], uint32_t(-16384));
    EXPECT_EQ(cpu.R[3], 0x8000u);
    EXPECT_EQ(cycles, 67u);

    regs(uint32_t(-0x4000), 0);
    call(0x09);
    EXPECT_EQ(cpu.R[0], uint32_t(-0x2000));

    // Tangents whose square does not fit in 32 bits wrap; the angle stays a sign-extended
    // 16-bit value.
    for (uint32_t x : {46341u, 0x7FFFFFFFu, 0x80000000u, 0xFFFF0000u}) {
        regs(x, 0);
        call(0x09);
        EXPECT_TRUE(cpu.R[0] <= 0x7FFF || cpu.R[0] >= 0xFFFF8000u) << x;
        EXPECT_GE(cycles, 45u);
    }
}

TEST_F(BiosHleServices, ArcTangentOfVector) {
    struct Axis {
        int32_t x, y;
        uint32_t angle, r1;
    };
    const Axis axes[] = {
        {0, 0, 0, 0}, {5, 0, 0, 0}, {-5, 0, 0x8000, 0}, {0, 7, 0x4000, 7}, {0, -7, 0xC000, uint32_t(-7)}};
    for (const Axis& a : axes) {
        regs(uint32_t(a.x), uint32_t(a.y), 0x22, 0x33);
        call(0x0A);
        EXPECT_EQ(cpu.R[0], a.angle) << a.x << "," << a.y;
        EXPECT_EQ(cpu.R[1], a.r1);
        EXPECT_EQ(cpu.R[2], 0x22u);
        EXPECT_EQ(cpu.R[3], 0x170u);
        EXPECT_EQ(cycles, 11u);
    }

    // The diagonals are exact: the inner arctangent of +-1.0 is +-0x2000.
    struct Diagonal {
        int32_t x, y;
        uint32_t angle;
    };
    for (const Diagonal& d :
         {Diagonal{3, 3, 0x2000}, Diagonal{-3, 3, 0x6000}, Diagonal{-3, -3, 0xA000}, Diagonal{3, -3, 0xE000}}) {
        regs(uint32_t(d.x), uint32_t(d.y));
        call(0x0A);
        EXPECT_EQ(cpu.R[0], d.angle) << d.x << "," << d.y;
        EXPECT_EQ(cpu.R[1], uint32_t(-16384));
        EXPECT_EQ(cpu.R[3], 0x170u);
        EXPECT_EQ(cycles, 67u);
    }

    // One point in each octant lands near the true angle.
    const int32_t pts[][2] = {{100, 30},   {30, 100},   {-30, 100}, {-100, 30},
                              {-100, -30}, {-30, -100}, {30, -100}, {100, -30}};
    for (const auto& p : pts) {
        regs(uint32_t(p[0]), uint32_t(p[1]));
        call(0x0A);
        double want = std::atan2(double(p[1]), double(p[0])) / (2 * M_PI) * 65536.0;
        if (want < 0) want += 65536.0;
        EXPECT_NEAR(double(cpu.R[0]), want, 16.0) << p[0] << "," << p[1];
        EXPECT_EQ(cpu.R[3], 0x170u);
    }

    // Extreme components: no overflow, the angle stays 16 bits.
    const int32_t extremes[][2] = {{INT_MIN, INT_MIN}, {INT_MIN, 1},  {1, INT_MIN},      {INT_MAX, -INT_MAX},
                                   {INT_MIN, INT_MAX}, {-1, INT_MIN}, {INT_MAX, INT_MAX}};
    for (const auto& p : extremes) {
        regs(uint32_t(p[0]), uint32_t(p[1]));
        call(0x0A);
        EXPECT_LE(cpu.R[0], 0xFFFFu);
    }
}

TEST_F(BiosHleServices, CopyAndFill) {
    for (uint32_t i = 0; i < 64; ++i) mem.load(kSrc + i, {uint8_t(0x10 + i)});
    struct Case {
        uint32_t swi, control, bytes;  // bytes the destination receives
        bool fill;
    };
    const Case cases[] = {
        {0x0B, 3, 6, false},                           // three halfwords
        {0x0B, (1u << 26) | 3, 12, false},             // three words
        {0x0B, (1u << 24) | 4, 8, true},               // halfword fill
        {0x0B, (1u << 26) | (1u << 24) | 2, 8, true},  // word fill
        {0x0C, 3, 12, false},                          // exactly three words, not eight
        {0x0C, (1u << 24) | 3, 12, true},
        {0x0B, 0, 0, false},
        {0x0C, 0xFFE00000u, 0, false},  // bits above the count: count 0
    };
    for (const Case& c : cases) {
        std::fill(mem.bytes.begin() + (kDst - TestMemory::kBase), mem.bytes.begin() + (kDst - TestMemory::kBase) + 64,
                  0);
        regs(kSrc, kDst, c.control, 0x33);
        call(c.swi);
        const uint32_t count = c.control & 0x1FFFFF;
        EXPECT_EQ(cycles, 10 + 2 * count);
        const bool words = c.swi == 0x0C || (c.control & (1u << 26));
        const uint32_t unit = words ? 4 : 2;
        for (uint32_t i = 0; i < c.bytes; ++i) {
            const uint32_t from = c.fill ? kSrc + (i % unit) : kSrc + i;
            EXPECT_EQ(mem.at(kDst + i), mem.at(from)) << std::hex << c.swi << " " << c.control << " byte " << i;
        }
        expect_untouched(kDst + c.bytes, 16);
        EXPECT_EQ(cpu.R[0], kSrc);
        EXPECT_EQ(cpu.R[1], kDst);
        EXPECT_EQ(cpu.R[2], c.control);
    }
}

// Memory that charges what a long service owes, as the runtime's does, and reports play ended
// after `payments_before_end` payments.
class PayingMemory : public TestMemory {
public:
    uint64_t paid = 0;
    int payments = 0;
    int payments_before_end = 1 << 30;
    bool pay(uint64_t& owed) override {
        paid += owed;
        owed = 0;
        return ++payments < payments_before_end;
    }
};

// A call shorter than a frame's worth of cycles pays once, at its end; a longer one pays as it
// goes, in frame-sized chunks, the same total; and it stops once play has ended.
TEST(BiosHleLongServices, PayAsTheyGoAndStopWhenPlayEnds) {
    using gba::hle::kPayChunkCycles;
    struct Case {
        const char* name;
        uint32_t swi;
        uint32_t control;  // r2 of CpuSet; 0 for LZ77 (its header sets the size)
        uint64_t cost;     // the whole call's cycles when it runs to its end (0: only ended early)
    };
    const Case cases[] = {
        {"short CpuSet", 0x0B, (1u << 24) | 1000, 10 + 2 * 1000},
        {"CpuSet of the largest count", 0x0B, (1u << 24) | 0x1FFFFF, 10 + 2 * 0x1FFFFFull},
        {"LZ77 over a 16 MiB header", 0x11, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool play_ends : {false, true}) {
            if (c.cost == 0 && !play_ends) continue;
            PayingMemory mem;
            if (play_ends) mem.payments_before_end = 1;
            mem.load32(kSrc, 0xFFFFFF10u);  // an LZ77 header claiming 0xFFFFFF bytes; the rest reads 0
            ArmCpuState cpu{};
            cpu.R[0] = kSrc;
            cpu.R[1] = kDst;
            cpu.R[2] = c.control;
            uint32_t cycles = 0;
            ASSERT_TRUE(run_service(c.swi, cpu, mem, cycles));
            const uint64_t total = mem.paid + cycles;
            if (c.cost != 0 && c.cost < kPayChunkCycles) {
                EXPECT_EQ(mem.payments, 0);
                EXPECT_EQ(cycles, c.cost);
                continue;
            }
            EXPECT_GE(mem.payments, 1);
            EXPECT_LT(cycles, kPayChunkCycles);
            if (play_ends) {
                EXPECT_EQ(mem.payments, 1);
                EXPECT_EQ(cycles, 0u);  // nothing more was owed: the call ended at its payment
                EXPECT_LT(total, 2 * kPayChunkCycles);
            } else {
                EXPECT_EQ(total, c.cost);
            }
        }
    }
}

TEST_F(BiosHleServices, Checksum) {
    regs(0, 0, 0x22, 0);
    call(0x0D);
    EXPECT_EQ(cpu.R[0], 0xBAAE187Fu);
    EXPECT_EQ(cpu.R[1], 1u);
    EXPECT_EQ(cpu.R[2], 0x22u);
    EXPECT_EQ(cpu.R[3], 0x4000u);
    EXPECT_EQ(cycles, 45u);
}

TEST_F(BiosHleServices, BackgroundAffine) {
    // Entry 0: no rotation, scale (1, 2). Entry 1: half a turn, scale 1.
    mem.load32(kSrc + 0, 0x1000);  // centre x 16.0
    mem.load32(kSrc + 4, 0x2000);  // centre y 32.0
    mem.load16(kSrc + 8, 10);
    mem.load16(kSrc + 10, 20);
    mem.load16(kSrc + 12, 0x100);
    mem.load16(kSrc + 14, 0x200);
    mem.load16(kSrc + 16, 0x00FF);  // bits 0-7 are ignored
    mem.load32(kSrc + 20, 0);
    mem.load32(kSrc + 24, 0);
    mem.load16(kSrc + 28, 4);
    mem.load16(kSrc + 30, uint16_t(-2));
    mem.load16(kSrc + 32, 0x100);
    mem.load16(kSrc + 34, 0x100);
    mem.load16(kSrc + 36, 0x8000);
    regs(kSrc, kDst, 2, 0x33);
    call(0x0E);
    EXPECT_EQ(cycles, 10u + 60 * 2);
    EXPECT_EQ(mem.half(kDst + 0), 0x100u);
    EXPECT_EQ(mem.half(kDst + 2), 0u);
    EXPECT_EQ(mem.half(kDst + 4), 0u);
    EXPECT_EQ(mem.half(kDst + 6), 0x200u);
    EXPECT_EQ(mem.word(kDst + 8), uint32_t((16 - 10) * 256));
    EXPECT_EQ(mem.word(kDst + 12), uint32_t((32 - 40) * 256));
    EXPECT_EQ(mem.half(kDst + 16), 0xFF00u);  // pa = -1.0
    EXPECT_EQ(mem.half(kDst + 22), 0xFF00u);  // pd = -1.0
    // start = 0 - (4 * -1, -2 * -1) = (4, -2), give or take the float sine of pi.
    EXPECT_NEAR(double(int32_t(mem.word(kDst + 24))), 4 * 256, 1);
    EXPECT_NEAR(double(int32_t(mem.word(kDst + 28))), -2 * 256, 1);
    expect_untouched(kDst + 32, 16);
    EXPECT_EQ(cpu.R[0], kSrc);
    EXPECT_EQ(cpu.R[1], kDst);

    // A negative count does nothing and costs 10.
    std::vector<uint8_t> before = mem.bytes;
    regs(kSrc, kDst, uint32_t(-3), 0);
    call(0x0E);
    EXPECT_EQ(cycles, 10u);
    EXPECT_EQ(mem.bytes, before);
}

TEST_F(BiosHleServices, SpriteAffineWithStride) {
    mem.load(kSrc, {0x00, 0x01, 0x00, 0x01, 0x00, 0x40, 0, 0,    // scale 1, quarter turn
                    0x00, 0x02, 0x80, 0x00, 0x00, 0x00, 0, 0});  // scale (2, 0.5), no turn
    for (uint32_t stride : {2u, 8u}) {
        std::fill(mem.bytes.begin() + (kDst - TestMemory::kBase), mem.bytes.end(), 0);
        regs(kSrc, kDst, 2, stride);
        call(0x0F);
        EXPECT_EQ(cycles, 10u + 40 * 2);
        const uint32_t want[2][4] = {{0, 0xFF00, 0x100, 0}, {0x200, 0, 0, 0x80}};
        for (int e = 0; e < 2; ++e) {
            for (int k = 0; k < 4; ++k) {
                EXPECT_EQ(mem.half(kDst + 4 * stride * e + stride * k), want[e][k]) << stride << " " << e << " " << k;
            }
        }
        if (stride == 8) {
            // Sprite attribute memory: the matrix halfwords sit in every fourth halfword.
            for (uint32_t i = 0; i < 64; i += 8) expect_untouched(kDst + i + 2, 6);
        }
        expect_untouched(kDst + 8 * stride, 16);
        EXPECT_EQ(cpu.R[3], stride);
    }
    regs(kSrc, kDst, 0x80000000u, 2);
    call(0x0F);
    EXPECT_EQ(cycles, 10u);
}

TEST_F(BiosHleServices, BitUnpack) {
    constexpr uint32_t kParams = kSrc + 0x80;
    auto params = [&](uint16_t length, uint8_t src_width, uint8_t dst_width, uint32_t offset) {
        mem.load16(kParams, length);
        mem.load(kParams + 2, {src_width, dst_width});
        mem.load32(kParams + 4, offset);
    };
    mem.load(kSrc, {0xA5, 0xE4, 0x21, 0x43});

    // Bad widths or an empty source: nothing, registers kept, 45 cycles.
    for (auto [len, sw, dw] : {std::tuple{1, 3, 8}, std::tuple{1, 1, 3}, std::tuple{0, 1, 4}, std::tuple{1, 16, 32}}) {
        params(uint16_t(len), uint8_t(sw), uint8_t(dw), 0);
        regs(kSrc, kDst, kParams, 0x33);
        call(0x10);
        EXPECT_EQ(cycles, 45u);
        EXPECT_EQ(cpu.R[0], kSrc);
        EXPECT_EQ(cpu.R[1], kDst);
        expect_untouched(kDst, 8);
    }

    // 1 bit to 4 bits with offset 1 added to zero units too: bits 1,0,1,0,0,1,0,1 -> 2,1,2,1,1,2,1,2.
    params(1, 1, 4, 0x80000001u);
    regs(kSrc, kDst, kParams);
    call(0x10);
    EXPECT_EQ(mem.word(kDst), 0x21211212u);
    EXPECT_EQ(cpu.R[0], kSrc + 1);
    EXPECT_EQ(cpu.R[1], kDst + 4);

    // 2 bits to 8 bits with offset 5: zero units stay zero.
    params(1, 2, 8, 5);
    regs(kSrc + 1, kDst, kParams);
    call(0x10);
    EXPECT_EQ(mem.word(kDst), 0x08070600u);

    // 8 bits to 16 bits, three units: the third (partial word) is never written.
    std::fill(mem.bytes.begin() + (kDst - TestMemory::kBase), mem.bytes.begin() + (kDst - TestMemory::kBase) + 16, 0);
    params(3, 8, 16, 0);
    regs(kSrc, kDst, kParams);
    call(0x10);
    EXPECT_EQ(mem.word(kDst), 0x00E400A5u);
    expect_untouched(kDst + 4, 8);
    EXPECT_EQ(cpu.R[0], kSrc + 3);
    EXPECT_EQ(cpu.R[1], kDst + 4);

    // Units grown by the offset are OR-ed unmasked into the next slot: 4 to 4 bits, offset 0xF.
    params(4, 4, 4, 0xF);
    regs(kSrc + 2, kDst, kParams);  // source 0x21 0x43 0x?? 0x??: units 1,2,3,4,0,0,0,0
    mem.load(kSrc + 4, {0, 0});
    call(0x10);
    // 0x10 | 0x11<<4 | 0x12<<8 | 0x13<<12
    EXPECT_EQ(mem.word(kDst), 0x10u | (0x11u << 4) | (0x12u << 8) | (0x13u << 12));
}

TEST_F(BiosHleServices, Lz77) {
    // A literal 'A', then a block of length 5 at distance 0: six 'A's.
    mem.load(kSrc, {0x10, 6, 0, 0, 0x40, 'A', 0x20, 0x00});
    regs(kSrc, kDst, 0x22, 0x33);
    call(0x11);
    EXPECT_EQ(mem.range(kDst, 7), (std::vector<uint8_t>{'A', 'A', 'A', 'A', 'A', 'A', 0}));
    EXPECT_EQ(cpu.R[0], kSrc + 8);
    EXPECT_EQ(cpu.R[1], kDst + 6);
    EXPECT_EQ(cpu.R[2], 0x22u);
    EXPECT_EQ(cpu.R[3], 0u);
    EXPECT_EQ(cycles, 20u + 14 + 32 + 62 + 10 * 2);

    // A block longer than the remaining size is copied whole.
    mem.load(kSrc, {0x10, 4, 0, 0, 0x40, 'B', 0x50, 0x00});  // literal, block of 8
    regs(kSrc, kDst);
    call(0x11);
    EXPECT_EQ(cpu.R[1], kDst + 9);
    EXPECT_EQ(mem.range(kDst, 10), (std::vector<uint8_t>{'B', 'B', 'B', 'B', 'B', 'B', 'B', 'B', 'B', 0}));

    // Size 0: nothing written, r0 after the header.
    mem.load(kSrc, {0x10, 0, 0, 0});
    regs(kSrc, kDst + 0x100);
    call(0x11);
    EXPECT_EQ(cpu.R[0], kSrc + 4);
    EXPECT_EQ(cpu.R[1], kDst + 0x100);
    EXPECT_EQ(cycles, 20u);
    expect_untouched(kDst + 0x100, 8);
}

TEST_F(BiosHleServices, Lz77HalfwordFormWritesOnlyHalfwords) {
    // 'A', 'B', then a block of length 4 at distance 1: ABABAB; spans two flag bytes.
    mem.load(kSrc, {0x10, 6, 0, 0, 0x20, 'A', 'B', 0x10, 0x01});
    regs(kSrc, kDst);
    call(0x12);
    EXPECT_EQ(mem.range(kDst, 6), (std::vector<uint8_t>{'A', 'B', 'A', 'B', 'A', 'B'}));
    EXPECT_EQ(cpu.R[0], kSrc + 9);
    EXPECT_EQ(cpu.R[1], kDst + 6);
    EXPECT_EQ(cycles, 20u + 14 + 32 * 2 + 74 + 14 * 1);
    EXPECT_EQ(mem.byte_writes, 0u);

    // An odd-sized output: the last byte goes out with the byte memory holds above it.
    mem.load(kDst + 0x20, {0, 0, 0, 0xEE});
    mem.load(kSrc, {0x10, 3, 0, 0, 0x00, 'x', 'y', 'z'});
    regs(kSrc, kDst + 0x20);
    call(0x12);
    EXPECT_EQ(mem.range(kDst + 0x20, 4), (std::vector<uint8_t>{'x', 'y', 'z', 0xEE}));
    EXPECT_EQ(cpu.R[1], kDst + 0x23);
    EXPECT_EQ(mem.byte_writes, 0u);

    // A block reading the byte that still waits for its partner sees memory as it was.
    mem.load(kDst + 0x40, {0x77, 0x77});
    mem.load(kSrc, {0x10, 2, 0, 0, 0x40, 'q', 0x00, 0x00});  // 'q', then one byte at distance 0
    regs(kSrc, kDst + 0x40);
    call(0x12);
    EXPECT_EQ(mem.range(kDst + 0x40, 2), (std::vector<uint8_t>{'q', 0x77}));
}

TEST_F(BiosHleServices, Huffman) {
    // Tree: root -> 'A' on 0, node on 1; node -> 'B' on 0, 'C' on 1. Codes A=0, B=10, C=11.
    auto tree = [&](uint8_t header_low, uint32_t out_size, uint8_t a, uint8_t b, uint8_t c) {
        mem.load32(kSrc, (out_size << 8) | header_low);
        mem.load(kSrc + 4, {3, 0x80, a, 0xC0, b, c, 0, 0});
        mem.load32(kSrc + 12, 0x58000000u);  // 0 10 11 0, then zeros (A)
        mem.load32(kSrc + 16, 0x00000000u);
    };
    tree(0x28, 4, 'A', 'B', 'C');
    regs(kSrc + 2, kDst, 0x22, 0x33);  // header address is r0 & ~3
    call(0x13);
    EXPECT_EQ(mem.word(kDst), 0x41434241u);  // A B C A, low slots first
    expect_untouched(kDst + 4, 8);
    EXPECT_EQ(cpu.R[0], kSrc + 16);
    EXPECT_EQ(cpu.R[1], kDst + 4);
    EXPECT_EQ(cpu.R[2], 0x22u);
    EXPECT_EQ(cpu.R[3], 0x33u);
    EXPECT_EQ(cycles, 45u);

    // 4-bit data: values masked to 4 bits, eight per word: A B C A A A A A.
    tree(0x24, 4, 0xF1, 0x02, 0x03);
    regs(kSrc, kDst);
    call(0x13);
    EXPECT_EQ(mem.word(kDst), 0x11111321u);

    // Data sizes 1 and 3 do nothing.
    for (uint8_t bad : {0x21, 0x23}) {
        tree(bad, 4, 'A', 'B', 'C');
        regs(kSrc, kDst + 0x40, 0x22, 0x33);
        call(0x13);
        EXPECT_EQ(cycles, 45u);
        EXPECT_EQ(cpu.R[0], kSrc);
        EXPECT_EQ(cpu.R[1], kDst + 0x40);
        expect_untouched(kDst + 0x40, 8);
    }

    // Output size 0: r0 at the bit stream.
    tree(0x28, 0, 'A', 'B', 'C');
    regs(kSrc, kDst + 0x40);
    call(0x13);
    EXPECT_EQ(cpu.R[0], kSrc + 12);
    EXPECT_EQ(cpu.R[1], kDst + 0x40);
}

TEST_F(BiosHleServices, HuffmanWalkThatNeverFindsDataEnds) {
    // A zero tree never reaches data; the walk leaves the table and the call still returns.
    mem.load32(kSrc, (0xFFFFFFu << 8) | 0x28);
    regs(kSrc, kDst);
    call(0x13);
    EXPECT_EQ(cpu.R[1], kDst);
    EXPECT_TRUE(mem.outside_writes.empty());
}

TEST_F(BiosHleServices, RunLength) {
    struct Case {
        const char* name;
        bool halfwords;
        std::vector<uint8_t> stream;  // after the header
        uint32_t size;
        std::vector<uint8_t> out;  // including padding
        uint32_t consumed;
    };
    const Case cases[] = {
        {"run of 5, bytes", false, {0x82, 'x'}, 5, {'x', 'x', 'x', 'x', 'x', 0, 0, 0}, 2},
        {"literals and run, bytes",
         false,
         {0x02, 'a', 'b', 'c', 0x80, 'z'},
         6,
         {'a', 'b', 'c', 'z', 'z', 'z', 0, 0},
         6},
        {"run cut by size", false, {0x85, 'q', 0x00, 'r'}, 4, {'q', 'q', 'q', 'q'}, 2},
        {"literals cut by size", false, {0x07, '1', '2', '3', '4', '5'}, 3, {'1', '2', '3', 0}, 4},
        {"even size, halfwords", true, {0x02, 'a', 'b', 'c', 0x80, 'z'}, 6, {'a', 'b', 'c', 'z', 'z', 'z', 0, 0}, 6},
        {"word size, halfwords", true, {0x85, 'w'}, 8, {'w', 'w', 'w', 'w', 'w', 'w', 'w', 'w'}, 2},
        {"odd size, halfwords", true, {0x82, 'x'}, 5, {'x', 'x', 'x', 'x', 'x', 0, 0, 0}, 2},
    };
    for (const Case& c : cases) {
        std::fill(mem.bytes.begin(), mem.bytes.end(), 0xCD);
        mem.byte_writes = 0;
        mem.load32(kSrc, (c.size << 8) | 0x30);
        for (size_t i = 0; i < c.stream.size(); ++i) mem.load(kSrc + 4 + uint32_t(i), {c.stream[i]});
        regs(kSrc, kDst);
        call(c.halfwords ? 0x15 : 0x14);
        EXPECT_EQ(mem.range(kDst, uint32_t(c.out.size())), c.out) << c.name;
        EXPECT_EQ(mem.at(kDst + uint32_t(c.out.size())), 0xCD) << c.name;
        EXPECT_EQ(cpu.R[1], kDst + c.out.size()) << c.name;
        EXPECT_EQ(cpu.R[0], kSrc + 4 + c.consumed) << c.name;
        EXPECT_EQ(cycles, 45u);
        if (c.halfwords) {
            EXPECT_EQ(mem.byte_writes, 0u) << c.name;
        }
    }
}

TEST_F(BiosHleServices, DifferenceFilters) {
    // 8-bit, byte writes: running sums mod 256.
    mem.load32(kSrc, (4u << 8) | 0x81);
    mem.load(kSrc + 4, {1, 2, 3, 0xFF, 4});
    regs(kSrc + 3, kDst, 0x22, 0x33);  // header address is r0 & ~3
    call(0x16);
    EXPECT_EQ(mem.range(kDst, 5), (std::vector<uint8_t>{1, 3, 6, 5, 0}));
    EXPECT_EQ(cpu.R[0], kSrc + 8);
    EXPECT_EQ(cpu.R[1], kDst + 4);
    EXPECT_EQ(cpu.R[3], 0x33u);
    EXPECT_EQ(cycles, 45u);

    // 8-bit, halfword writes, odd size: the byte after the data completes the last halfword.
    mem.load32(kSrc, (3u << 8) | 0x81);
    mem.load(kSrc + 4, {1, 2, 3, 4, 9});
    regs(kSrc, kDst + 0x10);
    mem.byte_writes = 0;
    call(0x17);
    EXPECT_EQ(mem.range(kDst + 0x10, 5), (std::vector<uint8_t>{1, 3, 6, 10, 0}));
    EXPECT_EQ(cpu.R[0], kSrc + 8);
    EXPECT_EQ(cpu.R[1], kDst + 0x14);
    EXPECT_EQ(mem.byte_writes, 0u);

    // 16-bit: sizes 5 and 6 both process three halfwords.
    for (uint32_t size : {5u, 6u}) {
        mem.load32(kSrc, (size << 8) | 0x82);
        mem.load(kSrc + 4, {0x00, 0x10, 0x00, 0xF0, 0x01, 0x00, 0x55, 0x55});
        regs(kSrc, kDst + 0x20);
        call(0x18);
        EXPECT_EQ(mem.range(kDst + 0x20, 8), (std::vector<uint8_t>{0x00, 0x10, 0x00, 0x00, 0x01, 0x00, 0, 0}));
        EXPECT_EQ(cpu.R[0], kSrc + 10);
        EXPECT_EQ(cpu.R[1], kDst + 0x26);
    }

    // Size 0 writes nothing: r0 after the header, r1 kept.
    mem.load32(kSrc, 0x81);
    for (uint32_t swi : {0x16u, 0x17u, 0x18u}) {
        regs(kSrc + 1, kDst + 0x40);
        call(swi);
        EXPECT_EQ(cpu.R[0], kSrc + 4);
        EXPECT_EQ(cpu.R[1], kDst + 0x40);
        expect_untouched(kDst + 0x40, 4);
    }
}

TEST_F(BiosHleServices, SoundBias) {
    for (auto [r0, value] : {std::pair{1u, 0x200u}, std::pair{0x8000u, 0x200u}, std::pair{0u, 0u}}) {
        mem.outside_writes.clear();
        regs(r0, 0);
        call(0x19);
        ASSERT_EQ(mem.outside_writes.size(), 1u);
        EXPECT_EQ(mem.outside_writes[0].address, 0x04000088u);
        EXPECT_EQ(mem.outside_writes[0].width, 2u);
        EXPECT_EQ(mem.outside_writes[0].value, value);
        EXPECT_EQ(cycles, 45u);
    }
}

TEST_F(BiosHleServices, MidiKeyToFrequency) {
    struct Case {
        uint32_t freq, key, fine, want;
    };
    const Case cases[] = {
        {44100, 180, 0, 44100},
        {44100, 168, 0, 22050},                      // an octave down
        {44100, 192, 0, 88200},                      // an octave up
        {0x10000000, 0, 0, 0x2000},                  // 15 octaves down
        {44100, 179, 256, 44100},                    // 256/256 of a semitone makes up one key
        {1000, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},  // overflows to infinity: saturates
        {0, 0xFFFFFFFF, 0, 0},                       // 0 / 0 is NaN: 0
    };
    for (const Case& c : cases) {
        mem.load32(kSrc + 4, c.freq);
        regs(kSrc, c.key, c.fine, 0x33);
        call(0x1F);
        EXPECT_EQ(cpu.R[0], c.want) << c.freq << " key " << c.key << " fine " << c.fine;
        EXPECT_EQ(cpu.R[1], c.key);
        EXPECT_EQ(cycles, 45u);
    }
}

// Hostile arguments: addresses at the end of the address space, unaligned, and counts far
// beyond the memory given. The calls wrap their addresses in 32 bits (the sanitizer build proves
// no overflow or bad shift) and leave the buffer they were not pointed at alone.
TEST_F(BiosHleServices, HostileArgumentsStayDefined) {
    struct Case {
        uint32_t swi, r0, r1, r2, r3;
    };
    const uint32_t top = 0xFFFFFFFF;
    const Case cases[] = {
        {0x0B, top - 1, top - 3, 0x1FFFFF, 0},
        {0x0C, top, 0x00000001, 0xFFFFFFFF, 0},
        {0x0E, top - 7, top - 5, 5, 0},
        {0x0F, top, top, 5, 0x80000000},
        {0x10, top, top, top - 2, 0},
        {0x11, top - 2, top, 0, 0},
        {0x12, top - 1, top, 0, 0},
        {0x13, top, top - 1, 0, 0},
        {0x14, top - 2, top, 0, 0},
        {0x15, top, top - 2, 0, 0},
        {0x16, top, top, 0, 0},
        {0x17, top, top, 0, 0},
        {0x18, top, top, 0, 0},
        {0x1F, top - 3, 0x80000000, 0x80000000, 0},
    };
    for (const Case& c : cases) {
        regs(c.r0, c.r1, c.r2, c.r3);
        call(c.swi);
    }
    EXPECT_EQ(std::count(mem.bytes.begin(), mem.bytes.end(), 0), long(mem.bytes.size()));
}

}  // namespace
