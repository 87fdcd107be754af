@ All four DMA channels repeat at every HBlank with the largest count each (0x4000 units, 0x10000
@ on channel 3), from the cartridge to external work RAM. main counts forever.
    .text
    .arm
    .global main
main:
    mov     r0, #0x04000000
    add     r1, r0, #0xB0           @ channel 0
    mov     r4, #4
1:  mov     r2, #0x08000000
    str     r2, [r1]                @ source: the cartridge
    mov     r2, #0x02000000
    str     r2, [r1, #4]            @ destination: external work RAM
    ldr     r2, =0xA2600000         @ count 0 (largest); enabled, HBlank, repeat, dest reload
    str     r2, [r1, #8]
    add     r1, r1, #12
    subs    r4, r4, #1
    bne     1b
    mov     r3, #0
2:  add     r3, r3, #1
    b       2b
    .pool
