@ A routine whose entry is an undefined instruction, called after the guest changed its save
@ memory (SRAM): the run ends with the interpreter's message, and the save reaches its file.
    .text
    .arm
    .global main
    .global undefined_entry
main:
    mov     r0, #0x0E000000
    mov     r1, #0x5A
    strb    r1, [r0]
    mov     r1, #0xC3
    strb    r1, [r0, #1]
    bl      undefined_entry
    mov     r0, #0
    bx      lr
undefined_entry:
    .word   0xE7F000F0
    .align  2
save_type:
    .ascii  "SRAM_V113"
    .space  32                      @ the signature is looked for with room behind it
    .align  2
