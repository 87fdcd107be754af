// HALTCNT (0x04000301) answers only the BIOS: byte, halfword (at 0x04000300, whose upper byte is
// HALTCNT) and word writes from the cartridge or from internal work RAM are ignored, while the
// BIOS's Halt (SWI 2) halts. POSTFLG (0x04000300) keeps 1 once it is 1. Check n fails with n.
//
// Whether a write halted: timer 0 overflows about 4,096 cycles after it is started, with its
// request enabled in IE and IME off. A halted CPU sleeps until that request and goes on without
// taking an interrupt, so IF shows it right after the write; a CPU that did not halt reads IF
// long before the overflow.
#include <stdint.h>

#include "guest_io.h"

#define POSTFLG (*(volatile uint8_t*)0x04000300)
#define HALTCNT (*(volatile uint8_t*)0x04000301)
#define POSTFLG_HALTCNT REG16(0x04000300)

typedef void (*Write)(void);

static void cart_byte(void) { HALTCNT = 0; }
static void cart_stop_byte(void) { HALTCNT = 0x80; }
static void cart_halfword(void) { POSTFLG_HALTCNT = 0x0001; }
static void cart_word(void) { REG32(0x04000300) = 0x00000001; }

__attribute__((section(".iwram"), long_call, noinline, target("arm"))) void iwram_byte(void) { HALTCNT = 0; }
__attribute__((section(".iwram"), long_call, noinline, target("arm"))) void iwram_halfword(void) {
    POSTFLG_HALTCNT = 0x0001;
}
__attribute__((section(".iwram"), long_call, noinline, target("thumb"))) void iwram_thumb_byte(void) { HALTCNT = 0; }

__attribute__((noinline, target("arm"))) static void bios_halt_arm(void) {
    __asm__ volatile("swi 0x020000" : : : "r0", "r1", "r2", "r3", "r12", "lr", "memory");
}
__attribute__((noinline, target("thumb"))) static void bios_halt_thumb(void) {
    __asm__ volatile("swi 0x02" : : : "r0", "r1", "r2", "r3", "r12", "lr", "memory");
}

static int halts(Write write) {
    IME = 0;
    IE = 0x0008;  // timer 0
    IF = 0xFFFF;
    TMCNT_H(0) = 0;
    TMCNT_L(0) = (uint16_t)(0x10000 - 64);
    TMCNT_H(0) = 0x00C1;  // 64 cycles a count, interrupt request, enabled
    write();
    const int woke = (IF & 0x0008) != 0;
    TMCNT_H(0) = 0;
    IE = 0;
    IF = 0xFFFF;
    return woke;
}

int main(void) {
    // 1: POSTFLG before: whatever the start left, one write of 1 sets it.
    const uint8_t before = POSTFLG;
    if (before > 1) return 1;
    POSTFLG = 1;
    if (POSTFLG != 1) return 2;

    static const struct {
        Write write;
        int halts;
    } cases[] = {
        {cart_byte, 0},      {cart_stop_byte, 0},   {cart_halfword, 0}, {cart_word, 0},       {iwram_byte, 0},
        {iwram_halfword, 0}, {iwram_thumb_byte, 0}, {bios_halt_arm, 1}, {bios_halt_thumb, 1}, {cart_byte, 0},
    };
    for (uint32_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
        if (halts(cases[i].write) != cases[i].halts) return 10 + (int)i;

    // 30-32: POSTFLG after: writes of 0 by byte, halfword and word leave it 1.
    POSTFLG = 0;
    if (POSTFLG != 1) return 30;
    POSTFLG_HALTCNT = 0x0000;
    if (POSTFLG != 1 || (POSTFLG_HALTCNT & 1) != 1) return 31;
    REG32(0x04000300) = 0;
    if (POSTFLG != 1) return 32;
    return 0;
}
