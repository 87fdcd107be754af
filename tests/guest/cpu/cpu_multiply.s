@ Multiplies: MUL, MLA, UMULL, UMLAL, SMULL, SMLAL, with and without flags.
    .syntax unified
    .arm
    .include "cpu/check.inc"
    .text
    .global main
main:
    push    {r4-r11, lr}

    ldr     r1, =123456
    ldr     r2, =789
    mul     r0, r1, r2
    expect  r0, 97406784, 1
    mla     r0, r1, r2, r1
    expect  r0, 97530240, 2
    ldr     r1, =0x10001
    ldr     r2, =0x10001
    mul     r0, r1, r2              @ keeps the low 32 bits
    expect  r0, 0x00020001, 3

    mov     r1, #0
    mov     r2, #5
    set_flags 0b0011
    muls    r0, r1, r2              @ zero: Z set, C and V kept
    expect_flags 0b0111, 4
    mvn     r1, #0
    set_flags 0
    muls    r0, r1, r2
    expect_flags 0b1000, 5
    expect  r0, 0xFFFFFFFB, 6
    mov     r3, #10
    mlas    r0, r1, r2, r3          @ -5 + 10
    expect_flags 0b0000, 7
    expect  r0, 5, 8
    pool

    mvn     r1, #0
    mvn     r2, #0
    umull   r3, r4, r1, r2          @ 0xFFFFFFFE00000001
    expect  r3, 1, 9
    expect  r4, 0xFFFFFFFE, 10
    umlal   r3, r4, r1, r2          @ twice that, modulo 2^64
    expect  r3, 2, 11
    expect  r4, 0xFFFFFFFC, 12
    mov     r2, #5
    smull   r3, r4, r1, r2          @ -1 * 5
    expect  r3, 0xFFFFFFFB, 13
    expect  r4, 0xFFFFFFFF, 14
    mvn     r1, #2                  @ -3
    mvn     r2, #3                  @ -4
    smlal   r3, r4, r1, r2          @ -5 + 12
    expect  r3, 7, 15
    expect  r4, 0, 16
    ldr     r1, =0x80000000
    mov     r2, #2
    umull   r3, r4, r1, r2
    expect  r3, 0, 17
    expect  r4, 1, 18
    smull   r3, r4, r1, r2          @ -2^31 * 2
    expect  r3, 0, 19
    expect  r4, 0xFFFFFFFF, 20
    pool

    @ Flags of the long forms: N from bit 63, Z when all 64 bits are zero; C and V kept
    mov     r1, #0
    mov     r2, #5
    set_flags 0b0011
    umulls  r3, r4, r1, r2
    expect_flags 0b0111, 21
    mvn     r1, #0
    mov     r2, #1
    set_flags 0
    smulls  r3, r4, r1, r2
    expect_flags 0b1000, 22
    ldr     r1, =0x80000000
    mov     r2, #2
    umulls  r3, r4, r1, r2          @ low word zero, high word not: Z clear
    expect_flags 0b0000, 23
    mvn     r3, #0
    mov     r4, #0
    mov     r1, #1
    umlals  r3, r4, r1, r1          @ carry from the low word into the high word
    expect  r3, 0, 24
    expect  r4, 1, 25
    expect_flags 0b0000, 26
    mvn     r3, #0
    mvn     r4, #0
    smlals  r3, r4, r1, r1          @ -1 + 1 = 0
    expect_flags 0b0100, 27

    mov     r0, #0
check_failed:
    pop     {r4-r11, lr}
    bx      lr
    .ltorg
