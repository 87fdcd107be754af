@ Guest recursion 2,000 calls deep, twice as deep as the translated code's call-return stack:
@ the run must finish as the interpreter does.
    .text
    .arm
    .global main
main:
    push    {r4, lr}
    ldr     r0, =2000
    bl      depth_sum
    ldr     r1, =2001000            @ 1 + 2 + ... + 2000
    cmp     r0, r1
    bne     recursion_failed
    mov     r0, #0
    pop     {r4, lr}
    bx      lr
recursion_failed:
    b       recursion_failed
depth_sum:                          @ r0 = n -> n + (n - 1) + ... + 1
    cmp     r0, #0
    bxeq    lr
    push    {r4, lr}
    mov     r4, r0
    sub     r0, r0, #1
    bl      depth_sum
    add     r0, r0, r4
    pop     {r4, lr}
    bx      lr
    .pool
