/* An emulator's start: its CPU core runs from internal work RAM, copied there by a copy loop. The
   core decodes each "opcode" of a small program with a switch (a jump table in the copied code)
   and runs the handlers of a second set through a table of function pointers, also in the copied
   code (computed branches). As a game works every frame, main runs the core on a new seed again
   and again until the frame's last visible line, checks each result against the same work done in
   the cartridge, and waits for the next frame, for kFrames frames. */
#include <stdint.h>

#define REG_VCOUNT (*(volatile uint16_t*)0x04000006)

enum { kFrames = 560 };

#define IN_IWRAM __attribute__((section(".iwram_copy0"), noinline, target("arm")))

extern uint32_t __iwram_copy0_start[], __iwram_copy0_end[], __iwram_copy0_lma[];

typedef uint32_t (*Handler)(uint32_t, uint32_t);

IN_IWRAM uint32_t h_add(uint32_t a, uint32_t b) { return a + b; }
IN_IWRAM uint32_t h_xor(uint32_t a, uint32_t b) { return a ^ (b * 3u); }
IN_IWRAM uint32_t h_rot(uint32_t a, uint32_t b) { return (a << (b & 7)) | (a >> (32 - (b & 7))); }
IN_IWRAM uint32_t h_mix(uint32_t a, uint32_t b) { return a * 2654435761u + b; }

__attribute__((section(".iwram_copy0.table"))) Handler const kHandlers[4] = {h_add, h_xor, h_rot, h_mix};

IN_IWRAM uint32_t step(uint32_t acc, uint32_t op) {
    switch (op & 7) {
        case 0: return acc + 17u;
        case 1: return acc ^ 0x5A5A5A5Au;
        case 2: return acc * 5u;
        case 3: return acc - (acc >> 3);
        case 4: return (acc << 4) | (acc >> 28);
        case 5: return acc + op * 9u;
        case 6: return ~acc;
        default: return kHandlers[(op >> 3) & 3](acc, op);
    }
}

IN_IWRAM uint32_t core(const uint8_t* program, uint32_t n, uint32_t seed) {
    uint32_t acc = seed;
    for (uint32_t i = 0; i < n; ++i) acc = step(acc, program[i]);
    return acc;
}

/* The same work, run from the cartridge (compiled without a jump table: what this program tests is
   the copied code's). */
__attribute__((optimize("no-jump-tables"))) static uint32_t reference(const uint8_t* program, uint32_t n,
                                                                      uint32_t seed) {
    uint32_t acc = seed;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t op = program[i];
        switch (op & 7) {
            case 0: acc = acc + 17u; break;
            case 1: acc = acc ^ 0x5A5A5A5Au; break;
            case 2: acc = acc * 5u; break;
            case 3: acc = acc - (acc >> 3); break;
            case 4: acc = (acc << 4) | (acc >> 28); break;
            case 5: acc = acc + op * 9u; break;
            case 6: acc = ~acc; break;
            default: {
                const uint32_t k = (op >> 3) & 3;
                acc = k == 0   ? acc + op
                      : k == 1 ? acc ^ (op * 3u)
                      : k == 2 ? (acc << (op & 7)) | (acc >> (32 - (op & 7)))
                               : acc * 2654435761u + op;
            }
        }
    }
    return acc;
}

static const uint8_t kProgram[] = {0, 7, 15, 23, 31, 1, 2, 3, 4, 5, 6, 7, 12, 39, 47, 55, 63, 9, 18, 27, 36, 45};

int main(void) {
    const uint32_t* src = __iwram_copy0_lma;
    uint32_t* dst = __iwram_copy0_start;
    while (dst < __iwram_copy0_end) *dst++ = *src++;
    uint32_t seed = 1;
    for (uint32_t frame = 0; frame < kFrames; ++frame) {
        do {
            if (core(kProgram, sizeof kProgram, seed) != reference(kProgram, sizeof kProgram, seed)) return 1;
            ++seed;
        } while (REG_VCOUNT < 160);
        while (REG_VCOUNT >= 160) {
        }
    }
    return 0;
}
