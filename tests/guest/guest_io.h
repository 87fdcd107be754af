/* The I/O registers guest test programs in C use, and the BIOS's interrupt words in internal RAM. */
#pragma once

#include <stdint.h>

#define REG16(a) (*(volatile uint16_t*)(a))
#define REG32(a) (*(volatile uint32_t*)(a))

#define DISPCNT REG16(0x04000000)
#define DISPSTAT REG16(0x04000004)
#define VCOUNT REG16(0x04000006)
#define IE REG16(0x04000200)
#define IF REG16(0x04000202)
#define IME REG16(0x04000208)
#define BIOS_IRQ_FLAGS REG16(0x03007FF8)
#define IRQ_VECTOR REG32(0x03007FFC)

#define TMCNT_L(n) REG16(0x04000100 + 4 * (n))
#define TMCNT_H(n) REG16(0x04000102 + 4 * (n))
#define DMASAD(n) REG32(0x040000B0 + 12 * (n))
#define DMADAD(n) REG32(0x040000B4 + 12 * (n))
#define DMACNT_L(n) REG16(0x040000B8 + 12 * (n))
#define DMACNT_H(n) REG16(0x040000BA + 12 * (n))
