/* A C program with a dense switch (a jump table in ARM code) and calls across files of the
   translation: checks the switch and a small loop. */
__attribute__((noinline, target("arm"))) static int pick(int i) {
    switch (i) {
        case 0: return 3;
        case 1: return 5;
        case 2: return 7;
        case 3: return 11;
        case 4: return 13;
        case 5: return 17;
        default: return -1;
    }
}

__attribute__((noinline)) static unsigned mix(unsigned x) {
    for (int i = 0; i < 8; ++i) x = x * 33u + (x >> 3);
    return x;
}

int main(void) {
    static const int want[6] = {3, 5, 7, 11, 13, 17};
    for (int i = 0; i < 6; ++i)
        if (pick(i) != want[i]) return 1 + i;
    if (pick(9) != -1) return 7;
    if (mix(1u) == mix(2u)) return 8;
    return 0;
}
