/* A little tune of short 12.5 %-duty notes on tone channel 2 with gaps between them, as a game's
   sound effects and chip music play: even notes end by the channel's own length counter, odd
   ones are cut by the program (a restart at volume 0). The sound unit runs at 65,536 Hz, as with
   the common music driver. Runs for good; time is kept by the vertical counter. */
#include "sound_io.h"

/* C5 D5 E5 F5 G5 E5 D5 C5: 131,072 / (2048 - value) Hz. */
static const uint16_t kTune[8] = {1797, 1825, 1849, 1860, 1881, 1849, 1825, 1797};

int main(void) {
    IE = 0;
    SOUNDCNT_X = 0x0080; /* sound on */
    SOUNDBIAS = 0x4200;  /* 65,536 Hz */
    SOUNDCNT_L = 0x2277; /* channel 2 left and right, full master volume */
    SOUNDCNT_H = 0x0002; /* tone channels at 100 % */
    for (unsigned n = 0;; ++n) {
        const uint16_t pitch = kTune[n & 7];
        if ((n & 1) == 0) {
            SOUND2CNT_L = 0xF000 | 48;    /* volume 15, 12.5 % duty, 16/256 s long */
            SOUND2CNT_H = 0xC000 | pitch; /* restart with the length counter on */
            wait_frames(4);
        } else {
            SOUND2CNT_L = 0xF000; /* volume 15, 12.5 % duty */
            SOUND2CNT_H = 0x8000 | pitch;
            wait_frames(4);
            SOUND2CNT_L = 0x0000; /* volume 0, falling: the restart silences it */
            SOUND2CNT_H = 0x8000 | pitch;
        }
        wait_frames(3); /* the gap */
    }
    return 0;
}
