// DISPSTAT's VBlank flag (bit 0) sampled on the lines around the vertical blank: 1 on lines
// 160-226, 0 on the last line (227) and on the visible lines. Each sample is one word read of
// DISPSTAT and VCOUNT together, so flag and line come from the same moment. Check n fails with n.
#include <stdint.h>

#include "guest_io.h"

#define DISPSTAT_VCOUNT REG32(0x04000004)

// Waits for `line`, then answers the flag as read on that line.
static uint32_t flag_on(uint32_t line) {
    for (;;) {
        const uint32_t w = DISPSTAT_VCOUNT;
        if ((w >> 16) == line) return w & 1;
    }
}

int main(void) {
    static const struct {
        uint16_t line;
        uint8_t flag;
    } samples[] = {{159, 0}, {160, 1}, {226, 1}, {227, 0}, {0, 0}, {1, 0}, {161, 1}, {200, 1}, {227, 0}, {0, 0}};
    for (uint32_t i = 0; i < sizeof samples / sizeof samples[0]; ++i)
        if (flag_on(samples[i].line) != samples[i].flag) return (int)i + 1;

    // 11: a wait for the end of the vertical blank on the flag ends with line 227.
    while (!(DISPSTAT & 1)) {
    }
    while (DISPSTAT & 1) {
    }
    if (VCOUNT != 227) return 11;
    // 12: the VBlank interrupt request still comes at the start of line 160.
    IF = 1;
    DISPSTAT = 0x0008;
    while (!(IF & 1)) {
    }
    if (VCOUNT != 160) return 12;
    DISPSTAT = 0;
    IF = 1;
    return 0;
}
