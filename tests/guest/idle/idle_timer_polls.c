/* Waits that only the clock ends, written as sound demos and test programs write them. First the
   main loop waits on timer counters: for the next count of a prescaled timer (the way a sound
   driver paces its mixing), then until a slower one has moved a set distance. Then it switches
   interrupts off (IME 0) and parks in a branch to itself for good. All along, timer 1 interrupts
   come in while interrupts are on, and a VBlank DMA copies the free-running timer 3 into a log
   once a frame, so the log holds the cycle of every VBlank also after interrupts are off. Built
   for ARM and for Thumb: the waits are in the state main is compiled for; the handler is ARM
   code. */
#include "guest_io.h"

enum { LOG_SIZE = 512, CHANGE_POLLS = 3000, REACH_POLLS = 20, REACH_COUNTS = 40, DMA_LOG = 64 };

struct Mark {
    uint16_t sources, vcount, clock, polled;
};

volatile struct Mark marks[LOG_SIZE] __attribute__((section(".ewram")));
volatile uint16_t vblank_clocks[DMA_LOG] __attribute__((section(".ewram")));
volatile uint32_t mark_count;
volatile uint32_t change_polls; /* waits for the next count done */
volatile uint32_t reach_polls;  /* waits for a distance done */
volatile uint32_t parked;       /* 1 once interrupts are off */
volatile uint32_t clock_sum;

__attribute__((target("arm"))) void irq_handler(void) {
    const uint16_t f = IE & IF;
    if (mark_count < LOG_SIZE) {
        volatile struct Mark* m = &marks[mark_count++];
        m->sources = f;
        m->vcount = VCOUNT;
        m->clock = TMCNT_L(3);
        m->polled = (uint16_t)(change_polls + reach_polls);
    }
    IF = f;
    BIOS_IRQ_FLAGS |= f;
}

int main(void) {
    IME = 0;
    IRQ_VECTOR = (uint32_t)irq_handler;
    TMCNT_L(3) = 0;
    TMCNT_H(3) = 0x0080; /* free-running clock, prescaler 1 */
    TMCNT_L(2) = 0;
    TMCNT_H(2) = 0x0080 | 2; /* prescaler 256: the counter the first waits poll */
    TMCNT_L(0) = 0;
    TMCNT_H(0) = 0x0080 | 3; /* prescaler 1,024: the one the distance waits poll */
    TMCNT_L(1) = 0xC000;
    TMCNT_H(1) = 0x0040 | 0x0080; /* interrupt every 16,384 cycles */
    /* VBlank DMA: timer 3's counter into the log, one halfword a frame, repeating. */
    DMASAD(0) = 0x0400010C;
    DMADAD(0) = (uint32_t)vblank_clocks;
    DMACNT_L(0) = 1;
    DMACNT_H(0) = 0x8000 | 0x1000 | 0x0200 | 0x0100; /* on, VBlank, repeat, source fixed */
    IE = 0x0010;
    IF = 0xFFFF;
    IME = 1;

    uint16_t last = TMCNT_L(2);
    for (uint32_t i = 0; i < CHANGE_POLLS; ++i) {
        while (TMCNT_L(2) == last) {
        }
        last = TMCNT_L(2);
        change_polls = i + 1;
    }
    for (uint32_t i = 0; i < REACH_POLLS; ++i) {
        const uint16_t end = (uint16_t)(TMCNT_L(0) + REACH_COUNTS);
        while ((int16_t)(TMCNT_L(0) - end) < 0) {
        }
        clock_sum += TMCNT_L(3);
        reach_polls = i + 1;
    }
    IME = 0;
    parked = 1;
    for (;;) {
    }
}
