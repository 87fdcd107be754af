@ Code that rewrites itself. Routines copied into internal and external work RAM and into VRAM
@ run, are rewritten and must run as rewritten on their next call (ARM and Thumb). A store into
@ one of the two instructions after it (already fetched) leaves the old instruction to run on
@ this pass; a store three instructions ahead is seen at once.
    .syntax unified
    .arm
    .include "cpu/check.inc"
    .bss
    .align 2
iw_code:
    .space  64
    .section .ewram, "aw", %nobits
    .align 2
ew_code:
    .space  64

    .equ    VRAM_CODE, 0x06010000
    .equ    MOV_R0_1, 0xE3A00001
    .equ    MOV_R0_2, 0xE3A00002
    .equ    ADD_R0_1, 0xE2800001
    .equ    ADD_R0_5, 0xE2800005
    .equ    BX_LR, 0xE12FFF1E
    .equ    NOP, 0xE1A00000

    .text
    .global main
main:
    push    {r4-r11, lr}

    @ ARM routine "mov r0, #1; bx lr", rewritten to "mov r0, #2", in each kind of RAM
    ldr     r4, =iw_code
    bl      rewrite_arm
    cmp     r0, #0
    bne     done
    ldr     r4, =ew_code
    bl      rewrite_arm
    cmp     r0, #0
    addne   r0, r0, #10
    bne     done
    ldr     r4, =VRAM_CODE
    bl      rewrite_arm
    cmp     r0, #0
    addne   r0, r0, #20
    bne     done

    @ Thumb routine "movs r0, #1; bx lr", rewritten to "movs r0, #2"
    ldr     r4, =iw_code
    ldr     r1, =0x47702001
    str     r1, [r4]
    orr     r5, r4, #1
    mov     lr, pc
    bx      r5
    expect  r0, 1, 31
    ldr     r1, =0x2002
    strh    r1, [r4]
    mov     lr, pc
    bx      r5
    expect  r0, 2, 32

    @ "str r1, [pc, #-4]" stores into the next instruction: the old one still runs
    ldr     r4, =iw_code
    ldr     r1, =0xE50F1004
    str     r1, [r4]
    ldr     r1, =MOV_R0_1
    str     r1, [r4, #4]
    ldr     r1, =BX_LR
    str     r1, [r4, #8]
    ldr     r1, =MOV_R0_2
    mov     lr, pc
    bx      r4
    expect  r0, 1, 41
    mov     lr, pc                  @ the next call runs the stored instruction
    bx      r4
    expect  r0, 2, 42

    @ "str r1, [pc, #0]" stores into the instruction after next: the old one still runs
    ldr     r1, =0xE58F1000
    str     r1, [r4]
    ldr     r1, =MOV_R0_1
    str     r1, [r4, #4]
    ldr     r1, =ADD_R0_1
    str     r1, [r4, #8]
    ldr     r1, =BX_LR
    str     r1, [r4, #12]
    ldr     r1, =ADD_R0_5
    mov     lr, pc
    bx      r4
    expect  r0, 2, 43
    mov     lr, pc
    bx      r4
    expect  r0, 6, 44

    @ "str r1, [pc, #4]" stores three instructions ahead, not yet fetched: the new one runs
    ldr     r1, =0xE58F1004
    str     r1, [r4]
    ldr     r1, =MOV_R0_1
    str     r1, [r4, #4]
    ldr     r1, =NOP
    str     r1, [r4, #8]
    ldr     r1, =ADD_R0_1
    str     r1, [r4, #12]
    ldr     r1, =BX_LR
    str     r1, [r4, #16]
    ldr     r1, =ADD_R0_5
    mov     lr, pc
    bx      r4
    expect  r0, 6, 45

    @ Thumb: "strh r1, [r2]" with r2 at the next instruction; the old one still runs
    ldr     r1, =0x20018011         @ strh r1, [r2, #0]; movs r0, #1
    str     r1, [r4]
    ldr     r1, =0x4770
    strh    r1, [r4, #4]            @ bx lr
    add     r2, r4, #2
    ldr     r1, =0x2002             @ movs r0, #2
    orr     r5, r4, #1
    mov     lr, pc
    bx      r5
    expect  r0, 1, 46
    mov     lr, pc
    bx      r5
    expect  r0, 2, 47

    mov     r0, #0
done:
check_failed:
    pop     {r4-r11, lr}
    bx      lr

@ Runs "mov r0, #1; bx lr" at r4, rewrites its first instruction to "mov r0, #2" and runs it
@ again. Returns 0, or the number of the failed check.
rewrite_arm:
    push    {r5, lr}
    ldr     r1, =MOV_R0_1
    str     r1, [r4]
    ldr     r1, =BX_LR
    str     r1, [r4, #4]
    mov     lr, pc
    bx      r4
    cmp     r0, #1
    movne   r0, #1
    bne     1f
    ldr     r1, =MOV_R0_2
    str     r1, [r4]
    mov     lr, pc
    bx      r4
    cmp     r0, #2
    movne   r0, #2
    moveq   r0, #0
1:
    pop     {r5, lr}
    bx      lr
    .ltorg
