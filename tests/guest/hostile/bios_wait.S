@ A BIOS wait with no wake source: no interrupt is enabled, so the wait (WAIT_SWI: Halt, Stop,
@ IntrWait or VBlankIntrWait, in the ARM comment form) never returns. The frame limit must still
@ end the run.
    .text
    .arm
    .global main
main:
    mov     r0, #0x04000000
    mov     r1, #0
    str     r1, [r0, #0x208]        @ IME off
    add     r2, r0, #0x200
    strh    r1, [r2]                @ IE: nothing
    bl      wait_once
    mov     r0, #0
    bx      lr
wait_once:
    mov     r0, #1                  @ IntrWait: discard old flags, wait for VBlank
    mov     r1, #1
    swi     WAIT_SWI
    bx      lr
