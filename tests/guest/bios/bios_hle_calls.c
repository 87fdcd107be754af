/* BIOS calls made by guest code with SWI instructions, in ARM and in Thumb state, for a machine
   that serves them in host code. Each check returns its own number on failure. */
#include <stdint.h>

static const uint8_t lz_stream[] __attribute__((aligned(4))) = {0x10, 6, 0, 0, 0x20, 'A', 'B', 0x10, 0x01, 0, 0, 0};
static uint16_t copy_src[4] = {0x1111, 0x2222, 0x3333, 0x4444};
/* Static storage starts at zero and is longer than the three halfwords copied, so an overrun shows
   as a nonzero element 3. */
static uint16_t copy_dst[6];
static uint8_t lz_out[8] __attribute__((aligned(4)));

/* Divide in ARM state: the number sits in bits 16-23 of the comment. */
__attribute__((noinline, target("arm"))) static int32_t div_arm(int32_t n, int32_t d, int32_t* rem, uint32_t* absq) {
    register int32_t r0 __asm__("r0") = n;
    register int32_t r1 __asm__("r1") = d;
    /* No input value: r3 is output only, and the service leaves the absolute quotient there. */
    register uint32_t r3 __asm__("r3");
    __asm__ volatile("swi 0x060000" : "+r"(r0), "+r"(r1), "=r"(r3) : : "r2", "memory");
    *rem = r1;
    *absq = r3;
    return r0;
}

/* The same in Thumb state: the 8-bit comment is the number. */
__attribute__((noinline, target("thumb"))) static int32_t div_thumb(int32_t n, int32_t d, int32_t* rem) {
    register int32_t r0 __asm__("r0") = n;
    register int32_t r1 __asm__("r1") = d;
    __asm__ volatile("swi 0x06" : "+r"(r0), "+r"(r1) : : "r2", "r3", "memory");
    *rem = r1;
    return r0;
}

__attribute__((noinline, target("thumb"))) static uint32_t sqrt_thumb(uint32_t x) {
    register uint32_t r0 __asm__("r0") = x;
    __asm__ volatile("swi 0x08" : "+r"(r0) : : "r1", "r2", "r3", "memory");
    return r0;
}

/* Kept out of line so the SWI is assembled in ARM state, where the 24-bit comment 0x0D0000 fits; a
   Thumb SWI holds only 8 bits. */
__attribute__((noinline, target("arm"))) static uint32_t checksum_arm(void) {
    register uint32_t r0 __asm__("r0");
    __asm__ volatile("swi 0x0D0000" : "=r"(r0) : : "r1", "r2", "r3", "memory");
    return r0;
}

__attribute__((noinline, target("thumb"))) static void cpu_set(const void* src, void* dst, uint32_t control) {
    register const void* r0 __asm__("r0") = src;
    register void* r1 __asm__("r1") = dst;
    register uint32_t r2 __asm__("r2") = control;
    /* The memory clobber makes the compiler reload the destination after the call, since the
       operands show only the pointers. */
    __asm__ volatile("swi 0x0B" : "+r"(r0), "+r"(r1), "+r"(r2) : : "r3", "memory");
}

__attribute__((noinline, target("arm"))) static void lz77_arm(const void* src, void* dst) {
    register const void* r0 __asm__("r0") = src;
    register void* r1 __asm__("r1") = dst;
    __asm__ volatile("swi 0x110000" : "+r"(r0), "+r"(r1) : : "r2", "r3", "memory");
}

__attribute__((noinline, target("thumb"))) static void sound_bias(uint32_t on) {
    register uint32_t r0 __asm__("r0") = on;
    __asm__ volatile("swi 0x19" : "+r"(r0) : : "r1", "r2", "r3", "memory");
}

int main(void) {
    int32_t rem;
    uint32_t absq;
    /* Division truncates toward zero: -7 / 2 gives -3, and the remainder takes the numerator's
       sign, -7 - (-3 * 2) = -1. */
    if (div_arm(-7, 2, &rem, &absq) != -3 || rem != -1 || absq != 3) return 1;
    if (div_thumb(100, 7, &rem) != 14 || rem != 2) return 2;
    /* The root is rounded down and the input is unsigned: 65536 squared is already 2^32, so the
       largest input gives 0xFFFF, and 17 gives 4. */
    if (sqrt_thumb(0xFFFFFFFFu) != 0xFFFF || sqrt_thumb(17) != 4) return 3;
    if (checksum_arm() != 0xBAAE187Fu) return 4;

    /* Control 3 is a count of three with no mode bits set, so halfwords are copied from an
       advancing source. */
    cpu_set(copy_src, copy_dst, 3);
    if (copy_dst[0] != 0x1111 || copy_dst[2] != 0x3333 || copy_dst[3] != 0) return 5;

    /* The stream holds 'A' and 'B' once each, so the other four bytes must come from a
       back-reference that reads output it has just written. */
    lz77_arm(lz_stream, lz_out);
    static const char want[] = "ABABAB";
    for (int i = 0; i < 6; ++i) {
        if (lz_out[i] != (uint8_t)want[i]) return 6;
    }
    /* The byte after the six decoded ones must still be zero, which catches a decoder that writes
       past the stated size. */
    if (lz_out[6] != 0) return 7;

    sound_bias(1);
    /* The whole halfword is compared, so any other bit left set in the register also fails. */
    if (*(volatile uint16_t*)0x04000088 != 0x0200) return 8;
    return 0;
}
