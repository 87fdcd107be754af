/* Busy-waits for each frame and then calls a routine whose address is worked out at run time, so
   that translation finds no call to it and every visit is a dispatch miss until it is healed. Never
   returns. */
#include <stdint.h>

#define VCOUNT (*(volatile uint16_t*)0x04000006)

static volatile uint32_t visits;

__attribute__((noinline, used)) static void late_routine(void) { visits = visits * 3 + 1; }

int main(void) {
    /* The address is kept masked in memory: no literal, no branch leads translation to it. */
    static volatile uint32_t masked;
    masked = (uint32_t)late_routine ^ 0x5A5A5A5Au;
    for (;;) {
        while (VCOUNT != 160) {
        }
        ((void (*)(void))(masked ^ 0x5A5A5A5Au))();
        while (VCOUNT == 160) {
        }
    }
    return 0;
}
