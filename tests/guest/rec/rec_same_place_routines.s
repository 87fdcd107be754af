@ Two routines that the program loads into the same place in internal work RAM in turn, as an
@ overlay loader does. Both are position independent and use only r0-r3.
    .arm
    .section .rodata
    .align  2
    .global square_sum_start, square_sum_end, xorshift_start, xorshift_end
@ r0 = n: answers 0*0 + 1*1 + ... + (n-1)*(n-1)
square_sum_start:
    mov     r1, #0
    mov     r2, #0
1:  cmp     r2, r0
    bhs     2f
    mla     r1, r2, r2, r1
    add     r2, r2, #1
    b       1b
2:  mov     r0, r1
    bx      lr
square_sum_end:
@ r0 = n: answers n rounds of a xorshift from 0x2545F491
xorshift_start:
    ldr     r1, 3f
4:  subs    r0, r0, #1
    bmi     5f
    eor     r1, r1, r1, lsl #13
    eor     r1, r1, r1, lsr #17
    eor     r1, r1, r1, lsl #5
    b       4b
5:  mov     r0, r1
    bx      lr
3:  .word   0x2545F491
xorshift_end:
