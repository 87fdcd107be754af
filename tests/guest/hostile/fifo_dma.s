@ Sound FIFO A fed by DMA channel 1 and played at the rate of timer 0 running with reload 0xFFFF,
@ so that it overflows at every cycle and asks for a refill every few cycles. main counts forever.
    .text
    .arm
    .global main
main:
    mov     r0, #0x04000000
    mov     r1, #0x80
    strh    r1, [r0, #0x84]         @ SOUNDCNT_X: sound on
    ldr     r1, =0x0B04
    strh    r1, [r0, #0x82]         @ SOUNDCNT_H: FIFO A full volume, both sides, timer 0, reset
    add     r1, r0, #0xBC           @ channel 1
    mov     r2, #0x08000000
    str     r2, [r1]                @ source: the cartridge
    add     r2, r0, #0xA0
    str     r2, [r1, #4]            @ destination: FIFO A
    ldr     r2, =0xB6400004         @ 4 units; enabled, sound FIFO timing, 32-bit, repeat, dest fixed
    str     r2, [r1, #8]
    ldr     r2, =0x0080FFFF         @ timer 0: reload 0xFFFF, running, every cycle
    str     r2, [r0, #0x100]
    mov     r3, #0
1:  add     r3, r3, #1
    b       1b
    .pool
