/* Routines that the self-healing tests leave out of the translated set (heal_mix in Thumb,
   heal_scale in ARM, each called many times, heal_scale through a pointer), and a routine in internal work RAM that the program
   runs, then rewrites (its added constant 5 becomes 7) and runs again. */
__attribute__((noinline, target("thumb"))) unsigned heal_mix(unsigned x) {
    for (int i = 0; i < 4; ++i) x = x * 33u + (x >> 3);
    return x;
}

__attribute__((noinline, target("arm"))) unsigned heal_scale(unsigned x, unsigned k) {
    return (x << 2) + k * 3u - (x >> 5);
}

__attribute__((section(".iwram"), noinline, target("arm"))) int heal_ram_add(int x) { return x + 5; }

int (*volatile heal_ram_entry)(int) = heal_ram_add;
unsigned (*volatile heal_scale_entry)(unsigned, unsigned) = heal_scale;
volatile unsigned heal_result;

static int ram_checks(void) {
    int s = 0;
    for (int i = 0; i < 6; ++i) s += heal_ram_entry(i);
    if (s != 45) return 1;
    /* add r0, r0, #5 becomes add r0, r0, #7 */
    volatile unsigned* code = (volatile unsigned*)(void*)heal_ram_add;
    int patched = 0;
    for (int i = 0; i < 4; ++i) {
        if (code[i] == 0xE2800005u) {
            code[i] = 0xE2800007u;
            patched = 1;
        }
    }
    if (!patched) return 2;
    s = 0;
    for (int i = 0; i < 6; ++i) s += heal_ram_entry(i);
    return s == 57 ? 0 : 3;
}

int main(void) {
    unsigned acc = 1;
    for (unsigned i = 0; i < 40; ++i) acc = heal_scale_entry(heal_mix(acc ^ i), i);
    heal_result = acc;
    if (acc == 0) return 10;
    return ram_checks();
}
