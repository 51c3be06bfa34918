/* 8051 program whose linker output lists its areas out of address order:
   the reset and interrupt vectors, the code, and a table placed at 0x1800. */
#include <8051.h>

__code __at(0x1800) const unsigned char steps[] = {0x01, 0x03, 0x07, 0x0f, 0x1f, 0x3f, 0x7f};

volatile unsigned char ticks;

void timer0(void) __interrupt(1) {
    ticks++;
}

void main(void) {
    unsigned char i = 0;
    TMOD = 0x01;
    ET0 = 1;
    EA = 1;
    TR0 = 1;
    for (;;) {
        P1 = steps[i % sizeof steps];
        if (ticks > 100) {
            ticks = 0;
            i++;
        }
    }
}
