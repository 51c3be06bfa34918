@ Cortex-M image laid out to exercise the converter: vector table and code
@ at 0x08000000, a table that runs across the 64 KiB boundary at 0x08010000
@ (an extended linear address record in the middle of one run), and an
@ odd-length block at 0x20000000.
    .syntax unified
    .cpu cortex-m3
    .thumb

    .text
    .word 0x20002000
    .word reset_handler
    .word fault_handler
    .word fault_handler

    .thumb_func
    .global reset_handler
reset_handler:
    ldr r0, =crossing_table
    ldr r1, =ram_block
    movs r2, #0
copy:
    ldrb r3, [r0, r2]
    strb r3, [r1, r2]
    adds r2, r2, #1
    cmp r2, #ram_block_length
    bne copy
1:  wfi
    b 1b

    .thumb_func
fault_handler:
    b fault_handler

    .section .crossing,"a"
crossing_table:
    .rept 24
    .word 0x11223344, 0xffffffff
    .endr
    .byte 0xa5, 0x5a, 0xff

    .section .ram_block,"a"
ram_block:
    .ascii "odd-length block above 16 MiB"
    .equ ram_block_length, . - ram_block
