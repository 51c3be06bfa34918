/* A host written in C that knows the library only through its public header:
 * converts the file named first into the file named second and prints the
 * byte count hexmain32 returned. */
#include <stdio.h>

#include "vantorel.h"

int main(int argc, char **argv) {
    int32_t bytes;
    if (argc != 3) {
        fputs("usage: c_host INPUT OUTPUT\n", stderr);
        return 2;
    }
    bytes = hexmain32(argv[1], argv[2]);
    printf("hexmain32 returned %ld\n", (long)bytes);
    return 0;
}
