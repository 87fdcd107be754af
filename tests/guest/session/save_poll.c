/* Plays like a game that busy-waits for each frame (it polls VCOUNT and never halts) and keeps
   its progress in battery-backed SRAM: at every frame it writes the frame number at the start of
   the save and its complement after it, byte by byte as SRAM takes them, followed by the tag
   "SAVEPOLL" (by which a test finds the chip's bytes in the runner's memory). Never returns. */
#include <stdint.h>

#define VCOUNT (*(volatile uint16_t*)0x04000006)
#define SRAM ((volatile uint8_t*)0x0E000000)

/* The save library's signature, by which the save type is detected (padded: the scan skips the
   last 16 bytes of an image). */
__attribute__((used, aligned(4))) const char save_library_signature[32] = "SRAM_V113";

static void put32(uint32_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) SRAM[at + i] = (uint8_t)(value >> (8 * i));
}

int main(void) {
    for (uint32_t frame = 1;; ++frame) {
        while (VCOUNT != 160) {
        }
        put32(0, frame);
        put32(4, ~frame);
        put32(8, 0x45564153u);  /* "SAVE" */
        put32(12, 0x4C4C4F50u); /* "POLL" */
        while (VCOUNT == 160) {
        }
    }
    return 0;
}
