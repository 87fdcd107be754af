@ A Thumb routine at the very end of the cartridge image whose last instruction falls through, as
@ a routine missing its return does: the CPU goes on with what the cartridge bus answers past the
@ image, its address pattern (the halfword at offset o reads o / 2). The image is 0x8DEC bytes
@ long, so the two halfwords after it are 0x46F6 and 0x46F7, mov lr, lr and mov pc, lr: the
@ routine returns to its caller after all. main reports 0 once the routine's sum came back.
    .syntax unified
    .text
    .balign 0x1000                  @ with .org below, fixes where the image ends
    .thumb
    .thumb_func
    .global main
main:
    push    {r4, lr}
    ldr     r1, =image_end
    ldr     r2, =0x08008DEC
    movs    r0, #1                  @ 1: the image does not end where the pattern above assumes
    cmp     r1, r2
    bne     1f
    movs    r0, #4
    movs    r1, #0
    bl      sum_down                @ comes back from past the image end
    movs    r0, #2                  @ 2: the routine's sum (4 + 3 + 2 + 1) is wrong
    cmp     r1, #10
    bne     1f
    movs    r0, #0
1:  pop     {r4}
    pop     {r1}
    bx      r1
    .pool

    .org    0x8DEC - 0x1000 - 6
@ r1 += r0 + (r0 - 1) + ... + 1, then on past the image end.
    .thumb_func
sum_down:
    adds    r1, r1, r0
    subs    r0, #1
    bne     sum_down
image_end:
