@ Polls the keys in the middle of each frame (line 80) and shows them at once as the backdrop
@ colour, so that the lower half of each frame's picture shows what the game read in it; the
@ value of each frame is kept in internal work RAM (halfword n for the n-th frame, from
@ 0x03001000). It polls them again in the frame's VBlank lines (line 200) and keeps that value
@ beside it (from 0x03002000): keys that land at the frame start read the same at both lines of a
@ frame. A replay must give the same values, and so the same pictures, translated and
@ interpreted.
    .text
    .arm
    .global main
main:
    mov     r0, #0x04000000
    mov     r1, #0
    strh    r1, [r0]                @ DISPCNT: mode 0, nothing on
    mov     r2, #0x05000000
    ldr     r3, =0x04000130
    ldr     r5, =0x03001000
    mov     r6, #0                  @ frames polled
frame_loop:
1:  ldrh    r1, [r0, #6]            @ wait for line 80
    cmp     r1, #80
    bne     1b
    ldrh    r4, [r3]                @ KEYINPUT
    strh    r4, [r2]                @ backdrop colour
    cmp     r6, #0x800
    addlo   r7, r5, r6, lsl #1
    strloh  r4, [r7]
2:  ldrh    r1, [r0, #6]            @ wait for line 200
    cmp     r1, #200
    bne     2b
    ldrh    r4, [r3]                @ KEYINPUT again, in VBlank
    cmp     r6, #0x800
    addlo   r7, r7, #0x1000
    strloh  r4, [r7]
    addlo   r6, r6, #1
3:  ldrh    r1, [r0, #6]            @ wait until line 200 is over
    cmp     r1, #200
    beq     3b
    b       frame_loop
    .pool
