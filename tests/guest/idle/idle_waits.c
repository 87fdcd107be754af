/* The two waits that idle-loop elision skips, written as games write them. First the main loop
   paces its frames by polling VCOUNT: it waits for the picture to start, then for line 160, and
   does its frame's work (a backdrop colour, a sum of a free-running timer). Then it parks in a
   branch to itself and the interrupt handler does the rest. All along, timer 1 and the VBlank
   and VCount-match interrupts come in; the handler logs each one's sources, line and the
   free-running timer, so the log holds the moment every interrupt was taken. Built for ARM and
   for Thumb: the loops are in the state main is compiled for; the handler is ARM code. */
#include "guest_io.h"

#define BACKDROP REG16(0x05000000)

enum { LOG_SIZE = 1024, POLLED_FRAMES = 6 };

struct Mark {
    uint16_t sources, vcount, clock, pad;
};

volatile struct Mark marks[LOG_SIZE] __attribute__((section(".ewram")));
volatile uint32_t mark_count;
volatile uint32_t polled_frames;  /* frames the main loop paced by polling VCOUNT */
volatile uint32_t handled_frames; /* VBlank interrupts */
volatile uint32_t clock_sum;

/* The BIOS enters the handler with a load of the program counter, which stays in ARM state. */
__attribute__((target("arm"))) void irq_handler(void) {
    const uint16_t f = IE & IF;
    if (mark_count < LOG_SIZE) {
        volatile struct Mark* m = &marks[mark_count++];
        m->sources = f;
        m->vcount = VCOUNT;
        m->clock = TMCNT_L(3);
    }
    if (f & 1) {
        ++handled_frames;
        BACKDROP = (uint16_t)(handled_frames << 5);
    }
    IF = f;
    BIOS_IRQ_FLAGS |= f;
}

int main(void) {
    IME = 0;
    IRQ_VECTOR = (uint32_t)irq_handler;
    DISPCNT = 0;
    TMCNT_L(3) = 0;
    TMCNT_H(3) = 0x0080; /* free-running clock, prescaler 1 */
    TMCNT_L(1) = 0xC000;
    TMCNT_H(1) = 0x0040 | 0x0080; /* interrupt every 16,384 cycles */
    DISPSTAT = 0x0008 | 0x0020 | (100 << 8);
    IE = 0x0001 | 0x0004 | 0x0010;
    IF = 0xFFFF;
    IME = 1;

    for (uint32_t frame = 0; frame < POLLED_FRAMES; ++frame) {
        while (VCOUNT >= 160) {
        }
        while (VCOUNT < 160) {
        }
        clock_sum += TMCNT_L(3);
        BACKDROP = (uint16_t)frame;
        polled_frames = frame + 1;
    }
    for (;;) {
    }
}
