@ Undefined instructions in ARM and Thumb state, in the cartridge and in internal work RAM: the
@ processor takes the undefined-instruction exception (Undefined mode, IRQs off, ARM state,
@ SPSR_und = the CPSR, r14_und = the next instruction, pc = 0x04), and the BIOS's handler runs.
@ Which of the four runs is chosen by the word at 0x0203FF00 (0-3), which the test sets before
@ the start. The flags N and C are set before each, so the saved status word shows them.
    .syntax unified
    .text
    .arm
    .global main
main:
    ldr     r0, =0x0203FF00
    ldr     r0, [r0]
    ldr     r1, =und_arm_ram
    ldr     r2, =und_thumb_ram      @ Thumb routines: bit 0 set
    ldr     r3, =und_thumb_cart
    mov     r4, #0x44
    mov     r5, #0x55
    cmp     r0, #1
    beq     1f
    cmp     r0, #2
    beq     2f
    cmp     r0, #3
    beq     3f
    msr     cpsr_f, #0xA0000000
    .global und_arm_cart
und_arm_cart:
    .word   0xE7F000F0              @ undefined (ARM)
    b       .
1:  msr     cpsr_f, #0xA0000000
    bx      r3
2:  msr     cpsr_f, #0xA0000000
    bx      r1
3:  msr     cpsr_f, #0xA0000000
    bx      r2
    .pool

    .thumb
    .thumb_func
    .global und_thumb_cart
und_thumb_cart:
    .hword  0xE801                  @ undefined (Thumb: the second half of BLX, ARMv5)
    b       .

    .section .iwram, "ax"
    .arm
    .global und_arm_ram
und_arm_ram:
    .word   0xE7F001F1              @ undefined (ARM)
    b       .
    .thumb
    .thumb_func
    .global und_thumb_ram
und_thumb_ram:
    .hword  0xE802                  @ undefined (Thumb: the second half of BLX, ARMv5)
    b       .
