/* BIOS services asked to read the BIOS itself: a game that passes a source address inside the
   BIOS area to a decompression or copy service, after the BIOS has run (interrupts and a
   VBlankIntrWait). Answers 0 when the services left the destination and registers as the console
   does, else the number of the first failed check. */
#include "guest_io.h"

static volatile uint32_t vblanks;
static uint32_t out[64] __attribute__((section(".ewram")));

void irq_handler(void) {
    const uint16_t f = IE & IF;
    if (f & 1) ++vblanks;
    IF = f;
    BIOS_IRQ_FLAGS |= f;
}

static uint32_t swi_call(uint32_t number_arm, uint32_t* r0, uint32_t* r1, uint32_t r2) {
    register uint32_t a0 __asm__("r0") = *r0;
    register uint32_t a1 __asm__("r1") = *r1;
    register uint32_t a2 __asm__("r2") = r2;
    register uint32_t a3 __asm__("r3") = 0xAAAA5555u;
    switch (number_arm) {
        case 0x11:
            __asm__ volatile("swi 0x110000" : "+r"(a0), "+r"(a1), "+r"(a2), "+r"(a3) : : "r12", "lr", "memory");
            break;
        case 0x0B:
            __asm__ volatile("swi 0x0B0000" : "+r"(a0), "+r"(a1), "+r"(a2), "+r"(a3) : : "r12", "lr", "memory");
            break;
    }
    *r0 = a0;
    *r1 = a1;
    return a3;
}

int main(void) {
    IME = 0;
    IRQ_VECTOR = (uint32_t)irq_handler;
    DISPSTAT = 0x0008;
    IE = 1;
    IF = 0xFFFF;
    IME = 1;
    __asm__ volatile("swi 0x050000" ::: "r0", "r1", "r2", "r3", "r12", "lr", "memory");
    __asm__ volatile("swi 0x050000" ::: "r0", "r1", "r2", "r3", "r12", "lr", "memory");
    for (int i = 0; i < 64; ++i) out[i] = 0x11111111u;
    uint32_t r0 = 0x00000100u, r1 = (uint32_t)out;
    swi_call(0x11, &r0, &r1, 0);
    if (out[0] != 0x11111111u) return 1;
    if (r1 != (uint32_t)out) return 2;
    r0 = 0x00000200u;
    r1 = (uint32_t)out;
    swi_call(0x0B, &r0, &r1, 0x04000008u);
    if (out[0] != 0x11111111u) return 3;
    return 0;
}
