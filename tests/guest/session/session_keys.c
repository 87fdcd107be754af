/* Draws the key input it reads at every VBlank as one pixel (frame n at pixel n of the bitmap
   screen), so that the final picture records what the game saw on each frame. Never returns. */
#include <stdint.h>

#define REG16(a) (*(volatile uint16_t*)(a))
#define DISPCNT REG16(0x04000000)
#define VCOUNT REG16(0x04000006)
#define KEYINPUT REG16(0x04000130)

int main(void) {
    volatile uint16_t* screen = (volatile uint16_t*)0x06000000;
    DISPCNT = 0x0403; /* mode 3, BG2 on */
    for (uint32_t frame = 0;; ++frame) {
        while (VCOUNT != 160) {
        }
        screen[frame % (240 * 160)] = (uint16_t)(KEYINPUT & 0x3FF);
        while (VCOUNT == 160) {
        }
    }
    return 0;
}
