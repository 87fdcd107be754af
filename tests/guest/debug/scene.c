/* A program whose whole machine changes every frame and never ends: a pseudo-random walk drawn
   into the mode 3 screen and written through work RAM, a palette entry, two running timers (one
   cascading), a tone on sound channel 1 retuned every eighth frame and a DMA copy per frame. It
   waits for each frame by polling VCOUNT, so it needs no BIOS and no interrupt. */
#include <stdint.h>

#define REG16(a) (*(volatile uint16_t*)(a))
#define REG32(a) (*(volatile uint32_t*)(a))
#define DISPCNT REG16(0x04000000)
#define VCOUNT REG16(0x04000006)

static uint32_t walk[64];
static volatile uint32_t frames_seen;

static void start_devices(void) {
    DISPCNT = 0x0403;           /* mode 3, BG2 */
    REG16(0x04000100) = 0;      /* TM0 reload */
    REG16(0x04000102) = 0x0080; /* TM0 on, every cycle */
    REG16(0x04000106) = 0x0084; /* TM1 on, counts TM0 overflows */
    REG16(0x04000084) = 0x0080; /* sound master on */
    REG16(0x04000080) = 0x1177; /* channel 1 to both sides, full volume */
    REG16(0x04000082) = 0x0002; /* PSG at full ratio */
    REG16(0x04000062) = 0xF780; /* duty 50%, envelope volume 15 */
}

int main(void) {
    volatile uint16_t* screen = (volatile uint16_t*)0x06000000;
    volatile uint32_t* ewram = (volatile uint32_t*)0x02000000;
    uint32_t seed = 1;
    start_devices();
    for (uint32_t frame = 0;; ++frame) {
        while (VCOUNT != 160) {
        }
        seed = seed * 1664525u + 1013904223u;
        walk[frame & 63] = seed ^ REG16(0x04000104);
        ewram[frame & 0xFFFF] = seed;
        screen[(seed >> 8) % (240 * 160)] = (uint16_t)seed;
        REG16(0x05000000 + ((frame & 15) << 1)) = (uint16_t)(seed >> 16);
        if ((frame & 7) == 0) REG16(0x04000064) = (uint16_t)(0x8000 | ((seed >> 4) & 0x7FF));
        /* DMA3: 16 words of the walk to the top of work RAM */
        REG32(0x040000D4) = (uint32_t)walk;
        REG32(0x040000D8) = 0x02030000u + ((frame & 7) << 6);
        REG32(0x040000DC) = 0x84000010u;
        ++frames_seen;
        while (VCOUNT == 160) {
        }
    }
    return 0;
}
