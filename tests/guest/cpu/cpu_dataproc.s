@ Data processing: immediates, every shifter form (immediate amounts, register amounts 0, 32
@ and above 32, RRX), the flags of logical and arithmetic operations, conditions.
    .syntax unified
    .arm
    .include "cpu/check.inc"
    .text
    .global main
main:
    push    {r4-r11, lr}

    @ Immediates and their shifter carry
    mov     r0, #0xFF000000
    expect  r0, 0xFF000000, 1
    set_flags 0
    movs    r0, #0x80000000         @ rotated immediate: C = bit 31
    expect_flags 0b1010, 2
    set_flags 0b0010
    movs    r0, #1                  @ unrotated immediate: C unchanged
    expect_flags 0b0010, 3

    @ Immediate shift amounts
    ldr     r1, =0x80000001
    set_flags 0
    movs    r0, r1, lsl #1
    expect_flags 0b0010, 4
    expect  r0, 2, 5
    movs    r0, r1, lsr #32
    expect_flags 0b0110, 6
    movs    r0, r1, asr #32
    expect_flags 0b1010, 7
    expect  r0, 0xFFFFFFFF, 8
    movs    r0, r1, ror #1
    expect_flags 0b1010, 9
    expect  r0, 0xC0000000, 10
    set_flags 0
    movs    r0, r1, rrx
    expect_flags 0b0010, 11
    expect  r0, 0x40000000, 12
    movs    r0, r1, lsr #1
    expect_flags 0b0010, 13
    expect  r0, 0x40000000, 14
    movs    r0, r1, asr #4
    expect  r0, 0xF8000000, 15
    pool

    @ Register shift amounts
    mov     r2, #0
    set_flags 0b0010
    movs    r0, r1, lsl r2          @ amount 0: value and C unchanged
    expect_flags 0b1010, 16
    expect  r0, 0x80000001, 17
    mov     r2, #32
    movs    r0, r1, lsl r2          @ 32: zero, C = bit 0
    expect_flags 0b0110, 18
    mov     r2, #33
    movs    r0, r1, lsl r2          @ above 32: zero, C clear
    expect_flags 0b0100, 19
    mov     r2, #32
    movs    r0, r1, lsr r2
    expect_flags 0b0110, 20
    mov     r2, #40
    movs    r0, r1, lsr r2
    expect_flags 0b0100, 21
    mov     r2, #200
    movs    r0, r1, asr r2
    expect_flags 0b1010, 22
    expect  r0, 0xFFFFFFFF, 23
    mov     r2, #32
    set_flags 0
    movs    r0, r1, ror r2          @ 32: value unchanged, C = bit 31
    expect_flags 0b1010, 24
    expect  r0, 0x80000001, 25
    ldr     r2, =0x104              @ only the low byte counts
    mov     r0, r1, lsl r2
    expect  r0, 0x10, 26
    mov     r2, #36
    mov     r0, r1, ror r2
    expect  r0, 0x18000000, 27
    mov     r3, #3
    add     r0, r3, r1, lsl r3      @ register-shifted operand in an arithmetic operation
    expect  r0, 0x0000000B, 28
    pool

    @ Arithmetic flags
    ldr     r1, =0x7FFFFFFF
    adds    r0, r1, #1
    expect_flags 0b1001, 29
    mvn     r1, #0
    adds    r0, r1, #1
    expect_flags 0b0110, 30
    mov     r1, #5
    subs    r0, r1, #7
    expect_flags 0b1000, 31
    subs    r0, r1, #5
    expect_flags 0b0110, 32
    rsbs    r0, r1, #3
    expect_flags 0b1000, 33
    expect  r0, 0xFFFFFFFE, 34
    ldr     r2, =0x80000000
    subs    r0, r2, #1
    expect_flags 0b0011, 35
    set_flags 0b0010
    adc     r0, r1, #1
    expect  r0, 7, 36
    set_flags 0
    sbc     r0, r1, #1
    expect  r0, 3, 37
    set_flags 0
    rsc     r0, r1, #10
    expect  r0, 4, 38
    @ RSCS sets the flags of operand 2 minus Rn: the borrow and overflow of imm - r1.
    set_flags 0b0010
    rscs    r0, r1, #3              @ 3 - 5: negative, borrow (C clear)
    expect_flags 0b1000, 61
    expect  r0, 0xFFFFFFFE, 62
    set_flags 0
    rscs    r0, r1, #10             @ 10 - 5 - 1 = 4: no borrow (C set)
    expect_flags 0b0010, 63
    set_flags 0b0010
    rscs    r0, r1, #0x80000000     @ 0x80000000 - 5: overflow to positive, no borrow
    expect_flags 0b0011, 64
    expect  r0, 0x7FFFFFFB, 65
    ldr     r2, =0xFFFFFFFF
    mov     r3, #1
    adds    r4, r2, #1              @ 64-bit addition through the carry
    adc     r5, r3, #0
    expect  r4, 0, 39
    expect  r5, 2, 40
    subs    r4, r4, #1              @ and subtraction through the borrow
    sbc     r5, r5, #0
    expect  r4, 0xFFFFFFFF, 41
    expect  r5, 1, 42
    pool

    @ Logical operations and tests
    ldr     r1, =0xF0F0F0F0
    ldr     r2, =0xFF00FF00
    and     r0, r1, r2
    expect  r0, 0xF000F000, 43
    eor     r0, r1, r2
    expect  r0, 0x0FF00FF0, 44
    orr     r0, r1, r2
    expect  r0, 0xFFF0FFF0, 45
    bic     r0, r1, r2
    expect  r0, 0x00F000F0, 46
    mvn     r0, r1
    expect  r0, 0x0F0F0F0F, 47
    set_flags 0b0001
    ands    r0, r1, r2, lsr #8      @ logical: V kept, C from the shifter (bit 7 of r2 = 0)
    expect_flags 0b0001, 48
    set_flags 0
    tst     r1, #0x0F
    expect_flags 0b0100, 49
    set_flags 0
    teq     r1, r1
    expect_flags 0b0100, 50
    cmn     r1, r2
    expect_flags 0b1010, 51
    cmp     r2, r1
    expect_flags 0b0010, 52
    cmp     r1, r2
    expect_flags 0b1000, 53
    pool

    @ Conditions
    mov     r1, #1
    cmp     r1, #2
    movlt   r0, #1
    movge   r0, #2
    expect  r0, 1, 54
    cmp     r1, #0
    movhi   r0, #3
    movls   r0, #4
    expect  r0, 3, 55
    mvn     r1, #0
    cmp     r1, #1                  @ -1 < 1 signed, but above unsigned
    movgt   r0, #5
    movle   r0, #6
    expect  r0, 6, 56
    movhi   r0, #7
    expect  r0, 7, 57
    mov     r0, #0
    cmp     r0, #0
    addeq   r0, r0, #1
    addne   r0, r0, #2
    expect  r0, 1, 58

    @ The pc as an operand reads 8 bytes ahead
1:  add     r0, pc, #0
    adr     r1, 1b
    add     r1, r1, #8
    expect_reg r0, r1, 59
    mov     r1, #0
2:  add     r0, r1, pc
    adr     r2, 2b
    add     r2, r2, #8
    expect_reg r0, r2, 60

    @ Writing the pc: a computed jump
    adr     r1, 3f
    mov     pc, r1
    mov     r0, #61
    b       check_failed
3:
    mov     r0, #0
check_failed:
    pop     {r4-r11, lr}
    bx      lr
    .ltorg
