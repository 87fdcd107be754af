@ Devices driven to their edges, one after another, each keeping what it left in internal work RAM
@ (a word at a time from 0x03001000): DMA 3 writing its own registers, timer 0 overflowing at
@ every cycle with its interrupt (its handler stops it after 4,096 overflows) while main counts
@ four frames, then HALT with no interrupt enabled, which nothing ends: the frame limit ends the run
@ there.
    .syntax unified
    .text
    .arm
    .global main
main:
    ldr     r11, =0x03001000
    mov     r10, #0x04000000

    @ DMA 3, 32-bit, immediate, 3 words from the table into its own source, destination and
    @ controls (the last re-enables it: 4 words to 0x03001F00).
    ldr     r0, =dma_table
    str     r0, [r10, #0xD4]
    add     r0, r10, #0xD4
    str     r0, [r10, #0xD8]
    ldr     r0, =0x84000003
    str     r0, [r10, #0xDC]
    nop
    nop
    ldr     r1, [r10, #0xDC]
    ldr     r2, =0x03001F00
    ldmia   r2, {r3-r6}
    stmia   r11!, {r1, r3-r6}

    @ Timer 0 at prescaler 1 with reload 0xFFFF: an overflow and an interrupt at every cycle.
    ldr     r0, =0x03007FFC
    ldr     r1, =timer_handler
    str     r1, [r0]
    mov     r9, #0                  @ the handler's count
    ldr     r1, =0x00C0FFFF
    str     r1, [r10, #0x100]
    add     r2, r10, #0x200
    mov     r1, #0x08               @ IE: timer 0
    strh    r1, [r2]
    mov     r1, #1
    str     r1, [r10, #0x208]       @ IME
    mov     r3, #0
    mov     r4, #0
1:  ldrh    r1, [r10, #6]           @ four frames, counted at line 160
    cmp     r1, #160
    bne     1b
    add     r4, r4, #1
2:  ldrh    r1, [r10, #6]
    cmp     r1, #160
    beq     2b
    add     r3, r3, #1
    cmp     r4, #4
    blo     1b
    mov     r1, #0
    str     r1, [r10, #0x208]       @ IME off
    str     r1, [r10, #0x100]       @ timer 0 off
    ldr     r5, [r10, #0x100]
    stmia   r11!, {r3, r5, r9}

    @ HALT with no interrupt enabled: asked for from the cartridge (only the BIOS may write
    @ HALTCNT: nothing happens), then, from User mode (entered by MSR, left by an LDM of r15 with
    @ the S bit, which has no SPSR to restore there), through the BIOS's Halt, which nothing ends.
    mov     r1, #0
    strh    r1, [r2]                @ IE: none
    strb    r1, [r10, #0x301]       @ HALTCNT: halt
    str     r9, [r11], #4
    msr     cpsr_c, #0x10           @ User mode
    ldr     r0, =user_list
    ldr     r1, =in_user_mode
    str     r1, [r0, #4]
    ldmia   r0, {r1, pc}^
    b       .
in_user_mode:
    mrs     r2, cpsr
    stmia   r11!, {r1, r2}
    swi     0x020000                @ Halt
    str     r9, [r11], #4
    b       .
    .pool
    .balign 4
dma_table:
    .word   0x08000000, 0x03001F00, 0x84000004

    .data
user_list:
    .word   0x5A5A5A5A, 0

    .text
    .global timer_handler
timer_handler:
    add     r9, r9, #1
    mov     r0, #0x04000000
    cmp     r9, #0x1000             @ the timer stops after 4096 overflows: main goes on
    movhs   r1, #0
    strhs   r1, [r0, #0x100]
    add     r0, r0, #0x200
    mov     r1, #0x08
    strh    r1, [r0, #2]            @ IF: acknowledge timer 0
    bx      lr
