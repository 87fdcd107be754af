/* Plays a steady 512 Hz square wave on tone channel 2 at full volume and fills the bitmap screen
   with one colour, then waits forever. */
#include <stdint.h>

#define REG16(a) (*(volatile uint16_t*)(a))
#define DISPCNT REG16(0x04000000)
#define SOUND2CNT_L REG16(0x04000068)
#define SOUND2CNT_H REG16(0x0400006C)
#define SOUNDCNT_L REG16(0x04000080)
#define SOUNDCNT_H REG16(0x04000082)
#define SOUNDCNT_X REG16(0x04000084)
#define SOUNDBIAS REG16(0x04000088)

int main(void) {
    volatile uint16_t* screen = (volatile uint16_t*)0x06000000;
    DISPCNT = 0x0403; /* mode 3, BG2 on */
    for (uint32_t i = 0; i < 240 * 160; ++i) screen[i] = (uint16_t)(i % 240 < 120 ? 0x001F : 0x7C00);
    SOUNDCNT_X = 0x0080;              /* sound on */
    SOUNDBIAS = 0x4200;               /* mid-level bias, 65,536 samples a second */
    SOUNDCNT_L = 0x2277;              /* channel 2 left and right, full master volume */
    SOUNDCNT_H = 0x0002;              /* tone channels at 100 % */
    SOUND2CNT_L = 0xF080;             /* 50 % duty, envelope volume 15, no step */
    SOUND2CNT_H = 0x8000 | 1792;      /* 131072 / (2048 - 1792) = 512 Hz, restart */
    for (;;) {
    }
    return 0;
}
