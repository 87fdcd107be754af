@ A jump from the cartridge to TARGET: into the BIOS (0x00000100, protected while the cartridge
@ runs: the BIOS's own code runs from there, wherever it leads), or into unmapped memory
@ (0x01000000 between the BIOS and the external work RAM, 0x10000000 past the cartridge), where the
@ processor executes what the bus answers (open bus) and goes on wherever that leads. The frame
@ limit ends the run.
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
