@ The main loop runs in external work RAM, built there at run time from words stored inverted in
@ the cartridge, so no discovery or copy record can know it: thirty additions and a branch back,
@ forever. Only the interpreter runs it, translated or not; the frame limit ends the run.
    .text
    .arm
    .global main
main:
    ldr     r0, =0x02001000
    ldr     r1, =loop_words
    mov     r2, #31
1:  ldr     r3, [r1], #4
    mvn     r3, r3
    str     r3, [r0], #4
    subs    r2, r2, #1
    bne     1b
    mov     r4, #0
    ldr     r0, =0x02001000
    bx      r0
    .pool
loop_words:
    .rept   30
    .word   ~0xE2844001             @ add r4, r4, #1
    .endr
    .word   ~0xEAFFFFE0             @ b 0x02001000
