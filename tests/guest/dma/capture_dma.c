// DMA 3 with special timing (video capture) transfers once per line on lines 2 to 161, at each
// line's HBlank start, then the hardware switches it off (its enable bit reads 0). Its source is
// VCOUNT, so each transfer records the line it ran on. DMA 0 with the same timing never starts.
// Check n fails with n.
#include <stdint.h>

#include "guest_io.h"

#define LINES 160
#define SENTINEL 0xEEEE

static volatile uint16_t lines[LINES + 8] __attribute__((section(".ewram")));
static volatile uint16_t last_line;
static volatile uint16_t dma0_mark;

static void wait_line(uint16_t line) {
    while (VCOUNT != line) {
    }
}

static void arm_capture(volatile void* dst, uint16_t control) {
    DMASAD(3) = 0x04000006;  // VCOUNT
    DMADAD(3) = (uint32_t)dst;
    DMACNT_L(3) = 1;
    DMACNT_H(3) = control;
}

// Frames until DMA 3 reads disabled, at most `frames`; -1 if it never does.
static int frames_until_off(int frames) {
    for (int f = 0; f < frames; ++f) {
        wait_line(200);
        if (!(DMACNT_H(3) & 0x8000)) return f;
        wait_line(100);
    }
    return -1;
}

int main(void) {
    for (int i = 0; i < LINES + 8; ++i) lines[i] = SENTINEL;

    // 1-5: repeating, destination incrementing: one halfword per line, lines 2-161, then off.
    wait_line(170);
    arm_capture(lines, 0xB300);  // enabled, special timing, repeat, 16-bit, source fixed, destination increments
    if (!(DMACNT_H(3) & 0x8000)) return 1;
    wait_line(1);
    if (lines[0] != SENTINEL) return 2;  // nothing during the vertical blank or on lines 0-1
    if (frames_until_off(3) != 0) return 3;
    for (int i = 0; i < LINES; ++i)
        if (lines[i] != i + 2) return 4;
    if (lines[LINES] != SENTINEL) return 5;
    // 6: off means off: the next frame writes nothing.
    wait_line(170);
    wait_line(165);
    if (lines[LINES] != SENTINEL || lines[0] != 2) return 6;

    // 7-8: armed in the middle of the frame, with its destination reloaded each line (control 3):
    // it runs from the next line to line 161, then is off.
    wait_line(100);
    arm_capture(&last_line, 0xB360);
    wait_line(120);
    if (last_line < 100 || last_line > 120) return 7;
    if (frames_until_off(2) != 0 || last_line != 161) return 8;

    // 9: without repeat it transfers once, at line 2, and switches itself off.
    wait_line(170);
    last_line = 0;
    arm_capture(&last_line, 0xB100);
    wait_line(10);
    if (last_line != 2 || (DMACNT_H(3) & 0x8000)) return 9;

    // 10-11: DMA 0 with special timing never starts and stays armed.
    dma0_mark = SENTINEL;
    DMASAD(0) = 0x04000006;
    DMADAD(0) = (uint32_t)&dma0_mark;
    DMACNT_L(0) = 1;
    DMACNT_H(0) = 0xB200;
    wait_line(170);
    wait_line(100);
    wait_line(170);
    if (dma0_mark != SENTINEL) return 10;
    if (!(DMACNT_H(0) & 0x8000)) return 11;
    DMACNT_H(0) = 0;
    return 0;
}
