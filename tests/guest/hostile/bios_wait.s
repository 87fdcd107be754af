@ BIOS waits with no wake source: no interrupt is enabled, so Halt, IntrWait and VBlankIntrWait
@ never return. The frame limit must still end the run.
    .text
    .arm
    .global main
main:
    mov     r0, #0x04000000
    mov     r1, #0
    str     r1, [r0, #0x208]        @ IME off
    add     r2, r0, #0x200
    strh    r1, [r2]                @ IE: nothing
    bl      wait_halt
    bl      wait_intr
    bl      wait_vblank
    mov     r0, #0
    bx      lr
wait_halt:
    swi     0x020000
    bx      lr
wait_intr:
    mov     r0, #1
    mov     r1, #1
    swi     0x040000
    bx      lr
wait_vblank:
    swi     0x050000
    bx      lr
