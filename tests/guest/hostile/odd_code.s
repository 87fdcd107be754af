@ Code in the places a program can run it from besides the cartridge and the work RAMs: an ARM
@ routine copied to video memory and a Thumb routine copied to palette memory, each called and
@ returning, then a jump into the I/O registers, whose values (DISPCNT, DISPSTAT, VCOUNT, ...)
@ run as instructions. The frame limit ends the run, wherever that leads.
    .syntax unified
    .text
    .arm
    .global main
main:
    push    {r4-r7, lr}
    ldr     r0, =0x06008000         @ video memory (BG tiles, not shown)
    ldr     r1, =vram_code
    mov     r2, #3
1:  ldr     r3, [r1], #4
    str     r3, [r0], #4
    subs    r2, r2, #1
    bne     1b
    mov     r4, #5
    ldr     r0, =0x06008000
    mov     lr, pc
    bx      r0                      @ r4 = 5 * 3
    ldr     r0, =0x05000100         @ palette memory (OBJ colours)
    ldr     r1, =pal_code
    mov     r2, #2
1:  ldr     r3, [r1], #4
    str     r3, [r0], #4
    subs    r2, r2, #1
    bne     1b
    ldr     r0, =0x05000101
    mov     lr, pc
    bx      r0                      @ r5 = r4 + 7 (Thumb)
    ldr     r1, =0x03001000
    stmia   r1, {r4, r5}            @ what the two routines left
    mov     r0, #0x04000000
    ldr     r1, =0x0403
    strh    r1, [r0]                @ DISPCNT: mode 3, BG2
    bx      r0                      @ into the I/O registers, in ARM state
    .pool
    .balign 4
vram_code:
    add     r4, r4, r4, lsl #1
    bx      lr
    .word   0
    .balign 4
pal_code:
    .thumb
    adds    r5, r4, #7
    bx      lr
    .hword  0
    .arm
