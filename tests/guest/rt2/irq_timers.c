/* Timers, DMA and the VBlank, HBlank and VCount interrupts, with the handler installed through the
   BIOS vector at 0x03007FFC as games do; frames are waited for with VBlankIntrWait. Answers 0 when
   every check passed, else the number of the first failed check. */
#include "guest_io.h"

enum {
    IRQ_VBLANK = 1 << 0,
    IRQ_HBLANK = 1 << 1,
    IRQ_VCOUNT = 1 << 2,
    IRQ_TIMER0 = 1 << 3,
    IRQ_DMA3 = 1 << 11,
};

enum {
    DMA_ENABLE = 0x8000,
    DMA_IRQ = 0x4000,
    DMA_VBLANK = 0x1000,
    DMA_HBLANK = 0x2000,
    DMA_32BIT = 0x0400,
    DMA_REPEAT = 0x0200,
    DMA_SRC_FIXED = 0x0100,
};

static volatile uint32_t vblanks, hblanks, vcounts, timer0s, dma3s;
static volatile uint32_t vcount_line;
static volatile uint32_t hblanks_at_vblank[8];
/* HBlank DMA, switched by the VBlank handler: 1 start at the next VBlank, 2 running, 3 stop at the
   next VBlank, 0 stopped. */
static volatile uint32_t hdma_state;

static const uint16_t kLineValues[240] = {
#define R4(n) (n) + 1, (n) + 2, (n) + 3, (n) + 4
#define R16(n) R4(n), R4((n) + 4), R4((n) + 8), R4((n) + 12)
    R16(0),   R16(16),  R16(32),  R16(48),  R16(64),  R16(80),  R16(96),  R16(112),
    R16(128), R16(144), R16(160), R16(176), R16(192), R16(208), R16(224),
};
static const uint32_t kWords[64] = {
    0x01234567, 0x89ABCDEF, 0xDEADBEEF,       0x00000000,        0xFFFFFFFF,        0x80000001,
    0x7FFFFFFE, 0x13579BDF, [8] = 0x11111111, [20] = 0x22222222, [40] = 0x33333333, [63] = 0x44444444,
};

static uint16_t hdma_buffer[240] __attribute__((section(".ewram")));
static uint32_t copy_buffer[64] __attribute__((section(".ewram")));
static uint16_t fill_buffer[32] __attribute__((section(".ewram")));
static uint32_t vblank_dma_buffer[4] __attribute__((section(".ewram")));
static volatile uint16_t fill_value = 0xBEEF;

void irq_handler(void) {
    const uint16_t f = IE & IF;
    if (f & IRQ_VBLANK) {
        if (hdma_state == 3) {
            DMACNT_H(0) = 0;
            hdma_state = 0;
        } else if (hdma_state == 1) {
            DMASAD(0) = (uint32_t)kLineValues;
            DMADAD(0) = (uint32_t)hdma_buffer;
            DMACNT_L(0) = 1;
            DMACNT_H(0) = DMA_ENABLE | DMA_HBLANK | DMA_REPEAT;
            hdma_state = 2;
        }
        hblanks_at_vblank[vblanks & 7] = hblanks;
        ++vblanks;
    }
    if (f & IRQ_HBLANK) ++hblanks;
    if (f & IRQ_VCOUNT) {
        ++vcounts;
        vcount_line = VCOUNT;
    }
    if (f & IRQ_TIMER0) ++timer0s;
    if (f & IRQ_DMA3) ++dma3s;
    IF = f;
    BIOS_IRQ_FLAGS |= f;
}

static void vblank_wait(void) { __asm__ volatile("swi 0x050000" ::: "r0", "r1", "r2", "r3", "r12", "memory"); }

/* Div: r0 = n / d, r1 = n % d, r3 = |n / d|. */
static int32_t bios_div(int32_t n, int32_t d, int32_t* rem) {
    register int32_t r0 __asm__("r0") = n;
    register int32_t r1 __asm__("r1") = d;
    __asm__ volatile("swi 0x060000" : "+r"(r0), "+r"(r1) : : "r2", "r3", "r12", "memory");
    *rem = r1;
    return r0;
}

static void enable(uint16_t irqs, uint16_t dispstat) {
    IME = 0;
    IE = irqs;
    DISPSTAT = dispstat;
    IF = 0xFFFF;
    IME = 1;
}

int main(void) {
    IME = 0;
    IRQ_VECTOR = (uint32_t)irq_handler;

    /* 1-2. VBlankIntrWait waits for exactly one new VBlank each time. */
    enable(IRQ_VBLANK, 0x0008);
    vblank_wait();
    const uint32_t v0 = vblanks;
    vblank_wait();
    vblank_wait();
    vblank_wait();
    if (vblanks - v0 != 3) return 1;
    if (VCOUNT != 160) return 2;

    /* 3-4. The VCount match interrupt at line 100, once per frame. */
    enable(IRQ_VBLANK | IRQ_VCOUNT, 0x0008 | 0x0020 | (100 << 8));
    vblank_wait();
    vcounts = 0;
    vblank_wait();
    vblank_wait();
    if (vcounts != 2) return 3;
    if (vcount_line != 100) return 4;

    /* 5. The HBlank interrupt: 228 per frame, counted between VBlank interrupts. */
    enable(IRQ_VBLANK | IRQ_HBLANK, 0x0008 | 0x0010);
    vblank_wait();
    vblank_wait();
    vblank_wait();
    {
        const uint32_t last = (vblanks - 1) & 7, before = (vblanks - 2) & 7;
        if (hblanks_at_vblank[last] - hblanks_at_vblank[before] != 228) return 5;
    }

    /* 6-8. HBlank DMA over one whole frame copies one halfword per visible line: 160 of them (no
       HBlank DMA during VBlank). */
    enable(IRQ_VBLANK, 0x0008);
    for (int i = 0; i < 240; ++i) hdma_buffer[i] = 0;
    hdma_state = 1;
    vblank_wait();
    if (hdma_state != 2) return 6;
    hdma_state = 3;
    vblank_wait();
    if (hdma_state != 0) return 7;
    for (int i = 0; i < 160; ++i)
        if (hdma_buffer[i] != kLineValues[i]) return 8;
    if (hdma_buffer[160] != 0) return 8;

    /* 9-11. Timer 0 overflows every 4,096 cycles with its interrupt; timer 1 counts them (cascade).
       One frame of 280,896 cycles holds 68.6 overflows. */
    enable(IRQ_VBLANK | IRQ_TIMER0, 0x0008);
    TMCNT_H(0) = 0;
    TMCNT_H(1) = 0;
    TMCNT_L(0) = 0xF000;
    TMCNT_L(1) = 0;
    TMCNT_H(1) = 0x0084;          /* enable, count-up */
    TMCNT_H(0) = 0x0040 | 0x0080; /* interrupt, enable, prescaler 1 */
    vblank_wait();
    const uint16_t t1_a = TMCNT_L(1);
    const uint32_t irq_a = timer0s;
    vblank_wait();
    const uint16_t t1_b = TMCNT_L(1);
    const uint32_t irq_b = timer0s;
    TMCNT_H(0) = 0;
    const uint16_t per_frame = (uint16_t)(t1_b - t1_a);
    if (per_frame != 68 && per_frame != 69) return 9;
    if (irq_b - irq_a != per_frame) return 10;
    /* A stopped timer holds its count. */
    const uint16_t held = TMCNT_L(1);
    vblank_wait();
    if (TMCNT_L(1) != held) return 11;
    TMCNT_H(1) = 0;

    /* 12-13. Immediate DMA 3: a 32-bit copy that raises its interrupt at the end. */
    enable(IRQ_VBLANK | IRQ_DMA3, 0x0008);
    dma3s = 0;
    DMASAD(3) = (uint32_t)kWords;
    DMADAD(3) = (uint32_t)copy_buffer;
    DMACNT_L(3) = 64;
    DMACNT_H(3) = DMA_ENABLE | DMA_IRQ | DMA_32BIT;
    __asm__ volatile("nop; nop; nop" ::: "memory");
    for (int i = 0; i < 64; ++i)
        if (copy_buffer[i] != kWords[i]) return 12;
    if (dma3s != 1) return 13;

    /* 14. A 16-bit fill from a fixed source. */
    DMASAD(3) = (uint32_t)&fill_value;
    DMADAD(3) = (uint32_t)fill_buffer;
    DMACNT_L(3) = 31;
    DMACNT_H(3) = DMA_ENABLE | DMA_SRC_FIXED;
    for (int i = 0; i < 31; ++i)
        if (fill_buffer[i] != 0xBEEF) return 14;
    if (fill_buffer[31] != 0) return 14;

    /* 15-16. VBlank DMA 1 waits for the next VBlank. */
    for (int i = 0; i < 4; ++i) vblank_dma_buffer[i] = 0;
    DMASAD(1) = (uint32_t)kWords;
    DMADAD(1) = (uint32_t)vblank_dma_buffer;
    DMACNT_L(1) = 4;
    DMACNT_H(1) = DMA_ENABLE | DMA_VBLANK | DMA_32BIT;
    if (vblank_dma_buffer[0] != 0) return 15;
    vblank_wait();
    for (int i = 0; i < 4; ++i)
        if (vblank_dma_buffer[i] != kWords[i]) return 16;

    /* 17. A BIOS call with a result (served by the high-level calls when they are on). */
    int32_t rem = 0;
    if (bios_div(-7, 2, &rem) != -3 || rem != -1) return 17;
    return 0;
}
