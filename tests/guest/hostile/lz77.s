@ LZ77UnCompWram over a header that claims the largest size (16 MiB), the "data" being whatever
@ follows it in the cartridge, called again and again: the high-level call must charge its cycles
@ as it goes so that the frame limit ends the run at its frame.
    .text
    .arm
    .global main
main:
1:  ldr     r0, =wild_header
    mov     r1, #0x02000000         @ destination: external work RAM (wraps)
    swi     0x110000
    b       1b
    .pool
    .align  2
wild_header:
    .word   0xFFFFFF10              @ LZ77, 0xFFFFFF bytes
    .word   0x00000000, 0x12345678, 0x9ABCDEF0, 0xFFFFFFFF
