// Arithmetic, copy, affine, checksum, sound-bias and MIDI services of the high-level BIOS.
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

#include "gba/bios/hle_services.h"

namespace gba::hle {

namespace {

// Shifts the value left until its top bit is set and counts the shifts, so 1 gives 31 and
// 0x80000000 gives 0. Both divide's cost formulas rest on it.
uint32_t clz32(uint32_t v) {
    uint32_t n = 0;
    // Zero has no bit that could reach the top, so the loop below would never end.
    if (v == 0) return 32;
    while (!(v & 0x80000000u)) {
        v <<= 1;
        ++n;
    }
    return n;
}

// Float to integer as the BIOS arithmetic needs it without undefined behaviour: NaN gives 0,
// out-of-range values saturate to the int64 range, the caller keeps the low bits.
int64_t float_to_i64(float v) {
    if (std::isnan(v)) return 0;
    // 2^63 is exact as a float while the int64 maximum is not. The upper test therefore has to
    // include equality, and -2^63 itself still converts normally.
    constexpr float kTwo63 = 9223372036854775808.0f;
    if (v >= kTwo63) return std::numeric_limits<int64_t>::max();
    if (v < -kTwo63) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(v);
}

// 32-bit products wrap, as the console's multiplier does.
int32_t mul32(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

// Multiplier timing by the significant bytes of a value.
uint32_t mul_timing(int32_t value) {
    const uint32_t v = static_cast<uint32_t>(value);
    // True when the bits from from_bit up are plain sign extension, all zeros or all ones. 0x1234
    // fails at 8 and passes at 16, so it costs 2; -2 passes at 8 and costs 1.
    auto all_same = [v](int from_bit) {
        const uint32_t top = v >> from_bit;
        return top == 0 || top == (0xFFFFFFFFu >> from_bit);
    };
    if (all_same(8)) return 1;
    if (all_same(16)) return 2;
    if (all_same(24)) return 3;
    return 4;
}

// Signed 32-bit division truncated toward zero; the one overflowing case wraps.
int32_t div32(int32_t n, int32_t d) {
    // INT_MIN / -1 does not fit in 32 bits and is undefined for the host, so -1 is handled by
    // unsigned negation, which turns 0x80000000 into itself. The divisor must not be 0; arc_tan2
    // answers zero components before it divides.
    if (d == -1) return static_cast<int32_t>(0u - static_cast<uint32_t>(n));
    return n / d;
}

// Leaves the quotient in r0, the remainder in r1 and the quotient's absolute value in r3, and
// returns the cycles. SWI 0x06 and 0x07 share it with the operands exchanged.
uint32_t divide(ArmCpuState& cpu, int32_t n, int32_t d) {
    const uint32_t un = static_cast<uint32_t>(n);
    // A zero divisor must not reach the host's division. The answer is 1 or -1 by the sign of n,
    // with n as the remainder. The cost is 13 a significant bit plus 11: n = 1 costs 24, and a
    // negative n has 32 such bits, hence 427.
    if (d == 0) {
        cpu.R[1] = un;
        cpu.R[3] = 1;
        if (n < 0) {
            cpu.R[0] = 0xFFFFFFFFu;
            return 427;
        }
        cpu.R[0] = 1;
        return n == 0 ? 24 : (32 - clz32(un)) * 13 + 11;
    }
    // The one quotient that overflows is answered before the host divides. r3 holds its magnitude,
    // 2^31, which fits only as an unsigned value.
    if (d == -1 && n == std::numeric_limits<int32_t>::min()) {
        cpu.R[0] = 0x80000000u;
        cpu.R[1] = 0;
        cpu.R[3] = 0x80000000u;
        return 24;
    }
    const int32_t q = n / d;
    // The remainder takes the sign of n because the quotient truncates toward zero: -7 / 2 leaves
    // r0 = -3, r1 = -1 and r3 = 3.
    const int32_t r = n % d;
    cpu.R[0] = static_cast<uint32_t>(q);
    cpu.R[1] = static_cast<uint32_t>(r);
    cpu.R[3] = q < 0 ? 0u - static_cast<uint32_t>(q) : static_cast<uint32_t>(q);
    if (n == 0) return 24;
    // The steps are the difference in leading zeros, at least one: 100 / 7 gives 29 - 25 = 4 steps
    // and 4 * 13 + 11 = 63 cycles. The raw bit patterns are counted, so a negative divisor has no
    // leading zeros and gives the one-step minimum.
    const int32_t steps = static_cast<int32_t>(clz32(static_cast<uint32_t>(d))) - static_cast<int32_t>(clz32(un));
    return static_cast<uint32_t>(steps < 1 ? 1 : steps) * 13 + 11;
}

// Newton's iteration with the shift-and-subtract division of the BIOS; its steps set the cost.
uint32_t square_root(ArmCpuState& cpu) {
    const uint64_t x = cpu.R[0];
    if (x == 0) {
        cpu.R[0] = 0;
        return 53;
    }
    uint32_t cost = 15;
    uint64_t f = 1;
    // Seeds the iteration by halving a while doubling f until they meet. The power of two reached
    // is never below the integer root, which the stopping test further down relies on. For x = 10
    // the seed is 4; x = 1 keeps f = 1.
    if (x > 1) {
        uint64_t a = x;
        do {
            a >>= 1;
            f <<= 1;
            cost += 6;
        } while (f < a);
    }
    for (;;) {
        cost += 6;
        uint64_t d = f;
        // Raises d to the largest f * 2^k that does not exceed x. Meeting x / 2 exactly ends the
        // search one comparison sooner, which changes the cost but not the divisor.
        for (;;) {
            cost += 5;
            if (d > (x >> 1)) break;
            if (d == (x >> 1)) {
                d <<= 1;
                break;
            }
            d <<= 1;
        }
        uint64_t q = 0;
        uint64_t r = x;
        // Long division from that multiple back down to f, one quotient bit a pass. Leaving only
        // when d equals f makes sure that the units bit has been produced.
        for (;;) {
            q <<= 1;
            if (r >= d) {
                q |= 1;
                r -= d;
            }
            cost += 8;
            if (d == f) break;
            d >>= 1;
        }
        const uint64_t next = (f + q) >> 1;
        // Estimates fall toward the root from above, so the first one that does not fall ends the
        // search. For x = 10: f = 4 gives q = 2 and next = 3; f = 3 gives q = 3 and next = 3, so
        // the result is 3.
        if (next >= f) break;
        f = next;
    }
    cpu.R[0] = static_cast<uint32_t>(f);
    return cost;
}

// What the polynomial hands to both arctangent services: the angle, its cost and the two working
// values the call leaves in registers. arc_tan2 takes only the first of those two and keeps its
// own constant in r3.
struct ArcTanResult {
    int32_t angle;  // sign-extended 16-bit
    int32_t a;      // r1
    int32_t b;      // r3
    uint32_t cost;
};

// The polynomial arctangent of a 1.14 fixed-point tangent. Products wrap in 32 bits, so inputs
// whose square overflows still give a defined (if meaningless) angle.
ArcTanResult arc_tan_core(int32_t x) {
    static constexpr int32_t kCoefficients[] = {0x91C, 0xFB6, 0x16AA, 0x2081, 0x3651, 0xA2F9};
    ArcTanResult out{};
    // The cost is 37 plus 1 to 4 cycles for each of eight timed products, so 45 to 69. The final
    // product by x is not timed separately.
    uint32_t cost = 37;
    const int32_t sq = mul32(x, x);
    cost += mul_timing(sq);
    // Minus the square of x, back in 1.14 after the shift. Negating as unsigned keeps the extreme
    // value defined.
    const int32_t a = static_cast<int32_t>(0u - static_cast<uint32_t>(sq >> 14));
    const int32_t first = mul32(0xA9, a);
    cost += mul_timing(first);
    int32_t b = (first >> 14) + 0x390;
    // Horner's scheme: each pass multiplies by minus x squared and adds the next coefficient. For
    // x = 0x4000 (a tangent of 1.0) b runs from 0x2E7 through 0x635, 0x981, 0xD29, 0x1358 and
    // 0x22F9 to 0x8000, and the angle is 0x2000, an eighth of a turn.
    for (int32_t c : kCoefficients) {
        const int32_t p = mul32(b, a);
        cost += mul_timing(p);
        b = (p >> 14) + c;
    }
    out.angle = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(mul32(x, b) >> 16)));
    out.a = a;
    out.b = b;
    out.cost = cost;
    return out;
}

uint32_t arc_tan(ArmCpuState& cpu) {
    const ArcTanResult r = arc_tan_core(static_cast<int32_t>(cpu.R[0]));
    // The angle goes out sign-extended: a tangent of -1.0 leaves 0xFFFFE000, where arc_tan2 would
    // keep only 16 bits.
    cpu.R[0] = static_cast<uint32_t>(r.angle);
    cpu.R[1] = static_cast<uint32_t>(r.a);
    cpu.R[3] = static_cast<uint32_t>(r.b);
    return r.cost;
}

// Gives the direction of (r0, r1) as a 16-bit angle with 0x10000 to the full turn. Points on an
// axis are answered directly, which also keeps zero divisors out of the division below.
uint32_t arc_tan2(ArmCpuState& cpu) {
    const int32_t x = static_cast<int32_t>(cpu.R[0]);
    const int32_t y = static_cast<int32_t>(cpu.R[1]);
    cpu.R[3] = 0x170;
    // Tested before x, so the point (0, 0) gives angle 0.
    if (y == 0) {
        cpu.R[0] = x < 0 ? 0x8000u : 0u;
        cpu.R[1] = 0;
        return 11;
    }
    if (x == 0) {
        cpu.R[0] = y < 0 ? 0xC000u : 0x4000u;
        cpu.R[1] = static_cast<uint32_t>(y);
        return 11;
    }
    // q(p, r): the arctangent of (p * 0x4000) / r.
    auto q = [](int32_t p, int32_t r) { return arc_tan_core(div32(mul32(p, 0x4000), r)); };
    // Comparisons in 64 bits: negating INT_MIN must not overflow.
    const int64_t x64 = x;
    const int64_t y64 = y;
    // Each octant: the inner arctangent of the smaller over the larger component, placed
    // relative to the nearest axis.
    struct Octant {
        ArcTanResult r;
        uint32_t base;
        bool subtract;
    };
    // Dividing the smaller component by the larger keeps the tangent within 1.0 as long as the
    // product by 0x4000 does not wrap. When x is on top the angle is measured back from the
    // vertical axis, hence the subtraction. For x = -1, y = 1 the inner angle is -0x2000 and the
    // result 0x8000 - 0x2000 = 0x6000.
    Octant o{};
    if (x > 0 && y > 0) {
        o = y64 <= x64 ? Octant{q(y, x), 0, false} : Octant{q(x, y), 0x4000, true};
    } else if (x < 0 && y > 0) {
        o = y64 > -x64 ? Octant{q(x, y), 0x4000, true} : Octant{q(y, x), 0x8000, false};
    } else if (x > 0) {  // y < 0
        o = x64 >= -y64 ? Octant{q(y, x), 0, false} : Octant{q(x, y), 0xC000, true};
    } else {  // x < 0, y < 0
        o = y64 <= x64 ? Octant{q(x, y), 0xC000, true} : Octant{q(y, x), 0x8000, false};
    }
    const uint32_t angle = static_cast<uint32_t>(o.r.angle);
    // The mask wraps negative sums into the turn: x = 1, y = -1 gives -0x2000, stored as 0xE000.
    cpu.R[0] = (o.subtract ? o.base - angle : o.base + angle) & 0xFFFFu;
    cpu.R[1] = static_cast<uint32_t>(o.r.a);
    return o.r.cost;
}

// CpuSet (0x0B) and CpuFastSet (0x0C): copy or fill of 16- or 32-bit units.
uint32_t cpu_set(const ArmCpuState& cpu, GuestMemory& mem, bool always_words) {
    const uint32_t control = cpu.R[2];
    // The low 21 bits count units, not bytes; zero copies nothing and still costs 10.
    const uint32_t count = control & 0x1FFFFFu;
    const bool words = always_words || (control & (1u << 26));
    const bool fill = control & (1u << 24);
    const uint32_t size = words ? 4 : 2;
    const uint32_t src = cpu.R[0];
    const uint32_t dst = cpu.R[1];
    uint64_t owed = 10;
    // Units move one at a time toward higher addresses, so a copy whose destination lies just
    // above its source reads back what it has already written.
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t from = fill ? src : src + k * size;
        const uint32_t to = dst + k * size;
        if (words) {
            mem.write32(to, mem.read32(from));
        } else {
            mem.write16(to, mem.read16(from));
        }
        owed += 2;
        // At 2 cycles a unit the first payment falls due after 140443 units. pay may reset owed
        // through the reference; an answer of false ends the copy with the remaining units
        // untouched.
        if (owed >= kPayChunkCycles && !mem.pay(owed)) break;
    }
    return saturate_cycles(owed);
}

struct AffineMatrix {
    float pa, pb, pc, pd;
};

// Scales are 8.8 fixed point and only the high byte of the angle counts, 256 steps to the turn.
// With both scales 0x100 and angle 0x4000, theta is half of pi, so pb is -1 and pc is 1.
AffineMatrix affine_matrix(int16_t sx, int16_t sy, uint16_t angle) {
    const float scale_x = static_cast<float>(sx) / 256.0f;
    const float scale_y = static_cast<float>(sy) / 256.0f;
    const float theta = static_cast<float>((angle >> 8) & 0xFF) * (1.0f / 128.0f) * std::numbers::pi_v<float>;
    const float s = std::sin(theta);
    const float c = std::cos(theta);
    return {scale_x * c, -scale_x * s, scale_y * s, scale_y * c};
}

// To 8.8 fixed point, truncated toward zero and cut to 16 bits: -1.0 becomes 0xFF00.
uint32_t fixed16(float v) { return static_cast<uint32_t>(float_to_i64(v * 256.0f)) & 0xFFFFu; }
uint32_t fixed32(float v) { return static_cast<uint32_t>(float_to_i64(v * 256.0f)); }

// The affine services pay their cycles every 256 elements.
constexpr int32_t kPayEvery = 255;

uint32_t bg_affine_set(const ArmCpuState& cpu, GuestMemory& mem) {
    // The count is signed here, so a negative one does nothing, like zero.
    const int32_t count = static_cast<int32_t>(cpu.R[2]);
    if (count <= 0) return 10;
    uint32_t src = cpu.R[0];
    uint32_t dst = cpu.R[1];
    uint64_t owed = 10;
    // A source entry takes 20 bytes, of which the first 18 are read; a result takes 16, four
    // 16-bit matrix terms and two 32-bit start coordinates.
    for (int32_t i = 0; i < count; ++i, src += 20, dst += 16) {
        const float cx_bg = static_cast<float>(static_cast<int32_t>(mem.read32(src))) / 256.0f;
        const float cy_bg = static_cast<float>(static_cast<int32_t>(mem.read32(src + 4))) / 256.0f;
        const float cx = static_cast<int16_t>(mem.read16(src + 8));
        const float cy = static_cast<int16_t>(mem.read16(src + 10));
        const auto sx = static_cast<int16_t>(mem.read16(src + 12));
        const auto sy = static_cast<int16_t>(mem.read16(src + 14));
        const auto angle = static_cast<uint16_t>(mem.read16(src + 16));
        const AffineMatrix m = affine_matrix(sx, sy, angle);
        mem.write16(dst, fixed16(m.pa));
        mem.write16(dst + 2, fixed16(m.pb));
        mem.write16(dst + 4, fixed16(m.pc));
        mem.write16(dst + 6, fixed16(m.pd));
        // The start point is chosen so that screen point (cx, cy) shows the given background
        // point. Unscaled and unrotated, a background x of 128 and a screen x of 120 give 8.0,
        // stored as 0x800.
        mem.write32(dst + 8, fixed32(cx_bg - (cx * m.pa + cy * m.pb)));
        mem.write32(dst + 12, fixed32(cy_bg - (cx * m.pc + cy * m.pd)));
        owed += 60;
        // kPayEvery serves as a mask: the test holds at i = 255, 511 and so on, after whole groups
        // of 256. The first payment is 10 + 256 * 60 = 15370 cycles.
        if ((i & kPayEvery) == kPayEvery && !mem.pay(owed)) break;
    }
    return saturate_cycles(owed);
}

uint32_t obj_affine_set(const ArmCpuState& cpu, GuestMemory& mem) {
    const int32_t count = static_cast<int32_t>(cpu.R[2]);
    if (count <= 0) return 10;
    const uint32_t stride = cpu.R[3];
    uint32_t src = cpu.R[0];
    uint32_t dst = cpu.R[1];
    uint64_t owed = 10;
    // The stride separates the four terms of one matrix. A stride of 2 packs them together; 8 puts
    // them at 0, 8, 16 and 24 with the next matrix at 32, which fits the gaps between OAM
    // attributes.
    for (int32_t i = 0; i < count; ++i, src += 8, dst += 4 * stride) {
        const auto sx = static_cast<int16_t>(mem.read16(src));
        const auto sy = static_cast<int16_t>(mem.read16(src + 2));
        const auto angle = static_cast<uint16_t>(mem.read16(src + 4));
        const AffineMatrix m = affine_matrix(sx, sy, angle);
        mem.write16(dst, fixed16(m.pa));
        mem.write16(dst + stride, fixed16(m.pb));
        mem.write16(dst + 2 * stride, fixed16(m.pc));
        mem.write16(dst + 3 * stride, fixed16(m.pd));
        owed += 40;
        if ((i & kPayEvery) == kPayEvery && !mem.pay(owed)) break;
    }
    return saturate_cycles(owed);
}

// MidiKey2Freq: the wave's frequency scaled down by (180 - key - fine/256) semitones.
uint32_t midi_key_to_freq(ArmCpuState& cpu, GuestMemory& mem) {
    const float freq = static_cast<float>(mem.read32(cpu.R[0] + 4));
    // Twelve semitones halve the result: key 168 gives half the stored frequency, and key 60 is
    // 120 semitones down, a division by 1024. Keys above 180 scale up.
    const float semitones = 180.0f - static_cast<float>(cpu.R[1]) - static_cast<float>(cpu.R[2]) / 256.0f;
    const float result = freq / std::exp2(semitones / 12.0f);
    cpu.R[0] = static_cast<uint32_t>(float_to_i64(result));
    return 45;
}

// The console's copy and decompression services refuse a source inside the BIOS area (address
// bits 25-27 clear) and return at once, so that no game can read the BIOS through them.
bool refuses_bios_source(uint32_t swi, const ArmCpuState& cpu) {
    const bool reads_source = swi == 0x0B || swi == 0x0C || (swi >= 0x11 && swi <= 0x18);
    return reads_source && (cpu.R[0] & 0x0E000000u) == 0;
}

}  // namespace

bool run_service(uint32_t swi, ArmCpuState& cpu, GuestMemory& mem, uint32_t& cycles) {
    // A refused call still counts as served: it costs 10 cycles and leaves registers and memory as
    // they were.
    if (refuses_bios_source(swi, cpu)) {
        cycles = 10;
        return true;
    }
    switch (swi) {
        case 0x06: cycles = divide(cpu, static_cast<int32_t>(cpu.R[0]), static_cast<int32_t>(cpu.R[1])); return true;
        // The same division with the operands exchanged: r1 is divided by r0.
        case 0x07: cycles = divide(cpu, static_cast<int32_t>(cpu.R[1]), static_cast<int32_t>(cpu.R[0])); return true;
        case 0x08: cycles = square_root(cpu); return true;
        case 0x09: cycles = arc_tan(cpu); return true;
        case 0x0A: cycles = arc_tan2(cpu); return true;
        case 0x0B: cycles = cpu_set(cpu, mem, false); return true;
        case 0x0C: cycles = cpu_set(cpu, mem, true); return true;
        case 0x0D:
            cpu.R[0] = kRetailBiosChecksum;
            cpu.R[1] = 1;
            cpu.R[3] = 0x4000;
            cycles = 45;
            return true;
        case 0x0E: cycles = bg_affine_set(cpu, mem); return true;
        case 0x0F: cycles = obj_affine_set(cpu, mem); return true;
        case 0x10: cycles = bit_unpack(cpu, mem); return true;
        case 0x11:
        // The second number of each such pair selects the variant that is passed halfwords = true.
        case 0x12: cycles = lz77(cpu, mem, swi == 0x12); return true;
        case 0x13: cycles = huffman(cpu, mem); return true;
        case 0x14:
        case 0x15: cycles = run_length(cpu, mem, swi == 0x15); return true;
        case 0x16:
        case 0x17: cycles = diff8(cpu, mem, swi == 0x17); return true;
        case 0x18: cycles = diff16(cpu, mem); return true;
        case 0x19:
            // Only the bias level: the resolution bits the game chose (and with them the output
            // rate) stay.
            mem.write16(0x04000088u, (mem.read16(0x04000088u) & 0xFC00u) | (cpu.R[0] != 0 ? 0x0200u : 0x0000u));
            cycles = 45;
            return true;
        case 0x1F: cycles = midi_key_to_freq(cpu, mem); return true;
        // cycles is not written here, so the caller may use it only after a true result.
        default: return false;
    }
}

}  // namespace gba::hle
