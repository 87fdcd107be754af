/* A demo's start: its main loop and the routines the loop calls every frame run from internal work
   RAM, and the program copies them there itself - the main loop by a copy loop, the per-frame
   update by DMA 3 and the mixer by the BIOS's CpuFastSet. main then runs the loop for a few frames
   (each waits for the vertical blank by polling VCOUNT) and checks its result against the same
   sums done in the cartridge. */
#include <stdint.h>

#define REG_VCOUNT (*(volatile uint16_t*)0x04000006)
#define REG_DMA3SAD (*(volatile uint32_t*)0x040000D4)
#define REG_DMA3DAD (*(volatile uint32_t*)0x040000D8)
#define REG_DMA3CNT (*(volatile uint32_t*)0x040000DC)
#define DMA_ENABLE 0x80000000u
#define DMA_32 0x04000000u
#define COPY32 (1u << 26)

#define IN_IWRAM(n) __attribute__((section(".iwram_copy" #n), noinline, target("arm")))

extern uint32_t __iwram_copy0_start[], __iwram_copy0_end[], __iwram_copy0_lma[];
extern uint32_t __iwram_copy1_start[], __iwram_copy1_end[], __iwram_copy1_lma[];
extern uint32_t __iwram_copy2_start[], __iwram_copy2_end[], __iwram_copy2_lma[];

IN_IWRAM(1) uint32_t update(uint32_t state, uint32_t frame) { return state * 1664525u + 1013904223u + frame; }

IN_IWRAM(2) uint32_t mix(uint32_t acc, uint32_t state) { return (acc ^ (state >> 7)) + (acc << 3) + 11u; }

IN_IWRAM(0) uint32_t main_loop(uint32_t frames) {
    uint32_t state = 1, acc = 0;
    for (uint32_t frame = 0; frame < frames; ++frame) {
        while (REG_VCOUNT >= 160) {
        }
        while (REG_VCOUNT < 160) {
        }
        state = update(state, frame);
        acc = mix(acc, state);
    }
    return acc;
}

/* The BIOS call as the usual libraries give it: a Thumb routine of its own. */
__attribute__((naked, target("thumb"))) void CpuFastSet(const void* src, void* dst, uint32_t mode) {
    __asm__ volatile("swi 0x0C\n\tbx lr\n");
}

static void copy_main_loop(void) {
    const uint32_t* src = __iwram_copy0_lma;
    uint32_t* dst = __iwram_copy0_start;
    while (dst < __iwram_copy0_end) *dst++ = *src++;
}

static void copy_update(void) {
    REG_DMA3SAD = (uint32_t)__iwram_copy1_lma;
    REG_DMA3DAD = (uint32_t)__iwram_copy1_start;
    REG_DMA3CNT = (uint32_t)(__iwram_copy1_end - __iwram_copy1_start) | DMA_ENABLE | DMA_32;
}

static void copy_mixer(void) {
    CpuFastSet(__iwram_copy2_lma, __iwram_copy2_start, (uint32_t)(__iwram_copy2_end - __iwram_copy2_start) | COPY32);
}

int main(void) {
    copy_main_loop();
    copy_update();
    copy_mixer();
    const uint32_t frames = 6;
    uint32_t state = 1, acc = 0;
    for (uint32_t frame = 0; frame < frames; ++frame) {
        state = state * 1664525u + 1013904223u + frame;
        acc = (acc ^ (state >> 7)) + (acc << 3) + 11u;
    }
    return main_loop(frames) == acc ? 0 : 1;
}
