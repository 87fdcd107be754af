// The 32 KB of the VRAM window above its 96 KB, in each display mode, as the CPU, DMA and the
// BIOS's CpuSet see them. In the tile modes (0-2) 0x06018000-0x0601FFFF show the sprite area
// 0x06010000-0x06017FFF again; in the bitmap modes (3-5) 0x06018000-0x0601BFFF read 0 and drop
// writes, and 0x0601C000-0x0601FFFF show 0x06014000-0x06017FFF. Byte writes there are dropped in
// every mode (they reach sprite memory or nothing). Check n of mode m fails with 20 m + n.
#include <stdint.h>

#include "guest_io.h"

#define VRAM16(o) (*(volatile uint16_t*)(0x06000000u + (o)))
#define VRAM32(o) (*(volatile uint32_t*)(0x06000000u + (o)))
#define VRAM8(o) (*(volatile uint8_t*)(0x06000000u + (o)))

static const uint32_t pattern[4] = {0x13572468, 0x9ABCDEF0, 0x0F1E2D3C, 0x4B5A6978};
static volatile uint32_t readback[4];

__attribute__((noinline, target("arm"))) static void cpu_set(const volatile void* src, volatile void* dst,
                                                             uint32_t control) {
    register const volatile void* r0 __asm__("r0") = src;
    register volatile void* r1 __asm__("r1") = dst;
    register uint32_t r2 __asm__("r2") = control;
    __asm__ volatile("swi 0x0B0000" : "+r"(r0), "+r"(r1), "+r"(r2) : : "r3", "r12", "lr", "memory");
}

static void dma3_words(const volatile void* src, volatile void* dst, uint32_t words) {
    DMASAD(3) = (uint32_t)src;
    DMADAD(3) = (uint32_t)dst;
    DMACNT_L(3) = (uint16_t)words;
    DMACNT_H(3) = 0x8400;  // enabled, immediate, 32-bit units, both addresses increment
}

static void clear_readback(void) {
    for (int i = 0; i < 4; ++i) readback[i] = 0xDEADBEEF;
}

static int check_mode(uint16_t mode) {
    const int bitmap = mode >= 3;
    DISPCNT = 0x0080 | mode;  // forced blank: the picture plays no part
    for (uint32_t o = 0x10000; o < 0x18000; o += 0x1000) VRAM32(o) = 0x11110000u + o;
    for (uint32_t o = 0x10100; o < 0x10110; o += 4) VRAM32(o) = 0;
    for (uint32_t o = 0x12100; o < 0x12110; o += 4) VRAM32(o) = 0;
    VRAM16(0x10000) = 0x5A5A;
    VRAM32(0x13FFC) = 0x3FFC3FFC;
    VRAM32(0x17FFC) = 0x7FFC7FFC;

    // 1-6: halfword and word stores by the CPU, and their reads.
    VRAM16(0x18000) = 0xA5A5;
    if (VRAM16(0x10000) != (bitmap ? 0x5A5A : 0xA5A5)) return 1;
    if (VRAM16(0x18000) != (bitmap ? 0x0000 : 0xA5A5)) return 2;
    VRAM32(0x1A000) = 0x600DF00D;
    if (VRAM32(0x12000) != (bitmap ? 0x11122000u : 0x600DF00Du)) return 3;
    if (VRAM32(0x1A000) != (bitmap ? 0u : 0x600DF00Du)) return 4;
    VRAM32(0x1C004) = 0xC0FFEE00u | mode;
    if (VRAM32(0x14004) != (0xC0FFEE00u | mode)) return 5;
    if (VRAM32(0x1C004) != (0xC0FFEE00u | mode) || VRAM16(0x1C006) != 0xC0FF) return 6;
    // 7-8: the last words below 0x1C000 and 0x20000.
    if (VRAM32(0x1BFFC) != (bitmap ? 0u : 0x3FFC3FFCu)) return 7;
    if (VRAM32(0x1FFFC) != 0x7FFC7FFCu) return 8;

    // 10: byte stores in the upper window are dropped.
    const uint32_t before = VRAM32(0x10008), before_bitmap = VRAM32(0x14008);
    VRAM8(0x18009) = 0xEE;
    VRAM8(0x1C009) = 0xEE;
    if (VRAM32(0x10008) != before || VRAM32(0x14008) != before_bitmap || VRAM8(0x18009) == 0xEE) return 10;

    // 11-13: DMA writes into the window and reads out of it.
    dma3_words(pattern, (volatile void*)0x06018100, 4);
    if (VRAM32(0x10100) != (bitmap ? 0u : pattern[0]) || VRAM32(0x1010C) != (bitmap ? 0u : pattern[3])) return 11;
    clear_readback();
    dma3_words((const volatile void*)0x06018100, readback, 4);
    for (int i = 0; i < 4; ++i)
        if (readback[i] != (bitmap ? 0u : pattern[i])) return 12;
    dma3_words(pattern, (volatile void*)0x0601C100, 4);
    if (VRAM32(0x14100) != pattern[0] || VRAM32(0x1410C) != pattern[3]) return 13;

    // 14-16: the BIOS's CpuSet (halfword and word copies) into and out of the window.
    cpu_set(pattern, (volatile void*)0x0601A100, 4 | (1u << 26));
    if (VRAM32(0x12100) != (bitmap ? 0u : pattern[0]) || VRAM32(0x1210C) != (bitmap ? 0u : pattern[3])) return 14;
    clear_readback();
    cpu_set((const volatile void*)0x0601A100, readback, 8);
    for (int i = 0; i < 4; ++i)
        if (readback[i] != (bitmap ? 0u : pattern[i])) return 15;
    clear_readback();
    cpu_set((const volatile void*)0x0601C100, readback, 4 | (1u << 26));
    for (int i = 0; i < 4; ++i)
        if (readback[i] != pattern[i]) return 16;
    return 0;
}

int main(void) {
    for (uint16_t mode = 0; mode <= 5; ++mode) {
        const int r = check_mode(mode);
        if (r) return 20 * mode + r;
    }
    // 120: the mode of the moment decides: what a bitmap mode hid, a tile mode shows again.
    DISPCNT = 0x0083;
    VRAM16(0x10020) = 0x7E57;
    if (VRAM16(0x18020) != 0) return 120;
    DISPCNT = 0x0080;
    if (VRAM16(0x18020) != 0x7E57) return 121;
    return 0;
}
