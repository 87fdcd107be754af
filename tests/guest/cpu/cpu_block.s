@ Block transfers in all four modes, with writeback, with the base in the list and with an
@ empty list; SWP and SWPB.
    .syntax unified
    .arm
    .include "cpu/check.inc"
    .bss
    .align 2
blk:
    .space  256
    .data
    .align 2
swapword:
    .word   0x11223344
    .text
    .global main
main:
    push    {r4-r11, lr}
    ldr     r8, =blk
    mov     r0, #1
    mov     r1, #2
    mov     r2, #3
    mov     r3, #4

    @ Stores: increment after / before, decrement after / before
    add     r9, r8, #64
    stmia   r9, {r0-r3}
    ldr     r4, [r8, #64]
    expect  r4, 1, 1
    ldr     r4, [r8, #76]
    expect  r4, 4, 2
    add     r4, r8, #64
    expect_reg r9, r4, 3
    stmib   r9!, {r0-r3}            @ 68..80
    ldr     r4, [r8, #68]
    expect  r4, 1, 4
    ldr     r4, [r8, #80]
    expect  r4, 4, 5
    add     r4, r8, #80
    expect_reg r9, r4, 6
    stmda   r9!, {r0-r3}            @ 68..80 again, base back to 64
    add     r4, r8, #64
    expect_reg r9, r4, 7
    stmdb   r9!, {r0-r3}            @ 48..60
    ldr     r4, [r8, #48]
    expect  r4, 1, 8
    ldr     r4, [r8, #60]
    expect  r4, 4, 9
    add     r4, r8, #48
    expect_reg r9, r4, 10
    pool

    @ Loads in the four modes (48..60 hold 1..4, 64..76 hold 1..4 too)
    ldmia   r9, {r4-r7}
    expect  r4, 1, 11
    expect  r7, 4, 12
    ldmib   r9, {r4-r7}             @ 52..64
    expect  r4, 2, 13
    expect  r7, 1, 14
    add     r9, r8, #64
    ldmda   r9!, {r4-r7}            @ 52..64
    expect  r4, 2, 15
    expect  r7, 1, 16
    add     r4, r8, #48
    expect_reg r9, r4, 17
    add     r9, r8, #64
    ldmdb   r9, {r4-r7}             @ 48..60
    expect  r4, 1, 18
    expect  r7, 4, 19
    ldmia   r9!, {r4, r6}           @ sparse list: consecutive words
    expect  r4, 1, 20
    expect  r6, 1, 21
    add     r4, r8, #72
    expect_reg r9, r4, 22
    pool

    @ Base in the list
    add     r9, r8, #48
    .word   0xE8B90210              @ ldmia r9!, {r4, r9}: the loaded value wins
    expect  r4, 1, 23
    expect  r9, 2, 24
    add     r9, r8, #128
    mov     r4, #0x44
    .word   0xE8A90210              @ stmia r9!, {r4, r9}: r9 not lowest: stores the new base
    ldr     r5, [r8, #132]
    add     r6, r8, #136
    expect_reg r5, r6, 25
    expect_reg r9, r6, 26
    add     r4, r8, #144
    mov     r5, #0x55
    .word   0xE8A40030              @ stmia r4!, {r4, r5}: r4 lowest: stores the old base
    ldr     r6, [r8, #144]
    add     r7, r8, #144
    expect_reg r6, r7, 27
    add     r7, r8, #152
    expect_reg r4, r7, 28
    pool

    @ Empty list: one word, the base moves by 0x40
    add     r9, r8, #64
    adr     r4, 1f
    str     r4, [r9]
    .word   0xE8B90000              @ ldmia r9!, {}: loads the pc
    mov     r0, #29
    b       check_failed
1:
    add     r4, r8, #128
    expect_reg r9, r4, 30
    add     r9, r8, #64
2:  .word   0xE8A90000              @ stmia r9!, {}: stores the pc + 12
    ldr     r4, [r8, #64]
    adr     r5, 2b
    add     r5, r5, #12
    expect_reg r4, r5, 31
    add     r4, r8, #128
    expect_reg r9, r4, 32
    add     r9, r8, #128
    .word   0xE9290000              @ stmdb r9!, {}: at base - 0x40
    ldr     r4, [r8, #64]
    cmp     r4, #0
    moveq   r0, #33
    beq     check_failed
    add     r4, r8, #64
    expect_reg r9, r4, 34
    pool

    @ The stack forms
    mov     r4, #7
    mov     r5, #8
    push    {r4, r5}
    mov     r4, #0
    mov     r5, #0
    pop     {r4, r5}
    expect  r4, 7, 35
    expect  r5, 8, 36
    adr     r4, 3f
    push    {r4}
    pop     {pc}
    mov     r0, #37
    b       check_failed
3:

    @ Swaps
    ldr     r1, =swapword
    ldr     r0, =0xAABBCCDD
    swp     r2, r0, [r1]
    expect  r2, 0x11223344, 38
    ldr     r3, [r1]
    expect  r3, 0xAABBCCDD, 39
    mov     r0, #0x55
    swpb    r2, r0, [r1]
    expect  r2, 0xDD, 40
    ldr     r3, [r1]
    expect  r3, 0xAABBCC55, 41
    add     r4, r1, #1
    swpb    r2, r0, [r4]
    expect  r2, 0xCC, 42
    ldr     r0, =0x01020304
    swp     r2, r0, [r4]            @ misaligned: rotated read, aligned write
    expect  r2, 0x55AABB55, 43
    ldr     r3, [r1]
    expect  r3, 0x01020304, 44
    swp     r0, r0, [r1]            @ same register as source and destination
    expect  r0, 0x01020304, 45

    mov     r0, #0
check_failed:
    pop     {r4-r11, lr}
    bx      lr
    .ltorg
