/* Chooses 131,072 Hz (SOUNDBIAS resolution 2), then asks the BIOS to raise the bias level, as a
   game does at start, and plays a steady 1,024 Hz square wave on tone channel 2. */
#include "sound_io.h"

int main(void) {
    IE = 0;
    SOUNDCNT_X = 0x0080;
    SOUNDBIAS = 0x8000; /* 131,072 Hz, bias level 0 */
    __asm__ volatile("mov r0, #1\n\tswi 0x190000" ::: "r0", "r1", "r2", "r3", "r12", "lr", "memory"); /* SoundBias */
    SOUNDCNT_L = 0x2277;
    SOUNDCNT_H = 0x0002;
    SOUND2CNT_L = 0xF080;                /* volume 15, 50 % duty */
    SOUND2CNT_H = 0x8000 | (2048 - 128); /* 1,024 Hz */
    for (;;) {
    }
    return 0;
}
