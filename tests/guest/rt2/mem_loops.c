/* Hot loops as games write them: arithmetic mixed with loads and stores to external and internal
   work RAM, VRAM, palette, OAM and the cartridge, block copies, multiplies, and in the middle of
   some loops an access that only the bus answers: a store to an I/O register, a load of a timer
   counter, a store to the save area. Timer 0 interrupts every 1,000 cycles, so interrupts land
   inside the loops; the handler logs each one with the free-running timer 3. Every loop leaves its
   result in external work RAM, so a run whose cycles or state differ from the interpreter's shows
   in the RAM, the clock and the interrupt log. Built for ARM and for Thumb; the handler is ARM. */
#include "guest_io.h"

#define PALETTE ((volatile uint16_t*)0x05000000)
#define VRAM ((volatile uint16_t*)0x06000000)
#define OAM ((volatile uint32_t*)0x07000000)
#define BG0HOFS REG16(0x04000010)
#define SRAM ((volatile uint8_t*)0x0E000000)

enum { N = 256, LOG_SIZE = 512 };

static const uint32_t kTable[64] = {
    0x01234567, 0x89ABCDEF, 0xDEADBEEF,       0x00000000,        0xFFFFFFFF,        0x80000001,
    0x7FFFFFFE, 0x13579BDF, [8] = 0x11111111, [20] = 0x22222222, [40] = 0x33333333, [63] = 0x44444444,
};

static uint32_t src[N] __attribute__((section(".ewram")));
static uint32_t dst[N] __attribute__((section(".ewram")));
static uint16_t clocks[N] __attribute__((section(".ewram")));
static uint8_t bytes[N] __attribute__((section(".ewram")));
volatile uint32_t results[16] __attribute__((section(".ewram")));
volatile uint32_t marks[LOG_SIZE] __attribute__((section(".ewram")));
static uint32_t work[N]; /* internal work RAM */
volatile uint32_t mark_count;

__attribute__((target("arm"))) void irq_handler(void) {
    const uint16_t f = IE & IF;
    if (mark_count < LOG_SIZE) marks[mark_count++] = ((uint32_t)f << 16) | TMCNT_L(3);
    IF = f;
    BIOS_IRQ_FLAGS |= f;
}

/* Loads from external work RAM, stores to internal work RAM, a multiply. */
__attribute__((noinline)) static uint32_t mix(uint32_t seed) {
    uint32_t acc = seed;
    for (int i = 0; i < N; ++i) {
        const uint32_t v = src[i];
        acc = acc * 33u + (v ^ (acc >> 5));
        work[i] = acc + v;
    }
    return acc;
}

/* Halfword stores to VRAM and palette, word stores to OAM, byte loads and signed loads. */
__attribute__((noinline)) static uint32_t video(uint32_t seed) {
    uint32_t acc = seed;
    for (int i = 0; i < N; ++i) {
        const int8_t b = (int8_t)bytes[i];
        acc += (uint32_t)b * 3u + work[i];
        VRAM[i] = (uint16_t)acc;
        PALETTE[i & 255] = (uint16_t)(acc >> 3);
        OAM[i & 127] = acc ^ 0x5A5A5A5Au;
        acc += (int16_t)VRAM[(i * 7) & 255];
    }
    return acc;
}

/* A store to an I/O register in the middle of the loop. */
__attribute__((noinline)) static uint32_t scroll(uint32_t seed) {
    uint32_t acc = seed;
    for (int i = 0; i < N; ++i) {
        acc += dst[i] + (acc << 1);
        BG0HOFS = (uint16_t)acc;
        dst[i] = acc;
    }
    return acc;
}

/* A load of a timer counter in the middle of the loop: its value shows the cycle it was read on. */
__attribute__((noinline)) static uint32_t sample(uint32_t seed) {
    uint32_t acc = seed;
    for (int i = 0; i < N; ++i) {
        acc += src[(i * 5) & (N - 1)];
        const uint16_t t = TMCNT_L(3);
        clocks[i] = t;
        acc ^= t;
    }
    return acc;
}

/* Constants from the cartridge, bytes to the save area. */
__attribute__((noinline)) static uint32_t cart(uint32_t seed) {
    uint32_t acc = seed;
    for (int i = 0; i < 64; ++i) {
        acc = (acc << 3) + kTable[i] + (acc >> 29);
        if ((i & 15) == 0) SRAM[i] = (uint8_t)acc;
    }
    return acc;
}

/* Block copies (the compiler makes them load and store multiple). */
struct Block {
    uint32_t w[6];
};
__attribute__((noinline)) static void copy_blocks(struct Block* to, const struct Block* from, int n) {
    for (int i = 0; i < n; ++i) to[i] = from[i];
}

int main(void) {
    IME = 0;
    IRQ_VECTOR = (uint32_t)irq_handler;
    DISPCNT = 0;
    TMCNT_L(3) = 0;
    TMCNT_H(3) = 0x0080; /* free-running clock, prescaler 1 */
    TMCNT_L(0) = (uint16_t)(0x10000 - 1000);
    TMCNT_H(0) = 0x0040 | 0x0080; /* interrupt every 1,000 cycles */
    IE = 0x0008;
    IF = 0xFFFF;
    IME = 1;

    for (int i = 0; i < N; ++i) {
        src[i] = (uint32_t)i * 0x9E3779B9u;
        bytes[i] = (uint8_t)(i * 37);
        dst[i] = (uint32_t)i;
    }
    uint32_t acc = 1;
    for (int round = 0; round < 40; ++round) {
        acc = mix(acc);
        acc = video(acc);
        acc = scroll(acc);
        acc = sample(acc);
        acc = cart(acc);
        copy_blocks((struct Block*)dst, (const struct Block*)work, N / 6);
        copy_blocks((struct Block*)work, (const struct Block*)src, N / 6);
        results[round & 15] = acc;
    }
    IME = 0;
    TMCNT_H(0) = 0;

    /* The loops' own results, independent of timing: the copies and the video memory. */
    for (int i = 0; i < (N / 6) * 6; ++i)
        if (work[i] != src[i]) return 1;
    for (int i = 0; i < N; ++i)
        if (OAM[i & 127] == 0 && VRAM[i] == 0 && PALETTE[i] == 0) return 2;
    if (mark_count < 100) return 3; /* the timer interrupted the loops */
    for (int i = 1; i < N; ++i)
        if (clocks[i] == clocks[i - 1]) return 4;
    return 0;
}
