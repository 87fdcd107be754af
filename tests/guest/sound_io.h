/* The sound registers the tone-channel programs write, and a wait for whole frames kept by the
   vertical counter (the programs run with interrupts off). */
#pragma once

#include "guest_io.h"

#define SOUND1CNT_L REG16(0x04000060)
#define SOUND1CNT_H REG16(0x04000062)
#define SOUND1CNT_X REG16(0x04000064)
#define SOUND2CNT_L REG16(0x04000068)
#define SOUND2CNT_H REG16(0x0400006C)
#define SOUNDCNT_L REG16(0x04000080)
#define SOUNDCNT_H REG16(0x04000082)
#define SOUNDCNT_X REG16(0x04000084)
#define SOUNDBIAS REG16(0x04000088)

/* Returns at the start of the n-th VBlank from now. */
static inline void wait_frames(int n) {
    while (n-- > 0) {
        while (VCOUNT >= 160) {
        }
        while (VCOUNT < 160) {
        }
    }
}
