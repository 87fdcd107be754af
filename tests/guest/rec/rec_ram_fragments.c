/* Code that reaches work RAM by paths only running the program shows. Two routines, kept apart in
   the cartridge as plain data (an ARM one and a Thumb one), are put together in one buffer of
   internal work RAM: the first by a store loop whose source and destination are picked from the
   key register, the second by DMA 3 from a source picked the same way (with no key pressed, as
   here, the picks are the real routines). The VBlank interrupt handler is copied to work RAM the
   same way and reached through the BIOS's vector. Every frame main waits for the handler to count
   a VBlank, calls both routines in RAM through pointers and checks their results against the
   same arithmetic done in the cartridge. */
#include <stdint.h>

#define REG_DISPSTAT (*(volatile uint16_t*)0x04000004)
#define REG_IE (*(volatile uint16_t*)0x04000200)
#define REG_IME (*(volatile uint16_t*)0x04000208)
#define IRQ_HANDLER (*(volatile uint32_t*)0x03007FFC)
#define REG_KEYINPUT (*(volatile uint16_t*)0x04000130)
#define REG_DMA3SAD (*(volatile uint32_t*)0x040000D4)
#define REG_DMA3DAD (*(volatile uint32_t*)0x040000D8)
#define REG_DMA3CNT (*(volatile uint32_t*)0x040000DC)

/* The fragments, position independent, as data in the cartridge. */
__asm__(
    ".section .rodata.fragment_arm, \"a\"\n"
    ".balign 4\n"
    ".arm\n"
    ".global fragment_arm, fragment_arm_end\n"
    "fragment_arm:\n" /* r0 = x, r1 = n (> 0): n times x = (x * 3 + n) ^ (x * 3 + n) >> 7 */
    "    mov r2, #3\n"
    "1:  mla r3, r0, r2, r1\n"
    "    eor r0, r3, r3, lsr #7\n"
    "    subs r1, r1, #1\n"
    "    bne 1b\n"
    "    bx lr\n"
    "fragment_arm_end:\n"
    ".section .rodata.unrelated, \"a\"\n"
    ".balign 4\n"
    "    .word 0x11111111, 0x22222222, 0x33333333, 0x44444444\n"
    ".section .rodata.fragment_thumb, \"a\"\n"
    ".balign 4\n"
    ".thumb\n"
    ".global fragment_thumb, fragment_thumb_end\n"
    "fragment_thumb:\n" /* r0 = x, r1 = k: five times x = (x + (x << 2)) ^ k */
    "    mov r2, #5\n"
    "2:  lsl r3, r0, #2\n"
    "    add r0, r0, r3\n"
    "    eor r0, r1\n"
    "    sub r2, #1\n"
    "    bne 2b\n"
    "    bx lr\n"
    "    .balign 4\n"
    "fragment_thumb_end:\n"
    ".section .rodata.fragment_irq, \"a\"\n"
    ".balign 4\n"
    ".arm\n"
    ".global fragment_irq, fragment_irq_end\n"
    "fragment_irq:\n" /* acknowledges VBlank and counts it */
    "    mov r0, #0x04000000\n"
    "    add r0, r0, #0x200\n"
    "    mov r1, #1\n"
    "    strh r1, [r0, #2]\n"
    "    ldr r2, 3f\n"
    "    ldr r3, [r2]\n"
    "    add r3, r3, #1\n"
    "    str r3, [r2]\n"
    "    bx lr\n"
    "3:  .word vblank_count\n"
    "fragment_irq_end:\n"
    ".text\n");

extern const uint32_t fragment_arm[], fragment_arm_end[], fragment_thumb[], fragment_thumb_end[], fragment_irq[],
    fragment_irq_end[];
volatile uint32_t vblank_count;

typedef uint32_t (*Routine)(uint32_t, uint32_t);

static uint32_t ram_code[32] __attribute__((aligned(4)));
static uint32_t ram_irq[16] __attribute__((aligned(4)));
static const uint32_t* const arm_sources[2] = {fragment_arm, fragment_thumb};
static const uint32_t* const irq_sources[2] = {fragment_irq, fragment_arm};
static const uint32_t* const thumb_sources[2] = {fragment_thumb, fragment_arm};

static uint32_t scale(uint32_t x, uint32_t n) {
    for (; n != 0; --n) {
        const uint32_t y = x * 3u + n;
        x = y ^ (y >> 7);
    }
    return x;
}

static uint32_t fold(uint32_t x, uint32_t k) {
    for (int i = 0; i < 5; ++i) x = (x + (x << 2)) ^ k;
    return x;
}

/* The keys not pressed read 1: with none pressed, 0. */
static uint32_t pressed(void) { return (REG_KEYINPUT ^ 0x3FFu) & 0x3FFu; }

static void build_ram_code(void) {
    const uint32_t arm_words = (uint32_t)(fragment_arm_end - fragment_arm);
    const uint32_t* src = arm_sources[pressed() & 1];
    uint32_t* dst = ram_code + (pressed() & 7);
    for (uint32_t i = 0; i < arm_words; ++i) *dst++ = *src++;
    REG_DMA3SAD = (uint32_t)thumb_sources[pressed() & 1];
    REG_DMA3DAD = (uint32_t)(ram_code + arm_words + (pressed() & 3));
    REG_DMA3CNT = (uint32_t)(fragment_thumb_end - fragment_thumb) | 0x84000000u;
    const uint32_t* irq_src = irq_sources[pressed() & 1];
    uint32_t* irq_dst = ram_irq + (pressed() & 3);
    for (const uint32_t* end = irq_src + (fragment_irq_end - fragment_irq); irq_src != end;) *irq_dst++ = *irq_src++;
    IRQ_HANDLER = (uint32_t)(uintptr_t)ram_irq;
    REG_DISPSTAT = 8; /* VBlank interrupt */
    REG_IE = 1;
    REG_IME = 1;
}

static void wait_vblank(void) {
    const uint32_t seen = vblank_count;
    while (vblank_count == seen) {
    }
}

int main(void) {
    build_ram_code();
    const uint32_t arm_words = (uint32_t)(fragment_arm_end - fragment_arm);
    const Routine arm_routine = (Routine)(uintptr_t)ram_code;
    const Routine thumb_routine = (Routine)((uintptr_t)(ram_code + arm_words) | 1u);
    uint32_t x = 7, y = 9;
    for (uint32_t frame = 1; frame <= 12; ++frame) {
        wait_vblank();
        const uint32_t want_x = scale(x, frame + 3), want_y = fold(y, frame);
        x = arm_routine(x, frame + 3);
        y = thumb_routine(y, frame);
        if (x != want_x) return 1;
        if (y != want_y) return 2;
    }
    return 0;
}
