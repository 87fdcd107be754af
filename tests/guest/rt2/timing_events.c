/* Dense timing events for the timing fixture: timers overflowing at several prescalers and in
   cascade, immediate DMA with its end interrupt, HBlank and VBlank DMA, and the display
   interrupts, all within the first frames. The handler logs, per interrupt, the sources, VCOUNT
   and a free-running timer into work RAM, so both when interrupts are taken and what the guest
   saw at that moment end up in memory. Answers 0 at the end (the fixture compares the record). */
#include "guest_io.h"

enum { LOG_SIZE = 512 };

struct Mark {
    uint16_t sources, vcount, clock, pad;
};

volatile struct Mark marks[LOG_SIZE] __attribute__((section(".ewram")));
static volatile uint32_t mark_count;
static uint16_t line_copy[160] __attribute__((section(".ewram")));
static uint32_t block_copy[256] __attribute__((section(".ewram")));
static uint32_t vblank_copy[8] __attribute__((section(".ewram")));
static volatile uint32_t done_waiting;

void irq_handler(void) {
    const uint16_t f = IE & IF;
    if (mark_count < LOG_SIZE) {
        volatile struct Mark* m = &marks[mark_count++];
        m->sources = f;
        m->vcount = VCOUNT;
        m->clock = TMCNT_L(3);
    }
    if (f & (1 << 5)) TMCNT_H(2) = 0; /* timer 2 overflows once */
    IF = f;
    BIOS_IRQ_FLAGS |= f;
}

static void vblank_wait(void) { __asm__ volatile("swi 0x050000" ::: "r0", "r1", "r2", "r3", "r12", "memory"); }

int main(void) {
    IME = 0;
    IRQ_VECTOR = (uint32_t)irq_handler;
    TMCNT_L(3) = 0;
    TMCNT_H(3) = 0x0080; /* free-running clock, prescaler 1 */

    IE = 0x0001 | 0x0002 | 0x0004 | 0x0008 | 0x0010 | 0x0020 | 0x0800;
    DISPSTAT = 0x0008 | 0x0010 | 0x0020 | (40 << 8);
    IF = 0xFFFF;

    /* Timer 0 overflows every 4096 cycles, timer 1 counts its overflows and overflows every
       third, timer 2 (prescaler 64) overflows once. */
    TMCNT_L(0) = 0xF000;
    TMCNT_H(0) = 0x00C0;
    TMCNT_L(1) = 0xFFFD;
    TMCNT_H(1) = 0x00C4;
    TMCNT_L(2) = 0xFF00;
    TMCNT_H(2) = 0x00C1;
    IME = 1;

    /* Immediate DMA with its end interrupt, in 32-bit units from the cartridge. */
    DMASAD(3) = 0x08000000;
    DMADAD(3) = (uint32_t)block_copy;
    DMACNT_L(3) = 256;
    DMACNT_H(3) = 0x8000 | 0x4000 | 0x0400;

    /* HBlank DMA copies VCOUNT into a line table; VBlank DMA copies the timers. */
    DMASAD(0) = 0x04000006;
    DMADAD(0) = (uint32_t)line_copy;
    DMACNT_L(0) = 1;
    DMACNT_H(0) = 0x8000 | 0x2000 | 0x0200 | 0x0100;
    DMASAD(1) = 0x04000100;
    DMADAD(1) = (uint32_t)vblank_copy;
    DMACNT_L(1) = 8;
    DMACNT_H(1) = 0x8000 | 0x1000 | 0x0400;

    /* A busy loop the interrupts land in, then waits in the BIOS. */
    uint32_t sum = 0;
    for (uint32_t i = 0; i < 20000; ++i) sum += i ^ (sum >> 3);
    done_waiting = sum;
    vblank_wait();
    vblank_wait();

    IME = 0;
    TMCNT_H(0) = 0;
    TMCNT_H(1) = 0;
    DMACNT_H(0) = 0;
    return 0;
}
