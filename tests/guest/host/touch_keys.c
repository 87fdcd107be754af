/* Reads the keypad without end: the latest KEYINPUT goes to 0x02000000, and every key ever seen
   pressed is gathered (active high) at 0x02000004. */
#include <stdint.h>

#define REG16(a) (*(volatile uint16_t*)(a))
#define KEYINPUT REG16(0x04000130)

int main(void) {
    volatile uint16_t* latest = (volatile uint16_t*)0x02000000;
    volatile uint16_t* seen = (volatile uint16_t*)0x02000004;
    *seen = 0;
    for (;;) {
        uint16_t keys = KEYINPUT;
        *latest = keys;
        *seen = (uint16_t)(*seen | (~keys & 0x3FF));
    }
    return 0;
}
