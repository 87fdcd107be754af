/* Code that the program runs from internal work RAM, put there by a loader that takes the length
   of the code from a header in the save chip (as a program that keeps code updates in its save
   does; with no chip the header reads as all ones and the whole routine is copied). Discovery
   cannot prove what the copy leaves in RAM, so the routine, translated without a configuration,
   runs through the interpreter bridge; the run's proposal then names the copy. */
#include <stdint.h>

#define SAVE ((volatile uint8_t*)0x0E000000)

extern uint32_t __iwram_copy0_start[], __iwram_copy0_end[], __iwram_copy0_lma[];

__attribute__((section(".iwram_copy0"), noinline, target("arm"))) int iw_scale(int x) { return x * 3 + 1; }

__attribute__((section(".iwram_copy0"), noinline, target("arm"))) int iw_sum(int n) {
    int s = 0;
    for (int i = 0; i < n; ++i) s += iw_scale(i);
    return s;
}

static void load_code(void) {
    const uint32_t most = (uint32_t)(__iwram_copy0_end - __iwram_copy0_start);
    uint32_t words = SAVE[0] | (SAVE[1] << 8);
    if (words > most) words = most;
    for (uint32_t i = 0; i < words; ++i) __iwram_copy0_start[i] = __iwram_copy0_lma[i];
}

int (*volatile iw_entry)(int) = iw_sum;

int main(void) {
    load_code();
    if (iw_entry(10) != 145) return 1;
    if (iw_entry(3) != 12) return 2;
    return 0;
}
