@ A DMA transfer that writes over the I/O registers: DMA 3, 16-bit, 512 halfwords from a pattern
@ in the cartridge to 0x04000000, over the display, sound, timer and DMA registers (its own
@ among them) and the interrupt controls. Then frames are counted by polling VCOUNT and shown as
@ the backdrop colour.
    .text
    .arm
    .global main
main:
    mov     r0, #0x04000000
    ldr     r1, =pattern
    str     r1, [r0, #0xD4]         @ DMA3SAD
    str     r0, [r0, #0xD8]         @ DMA3DAD: the I/O registers
    ldr     r1, =0x80000200         @ DMA3CNT: enable, immediate, 16-bit, 512 halfwords
    str     r1, [r0, #0xDC]
    nop
    nop
    mov     r2, #0x05000000
    mov     r3, #0
frame_loop:
1:  ldrh    r1, [r0, #6]            @ wait for line 160
    cmp     r1, #160
    bne     1b
    add     r3, r3, #1
    mov     r4, r3, lsl #3
    strh    r4, [r2]                @ backdrop colour
2:  ldrh    r1, [r0, #6]
    cmp     r1, #160
    beq     2b
    b       frame_loop
    .pool
    .balign 4
pattern:
    .set    i, 0
    .rept   512
    .hword  (i * 0x9E37) & 0xFF7F   @ a pattern, without the VBlank-wait bit of the DMA controls
    .set    i, i + 1
    .endr
