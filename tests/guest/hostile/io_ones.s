@ Writes 0xFFFFFFFF to every word of the I/O registers (0x04000000-0x040003FC), as a program
@ with a wild pointer might, then counts frames by polling VCOUNT and shows the count in the
@ backdrop colour.
    .text
    .arm
    .global main
main:
    mov     r0, #0x04000000
    mvn     r1, #0
    mov     r2, #0
1:  str     r1, [r0, r2]
    add     r2, r2, #4
    cmp     r2, #0x400
    bne     1b
    mov     r2, #0x05000000
    mov     r3, #0
frame_loop:
1:  ldrh    r1, [r0, #6]
    cmp     r1, #160
    bne     1b
    add     r3, r3, #1
    mov     r4, r3, lsl #3
    strh    r4, [r2]
2:  ldrh    r1, [r0, #6]
    cmp     r1, #160
    beq     2b
    b       frame_loop
