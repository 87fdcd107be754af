@ A guest that is busy most of each frame but halts once per frame: it polls VCOUNT until line
@ 100, then halts (SWI 2) until the VBlank interrupt, whose handler (through the BIOS vector at
@ 0x03007FFC) acknowledges it.
    .text
    .arm
    .global main
main:
    ldr     r0, =0x03007FFC
    ldr     r1, =irq_handler
    str     r1, [r0]
    ldr     r0, =0x04000000
    mov     r1, #8                @ DISPSTAT: VBlank interrupt on
    strh    r1, [r0, #4]
    ldr     r2, =0x04000200
    mov     r1, #1
    strh    r1, [r2]              @ IE: VBlank
    str     r1, [r2, #8]          @ IME on
poll:
    ldrh    r1, [r0, #6]          @ VCOUNT
    cmp     r1, #100
    bne     poll
    swi     0x020000              @ Halt
    b       poll

irq_handler:
    ldr     r0, =0x04000200
    mov     r1, #1
    strh    r1, [r0, #2]          @ acknowledge VBlank in IF
    bx      lr
    .pool
