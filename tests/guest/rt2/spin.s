@ A guest that never halts and never returns: main counts in r0 forever.
    .text
    .arm
    .global main
    .global spin_loop
main:
    mov     r0, #0
spin_loop:
    add     r0, r0, #1
    b       spin_loop
