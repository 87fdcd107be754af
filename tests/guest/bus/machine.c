// Drives the bus and the I/O registers the way games do, from guest code: mirrors, immediate and
// VBlank DMA, timer cascades and interrupts through the BIOS's IRQ vector, the BIOS's Halt, IF
// acknowledge and the keypad register. Returns the number of the first failed check, or 0.
#include <stdint.h>

#define REG16(a) (*(volatile uint16_t*)(a))
#define REG32(a) (*(volatile uint32_t*)(a))

#define REG_DISPSTAT REG16(0x04000004)
#define REG_VCOUNT REG16(0x04000006)
#define REG_DMA0SAD REG32(0x040000B0)
#define REG_DMA0DAD REG32(0x040000B4)
#define REG_DMA0CNT REG32(0x040000B8)
#define REG_DMA3SAD REG32(0x040000D4)
#define REG_DMA3DAD REG32(0x040000D8)
#define REG_DMA3CNT REG32(0x040000DC)
#define REG_TM0CNT REG32(0x04000100)
#define REG_TM1CNT REG32(0x04000104)
#define REG_TM1D REG16(0x04000104)
#define REG_KEYINPUT REG16(0x04000130)
#define REG_IE REG16(0x04000200)
#define REG_IF REG16(0x04000202)
#define REG_IME REG16(0x04000208)
#define IRQ_VECTOR REG32(0x03007FFC)
#define BIOS_IF REG16(0x03007FF8)

static const uint32_t pattern[8] = {0x11111111, 0x22222222, 0x33333333, 0x44444444,
                                    0x55555555, 0x66666666, 0x77777777, 0x88888888};
static volatile uint32_t copy[8];
static volatile uint32_t vblank_copy[2];
static volatile uint32_t irq_seen;
static volatile uint32_t irq_count;

// Called by the BIOS's IRQ vector in IRQ mode, ARM state, with the registers it saved.
static void irq_handler(void) {
    const uint16_t bits = REG_IE & REG_IF;
    irq_seen |= bits;
    irq_count++;
    REG_IF = bits;  // acknowledge: writing 1 clears
    BIOS_IF |= bits;
}

int main(void) {
    // 1: work RAM mirrors every 256 KB, internal RAM every 32 KB.
    REG32(0x02000000) = 0xCAFEBABE;
    if (REG32(0x02040000) != 0xCAFEBABE) return 1;
    REG16(0x03008010) = 0x1234;
    if (REG16(0x03000010) != 0x1234) return 2;

    // 3: an immediate 32-bit DMA from the cartridge, which disables itself.
    REG_DMA3SAD = (uint32_t)pattern;
    REG_DMA3DAD = (uint32_t)copy;
    REG_DMA3CNT = 0x84000000u | 8;
    if (REG_DMA3CNT & 0x80000000u) return 3;
    for (int i = 0; i < 8; ++i)
        if (copy[i] != pattern[i]) return 4;

    // 5: keys read released with no input.
    if ((REG_KEYINPUT & 0x3FF) != 0x3FF) return 5;

    // 6: a VBlank DMA waits for the VBlank.
    while (REG_VCOUNT >= 160) {
    }
    REG_DMA0SAD = (uint32_t)pattern;
    REG_DMA0DAD = (uint32_t)vblank_copy;
    REG_DMA0CNT = 0x94000000u | 2;
    if (vblank_copy[0] != 0) return 6;
    while (!(REG_DISPSTAT & 1)) {
    }
    while (REG_DMA0CNT & 0x80000000u) {
    }
    if (vblank_copy[0] != pattern[0] || vblank_copy[1] != pattern[1]) return 7;

    // 8: timer 1 counts the overflows of timer 0 and raises its interrupt; HALT waits for it.
    IRQ_VECTOR = (uint32_t)irq_handler;
    REG_IF = 0xFFFF;
    REG_IE = 1u << 4;  // timer 1
    REG_IME = 1;
    REG_TM1CNT = (0x00C4u << 16) | 0xFFFC;  // count-up, irq, enabled, four overflows to go
    REG_TM0CNT = (0x0080u << 16) | 0xFF00;  // 256 cycles per overflow
    __asm__ volatile("swi 0x020000" : : : "r0", "r1", "r2", "r3", "r12", "lr", "memory");  // the BIOS's Halt
    while (irq_count == 0) {
    }
    if (!(irq_seen & (1u << 4))) return 8;
    if (REG_IF & (1u << 4)) return 9;  // acknowledged by the handler
    REG_TM0CNT = 0;
    REG_TM1CNT = 0;
    if (REG_TM1D != 0xFFFC) return 10;  // reloaded on the overflow

    // 11: a DMA with its interrupt bit raises IF bit 11 at its end.
    REG_IME = 0;
    REG_IF = 0xFFFF;
    REG_DMA3SAD = (uint32_t)pattern;
    REG_DMA3DAD = (uint32_t)copy;
    REG_DMA3CNT = 0xC4000000u | 1;
    if (!(REG_IF & (1u << 11))) return 11;
    return 0;
}
