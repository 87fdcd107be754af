@ A demo's start as some are written by hand: main copies a block from the cartridge to internal
@ work RAM by a plain word loop (source by pc-relative add, destination and end as constants) and
@ enters it with a bx, never by a call. The block begins with two words of data, then the code:
@ it waits for eight vertical blanks by polling VCOUNT, adds a word of external work RAM that
@ nothing here writes (the machine starts with it 0) to the first data word each frame, and jumps
@ back to the cartridge through r11. main checks the frames and the data words.
    .arm
    .section .text
    .global main
main:
    push    {r4-r11, lr}
    add     r0, pc, #(block - . - 8)
    mov     r1, #0x03000000
    add     r2, r1, #(block_end - block)
copy:
    ldr     r3, [r0], #4
    str     r3, [r1], #4
    cmp     r1, r2
    bmi     copy
    adr     r11, back
    mov     r0, #0x03000000
    add     r0, r0, #(entry - block)
    bx      r0
back:
    @ r0: the frames run; r1, r2: the data words
    mov     r12, #0x03000000
    ldr     r1, [r12]
    ldr     r2, [r12, #4]
    mov     r3, #1
    cmp     r0, #8
    bne     fail
    mov     r3, #2
    ldr     r5, =0x11111111
    cmp     r1, r5
    bne     fail
    mov     r3, #3
    ldr     r5, =0x22222222
    cmp     r2, r5
    bne     fail
    mov     r0, #0
    pop     {r4-r11, lr}
    bx      lr
fail:
    mov     r0, r3
    pop     {r4-r11, lr}
    bx      lr
    .pool

    .align  2
block:
sum:    .word   0x11111111
last:   .word   0x22222222
entry:
    mov     r6, #0                    @ frame
frame:
    ldr     r7, =0x04000006
wait_out:
    ldrh    r8, [r7]
    cmp     r8, #160
    bhs     wait_out
wait_in:
    ldrh    r8, [r7]
    cmp     r8, #160
    blo     wait_in
    ldr     r9, sum
    ldr     r10, =0x02000100
    ldr     r10, [r10]
    add     r9, r9, r10
    str     r9, sum
    add     r6, r6, #1
    cmp     r6, #8
    blo     frame
    mov     r0, r6
    bx      r11
    .pool
block_end:
