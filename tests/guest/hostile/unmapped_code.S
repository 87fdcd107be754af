@ A jump into unmapped memory (TARGET: 0x01000000 between the BIOS and the external work RAM, or
@ 0x10000000 past the cartridge): the processor executes what the bus answers there (open bus),
@ and goes on wherever that leads. The frame limit ends the run.
    .text
    .arm
    .global main
main:
    mov     r5, #0
    ldr     r0, =TARGET
    bx      r0
    add     r5, r5, #1
    add     r5, r5, #1
    .pool
