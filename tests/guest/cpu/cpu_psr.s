@ MRS and MSR, mode changes with banked registers (r13, r14, and r8-r12 of FIQ), SPSR access,
@ exception returns from IRQ mode, and MSR from user mode (last: user mode cannot leave).
    .syntax unified
    .arm
    .include "cpu/check.inc"
    .text
    .global main

@ Switch to mode \m, keeping the control bits I and F.
.macro to_mode m
    mrs     r12, cpsr
    bic     r12, r12, #0x1F
    orr     r12, r12, #\m
    msr     cpsr_c, r12
.endm

main:
    push    {r4-r11, lr}
    mrs     r0, cpsr
    and     r1, r0, #0x1F
    expect  r1, 0x1F, 1
    mov     r4, sp
    mov     r5, lr

    @ IRQ mode has its own r13 and r14
    to_mode 0x12
    mrs     r1, cpsr
    and     r1, r1, #0x1F
    expect  r1, 0x12, 2
    ldr     r6, =0x03007FA0
    cmp     sp, r6                  @ the stack crt0 gave IRQ mode
    movne   r0, #3
    bne     fail_in_mode
    mov     r7, lr
    ldr     sp, =0x03001234
    mov     lr, #0x55
    to_mode 0x1F
    mov     r6, sp
    expect_reg r6, r4, 4
    expect_reg lr, r5, 5
    to_mode 0x12
    ldr     r6, =0x03001234
    cmp     sp, r6
    movne   r0, #6
    bne     fail_in_mode
    cmp     lr, #0x55
    movne   r0, #7
    bne     fail_in_mode
    ldr     sp, =0x03007FA0
    mov     lr, r7
    to_mode 0x1F
    mov     r6, sp
    expect_reg r6, r4, 8
    pool

    @ Supervisor mode's stack
    to_mode 0x13
    ldr     r6, =0x03007FE0
    cmp     sp, r6
    movne   r0, #9
    bne     fail_in_mode
    to_mode 0x1F

    @ FIQ mode banks r8-r12 as well
    mov     r8, #8
    mov     r9, #9
    mov     r10, #10
    mov     r11, #11
    to_mode 0x11
    mov     r8, #0x80
    mov     r9, #0x90
    mov     r10, #0xA0
    mov     r11, #0xB0
    to_mode 0x1F
    expect  r8, 8, 10
    expect  r11, 11, 11
    to_mode 0x11
    cmp     r8, #0x80
    movne   r0, #12
    bne     fail_in_mode
    cmp     r11, #0xB0
    movne   r0, #13
    bne     fail_in_mode
    to_mode 0x1F
    expect  r9, 9, 14
    pool

    @ Flags through MSR
    msr     cpsr_f, #0xF0000000
    mrs     r1, cpsr
    expect  r1, 0xF000001F, 15
    msr     cpsr_f, #0
    mrs     r1, cpsr
    expect  r1, 0x0000001F, 16
    ldr     r1, =0x6000001F
    msr     cpsr_fc, r1
    expect_flags 0b0110, 17
    msr     cpsr_f, #0

    @ SPSR of IRQ mode
    to_mode 0x12
    ldr     r1, =0x9000001F
    msr     spsr_fsxc, r1
    mrs     r2, spsr
    cmp     r2, r1
    movne   r0, #18
    bne     fail_in_mode
    mov     r1, #0x1F
    msr     spsr_c, r1              @ only the control byte changes
    mrs     r2, spsr
    ldr     r3, =0x9000001F
    cmp     r2, r3
    movne   r0, #19
    bne     fail_in_mode

    @ Exception return with MOVS pc, lr: CPSR from SPSR_irq (N and V set, system mode)
    adr     lr, 1f
    movs    pc, lr
    mov     r0, #20
    b       check_failed
1:
    expect_flags 0b1001, 21
    mrs     r1, cpsr
    and     r1, r1, #0x1F
    expect  r1, 0x1F, 22
    mov     r6, sp
    expect_reg r6, r4, 23
    pool

    @ Exception return with SUBS pc, lr, #4 into ARM code
    to_mode 0x12
    ldr     r1, =0x2000001F         @ C set, system mode
    msr     spsr_fsxc, r1
    adr     lr, 2f
    add     lr, lr, #4
    subs    pc, lr, #4
    mov     r0, #24
    b       check_failed
2:
    expect_flags 0b0010, 25

    @ Exception return with LDM ^ from the IRQ stack, into Thumb state
    to_mode 0x12
    ldr     r1, =0x4000003F         @ Z set, Thumb, system mode
    msr     spsr_fsxc, r1
    adr     r1, thumb_landing
    bic     r1, r1, #1              @ a return address as IRQ entry leaves it: even
    mov     r2, #0x77
    push    {r1}
    push    {r2}
    ldmfd   sp!, {r3, pc}^
    mov     r0, #26
    b       check_failed
    .thumb
    .thumb_func
thumb_landing:
    beq     3f                      @ Z came from the SPSR
    movs    r0, #27
    b       4f
3:
    cmp     r3, #0x77
    beq     5f
    movs    r0, #28
    b       4f
5:
    movs    r0, #0
4:
    adr     r1, back_to_arm
    bx      r1
    .arm
    .align 2
back_to_arm:
    cmp     r0, #0
    bne     check_failed
    ldr     r6, =0x03007FA0         @ the IRQ stack is balanced again
    to_mode 0x12
    cmp     sp, r6
    movne   r0, #29
    bne     fail_in_mode
    to_mode 0x1F
    mov     r6, sp
    expect_reg r6, r4, 30
    pool

    @ User mode: MSR changes only the flags, the mode stays (so this comes last)
    to_mode 0x10
    mrs     r1, cpsr
    and     r1, r1, #0x1F
    expect  r1, 0x10, 31
    ldr     r1, =0x8000001F
    msr     cpsr_fc, r1
    mrs     r1, cpsr
    expect  r1, 0x80000010, 32
    mov     r6, sp           @ user and system share r13
    expect_reg r6, r4, 33

    mov     r0, #0
    b       check_failed

@ A failure detected outside system mode: go back to system mode first.
fail_in_mode:
    mrs     r12, cpsr
    bic     r12, r12, #0x1F
    orr     r12, r12, #0x1F
    msr     cpsr_c, r12
check_failed:
    pop     {r4-r11, lr}
    bx      lr
    .ltorg
