@ Thumb state: every instruction format, the long branch with link, and interworking between
@ ARM and Thumb code with BX in both directions.
    .syntax unified
    .include "cpu/check.inc"
    .data
    .align 2
tbuf:
    .word   0x44332211, 0x88776655, 0, 0, 0, 0, 0, 0

    .text
    .arm
    .global main
main:
    push    {r4-r11, lr}
    ldr     r3, =thumb_tests
    mov     lr, pc
    bx      r3                      @ into Thumb; returns here in ARM state with r0
    cmp     r0, #0
    bne     done
    @ ARM code reached from Thumb by BX must run in ARM state
    mrs     r1, cpsr
    tst     r1, #0x20
    movne   r0, #99
done:
    pop     {r4-r11, lr}
    bx      lr

@ Called from Thumb with BX; returns r0 + 1 to Thumb with BX lr.
arm_increment:
    add     r0, r0, #1
    bx      lr
    .ltorg

    .thumb
    .thumb_func
thumb_tests:
    push    {r4-r7, lr}

    @ Format 1: shifts by immediate
    ldr     r1, =0x80000001
    lsls    r0, r1, #4
    texpect r0, 0x10, 1
    lsrs    r0, r1, #1
    tflags  0b0010, 2
    asrs    r0, r1, #32
    texpect r0, 0xFFFFFFFF, 3
    lsrs    r0, r1, #32
    tflags  0b0110, 4

    @ Format 2: add and subtract
    movs    r1, #7
    movs    r2, #5
    adds    r0, r1, r2
    texpect r0, 12, 5
    subs    r0, r2, r1
    tflags  0b1000, 6
    adds    r0, r1, #7
    texpect r0, 14, 7
    subs    r0, r1, #7
    tflags  0b0110, 8

    @ Format 3: immediate operations
    movs    r0, #200
    adds    r0, #100
    texpect r0, 300, 9
    subs    r0, #255
    texpect r0, 45, 10
    cmp     r0, #45
    tflags  0b0110, 11
    tpool

    @ Format 4: ALU operations
    ldr     r1, =0xF0F0F0F0
    ldr     r2, =0xFF00FF00
    movs    r0, r1
    ands    r0, r2
    texpect r0, 0xF000F000, 12
    movs    r0, r1
    eors    r0, r2
    texpect r0, 0x0FF00FF0, 13
    movs    r0, r1
    orrs    r0, r2
    texpect r0, 0xFFF0FFF0, 14
    movs    r0, r1
    bics    r0, r2
    texpect r0, 0x00F000F0, 15
    mvns    r0, r1
    texpect r0, 0x0F0F0F0F, 16
    movs    r0, #1
    movs    r3, #33
    lsls    r0, r3                  @ by register, above 32: zero, C clear
    tflags  0b0100, 17
    movs    r0, #1
    movs    r3, #32
    lsls    r0, r3                  @ by 32: zero, C = bit 0
    tflags  0b0110, 18
    movs    r0, r1
    movs    r3, #4
    lsrs    r0, r3
    texpect r0, 0x0F0F0F0F, 19
    movs    r0, r1
    asrs    r0, r3
    texpect r0, 0xFF0F0F0F, 20
    movs    r0, r1
    movs    r3, #8
    rors    r0, r3
    texpect r0, 0xF0F0F0F0, 21
    movs    r0, r2
    rors    r0, r3
    texpect r0, 0x00FF00FF, 22
    tpool
    movs    r0, #0
    movs    r3, #0
    cmp     r0, r0                  @ C set
    adcs    r0, r3
    texpect r0, 1, 23
    movs    r0, #5
    movs    r3, #2
    cmp     r3, r0                  @ C clear (borrow)
    sbcs    r0, r3                  @ 5 - 2 - 1
    texpect r0, 2, 24
    movs    r3, #9
    negs    r0, r3
    texpect r0, 0xFFFFFFF7, 25
    tst     r1, r2
    tflags  0b1010, 26              @ C kept from the equal compare of the last check
    cmn     r3, r0
    tflags  0b0110, 27
    movs    r0, #12
    movs    r3, #11
    muls    r0, r3
    texpect r0, 132, 28
    tpool

    @ Format 5: high registers and BX
    movs    r0, #40
    mov     r8, r0
    movs    r0, #2
    add     r8, r0
    mov     r3, r8
    texpect r3, 42, 29
    cmp     r8, r0
    tflags  0b0010, 30
    .align 2
    mov     r0, pc                  @ the instruction's address (A) + 4
    adr     r3, 1f                  @ at A + 2: the label at A + 4
1:  subs    r0, r0, r3
    texpect r0, 0, 31
    adr     r3, 2f
    mov     pc, r3
    movs    r0, #32
    b       thumb_failed
    .align 2
2:

    @ Formats 6-10: loads and stores
    ldr     r0, =0x12345678         @ PC-relative load
    texpect r0, 0x12345678, 33
    ldr     r1, =tbuf
    movs    r2, #4
    ldr     r0, [r1, r2]
    texpect r0, 0x88776655, 34
    movs    r2, #7
    ldrsb   r0, [r1, r2]
    texpect r0, 0xFFFFFF88, 35
    movs    r2, #6
    ldrsh   r0, [r1, r2]
    texpect r0, 0xFFFF8877, 36
    ldrh    r0, [r1, r2]
    texpect r0, 0x8877, 37
    ldrb    r0, [r1, r2]
    texpect r0, 0x77, 38
    ldr     r0, [r1, #4]
    texpect r0, 0x88776655, 39
    ldrb    r0, [r1, #5]
    texpect r0, 0x66, 40
    ldrh    r0, [r1, #2]
    texpect r0, 0x4433, 41
    tpool
    ldr     r0, =0xCAFEBABE
    str     r0, [r1, #8]
    movs    r2, #12
    strb    r0, [r1, r2]
    strh    r0, [r1, #16]
    movs    r2, #22
    strh    r0, [r1, r2]
    ldr     r3, [r1, #8]
    texpect r3, 0xCAFEBABE, 42
    ldr     r3, [r1, #12]
    texpect r3, 0xBE, 43
    ldr     r3, [r1, #16]
    texpect r3, 0xBABE, 44
    ldr     r3, [r1, #20]
    texpect r3, 0xBABE0000, 45
    movs    r2, #24
    str     r0, [r1, r2]
    strb    r2, [r1, #25]
    ldr     r3, [r1, #24]
    texpect r3, 0xCAFE18BE, 46
    tpool

    @ Formats 11-13: stack-relative access, load address, stack adjust
    mov     r4, sp
    sub     sp, #16
    mov     r3, sp
    adds    r3, r3, #16
    cmp     r3, r4
    beq     3f
    movs    r0, #47
    b       thumb_failed_sp
3:
    movs    r0, #99
    str     r0, [sp, #8]
    ldr     r3, [sp, #8]
    texpect r3, 99, 48
    add     r0, sp, #8
    mov     r3, sp
    subs    r0, r0, r3
    texpect r0, 8, 49
    add     sp, #16
    mov     r3, sp
    cmp     r3, r4
    beq     4f
    movs    r0, #50
    b       thumb_failed_sp
4:
    adr     r0, 5f                  @ load address: word-aligned pc-relative
    ldr     r0, [r0]
    texpect r0, 0xA5A5A5A5, 51
    b       6f
    .align 2
5:  .word   0xA5A5A5A5
6:
    tpool

    @ Formats 14-15: push, pop, multiple load and store
    movs    r4, #4
    movs    r5, #5
    push    {r4, r5}
    movs    r4, #0
    movs    r5, #0
    pop     {r4, r5}
    texpect r4, 4, 52
    texpect r5, 5, 53
    ldr     r1, =tbuf + 8
    adds    r4, r1, #0
    movs    r2, #0x21
    movs    r3, #0x31
    stmia   r1!, {r2, r3}
    subs    r0, r1, r4
    texpect r0, 8, 54
    adds    r1, r4, #0
    movs    r2, #0
    movs    r3, #0
    ldmia   r1!, {r2, r3}
    texpect r2, 0x21, 55
    texpect r3, 0x31, 56
    subs    r0, r1, r4
    texpect r0, 8, 57
    tpool

    @ Formats 16, 18, 19: conditional and unconditional branches, long branch with link
    movs    r0, #1
    cmp     r0, #2
    bge     7f
    blt     8f
7:  movs    r0, #58
    b       thumb_failed
8:
    movs    r0, #10
    bl      thumb_double
    texpect r0, 20, 59
    @ Interworking: call ARM code with BX, come back to Thumb with BX lr
    movs    r0, #41
    ldr     r3, =arm_increment
    bl      call_via_r3
    texpect r0, 42, 60
    @ BL leaves the return address with bit 0 set in lr
    bl      get_lr
lr_mark:
    ldr     r3, =lr_mark
    movs    r2, #1
    orrs    r3, r2
    cmp     r0, r3
    beq     10f
    movs    r0, #61
    b       thumb_failed
10:
    @ SWI is reported to the caller, so it is not exercised here.
    movs    r0, #0
    b       thumb_return

thumb_failed_sp:
    mov     sp, r4
thumb_failed:
thumb_return:
    pop     {r4-r7}
    pop     {r1}
    bx      r1                      @ back to the ARM caller

    .thumb_func
thumb_double:
    adds    r0, r0, r0
    bx      lr

    .thumb_func
call_via_r3:
    bx      r3

    .thumb_func
get_lr:
    mov     r0, lr
    bx      lr
    .ltorg
