@ A guest that never halts: one loop that crosses four translated routines, two ARM and two
@ Thumb, entering two of them by falling through from the routine before and the others by
@ exchange branches.
    .text
    .arm
    .global main
    .global hl_arm_b
    .global hl_thumb_c
    .global hl_thumb_d
main:
    mov     r0, #0
    mov     r1, #0
    ldr     r4, =hl_thumb_c + 1
    ldr     r5, =hl_arm_a
    cmp     r0, #1
    bleq    hl_arm_b                @ never taken: makes hl_arm_b a routine of its own
hl_arm_a:
    add     r0, r0, #1
hl_arm_b:                           @ entered by falling through from main
    add     r1, r1, #1
    bx      r4
    .thumb
    .thumb_func
hl_thumb_c:
    add     r2, #1
    .thumb_func
hl_thumb_d:                         @ entered by falling through from hl_thumb_c
    add     r3, #1
    bx      r5
    .pool
