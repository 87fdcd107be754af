@ Timer reads from code that runs through the interpreter bridge (it lives in internal work RAM,
@ untranslated): the counter must advance between reads as it does everywhere else.
    .text
    .arm
    .global main
main:
    push    {r4, lr}
    mov     r0, #0x04000000
    ldr     r1, =0x00800000         @ TM0CNT: reload 0, enabled, prescaler 1
    str     r1, [r0, #0x100]
    ldr     r4, =read_timer_twice
    mov     lr, pc
    bx      r4                      @ r0 = first read, r1 = second read
    cmp     r0, r1
    beq     timer_stood_still
    mov     r0, #0
    pop     {r4, lr}
    bx      lr
timer_stood_still:
    b       timer_stood_still
    .pool

    .section .iwram, "ax"
    .arm
read_timer_twice:
    ldr     r2, =0x04000100         @ TM0CNT_L
    ldrh    r0, [r2]
    mov     r3, #8
1:  subs    r3, r3, #1
    bne     1b
    ldrh    r1, [r2]
    bx      lr
    .pool
