@ ObjAffineSet with the largest positive count: the call must charge its cycles so that the
@ frame limit ends the run.
    .text
    .arm
    .global main
main:
    mov     r0, #0x08000000         @ source parameters: the cartridge
    mov     r1, #0x02000000         @ destination
    ldr     r2, =0x7FFFFFFF
    mov     r3, #2
    swi     0x0F0000
    mov     r0, #0
    bx      lr
    .pool
