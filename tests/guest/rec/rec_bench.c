/* CPU-heavy endless workload for the translated-versus-interpreted benchmark: arithmetic,
   table loads and stores, calls and branches. bench_units counts finished work units. */
volatile unsigned bench_units;
static unsigned table[64];

__attribute__((noinline)) static unsigned step(unsigned x, unsigned i) {
    x = x * 1103515245u + 12345u;
    x ^= x >> 7;
    table[i & 63] += x;
    return (x & 1) ? x + table[(i * 7) & 63] : x - i;
}

__attribute__((noinline, target("thumb"))) static unsigned sum_table(void) {
    unsigned s = 0;
    for (int i = 0; i < 64; ++i) s += table[i] >> (i & 3);
    return s;
}

int main(void) {
    unsigned x = 1;
    for (;;) {
        for (unsigned i = 0; i < 256; ++i) x = step(x, i);
        x += sum_table();
        bench_units = bench_units + 1;
    }
    return 0;
}
