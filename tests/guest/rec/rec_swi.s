@ BIOS calls from Thumb and ARM code: division (SWI 6) and square root (SWI 8). Checks the
@ results the BIOS leaves in the registers.
    .syntax unified
    .text
    .thumb
    .global main
    .thumb_func
main:
    push    {r4, lr}
    ldr     r0, =1000
    movs    r1, #7
    swi     6                      @ r0 = 142, r1 = 6, r3 = 142
    cmp     r0, #142
    bne     f1
    cmp     r1, #6
    bne     f2
    ldr     r0, =10000
    swi     8                      @ r0 = 100
    cmp     r0, #100
    bne     f3
    ldr     r3, =arm_div
    bl      call_r3
    cmp     r0, #0
    bne     f4
    movs    r0, #0
out:
    pop     {r4}
    pop     {r1}
    bx      r1
f1: movs r0, #1
    b out
f2: movs r0, #2
    b out
f3: movs r0, #3
    b out
f4: movs r0, #4
    b out
    .pool
    .thumb_func
call_r3:
    bx      r3

    .arm
    .align 2
arm_div:
    stmdb   sp!, {r4, lr}
    mvn     r0, #99                @ -100 / 7 = -14 remainder -2
    mov     r1, #7
    swi     0x060000
    cmn     r0, #14
    movne   r0, #1
    moveq   r0, #0
    ldmia   sp!, {r4, lr}
    bx      lr
    .pool
