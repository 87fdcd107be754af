/* An overlay loader's shape: the program keeps two routines in the cartridge and loads them in
   turn into the same slot of internal work RAM, calling the slot after each load. The first load
   is a plain copy loop with constant source and destination; later loads come by DMA 3 from a
   source picked from a table at run time and by a store loop whose destination is computed from
   a value in RAM, paths no look at the program's code can follow. The slot is called by its link
   address, as the first routine's own name. Every call must run the
   routine that the slot holds at that moment. The result of each call is checked against the
   same arithmetic done in the cartridge. */
#include <stdint.h>

#define REG_DMA3SAD (*(volatile uint32_t*)0x040000D4)
#define REG_DMA3DAD (*(volatile uint32_t*)0x040000D8)
#define REG_DMA3CNT (*(volatile uint32_t*)0x040000DC)

/* The routines, position independent ARM code: the first is linked to run in the slot (loaded in
   the cartridge, section .iwram_copy0, with room for the second), the second is kept as data in
   the cartridge. */
__asm__(
    ".section .iwram_copy0, \"ax\"\n"
    ".balign 4\n"
    ".arm\n"
    ".global routine_sum, routine_sum_end\n"
    ".type routine_sum, %function\n"
    "routine_sum:\n"
    "    mov r1, #10\n"
    "1:  add r0, r0, r1\n"
    "    subs r1, r1, #1\n"
    "    bne 1b\n"
    "    bx lr\n"
    "routine_sum_end:\n"
    "    .space 44\n"
    ".section .rodata.routines, \"a\"\n"
    ".balign 4\n"
    ".global routine_mix, routine_mix_end\n"
    "routine_mix:\n"
    "    mov r1, #7\n"
    "2:  eor r0, r0, r0, lsl #3\n"
    "    add r0, r0, r1\n"
    "    subs r1, r1, #1\n"
    "    bne 2b\n"
    "    bx lr\n"
    "routine_mix_end:\n"
    ".text\n");

extern uint32_t __iwram_copy0_start[], __iwram_copy0_end[], __iwram_copy0_lma[];
extern const uint32_t routine_sum_end[], routine_mix[], routine_mix_end[];
/* The slot's routine as the program calls it: a direct call of its link address. */
uint32_t routine_sum(uint32_t x);

/* Values the loads compute their paths from (in RAM, so nothing but running sees them). */
volatile uint32_t pick = 1;
volatile uint32_t scramble = 0;
const uint32_t* const sources[2] = {__iwram_copy0_lma, routine_mix};
const uint32_t words[2] = {5, 6};

static uint32_t sum(uint32_t x) {
    for (uint32_t i = 10; i != 0; --i) x += i;
    return x;
}

static uint32_t mix(uint32_t x) {
    for (uint32_t i = 7; i != 0; --i) x = (x ^ (x << 3)) + i;
    return x;
}

/* The first load, as demos copy their RAM code: constant source, destination and length. */
static void load_slot_by_copy_loop(void) {
    const uint32_t* src = __iwram_copy0_lma;
    uint32_t* dst = __iwram_copy0_start;
    while (dst < __iwram_copy0_end) *dst++ = *src++;
}

static void load_by_dma(uint32_t which) {
    REG_DMA3SAD = (uint32_t)sources[which & 1];
    REG_DMA3DAD = (uint32_t)__iwram_copy0_start;
    REG_DMA3CNT = words[which & 1] | 0x84000000u;
}

static void load_by_store_loop(uint32_t which) {
    const uint32_t* src = sources[which & 1];
    uint32_t* dst = (uint32_t*)((uintptr_t)__iwram_copy0_start ^ scramble);
    for (uint32_t i = words[which & 1]; i != 0; --i) *dst++ = *src++;
}

int main(void) {
    load_slot_by_copy_loop();
    if (routine_sum(5) != sum(5)) return 1;
    uint32_t x = 3;
    for (uint32_t round = 0; round < 6; ++round) {
        const uint32_t which = pick + round; /* mix, sum, mix, ... */
        if (round & 1) load_by_store_loop(which);
        else load_by_dma(which);
        const uint32_t want = (which & 1) ? mix(x) : sum(x);
        x = routine_sum(x); /* whatever the slot holds now */
        if (x != want) return 2 + (int)round;
    }
    /* Back to the slot as linked. */
    load_slot_by_copy_loop();
    return routine_sum(x) == sum(x) ? 0 : 8;
}
