@ An interrupt storm: timer 0 overflows every few cycles and its handler, which runs from internal
@ work RAM (untranslated), never acknowledges the request, so the interrupt is pending again the
@ moment the handler returns. main counts forever.
    .text
    .arm
    .global main
main:
    ldr     r0, =0x03007FFC
    ldr     r1, =storm_handler
    str     r1, [r0]
    mov     r0, #0x04000000
    ldr     r1, =0x00C0FFF0         @ TM0CNT: reload 0xFFF0, enabled, interrupt on overflow
    str     r1, [r0, #0x100]
    add     r2, r0, #0x200
    mov     r1, #0x08               @ IE: timer 0
    strh    r1, [r2]
    mov     r1, #1
    str     r1, [r0, #0x208]        @ IME
    mov     r3, #0
storm_loop:
    add     r3, r3, #1
    b       storm_loop
    .pool

    .section .iwram, "ax"
    .arm
storm_handler:
    bx      lr
