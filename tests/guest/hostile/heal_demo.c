/* A demo in the shape homebrew often takes: the start-up code copies the main loop and its inner
   routines to internal work RAM, and main jumps there through a pointer, so translation finds
   none of it. Each frame the loop waits for VBlank through the BIOS (VBlankIntrWait, with a
   VBlank handler in work RAM), then walks a chain of routines that hand over to one another by
   tail calls through a table (in work RAM and in the cartridge, ARM calling Thumb), divides
   through the BIOS, draws the result as one row of the mode-3 bitmap and passes on to the next
   frame by a tail call as well. Never returns; a run ends at its frame limit. */
#include <stdint.h>

#define REG16(a) (*(volatile uint16_t*)(a))
#define REG32(a) (*(volatile uint32_t*)(a))
#define VRAM ((volatile uint16_t*)0x06000000)

#define IWRAM_ARM __attribute__((section(".iwram"), noinline, target("arm")))
#define ROM_THUMB __attribute__((noinline, target("thumb")))
#define ROM_ARM __attribute__((noinline, target("arm")))

typedef uint32_t (*Step)(uint32_t n, uint32_t acc);
extern Step const steps[4];

/* The BIOS division (SWI 6): r0 / r1, the quotient in r0. */
static inline uint32_t bios_div(uint32_t num, uint32_t den) {
    register uint32_t r0 __asm__("r0") = num;
    register uint32_t r1 __asm__("r1") = den;
    __asm__ volatile("swi 0x060000" : "+r"(r0), "+r"(r1) : : "r3", "memory");
    return r0;
}

/* A Thumb leaf the cartridge steps call. */
ROM_THUMB uint32_t mix(uint32_t acc, uint32_t n) { return (acc << 3) - acc + 11u + (n & 7u); }

/* Each step does a little arithmetic, then passes the rest of the chain on by a tail call. */
IWRAM_ARM uint32_t step_ram_a(uint32_t n, uint32_t acc) {
    if (n == 0) return acc;
    acc = acc * 5u + n;
    return steps[(acc >> 3) & 3](n - 1, acc);
}

IWRAM_ARM uint32_t step_ram_b(uint32_t n, uint32_t acc) {
    if (n == 0) return acc;
    acc ^= acc << 7;
    acc ^= acc >> 9;
    return steps[(acc >> 5) & 3](n - 1, acc + 1);
}

ROM_ARM uint32_t step_rom_mix(uint32_t n, uint32_t acc) {
    if (n == 0) return acc;
    acc = mix(acc, n);
    return steps[(acc >> 4) & 3](n - 1, acc);
}

ROM_ARM uint32_t step_rom_shift(uint32_t n, uint32_t acc) {
    if (n == 0) return acc;
    acc += (acc >> 2) + (n & 3u);
    return steps[(acc >> 6) & 3](n - 1, acc);
}

Step const steps[4] = {step_ram_a, step_rom_mix, step_ram_b, step_rom_shift};

/* The chain's length: short, and every 64th frame a long burst of work. */
static inline uint32_t chain_length(uint32_t frame) { return (frame & 63u) == 63u ? 8000u : 150u + (frame & 63u); }

static volatile uint32_t vblanks;

IWRAM_ARM void demo_irq(void) {
    const uint16_t f = REG16(0x04000202) & REG16(0x04000200);
    if (f & 1) ++vblanks;
    REG16(0x04000202) = f;
    REG16(0x03007FF8) |= f;
}

static inline void vblank_wait(void) {
    __asm__ volatile("swi 0x050000" ::: "r0", "r1", "r2", "r3", "r12", "lr", "memory");
}

/* One row of the picture: each pixel a colour mixed from the chain's result and its column. */
ROM_THUMB void draw_row(uint32_t row, uint32_t value) {
    volatile uint16_t* line = VRAM + 240u * (row % 160u);
    for (uint32_t x = 0; x < 240; ++x) {
        value = value * 1103515245u + 12345u;
        line[x] = (uint16_t)((value >> 16) & 0x7FFFu);
    }
}

void (*volatile draw_row_at)(uint32_t, uint32_t) = draw_row;

/* One frame: wait for VBlank, run a chain, draw its row, and hand over to the next frame's
   routine by a tail call (the frame loop crosses routines, between work RAM and the cartridge,
   as state-machine main loops do). */
typedef void (*Frame)(uint32_t frame);
extern Frame const frames[2];

IWRAM_ARM void frame_ram(uint32_t frame) {
    vblank_wait();
    const uint32_t result = steps[frame & 3](chain_length(frame), frame);
    draw_row_at(frame, result + bios_div(result | 1u, (frame & 7u) + 3u));
    frames[(frame >> 4) & 1](frame + 1);
}

ROM_ARM void frame_rom(uint32_t frame) {
    vblank_wait();
    const uint32_t result = steps[(frame + 1) & 3](chain_length(frame), ~frame);
    draw_row_at(frame, result - bios_div(result, (frame & 15u) + 1u));
    frames[(frame >> 4) & 1](frame + 1);
}

Frame const frames[2] = {frame_ram, frame_rom};

void (*volatile demo_entry)(uint32_t) = frame_ram;

int main(void) {
    REG32(0x03007FFC) = (uint32_t)demo_irq;
    REG16(0x04000000) = 0x0403; /* mode 3, BG2 */
    REG16(0x04000004) = 0x0008; /* VBlank interrupt request */
    REG16(0x04000200) = 1;      /* IE: VBlank */
    REG16(0x04000208) = 1;      /* IME */
    demo_entry(0);
    return 0;
}
