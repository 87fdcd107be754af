@ Start-up code of guest test programs. The cartridge header (filled in by mkcart) follows the
@ first branch. Sets up the IRQ, supervisor and system stacks, copies initialised data to
@ internal work RAM, clears .bss, calls main in system mode and parks in guest_done with main's
@ result in r12.
    .section .crt0, "ax"
    .arm
    .global _start
_start:
    b       guest_reset
    .space  0xBC                  @ header: 0x04-0xBF

    .global guest_reset
guest_reset:
    mov     r0, #0xD2             @ IRQ mode, interrupts masked
    msr     cpsr_c, r0
    ldr     sp, =0x03007FA0
    mov     r0, #0xD3             @ supervisor mode
    msr     cpsr_c, r0
    ldr     sp, =0x03007FE0
    mov     r0, #0x1F             @ system mode, interrupts enabled
    msr     cpsr_c, r0
    ldr     sp, =0x03007F00

    ldr     r0, =__iwram_lma
    ldr     r1, =__iwram_start
    ldr     r2, =__iwram_end
1:  cmp     r1, r2
    ldrlo   r3, [r0], #4
    strlo   r3, [r1], #4
    blo     1b

    ldr     r1, =__bss_start
    ldr     r2, =__bss_end
    mov     r3, #0
2:  cmp     r1, r2
    strlo   r3, [r1], #4
    blo     2b

    ldr     r0, =main
    mov     lr, pc
    bx      r0
    mov     r12, r0
    .global guest_done
guest_done:
    b       guest_done
    .pool
