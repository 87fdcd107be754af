@ Discovery shapes for the recompiler's tests: jump tables dispatched by MOV PC and by BX, an ARM
@ switch that loads PC straight from its table, a function reached only through a literal-pool
@ pointer, a return address set up with MOV LR, PC, a table of code pointers, a function that
@ runs into the next one, and code copied to internal work RAM. main calls the cartridge shapes
@ and returns 0 when each gave its expected value (else the number of the failed check).
    .syntax unified
    .text

@ ---- main (Thumb) -------------------------------------------------------------------------
    .thumb
    .global main
    .thumb_func
main:
    push    {r4, lr}
    movs    r0, #2
    bl      jt_movpc
    cmp     r0, #12
    bne     fail1
    movs    r0, #9                 @ out of range: default case
    bl      jt_movpc
    cmp     r0, #0
    bne     fail2
    movs    r0, #0
    bl      jt_bx
    cmp     r0, #20
    bne     fail3
    movs    r0, #1
    bl      jt_bx                  @ an ARM case
    cmp     r0, #21
    bne     fail4
    movs    r0, #2
    ldr     r3, =arm_switch
    bl      call_r3
    cmp     r0, #32
    bne     fail5
    bl      lit_user
    movs    r3, r0
    bl      call_r3                @ the function behind the literal pointer
    cmp     r0, #5
    bne     fail6
    ldr     r3, =arm_mov_lr
    bl      call_r3
    cmp     r0, #41
    bne     fail7
    bl      ptr_user
    ldr     r3, [r0, #4]
    bl      call_r3
    cmp     r0, #52
    bne     fail8
    movs    r0, #3
    bl      run_into
    cmp     r0, #5
    bne     fail9
    movs    r0, #7
    bl      uses_tail
    cmp     r0, #8
    bne     fail9
    movs    r0, #0
main_exit:
    pop     {r4}
    pop     {r1}
    bx      r1                     @ main is called from ARM code
fail1:  movs r0, #1
        b main_exit
fail2:  movs r0, #2
        b main_exit
fail3:  movs r0, #3
        b main_exit
fail4:  movs r0, #4
        b main_exit
fail5:  movs r0, #5
        b main_exit
fail6:  movs r0, #6
        b main_exit
fail7:  movs r0, #7
        b main_exit
fail8:  movs r0, #8
        b main_exit
fail9:  movs r0, #9
        b main_exit
    .pool

    .global call_r3
    .thumb_func
call_r3:
    bx      r3

@ ---- Thumb jump table through MOV PC, bounded by CMP #4 / BHI ------------------------------
    .global jt_movpc
    .thumb_func
jt_movpc:
    cmp     r0, #4
    bhi     jtm_default
    lsls    r0, r0, #2
    ldr     r1, =jtm_table
    adds    r0, r0, r1
    ldr     r0, [r0, #0]
    mov     pc, r0
    .pool
    .align 2
    .global jtm_table
jtm_table:
    .word   jtm_case0, jtm_case1, jtm_case2, jtm_case3, jtm_case4
    .global jtm_case0, jtm_case1, jtm_case2, jtm_case3, jtm_case4, jtm_default
    .thumb_func
jtm_case0: movs r0, #10
        bx lr
    .thumb_func
jtm_case1: movs r0, #11
        bx lr
    .thumb_func
jtm_case2: movs r0, #12
        bx lr
    .thumb_func
jtm_case3: movs r0, #13
        bx lr
    .thumb_func
jtm_case4: movs r0, #14
        bx lr
    .thumb_func
jtm_default: movs r0, #0
        bx lr

@ ---- Thumb jump table through BX, entries of both modes ------------------------------------
    .global jt_bx
    .thumb_func
jt_bx:
    cmp     r0, #2
    bhi     jtb_default
    lsls    r0, r0, #2
    ldr     r1, =jtb_table
    adds    r0, r0, r1
    ldr     r0, [r0, #0]
    bx      r0
    .pool
    .align 2
    .global jtb_table
jtb_table:
    .word   jtb_case0, jtb_case1, jtb_case2
    .global jtb_case0, jtb_case2, jtb_default
    .thumb_func
jtb_case0: movs r0, #20
        bx lr
    .thumb_func
jtb_case2: movs r0, #22
        bx lr
    .thumb_func
jtb_default: movs r0, #0
        bx lr

@ ---- A function reached only through a literal-pool pointer --------------------------------
    .global lit_user
    .thumb_func
lit_user:
    ldr     r0, =hidden_thumb
    bx      lr
    .pool
    .global hidden_thumb
    .thumb_func
hidden_thumb:
    push    {lr}
    movs    r0, #2
    adds    r0, #3
    nop
    nop
    pop     {pc}

@ ---- A table of code pointers behind a literal ---------------------------------------------
    .global ptr_user
    .thumb_func
ptr_user:
    ldr     r0, =ptr_table
    bx      lr
    .pool
    .align 2
    .global ptr_table
ptr_table:
    .word   pt_a, pt_b, pt_c
    .global pt_a, pt_b, pt_c
    .thumb_func
pt_a: push {lr}
    movs r0, #51
    nop
    nop
    nop
    pop {pc}
    .thumb_func
pt_b: push {lr}
    movs r0, #52
    nop
    nop
    nop
    pop {pc}
    .thumb_func
pt_c: push {lr}
    movs r0, #53
    nop
    nop
    nop
    pop {pc}

@ ---- A function that runs into the next one ------------------------------------------------
    .global run_into, run_into_tail
    .thumb_func
run_into:
    adds    r0, #1
    .thumb_func
run_into_tail:
    adds    r0, #1
    bx      lr
    .global uses_tail
    .thumb_func
uses_tail:
    push    {lr}
    bl      run_into_tail
    pop     {pc}

@ ---- ARM code ------------------------------------------------------------------------------
    .arm
    .align 2
    .global jtb_case1
jtb_case1:
    mov     r0, #21
    bx      lr

@ A switch that loads PC from its table: discovery evaluates no table here.
    .global arm_switch, als_table, als_case0, als_case1, als_case2, als_default
arm_switch:
    cmp     r0, #2
    ldrls   pc, [pc, r0, lsl #2]
    b       als_default
als_table:
    .word   als_case0, als_case1, als_case2
als_case0: mov r0, #30
    bx lr
als_case1: mov r0, #31
    bx lr
als_case2: mov r0, #32
    bx lr
als_default: mov r0, #0
    bx lr

@ A return address set up with MOV LR, PC before a BX call.
    .global arm_mov_lr, arm_after_bx
arm_mov_lr:
    stmdb   sp!, {r4, lr}
    ldr     r3, =thumb_forty
    mov     lr, pc
    bx      r3
arm_after_bx:
    add     r0, r0, #1
    ldmia   sp!, {r4, lr}
    bx      lr
    .pool
    .thumb
    .global thumb_forty
    .thumb_func
thumb_forty:
    movs    r0, #40
    bx      lr

@ ---- Code that runs from internal work RAM -------------------------------------------------
    .section .iwram, "ax", %progbits
    .arm
    .global iw_entry, iw_hidden
iw_entry:
    mov     r0, #7
    bx      lr
    .word   0
iw_hidden:
    mov     ip, sp
    stmdb   sp!, {r4, fp, ip, lr, pc}
    mov     r0, #8
    add     r0, r0, #1
    sub     fp, ip, #4
    ldmdb   fp, {r4, fp, sp, pc}
