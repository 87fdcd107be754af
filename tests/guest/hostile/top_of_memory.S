@ A jump to the top of the address space: in ARM state by an exception return to 0xFFFFFFFF, in
@ Thumb state (THUMB_TOP=1) by an exchange branch to 0xFFFFFFFF, which lands at 0xFFFFFFFE. The
@ processor executes what the bus answers there (open bus), and the pc wraps to the BIOS at 0;
@ the program starts again from there. The frame limit must end the run.
    .text
    .arm
    .global main
main:
    mov     r0, #0x04000000
    mov     r1, #0x0400
    strh    r1, [r0]                @ DISPCNT: background 2 on (mode 0)
    mvn     r0, #0                  @ r0 = 0xFFFFFFFF
#if THUMB_TOP
    bx      r0
#else
    msr     cpsr_c, #0xD3           @ Supervisor mode, interrupts masked
    msr     spsr_fsxc, #0x1F        @ return to System mode, ARM state
    mov     lr, r0
    movs    pc, lr
#endif
    b       .
