/* Loop-heavy work for the interpreter: a prime sieve, CRC-32, an insertion sort, a 64-bit
   multiply-accumulate and division. Checks its own results (also the interpreter benchmark's
   workload, built once as ARM and once as Thumb code). */
#include <stdint.h>

/* Results computed natively from the same code. */
#define EXPECT_PRIMES 1028u
#define EXPECT_CRC 0x5D3DE8EDu
#define EXPECT_SORT 0x4425E1AAu
#define EXPECT_MAC 0xC798462C2B4CD3BEull
#define EXPECT_DIV 2272502666u

#define SIEVE_N 8192
#define SORT_N 256

static uint8_t composite[SIEVE_N];
static uint32_t values[SORT_N];
static uint8_t bytes[1024];

static unsigned count_primes(void) {
    unsigned count = 0;
    for (unsigned i = 0; i < SIEVE_N; ++i) composite[i] = 0;
    for (unsigned i = 2; i < SIEVE_N; ++i) {
        if (composite[i]) continue;
        ++count;
        /* Starts at 2i, so a prime stays unmarked; from 4099 up, 2i is already past the table and
           nothing is marked. */
        for (unsigned j = i * 2; j < SIEVE_N; j += i) composite[j] = 1;
    }
    return count;
}

static uint32_t crc32(const uint8_t* p, unsigned n) {
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned i = 0; i < n; ++i) {
        crc ^= p[i];
        /* Negating the low bit gives a mask of all ones or zero, so the polynomial is applied
           without a branch. */
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

static uint32_t sort_checksum(void) {
    uint32_t x = 12345;
    for (unsigned i = 0; i < SORT_N; ++i) {
        x = x * 1103515245u + 12345u;
        values[i] = x >> 8;
    }
    for (unsigned i = 1; i < SORT_N; ++i) {
        const uint32_t v = values[i];
        unsigned j = i;
        /* Testing j first keeps values[-1] from being read; the strict comparison stops at equal
           values. */
        while (j > 0 && values[j - 1] > v) {
            values[j] = values[j - 1];
            --j;
        }
        values[j] = v;
    }
    uint32_t sum = 0;
    for (unsigned i = 0; i < SORT_N; ++i) {
        /* An unsorted pair yields 0, which differs from EXPECT_SORT, so main returns 3. */
        if (i > 0 && values[i - 1] > values[i]) return 0;
        sum = sum * 31u + values[i];
    }
    return sum;
}

static uint64_t mac64(void) {
    uint64_t acc = 0;
    int32_t a = -7;
    for (unsigned i = 0; i < 500; ++i) {
        /* Both factors are widened before multiplying to keep the full signed product; the
           unsigned sum wraps modulo 2^64. */
        acc += (uint64_t)((int64_t)a * (int64_t)(int32_t)(i * 2654435761u));
        /* Unsigned arithmetic makes the wrap defined; a runs -7, -20, -59. */
        a = (int32_t)((uint32_t)a * 3u + 1u);
    }
    return acc;
}

static uint32_t divisions(void) {
    uint32_t s = 0;
    /* Starting at 1 avoids dividing by zero; i = 2 adds 500000003 + 1, and the sum wraps modulo
       2^32. */
    for (uint32_t i = 1; i < 400; ++i) s += 1000000007u / i + 1000000007u % i;
    return s;
}

int main(void) {
    /* Must precede the crc32 call; the cast wraps, so i = 37 gives 262 - 256 = 6. */
    for (unsigned i = 0; i < sizeof bytes; ++i) bytes[i] = (uint8_t)(i * 7 + 3);
    if (count_primes() != EXPECT_PRIMES) return 1;
    if (crc32(bytes, sizeof bytes) != EXPECT_CRC) return 2;
    if (sort_checksum() != EXPECT_SORT) return 3;
    if (mac64() != EXPECT_MAC) return 4;
    if (divisions() != EXPECT_DIV) return 5;
    return 0;
}
