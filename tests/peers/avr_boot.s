; ATmega128-style image: vectors and code at 0, a table that runs across
; 0x10000 (an extended segment address record in the middle of one run) and a
; boot-section stub at 0x1fc00.
    .section .vectors,"ax",@progbits
    .global reset
    jmp reset
    jmp timer_isr

    .text
reset:
    ldi r16, 0xff
    out 0x17, r16
loop:
    in r17, 0x18
    com r17
    out 0x18, r17
    rjmp loop
timer_isr:
    reti

    .section .fartable,"a",@progbits
    .byte 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1a
    .byte 0x1b, 0x1c, 0x1d, 0x1e, 0x1f, 0xff, 0xff, 0x22, 0x23, 0x24

    .section .boot,"ax",@progbits
boot:
    cli
    rjmp boot
    .byte 0x5a
