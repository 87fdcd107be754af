/* An overlay loader: two different routines are copied in turn into the same place in internal work
   RAM by a copy loop and called there through a pointer, four times each. main checks every result
   against the same work done in the cartridge. */
#include <stdint.h>

extern const uint32_t square_sum_start[], square_sum_end[], xorshift_start[], xorshift_end[];

#define OVERLAY ((uint32_t*)0x03000100)

typedef uint32_t (*Routine)(uint32_t);

static Routine load(const uint32_t* from, const uint32_t* to) {
    uint32_t* dst = OVERLAY;
    while (from < to) *dst++ = *from++;
    return (Routine)OVERLAY;
}

static uint32_t square_sum(uint32_t n) {
    uint32_t s = 0;
    for (uint32_t i = 0; i < n; ++i) s += i * i;
    return s;
}

static uint32_t xorshift(uint32_t n) {
    uint32_t x = 0x2545F491u;
    while (n--) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
    }
    return x;
}

int main(void) {
    for (uint32_t round = 0; round < 4; ++round) {
        const uint32_t n = 100 + round * 37;
        if (load(square_sum_start, square_sum_end)(n) != square_sum(n)) return 1 + (int)round * 2;
        if (load(xorshift_start, xorshift_end)(n) != xorshift(n)) return 2 + (int)round * 2;
    }
    return 0;
}
