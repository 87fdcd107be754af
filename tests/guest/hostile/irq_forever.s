@ An interrupt handler that waits for a DMA transfer that never comes: the VBlank handler polls
@ DMA 3's control until its enable bit is set, and nothing starts one. The handler is given up after
@ its step limit; play goes on (the processor stays in the handler's loop with IRQs off) until the
@ frame limit. main counts in a loop of its own. Both loops keep their registers in internal work
@ RAM at every pass (the handler's from 0x03001000, main's count at 0x03001010), so the memory at
@ exit tells which loop ran last and for how many passes.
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
    ldr     r6, =0x03001010
    mov     r3, #0
count_loop:
    add     r3, r3, #1
    str     r3, [r6]
    b       count_loop
    .pool

    .section .iwram, "ax"
    .arm
waiting_handler:
    mov     r0, #0x04000000
    ldr     r4, =0x03001000
1:  ldrh    r1, [r0, #0xDE]         @ DMA3CNT_H
    add     r2, r2, #1
    mrs     r5, cpsr
    stmia   r4, {r1, r2, r3, r5}
    tst     r1, #0x8000             @ no transfer yet: wait on
    beq     1b
    bx      lr
    .pool
