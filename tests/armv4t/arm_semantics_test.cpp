// The processor's conditions, shifter and adder as armv4t/arm_semantics.h computes them, against
// the architecture: worked values at the edges, and the adder's definition (the unsigned and the
// signed sum of the operands and the carry in) over the operands where carries and overflows
// change.
#include "armv4t/arm_semantics.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(ArmSemanticsTest, Conditions) {
    // EQ/NE, CS/CC, ..., LE/GT: each odd condition is the opposite of the even one before it.
    for (uint32_t f = 0; f < 16; ++f) {
        const uint32_t n = (f >> 3) & 1u, z = (f >> 2) & 1u, c = (f >> 1) & 1u, v = f & 1u;
        for (uint32_t cond = 0; cond < 14; cond += 2) {
            EXPECT_NE(arm_cond_holds(cond, n, z, c, v), arm_cond_holds(cond + 1, n, z, c, v)) << cond << " flags " << f;
        }
        EXPECT_TRUE(arm_cond_holds(14, n, z, c, v));
        EXPECT_FALSE(arm_cond_holds(15, n, z, c, v));
        EXPECT_TRUE(arm_cond_holds(0x1E, n, z, c, v)) << "only the low four bits count";
    }
    struct Case {
        uint32_t cond, psr;
        bool holds;
    } cases[] = {
        {0x0, 0x40000000u, true},   // EQ: Z
        {0x2, 0x20000000u, true},   // CS: C
        {0x4, 0x80000000u, true},   // MI: N
        {0x6, 0x10000000u, true},   // VS: V
        {0x8, 0x20000000u, true},   // HI: C and not Z
        {0x8, 0x60000000u, false},  // HI with Z
        {0xA, 0x90000000u, true},   // GE: N = V
        {0xA, 0x80000000u, false},  // GE: N != V
        {0xC, 0x00000000u, true},   // GT: not Z and N = V
        {0xC, 0xD0000000u, false},  // GT with Z
        {0xD, 0x10000000u, true},   // LE: N != V
        {0x0, 0x0FFFFFFFu, false},  // only bits 28-31 are flags
    };
    for (const Case& k : cases)
        EXPECT_EQ(arm_cond_psr(k.cond, k.psr), k.holds) << k.cond << " psr " << std::hex << k.psr;
}

TEST(ArmSemanticsTest, ShifterByRegisterAmount) {
    enum Kind { LSL, LSR, ASR, ROR, RRX };
    struct Case {
        Kind kind;
        uint32_t value, amount;
        uint32_t result;
        int carry;  // -1: the carry in, unchanged
    } cases[] = {
        {LSL, 0x80000001u, 0, 0x80000001u, -1}, {LSL, 0x80000001u, 1, 0x00000002u, 1},
        {LSL, 0x00000003u, 31, 0x80000000u, 1}, {LSL, 0x00000003u, 32, 0, 1},
        {LSL, 0x00000002u, 32, 0, 0},           {LSL, 0xFFFFFFFFu, 33, 0, 0},
        {LSL, 0xFFFFFFFFu, 255, 0, 0},          {LSR, 0x00000005u, 0, 0x00000005u, -1},
        {LSR, 0x00000003u, 1, 0x00000001u, 1},  {LSR, 0x80000000u, 31, 0x00000001u, 0},
        {LSR, 0x80000000u, 32, 0, 1},           {LSR, 0x7FFFFFFFu, 32, 0, 0},
        {LSR, 0xFFFFFFFFu, 33, 0, 0},           {ASR, 0x40000000u, 0, 0x40000000u, -1},
        {ASR, 0x80000008u, 4, 0xF8000000u, 1},  {ASR, 0x80000000u, 31, 0xFFFFFFFFu, 0},
        {ASR, 0x80000000u, 32, 0xFFFFFFFFu, 1}, {ASR, 0x80000000u, 200, 0xFFFFFFFFu, 1},
        {ASR, 0x7FFFFFFFu, 32, 0, 0},           {ASR, 0x7FFFFFFFu, 31, 0, 1},
        {ROR, 0x12345678u, 0, 0x12345678u, -1}, {ROR, 0x12345678u, 4, 0x81234567u, 1},
        {ROR, 0x00000002u, 1, 0x00000001u, 0},  {ROR, 0x80000001u, 32, 0x80000001u, 1},
        {ROR, 0x12345678u, 64, 0x12345678u, 0}, {ROR, 0x00000001u, 33, 0x80000000u, 1},
        {RRX, 0x00000001u, 0, 0x00000000u, 1},  {RRX, 0xFFFFFFFEu, 0, 0x7FFFFFFFu, 0},
    };
    for (const Case& k : cases) {
        for (uint32_t carry_in : {0u, 1u}) {
            uint32_t c = carry_in;
            uint32_t r = 0;
            switch (k.kind) {
                case LSL: r = arm_lsl(k.value, k.amount, &c); break;
                case LSR: r = arm_lsr(k.value, k.amount, &c); break;
                case ASR: r = arm_asr(k.value, k.amount, &c); break;
                case ROR: r = arm_ror(k.value, k.amount, &c); break;
                case RRX: r = arm_rrx(k.value, &c); break;
            }
            // RRX shifts the carry in into bit 31.
            const uint32_t expected = k.kind == RRX ? k.result | (carry_in << 31) : k.result;
            EXPECT_EQ(r, expected) << "kind " << k.kind << " value " << std::hex << k.value << std::dec << " by "
                                   << k.amount << " carry in " << carry_in;
            EXPECT_EQ(c, k.carry < 0 ? carry_in : uint32_t(k.carry))
                << "kind " << k.kind << " value " << std::hex << k.value << std::dec << " by " << k.amount
                << " carry in " << carry_in;
        }
    }
}

// The adder as the architecture defines it: the result is the low word of a + b + cin; C is set
// when the unsigned sum does not fit in 32 bits, V when the signed sum does not.
struct Sum {
    uint32_t r, c, v;
};
Sum add_with_carry(uint32_t a, uint32_t b, uint32_t cin) {
    const uint64_t unsigned_sum = uint64_t{a} + uint64_t{b} + cin;
    const int64_t signed_sum = int64_t{int32_t(a)} + int64_t{int32_t(b)} + cin;
    const uint32_t r = uint32_t(unsigned_sum);
    return {r, unsigned_sum != r ? 1u : 0u, signed_sum != int32_t(r) ? 1u : 0u};
}

enum class Op { Add, Sub, Adc, Sbc, Rsb, Rsc };
// a OP b with the carry in cin (only adc, sbc and rsc read it) as the architecture forms it:
// subtraction adds NOT b with a carry in of 1 (sub, rsb) or of C (sbc, rsc).
Sum reference(Op op, uint32_t a, uint32_t b, uint32_t cin) {
    switch (op) {
        case Op::Add: return add_with_carry(a, b, 0);
        case Op::Sub: return add_with_carry(a, ~b, 1);
        case Op::Adc: return add_with_carry(a, b, cin);
        case Op::Sbc: return add_with_carry(a, ~b, cin);
        case Op::Rsb: return add_with_carry(b, ~a, 1);
        case Op::Rsc: return add_with_carry(b, ~a, cin);
    }
    return {};
}

// The operation through both forms of the header: on four flag words, and on a status word whose
// other bits (I, T, a mode) must stay.
struct Both {
    uint32_t r;
    ArmFlags f;
    uint32_t psr;
};
constexpr uint32_t kOtherBits = 0x000000BFu;  // I and T set, F clear, System mode
Both run(Op op, uint32_t a, uint32_t b, uint32_t cin) {
    Both out{};
    out.f = ArmFlags{1u, 1u, cin, 1u};
    const uint32_t psr = 0xF0000000u | kOtherBits;
    switch (op) {
        case Op::Add:
            out.r = arm_add(&out.f, a, b);
            out.psr = arm_psr_add(psr, a, b, a + b);
            break;
        case Op::Sub:
            out.r = arm_sub(&out.f, a, b);
            out.psr = arm_psr_sub(psr, a, b, a - b);
            break;
        case Op::Adc:
            out.r = arm_adc(&out.f, a, b);
            out.psr = arm_psr_adc(psr, a, b, cin, a + b + cin);
            break;
        case Op::Sbc:
            out.r = arm_sbc(&out.f, a, b);
            out.psr = arm_psr_sbc(psr, a, b, cin, a - b - (1u - cin));
            break;
        case Op::Rsb:
            out.r = arm_rsb(&out.f, a, b);
            out.psr = arm_psr_sub(psr, b, a, b - a);
            break;
        case Op::Rsc:
            out.r = arm_rsc(&out.f, a, b);
            out.psr = arm_psr_sbc(psr, b, a, cin, b - a - (1u - cin));
            break;
    }
    return out;
}

TEST(ArmSemanticsTest, AdderEdges) {
    struct Case {
        Op op;
        uint32_t a, b, cin;
        uint32_t r, n, z, c, v;
    } cases[] = {
        {Op::Add, 0x7FFFFFFFu, 1, 0, 0x80000000u, 1, 0, 0, 1},
        {Op::Add, 0xFFFFFFFFu, 1, 0, 0, 0, 1, 1, 0},
        {Op::Add, 0x80000000u, 0x80000000u, 0, 0, 0, 1, 1, 1},
        {Op::Add, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0xFFFFFFFEu, 1, 0, 1, 0},
        {Op::Add, 0, 0, 1, 0, 0, 1, 0, 0},  // add ignores the carry in
        {Op::Sub, 5, 5, 0, 0, 0, 1, 1, 0},  // equal: no borrow
        {Op::Sub, 0, 1, 1, 0xFFFFFFFFu, 1, 0, 0, 0},
        {Op::Sub, 0x80000000u, 1, 0, 0x7FFFFFFFu, 0, 0, 1, 1},
        {Op::Sub, 0x7FFFFFFFu, 0xFFFFFFFFu, 0, 0x80000000u, 1, 0, 0, 1},
        {Op::Sub, 0, 0x80000000u, 0, 0x80000000u, 1, 0, 0, 1},
        {Op::Adc, 0xFFFFFFFFu, 0, 1, 0, 0, 1, 1, 0},
        {Op::Adc, 0x7FFFFFFFu, 0, 1, 0x80000000u, 1, 0, 0, 1},
        {Op::Adc, 0xFFFFFFFFu, 0xFFFFFFFFu, 1, 0xFFFFFFFFu, 1, 0, 1, 0},
        {Op::Adc, 0x80000000u, 0x7FFFFFFFu, 1, 0, 0, 1, 1, 0},
        {Op::Adc, 0x7FFFFFFFu, 0x7FFFFFFFu, 0, 0xFFFFFFFEu, 1, 0, 0, 1},
        {Op::Sbc, 0, 0, 1, 0, 0, 1, 1, 0},
        {Op::Sbc, 0, 0, 0, 0xFFFFFFFFu, 1, 0, 0, 0},
        {Op::Sbc, 5, 5, 0, 0xFFFFFFFFu, 1, 0, 0, 0},
        {Op::Sbc, 0x80000000u, 0, 0, 0x7FFFFFFFu, 0, 0, 1, 1},
        {Op::Sbc, 0x7FFFFFFFu, 0xFFFFFFFFu, 1, 0x80000000u, 1, 0, 0, 1},
        {Op::Rsb, 1, 5, 0, 4, 0, 0, 1, 0},
        {Op::Rsb, 1, 0, 0, 0xFFFFFFFFu, 1, 0, 0, 0},
        {Op::Rsc, 1, 0, 1, 0xFFFFFFFFu, 1, 0, 0, 0},
        {Op::Rsc, 0, 0x80000000u, 0, 0x7FFFFFFFu, 0, 0, 1, 1},
        {Op::Rsc, 3, 3, 1, 0, 0, 1, 1, 0},
    };
    for (const Case& k : cases) {
        const Both got = run(k.op, k.a, k.b, k.cin);
        const uint32_t flags = (k.n << 31) | (k.z << 30) | (k.c << 29) | (k.v << 28);
        EXPECT_EQ(got.r, k.r) << int(k.op) << " " << std::hex << k.a << ", " << k.b << " carry " << k.cin;
        EXPECT_EQ(got.f.n, k.n) << int(k.op) << " " << std::hex << k.a << ", " << k.b << " carry " << k.cin;
        EXPECT_EQ(got.f.z, k.z) << int(k.op) << " " << std::hex << k.a << ", " << k.b << " carry " << k.cin;
        EXPECT_EQ(got.f.c, k.c) << int(k.op) << " " << std::hex << k.a << ", " << k.b << " carry " << k.cin;
        EXPECT_EQ(got.f.v, k.v) << int(k.op) << " " << std::hex << k.a << ", " << k.b << " carry " << k.cin;
        EXPECT_EQ(got.psr, flags | kOtherBits)
            << int(k.op) << " " << std::hex << k.a << ", " << k.b << " carry " << k.cin;
    }
}

TEST(ArmSemanticsTest, AdderAgainstTheDefinition) {
    const uint32_t edges[] = {0u,          1u,          2u,          0x3FFFFFFFu, 0x40000000u, 0x7FFFFFFEu,
                              0x7FFFFFFFu, 0x80000000u, 0x80000001u, 0xBFFFFFFFu, 0xFFFFFFFEu, 0xFFFFFFFFu};
    for (Op op : {Op::Add, Op::Sub, Op::Adc, Op::Sbc, Op::Rsb, Op::Rsc}) {
        for (uint32_t a : edges) {
            for (uint32_t b : edges) {
                for (uint32_t cin : {0u, 1u}) {
                    const Sum want = reference(op, a, b, cin);
                    const Both got = run(op, a, b, cin);
                    const uint32_t flags =
                        ((want.r >> 31) << 31) | (want.r == 0 ? 1u << 30 : 0u) | (want.c << 29) | (want.v << 28);
                    ASSERT_EQ(got.r, want.r) << int(op) << " " << std::hex << a << ", " << b << " carry " << cin;
                    ASSERT_EQ(got.f.c, want.c) << int(op) << " " << std::hex << a << ", " << b << " carry " << cin;
                    ASSERT_EQ(got.f.v, want.v) << int(op) << " " << std::hex << a << ", " << b << " carry " << cin;
                    ASSERT_EQ(got.psr, flags | kOtherBits)
                        << int(op) << " " << std::hex << a << ", " << b << " carry " << cin;
                }
            }
        }
    }
}

TEST(ArmSemanticsTest, LogicalAndNzKeepTheOtherFlags) {
    ArmFlags f{0u, 0u, 0u, 1u};
    EXPECT_EQ(arm_logic(&f, 0x80000000u, 7u), 0x80000000u);  // any non-zero carry counts as 1
    EXPECT_EQ(f.n, 1u);
    EXPECT_EQ(f.z, 0u);
    EXPECT_EQ(f.c, 1u);
    EXPECT_EQ(f.v, 1u);
    EXPECT_EQ(arm_psr_nzc(0x10000000u | kOtherBits, 0, 0), 0x50000000u | kOtherBits);
    EXPECT_EQ(arm_psr_nz(0x30000000u | kOtherBits, 0x80000000u), 0xB0000000u | kOtherBits);
    // A long multiply's result: N from bit 63, Z from all 64 bits.
    EXPECT_EQ(arm_psr_nz_long(kOtherBits, 0x8000000000000000ull), 0x80000000u | kOtherBits);
    EXPECT_EQ(arm_psr_nz_long(kOtherBits, 0x0000000100000000ull), kOtherBits);
    EXPECT_EQ(arm_psr_nz_long(kOtherBits, 0), 0x40000000u | kOtherBits);
    // Flags through four words and back: only the flags of the mask change.
    const ArmFlags all = arm_flags_of(0xA0000000u);
    EXPECT_EQ(all.n + all.z * 2 + all.c * 4 + all.v * 8, 5u);
    EXPECT_EQ(arm_psr_with(0x50000000u | kOtherBits, &all, 0x60000000u), 0x30000000u | kOtherBits);
}

}  // namespace
