@ Single loads and stores: every width, pre- and post-indexing, writeback, negative and
@ register offsets, misaligned words (rotated), odd halfwords, loads into the pc.
    .syntax unified
    .arm
    .include "cpu/check.inc"
    .data
    .align 2
buf:
    .word   0x44332211, 0x88776655, 0xCCBBAA99, 0x00FFEEDD
    .bss
    .align 2
wbuf:
    .space  32
    .text
    .global main
main:
    push    {r4-r11, lr}
    ldr     r1, =buf

    ldr     r0, [r1]
    expect  r0, 0x44332211, 1
    ldr     r0, [r1, #4]
    expect  r0, 0x88776655, 2
    ldr     r0, [r1, #1]            @ misaligned words rotate
    expect  r0, 0x11443322, 3
    ldr     r0, [r1, #2]
    expect  r0, 0x22114433, 4
    ldr     r0, [r1, #3]
    expect  r0, 0x33221144, 5
    ldrb    r0, [r1, #5]
    expect  r0, 0x66, 6
    ldrh    r0, [r1, #2]
    expect  r0, 0x4433, 7
    ldrsb   r0, [r1, #7]
    expect  r0, 0xFFFFFF88, 8
    ldrsh   r0, [r1, #6]
    expect  r0, 0xFFFF8877, 9
    ldrsb   r0, [r1, #6]
    expect  r0, 0x77, 10
    ldrh    r0, [r1, #1]            @ odd halfword: the halfword below, rotated by 8
    expect  r0, 0x11000022, 11
    ldrsh   r0, [r1, #7]            @ odd signed halfword: the signed byte
    expect  r0, 0xFFFFFF88, 12
    ldrsh   r0, [r1, #5]
    expect  r0, 0x66, 13
    pool

    @ Pre-indexed with writeback, post-indexed, negative offsets
    mov     r2, r1
    ldr     r0, [r2, #4]!
    expect  r0, 0x88776655, 14
    add     r3, r1, #4
    expect_reg r2, r3, 15
    mov     r2, r1
    ldr     r0, [r2], #8
    expect  r0, 0x44332211, 16
    add     r3, r1, #8
    expect_reg r2, r3, 17
    ldr     r0, [r2, #-4]
    expect  r0, 0x88776655, 18
    mov     r3, #8
    ldr     r0, [r2, -r3]
    expect  r0, 0x44332211, 19
    ldr     r0, [r2, -r3]!
    expect_reg r2, r1, 20
    mov     r3, #1
    ldr     r0, [r1, r3, lsl #2]
    expect  r0, 0x88776655, 21
    mov     r2, r1
    ldrb    r0, [r2, r3, lsl #3]!
    expect  r0, 0x99, 22
    add     r4, r1, #8
    expect_reg r2, r4, 23
    mov     r3, #0x20
    ldr     r0, [r2, -r3, lsr #2]   @ 8 back
    expect  r0, 0x44332211, 24
    ldr     r3, =0x80000000
    add     r2, r1, #4
    ldr     r0, [r2, r3, asr #32]   @ ASR #32 of a negative offset: -1
    expect  r0, 0x33221144, 25
    pool

    @ Halfword and signed forms with register offsets and post-indexing
    mov     r2, r1
    mov     r3, #2
    ldrh    r0, [r2], r3
    expect  r0, 0x2211, 26
    add     r4, r1, #2
    expect_reg r2, r4, 27
    ldrh    r0, [r2, -r3]!
    expect  r0, 0x2211, 28
    expect_reg r2, r1, 29
    mov     r3, #7
    ldrsb   r0, [r2, r3]
    expect  r0, 0xFFFFFF88, 30
    ldrsh   r0, [r2, #-0]
    expect  r0, 0x2211, 31
    add     r2, r1, #12
    ldrsh   r0, [r2, #-6]!
    expect  r0, 0xFFFF8877, 32
    add     r4, r1, #6
    expect_reg r2, r4, 33
    pool

    @ Stores of every width
    ldr     r1, =wbuf
    ldr     r0, =0xCAFEBABE
    str     r0, [r1]
    ldr     r4, [r1]
    expect  r4, 0xCAFEBABE, 34
    strb    r0, [r1, #4]
    ldr     r4, [r1, #4]
    expect  r4, 0xBE, 35
    strh    r0, [r1, #6]
    ldr     r4, [r1, #4]
    expect  r4, 0xBABE00BE, 36
    strh    r0, [r1, #9]            @ odd halfword store: written at the address below
    ldr     r4, [r1, #8]
    expect  r4, 0x0000BABE, 37
    str     r0, [r1, #13]           @ misaligned word store: aligned down
    ldr     r4, [r1, #12]
    expect  r4, 0xCAFEBABE, 38
    strb    r0, [r1, #17]
    ldr     r4, [r1, #16]
    expect  r4, 0x0000BE00, 39
    add     r2, r1, #4
    str     r0, [r2], #-4
    expect_reg r2, r1, 40
    mov     r2, r1
    .word   0xE5A22004              @ str r2, [r2, #4]!: the base as data stores its old value
                                    @ (encoded by hand; the assembler warns about this form)
    ldr     r4, [r1, #4]
    expect_reg r4, r1, 41
    add     r4, r1, #4
    expect_reg r2, r4, 42
    mov     r3, #3
    mov     r2, r1
    strb    r3, [r2, r3]!
    ldrb    r4, [r1, #3]
    expect  r4, 3, 43
    add     r4, r1, #3
    expect_reg r2, r4, 44
    mov     r2, r1
    strh    r0, [r2], #20
    ldrh    r4, [r1]
    expect  r4, 0xBABE, 45
    add     r4, r1, #20
    expect_reg r2, r4, 46
    pool

    @ The pc as base and as data
1:  ldr     r0, [pc, #-8]           @ reads the instruction itself (pc + 8 - 8)
    ldr     r4, 1b
    expect_reg r0, r4, 47
2:  str     pc, [r1]                @ stores the instruction's address + 12
    ldr     r4, [r1]
    adr     r5, 2b
    add     r5, r5, #12
    expect_reg r4, r5, 48

    @ Loads into the pc jump
    adr     r3, 3f
    str     r3, [r1]
    ldr     pc, [r1]
    mov     r0, #49
    b       check_failed
3:
    adr     r3, 4f
    str     r3, [r1, #8]
    mov     r2, r1
    ldr     pc, [r2, #8]!
    mov     r0, #50
    b       check_failed
4:
    add     r4, r1, #8
    expect_reg r2, r4, 51

    mov     r0, #0
check_failed:
    pop     {r4-r11, lr}
    bx      lr
    .ltorg
