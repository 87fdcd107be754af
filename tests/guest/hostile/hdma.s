@ A repeating HBlank DMA that costs far more than a scanline: 0x4000 halfwords from the cartridge
@ to external work RAM at every HBlank. main counts forever.
    .text
    .arm
    .global main
main:
    mov     r0, #0x04000000
    add     r1, r0, #0xD4           @ channel 3
    mov     r2, #0x08000000
    str     r2, [r1]                @ source: the cartridge
    mov     r2, #0x02000000
    str     r2, [r1, #4]            @ destination: external work RAM
    ldr     r2, =0xA2600000         @ count 0 (0x10000 units); enabled, HBlank, repeat, dest reload
    str     r2, [r1, #8]
    mov     r3, #0
hdma_loop:
    add     r3, r3, #1
    b       hdma_loop
    .pool
