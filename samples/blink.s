@ Made by: arm-none-eabi-as -o blink.o blink.s && arm-none-eabi-ld -e reset_handler -Ttext=0x08000000 --section-start=.pattern=0x08010000 --section-start=.optbytes=0x1ffff800 -o blink.elf blink.o && arm-none-eabi-objcopy -O ihex blink.elf blink.hex
@ A Cortex-M3 blinker: vector table and code in flash at 0x08000000, the
@ blink pattern in the next 64 KiB bank, and the option bytes block.
    .syntax unified
    .cpu cortex-m3
    .thumb

    .equ RCC_APB2ENR, 0x40021018
    .equ GPIOC_CRH,   0x40011004
    .equ GPIOC_ODR,   0x4001100c

    .text
    .global vectors
vectors:
    .word 0x20005000            @ initial stack pointer
    .word reset_handler
    .word fault_handler         @ NMI
    .word fault_handler         @ hard fault

    .thumb_func
    .global reset_handler
reset_handler:
    ldr r0, =RCC_APB2ENR
    ldr r1, [r0]
    orr r1, r1, #(1 << 4)       @ clock for port C
    str r1, [r0]
    ldr r0, =GPIOC_CRH
    ldr r1, =0x44244444         @ PC13 push-pull output
    str r1, [r0]
    ldr r4, =GPIOC_ODR
    ldr r5, =pattern
    movs r6, #0
next_step:
    ldrb r1, [r5, r6]
    lsls r1, r1, #13
    str r1, [r4]
    ldr r2, =400000
delay:
    subs r2, r2, #1
    bne delay
    adds r6, r6, #1
    cmp r6, #pattern_length
    bne next_step
    movs r6, #0
    b next_step

    .thumb_func
fault_handler:
    b fault_handler

    .section .pattern,"a"
pattern:                        @ LED on/off steps: three short, three long
    .byte 1,0,1,0,1,0,0,0
    .byte 1,1,1,0,1,1,1,0,1,1,1,0,0,0
    .byte 0
    .equ pattern_length, . - pattern

    .section .optbytes,"a"
    .hword 0x5aa5               @ read protection off
    .hword 0x00ff               @ user options
    .hword 0x00ff, 0x00ff       @ user data
    .hword 0x00ff, 0x00ff, 0x00ff, 0x00ff   @ write protection off
