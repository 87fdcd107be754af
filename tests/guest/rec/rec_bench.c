/* CPU-heavy endless workload for the translated-versus-interpreted benchmark: arithmetic,
   table loads and stores, calls and branches. bench_units counts finished work units. It first
   puts up a text screen (background 0 in mode 0, a page of 16-colour characters), as a game's menu
   or a test cartridge's result page shows one, so that the benchmarks run with the display on. */
volatile unsigned bench_units;

#define REG16(addr) (*(volatile unsigned short*)(addr))

static void show_text_screen(void) {
    volatile unsigned short* palette = (volatile unsigned short*)0x05000000;
    palette[0] = 0x2C63; /* dark blue backdrop */
    palette[1] = 0x7FFF; /* white */
    palette[2] = 0x03FF; /* yellow */
    /* 64 made-up glyphs in character block 0: rows of pixels 1 and 2 (four bits a pixel). */
    volatile unsigned* tiles = (volatile unsigned*)0x06000000;
    for (unsigned t = 1; t < 64; ++t) {
        for (unsigned r = 1; r < 7; ++r) {
            const unsigned bits = ((t * 0x9E3779B1u) >> (r * 4)) & 0x3C;
            unsigned row = 0;
            for (unsigned c = 0; c < 8; ++c)
                if ((bits >> c) & 1) row |= (t & 1 ? 1u : 2u) << (4 * c);
            tiles[t * 8 + r] = row;
        }
    }
    /* 30 x 20 characters in screen block 31, some cells blank. */
    volatile unsigned short* map = (volatile unsigned short*)(0x06000000 + 31 * 0x800);
    for (unsigned i = 0; i < 32 * 32; ++i) {
        const unsigned x = i % 32, y = i / 32;
        map[i] = (x < 30 && y < 20 && (i * 7) % 5 != 0) ? (unsigned short)(1 + (i * 13) % 63) : 0;
    }
    REG16(0x04000008) = 31 << 8; /* BG0CNT: character block 0, screen block 31, 256 x 256 */
    REG16(0x04000000) = 0x0100;  /* DISPCNT: mode 0, BG0 */
}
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
    show_text_screen();
    unsigned x = 1;
    for (;;) {
        for (unsigned i = 0; i < 256; ++i) x = step(x, i);
        x += sum_table();
        bench_units = bench_units + 1;
    }
    return 0;
}
