/* A routine that returns through a garbage link register into zero-filled external work RAM, as
   main does when a stray store has replaced its return address. On the console the zeros run as
   instructions (ARM andeq r0, r0, r0, which changes nothing) until the code the program placed
   further on: a jump back to the start-up code's return point, so main's result (0) reaches
   guest_done after the slide. */
#include "guest_io.h"

extern const char guest_done[];

#define SLIDE_START 0x02000100u
#define SLIDE_WORDS 256u

int main(void) {
    volatile uint32_t* ram = (volatile uint32_t*)SLIDE_START;
    for (uint32_t i = 0; i < SLIDE_WORDS + 16; ++i) ram[i] = 0;
    /* After the zeros: ldr pc, [pc, #-4]; .word <the start-up code's `mov r12, r0`>. */
    ram[SLIDE_WORDS] = 0xE51FF004u;
    ram[SLIDE_WORDS + 1] = (uint32_t)guest_done - 4u;
    __asm__ volatile("mov lr, %0\n\tmov r0, #0\n\tbx lr" : : "r"(SLIDE_START) : "r0", "lr", "memory");
    __builtin_unreachable();
}
