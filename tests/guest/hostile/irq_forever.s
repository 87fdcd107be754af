@ An interrupt handler that waits for a DMA transfer that never comes: the VBlank handler polls
@ DMA 3's control until its enable bit is set, and nothing starts one. The handler is given up after
@ its step limit; play goes on (the processor stays in the handler's loop with IRQs off) until the
@ frame limit. main counts in a loop of its own.
    .text
    .arm
    .global main
main:
    ldr     r0, =0x03007FFC
    ldr     r1, =waiting_handler
    str     r1, [r0]
    mov     r0, #0x04000000
    mov     r1, #0x0008
    strh    r1, [r0, #4]            @ DISPSTAT: VBlank interrupt request
    add     r2, r0, #0x200
    mov     r1, #1
    strh    r1, [r2]                @ IE: VBlank
    str     r1, [r0, #0x208]        @ IME
    mov     r3, #0
count_loop:
    add     r3, r3, #1
    b       count_loop
    .pool

    .section .iwram, "ax"
    .arm
waiting_handler:
    mov     r0, #0x04000000
1:  ldrh    r1, [r0, #0xDE]         @ DMA3CNT_H
    add     r2, r2, #1
    tst     r1, #0x8000             @ no transfer yet: wait on
    beq     1b
    bx      lr
