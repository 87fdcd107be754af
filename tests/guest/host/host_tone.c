/* Plays a steady square wave on tone channel 2 at full volume and fills the bitmap screen with one
   colour, then halts for good (no interrupt enabled), as a game idles. Built once per sample-rate setting: TONE_SOUNDBIAS, when given, is
   written to SOUNDBIAS (a game with the common music driver writes 0x4200); without it SOUNDBIAS
   stays as the BIOS left it, as in homebrew and games without that driver. TONE_DIVIDER sets the
   pitch: 131,072 / TONE_DIVIDER Hz. */
#include "sound_io.h"

#ifndef TONE_DIVIDER
#define TONE_DIVIDER 256 /* 512 Hz */
#endif

int main(void) {
    volatile uint16_t* screen = (volatile uint16_t*)0x06000000;
    DISPCNT = 0x0403; /* mode 3, BG2 on */
    for (uint32_t i = 0; i < 240 * 160; ++i) screen[i] = (uint16_t)(i % 240 < 120 ? 0x001F : 0x7C00);
    IE = 0;
    SOUNDCNT_X = 0x0080; /* sound on */
#ifdef TONE_SOUNDBIAS
    SOUNDBIAS = TONE_SOUNDBIAS;
#endif
    SOUNDCNT_L = 0x2277;                          /* channel 2 left and right, full master volume */
    SOUNDCNT_H = 0x0002;                          /* tone channels at 100 % */
    SOUND2CNT_L = 0xF080;                         /* 50 % duty, envelope volume 15, no step */
    SOUND2CNT_H = 0x8000 | (2048 - TONE_DIVIDER); /* restart */
    for (;;) __asm__ volatile("swi 0x020000" ::: "r0", "r1", "r2", "r3", "r12", "lr", "memory"); /* Halt */
    return 0;
}
