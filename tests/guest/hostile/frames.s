@ Counts frames by polling VCOUNT and shows the count as the backdrop colour: the picture after
@ N frames tells at which frame a run stopped.
    .text
    .arm
    .global main
main:
    mov     r0, #0x04000000
    mov     r1, #0
    strh    r1, [r0]                @ DISPCNT: mode 0, nothing on
    mov     r2, #0x05000000
    mov     r3, #0                  @ frame count
frame_loop:
1:  ldrh    r1, [r0, #6]            @ wait for line 160
    cmp     r1, #160
    bne     1b
    add     r3, r3, #1
    mov     r4, r3, lsl #2
    strh    r4, [r2]                @ backdrop colour
2:  ldrh    r1, [r0, #6]            @ wait until line 160 is over
    cmp     r1, #160
    beq     2b
    b       frame_loop
