/* Rising sweeps on tone channel 1 that run past the top frequency, one after another: each first
   step lands on a frequency whose next step would overflow (the last case only its second), so
   the console stops the channel at that step. Sweep time 3: a step every 3/128 s. The sound unit
   stays at the rate the BIOS left (32,768 Hz). */
#include "sound_io.h"

struct Sweep {
    uint16_t control; /* sweep time << 4 | shift, rising */
    uint16_t pitch;
};

static const struct Sweep kSweeps[4] = {
    {0x31, 0x500}, /* 0x500 -> 0x780, and 0x780 + 0x3C0 overflows */
    {0x32, 0x600}, /* 0x600 -> 0x780, and 0x780 + 0x1E0 overflows */
    {0x30, 0x300}, /* shift 0 doubles: 0x300 -> 0x600, and 0xC00 overflows */
    {0x33, 0x600}, /* 0x600 -> 0x6C0 -> 0x798, and 0x798 + 0xF3 overflows: two steps */
};

int main(void) {
    IE = 0;
    SOUNDCNT_X = 0x0080;
    SOUNDCNT_L = 0x1177; /* channel 1 left and right, full master volume */
    SOUNDCNT_H = 0x0002;
    for (unsigned n = 0;; ++n) {
        const struct Sweep* s = &kSweeps[n & 3];
        SOUND1CNT_L = s->control;
        SOUND1CNT_H = 0xF080; /* volume 15, 50 % duty */
        SOUND1CNT_X = 0x8000 | s->pitch;
        wait_frames(8);
    }
    return 0;
}
