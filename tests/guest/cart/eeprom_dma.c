// Drives the EEPROM the way games do: each request is a stream of halfwords, one bit each, sent by
// DMA channel 3 to 0x0D000000; the 68-bit answer of a read comes back by DMA the same way.
// EEPROM_ADDR_BITS is 6 for a 512-byte chip and 14 for an 8 KiB chip. With EEPROM_FIND_PREVIOUS
// the program first reads its blocks back: on a blank chip it goes on to write them, on a chip
// that holds them from an earlier run it only checks them and writes nothing.
#include <stdint.h>

#ifndef EEPROM_ADDR_BITS
#define EEPROM_ADDR_BITS 6
#endif

#define REG_DMA3SAD (*(volatile uint32_t*)0x040000D4)
#define REG_DMA3DAD (*(volatile uint32_t*)0x040000D8)
#define REG_DMA3CNT (*(volatile uint32_t*)0x040000DC)
#define EEPROM ((volatile uint16_t*)0x0D000000)

// The save library's signature, by which the save type is detected (padded: the scan skips the
// last 16 bytes of an image).
__attribute__((used, aligned(4))) const char save_library_signature[32] = "EEPROM_V124";

static uint16_t stream[2 + EEPROM_ADDR_BITS + 64 + 1];
static uint16_t answer[68];

static void dma3(const volatile void* src, volatile void* dst, uint32_t count) {
    REG_DMA3SAD = (uint32_t)src;
    REG_DMA3DAD = (uint32_t)dst;
    REG_DMA3CNT = 0x80000000u | count;  // immediate, 16-bit units
    while (REG_DMA3CNT & 0x80000000u) {
    }
}

static int put_bits(int at, uint32_t value, int n) {
    for (int i = n - 1; i >= 0; --i) stream[at++] = (uint16_t)((value >> i) & 1);
    return at;
}

static int write_block(uint32_t block, uint32_t hi, uint32_t lo) {
    int n = put_bits(0, 2, 2);
    n = put_bits(n, block, EEPROM_ADDR_BITS);
    n = put_bits(n, hi, 32);
    n = put_bits(n, lo, 32);
    n = put_bits(n, 0, 1);
    dma3(stream, EEPROM, (uint32_t)n);
    // Wait for the chip to report ready (bit 0 set); give up after a while.
    for (int tries = 0; tries < 10000; ++tries) {
        if (EEPROM[0] & 1) return 1;
    }
    return 0;
}

static int read_block(uint32_t block, uint32_t* hi, uint32_t* lo) {
    int n = put_bits(0, 3, 2);
    n = put_bits(n, block, EEPROM_ADDR_BITS);
    n = put_bits(n, 0, 1);
    dma3(stream, EEPROM, (uint32_t)n);
    dma3(EEPROM, answer, 68);
    for (int i = 0; i < 4; ++i) {
        if (answer[i] & 1) return 0;  // the four leading bits are 0
    }
    uint32_t h = 0, l = 0;
    for (int i = 0; i < 32; ++i) h = (h << 1) | (answer[4 + i] & 1);
    for (int i = 0; i < 32; ++i) l = (l << 1) | (answer[36 + i] & 1);
    *hi = h;
    *lo = l;
    return 1;
}

int main(void) {
    const uint32_t last = (1u << (EEPROM_ADDR_BITS == 6 ? 6 : 10)) - 1;
    uint32_t hi = 0, lo = 0;
#ifdef EEPROM_FIND_PREVIOUS
    if (!read_block(2, &hi, &lo)) return 8;
    if (hi != 0xFFFFFFFFu || lo != 0xFFFFFFFFu) {
        if (hi != 0x01234567u || lo != 0x89ABCDEFu) return 9;
        if (!read_block(last, &hi, &lo)) return 10;
        if (hi != 0xFEDCBA98u || lo != 0x76543210u) return 11;
        return 0;
    }
#endif
    if (!write_block(2, 0x01234567u, 0x89ABCDEFu)) return 1;
    if (!write_block(last, 0xFEDCBA98u, 0x76543210u)) return 2;
    if (!read_block(2, &hi, &lo)) return 3;
    if (hi != 0x01234567u || lo != 0x89ABCDEFu) return 4;
    if (!read_block(last, &hi, &lo)) return 5;
    if (hi != 0xFEDCBA98u || lo != 0x76543210u) return 6;
    // After the answer the chip is idle again and reads 1.
    if ((EEPROM[0] & 1) != 1) return 7;
    return 0;
}
