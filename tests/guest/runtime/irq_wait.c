// Interrupts through the BIOS: a VBlank handler installed at 0x03007FFC, VBlankIntrWait five
// times, then two more interrupts taken while spinning in a loop. Returns 0 when all arrived.
#include <stdint.h>

#define REG16(a) (*(volatile uint16_t*)(a))
#define REG32(a) (*(volatile uint32_t*)(a))

static volatile uint32_t vblank_irqs;

void irq_handler(void) {
    const uint16_t f = REG16(0x04000202) & REG16(0x04000200);
    if (f & 1) ++vblank_irqs;
    REG16(0x04000202) = f;   // acknowledge
    REG16(0x03007FF8) |= f;  // the BIOS's interrupt-check flags, for IntrWait
}

static void vblank_intr_wait(void) {
    __asm__ volatile("swi 0x050000" ::: "r0", "r1", "r2", "r3", "r12", "lr", "memory");
}

int main(void) {
    REG32(0x03007FFC) = (uint32_t)irq_handler;
    REG16(0x04000004) = 0x0008;  // VBlank interrupt request in DISPSTAT
    REG16(0x04000200) = 1;       // IE: VBlank
    REG16(0x04000208) = 1;       // IME
    for (int i = 0; i < 5; ++i) vblank_intr_wait();
    if (vblank_irqs < 5) return 1;
    const uint32_t start = vblank_irqs;
    while (vblank_irqs < start + 2) {
    }
    REG16(0x04000208) = 0;
    return 0;
}
