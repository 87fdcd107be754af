/* The shape of a sound demo: the main loop mixes a block of samples, then spins on a timer
   counter until the block's time is up, for good. The mixing is plain arithmetic into a buffer
   in work RAM; the wait reads a prescaled timer (64 cycles a count) until it reaches the
   block's end. A VBlank interrupt counts frames. */
#include "guest_io.h"

enum { BLOCK = 96, BLOCK_COUNTS = 1100 };

volatile int8_t mix_buffer[BLOCK] __attribute__((section(".ewram")));
volatile uint32_t blocks;
volatile uint32_t frames;

__attribute__((target("arm"))) void irq_handler(void) {
    const uint16_t f = IE & IF;
    if (f & 1) ++frames;
    IF = f;
    BIOS_IRQ_FLAGS |= f;
}

static uint32_t mix_block(uint32_t phase) {
    uint32_t acc = phase;
    for (uint32_t i = 0; i < BLOCK; ++i) {
        const uint32_t a = (phase + i * 37u) & 0xFFu;
        const uint32_t b = (phase * 3u + i * 11u) & 0xFFu;
        acc = acc * 1103515245u + 12345u;
        mix_buffer[i] = (int8_t)(((a * b) >> 8) + (acc >> 28));
    }
    return acc;
}

int main(void) {
    IME = 0;
    IRQ_VECTOR = (uint32_t)irq_handler;
    TMCNT_L(2) = 0;
    TMCNT_H(2) = 0x0080 | 1; /* prescaler 64 */
    DISPSTAT = 0x0008;
    IE = 0x0001;
    IF = 0xFFFF;
    IME = 1;
    uint32_t phase = 0;
    uint16_t end = TMCNT_L(2);
    for (;;) {
        phase = mix_block(phase);
        end = (uint16_t)(end + BLOCK_COUNTS);
        while ((int16_t)(TMCNT_L(2) - end) < 0) {
        }
        ++blocks;
    }
}
