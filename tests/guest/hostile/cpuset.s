@ CpuSet with the largest count (0x1FFFFF halfwords), called again and again: the high-level call
@ must charge its cycles as it goes so that the frame limit ends the run at its frame.
    .text
    .arm
    .global main
main:
1:  mov     r0, #0x08000000         @ source: the cartridge
    mov     r1, #0x02000000         @ destination: external work RAM (wraps)
    ldr     r2, =0x001FFFFF         @ copy, halfwords, largest count
    swi     0x0B0000
    b       1b
    .pool
