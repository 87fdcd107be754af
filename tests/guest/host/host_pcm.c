/* Plays one recorded clip through direct sound as games do: 8,192 signed 8-bit samples (half a
   second of a 1,024 Hz sine at 16,384 samples a second) fed to FIFO A by DMA 1 on timer 0's
   overflows, with timer 1 counting the samples played. The CPU halts until timer 1 overflows; then
   playback stops, FIFO A is switched off and cleared, and the CPU halts for good. PCM_SOUNDBIAS, when given, is written to SOUNDBIAS; without
   it SOUNDBIAS stays as the BIOS left it. */
#include <stdint.h>

#define REG16(a) (*(volatile uint16_t*)(a))
#define REG32(a) (*(volatile uint32_t*)(a))
#define SOUNDCNT_L REG16(0x04000080)
#define SOUNDCNT_H REG16(0x04000082)
#define SOUNDCNT_X REG16(0x04000084)
#define SOUNDBIAS REG16(0x04000088)
#define FIFO_A 0x040000A0u
#define DMA1SAD REG32(0x040000BC)
#define DMA1DAD REG32(0x040000C0)
#define DMA1CNT_H REG16(0x040000C6)
#define TM0CNT_L REG16(0x04000100)
#define TM0CNT_H REG16(0x04000102)
#define TM1CNT_L REG16(0x04000104)
#define TM1CNT_H REG16(0x04000106)
#define IE REG16(0x04000200)
#define IF REG16(0x04000202)
#define IME REG16(0x04000208)

#define CLIP_SAMPLES 8192
#define SAMPLE_CYCLES 1024 /* 16,777,216 / 16,384 */

/* One period of the clip's sine (16 samples), amplitude 100. */
static const int8_t kSine[16] = {0, 38, 71, 92, 100, 92, 71, 38, 0, -38, -71, -92, -100, -92, -71, -38};

static void halt(void) { __asm__ volatile("swi 0x020000" ::: "r0", "r1", "r2", "r3", "r12", "lr", "memory"); }

/* The clip and the FIFO's read-ahead after it (zeros). */
static int8_t clip[CLIP_SAMPLES + 64] __attribute__((aligned(4), section(".ewram")));

int main(void) {
    for (uint32_t i = 0; i < CLIP_SAMPLES + 64; ++i) clip[i] = i < CLIP_SAMPLES ? kSine[i & 15] : 0;
    IME = 0;
    SOUNDCNT_X = 0x0080; /* sound on */
#ifdef PCM_SOUNDBIAS
    SOUNDBIAS = PCM_SOUNDBIAS;
#endif
    SOUNDCNT_L = 0x0000; /* no tone channels */
    SOUNDCNT_H = 0x0B04; /* FIFO A at full volume, left and right, timer 0, cleared */
    DMA1SAD = (uint32_t)clip;
    DMA1DAD = FIFO_A;
    DMA1CNT_H = 0xB640; /* on, FIFO timing, repeat, 32-bit, fixed destination */
    TM1CNT_L = (uint16_t)(65536 - CLIP_SAMPLES);
    TM1CNT_H = 0x00C4; /* on, counts timer 0's overflows, IRQ flag on overflow */
    IF = 0x0010;
    TM0CNT_L = (uint16_t)(65536 - SAMPLE_CYCLES);
    TM0CNT_H = 0x0080; /* on, every cycle */
    IE = 0x0010;       /* wakes the halted CPU; no handler runs (IME stays off) */
    while (!(IF & 0x0010)) halt();
    TM0CNT_H = 0;
    DMA1CNT_H = 0;
    SOUNDCNT_H = 0x0800; /* FIFO A off and cleared */
    IF = 0x0010;
    IE = 0;
    for (;;) halt();
    return 0;
}
