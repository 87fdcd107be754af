@ Registers that translated code keeps in host locals while it goes from one straight-line run of
@ a routine to another, around calls and under interrupts. Each part leaves its results in
@ registers a stale or lost local would get wrong; main checks them and returns the number of the
@ first failed check (0: all passed).
@  1. ARM: a loop of two runs around an instruction that reads the state in g_cpu (mrs): the
@     second run's flags and sums reach the first run's adc through the branch back, and each run
@     writes registers the other does not touch.
@  2. ARM: a loop whose body calls a routine that writes two registers the loop holds.
@  3. Thumb: three runs (outer head, inner loop ending in a call, outer tail) whose callee writes
@     a register all of them read.
@  4. ARM: a loop that holds r8 calls a routine long enough for timer interrupts to be taken inside
@     it; the handler adds one to r8 (which the BIOS's dispatcher does not save) and counts its
@     entries in memory, so r8 must end equal to the count.
    .equ    PART1_R0, 0x8CB79EB8
    .equ    PART1_R1, 0xA1DD406C
    .equ    PART1_R4, 0x0044AA64
    .equ    PART2_R5, 0xFFBF7FEF
    .equ    PART2_R6, 0x48AB676E
    .equ    PART3_R4, 0x00005334
    .equ    PART3_R5, 0x185A2799

@ \reg must equal \value, else main fails with check \n.
.macro check reg, value, n
    mov     r12, #\n
    ldr     r10, =\value
    cmp     \reg, r10
    bne     fail
.endm

    .syntax unified
    .arm
    .section .text
    .global main
main:
    push    {r4-r11, lr}

    @ Part 1.
    mov     r0, #0
    mov     r1, #1
    mov     r2, #0
    mov     r4, #0
    ldr     r9, =3000
    cmp     r0, r0                    @ C set for the first pass's adc
.Lp1:
    add     r0, r0, r1
    eor     r1, r1, r0, ror #5
    adc     r4, r4, r2
    mrs     r12, cpsr                 @ reads the flags in g_cpu, between two runs
    add     r2, r2, #1
    eor     r4, r4, r12, lsr #28
    adds    r11, r1, r0               @ the carry for the next pass's adc
    str     r11, [sp, #-4]            @ a store: no polling loop
    teq     r2, r9                    @ keeps C
    bne     .Lp1
    check   r0, PART1_R0, 1
    check   r1, PART1_R1, 2
    check   r4, PART1_R4, 3

    @ Part 2.
    mov     r5, #3
    mov     r6, #0
    mov     r7, #60
.Lcall_loop:
    add     r6, r6, r5
    mov     r5, r5, ror #7
    bl      bump
    add     r6, r6, r5, ror #3
    subs    r7, r7, #1
    bne     .Lcall_loop
    check   r5, PART2_R5, 4
    check   r6, PART2_R6, 5

    @ Part 3.
    ldr     r0, =thumb_part + 1
    mov     lr, pc
    bx      r0
    check   r0, PART3_R4, 6
    check   r1, PART3_R5, 7

    @ Part 4.
    bl      irq_part
    mov     r12, #8
    cmp     r0, #4                    @ interrupts taken
    blo     fail
    mov     r12, #9
    cmp     r8, r0
    bne     fail

    mov     r0, #0
    pop     {r4-r11, lr}
    bx      lr
fail:
    mov     r0, r12
    pop     {r4-r11, lr}
    bx      lr
    .pool

@ Writes r5 and r6, which the call loop holds.
bump:
    add     r5, r5, #0x100
    eor     r6, r6, r5
    bx      lr

@ Part 4: r0 = the interrupts taken, r8 = what the handler added to it.
irq_part:
    push    {r4-r7, r9-r11, lr}
    ldr     r0, =0x03007FFC
    ldr     r1, =irq_handler
    str     r1, [r0]
    ldr     r0, =irq_count
    mov     r1, #0
    str     r1, [r0]
    ldr     r4, =0x04000100
    ldr     r1, =0xF800               @ timer 0 reload: an overflow every 2048 cycles
    strh    r1, [r4]
    mov     r1, #0xC0                 @ enabled, with its interrupt
    strh    r1, [r4, #2]
    add     r5, r4, #0x100
    mov     r1, #8                    @ IE: timer 0
    strh    r1, [r5]
    mov     r1, #1
    strh    r1, [r5, #8]              @ IME
    mov     r8, #0
    mov     r9, #0
    mov     r10, #0
.Lirq_loop:
    add     r9, r9, #1
    add     r10, r10, r8
    bl      spin
    add     r10, r10, r8, lsl #2
    cmp     r9, #40
    bne     .Lirq_loop
    mov     r1, #0
    strh    r1, [r5, #8]              @ IME off
    strh    r1, [r4, #2]              @ timer off
    ldr     r0, =irq_count
    ldr     r0, [r0]
    pop     {r4-r7, r9-r11, lr}
    bx      lr

@ About 1,200 cycles of stores and adds.
spin:
    ldr     r1, =spin_buffer
    mov     r0, #200
1:  str     r0, [r1]
    add     r2, r0, r0, lsl #1
    subs    r0, r0, #1
    bne     1b
    bx      lr

@ Entered from the BIOS's dispatcher, which saves r0-r3, r12 and lr but not r8.
irq_handler:
    add     r8, r8, #1
    ldr     r0, =irq_count
    ldr     r1, [r0]
    add     r1, r1, #1
    str     r1, [r0]
    mov     r0, #0x04000000
    add     r0, r0, #0x200
    mov     r1, #8
    strh    r1, [r0, #2]              @ IF: acknowledge timer 0
    ldr     r0, =0x03007FF8
    ldrh    r2, [r0]
    orr     r2, r2, r1
    strh    r2, [r0]
    bx      lr
    .pool

@ Part 3: r0 and r1 = its two sums.
    .thumb
    .thumb_func
thumb_part:
    push    {r4-r7, lr}
    movs    r4, #0
    movs    r5, #1
    movs    r6, #0
.Lt_outer:
    movs    r3, #5
    adds    r4, r4, r6
.Lt_inner:
    adds    r5, r5, r4
    lsls    r7, r5, #3
    eors    r5, r7
    subs    r3, #1
    bne     .Lt_inner
    bl      t_bump
    adds    r6, #1
    cmp     r6, #200
    bne     .Lt_outer
    movs    r0, r4
    movs    r1, r5
    pop     {r4-r7}
    pop     {r2}
    bx      r2

@ Writes r4, which every run of thumb_part reads.
    .thumb_func
t_bump:
    adds    r4, #7
    bx      lr
    .pool

    .section .bss
    .align  2
irq_count:
    .space  4
spin_buffer:
    .space  4
