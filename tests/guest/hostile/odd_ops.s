@ Instructions at the edges of what the processor defines, one after another in System mode, each
@ keeping what it left in internal work RAM (a word at a time from 0x03001000): unaligned loads and
@ stores, the stored pc, empty register lists, LDM of r15 with the S bit outside a privileged mode,
@ an MSR to mode 0 (no such mode), the stack in the I/O registers, reads of the protected BIOS, an
@ MSR that sets the T bit, and last SWIs the BIOS does not have. The frame limit ends the run
@ wherever those lead.
    .syntax unified
    .text
    .arm
    .global main
main:
    ldr     r11, =0x03001000

    @ Unaligned loads rotate the word (LDR) or the halfword (LDRH); LDRSH from an odd address
    @ loads the byte sign-extended. Stores go to the aligned address.
    ldr     r0, =words
    ldr     r1, [r0, #1]
    ldr     r2, [r0, #2]
    ldr     r3, [r0, #3]
    ldrh    r4, [r0, #1]
    ldrsh   r5, [r0, #5]
    ldrsh   r6, [r0, #6]
    stmia   r11!, {r1-r6}
    ldr     r7, =0x03001F00
    ldr     r1, =0xCAFEBABE
    str     r1, [r7, #1]
    strh    r1, [r7, #7]
    ldr     r2, [r7]
    ldr     r3, [r7, #4]
    stmia   r11!, {r2, r3}

    @ The pc as STR and STM store it.
    str     pc, [r11], #4
    stmia   r11!, {pc}

    @ Empty register lists: STMIA r1!, {} and LDMIA r1!, {} (the LDM loads the pc).
    ldr     r0, =0x03001E00
    mov     r1, r0
    .word   0xE8A10000              @ stmia r1!, {}
    sub     r2, r1, r0
    ldr     r3, [r0]
    stmia   r11!, {r2, r3}
    ldr     r2, =after_empty_ldm
    str     r2, [r0]
    mov     r1, r0
    .word   0xE8B10000              @ ldmia r1!, {}
    b       .
after_empty_ldm:
    sub     r2, r1, r0
    str     r2, [r11], #4

    @ LDM of r15 with the S bit in System mode: there is no SPSR to restore.
    ldr     r0, =ldm_list
    ldr     r2, =after_ldm_s
    str     r2, [r0, #4]
    ldmia   r0, {r1, pc}^
    b       .
after_ldm_s:
    mrs     r2, cpsr
    stmia   r11!, {r1, r2}

    @ MSR to mode 0 and back to System mode.
    mrs     r0, cpsr
    bic     r1, r0, #0x1F
    msr     cpsr_c, r1
    mov     r2, sp
    mov     r3, lr
    mrs     r4, cpsr
    msr     cpsr_c, r0
    stmia   r11!, {r2-r4}

    @ The stack in the background-2 registers (write-only): pushed values do not come back.
    mov     r0, sp
    ldr     sp, =0x04000030
    ldr     r1, =0x11111111
    ldr     r2, =0x22222222
    push    {r1, r2}
    pop     {r3, r4}
    mov     sp, r0
    stmia   r11!, {r3, r4}

    @ The protected BIOS read from the cartridge: the opcode the BIOS fetched last.
    mov     r0, #0
    ldr     r1, [r0]
    ldr     r2, [r0, #0x100]
    ldrh    r3, [r0, #0x42]
    stmia   r11!, {r1-r3}

    @ An MSR that sets the T bit: what follows runs as it is fetched, in Thumb state.
    mrs     r0, cpsr
    orr     r0, r0, #0x20
    mov     r1, #0
    msr     cpsr_c, r0
    .thumb
    adds    r1, #1
    adds    r1, #2
    mov     r0, r11
    str     r1, [r0]
    adds    r0, #4
    mov     r11, r0

    @ SWIs the BIOS does not have, in Thumb state, then in ARM state (from there the BIOS image may
    @ go anywhere).
    movs    r0, #0x66
    swi     0xFD
    mov     r1, r11
    str     r0, [r1]
    adds    r1, #4
    mov     r11, r1
    adr     r0, arm_swis
    bx      r0
    .arm
    .balign 4
arm_swis:
    mov     r0, #0x55
    swi     0xFE0000
    str     r0, [r11], #4
    mov     r0, #0
    mov     r1, #0
    swi     0x2B0000                @ just past the BIOS's calls
    stmia   r11!, {r0, r1}
1:  add     r1, r1, #1
    b       1b
    .pool
    .balign 4
words:
    .word   0x11223344, 0x8899AABB

    .data
ldm_list:
    .word   0x5A5A5A5A, 0
