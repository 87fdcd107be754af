@ SoftReset in a loop: every start counts itself in external work RAM (which SoftReset keeps) and,
@ from a subroutine, resets the console again, 100 times; then main returns.
    .text
    .arm
    .global main
main:
    push    {lr}
    ldr     r0, =reset_count
    ldr     r1, [r0]
    add     r1, r1, #1
    str     r1, [r0]
    cmp     r1, #100
    blo     do_reset
    mov     r0, #0
    pop     {lr}
    bx      lr
do_reset:
    bl      soft_reset
reset_failed:
    b       reset_failed
soft_reset:
    swi     0x000000
    bx      lr
    .pool

    .section .ewram, "aw", %nobits
reset_count:
    .space  4
