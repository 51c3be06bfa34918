#include "platform/platform.h"

// Linux has no system debugger channel; a breakpoint on this function shows
// each message:
//     break platform_debug_text
//     commands
//       printf "%s", text
//       continue
//     end
__attribute__((noinline)) void platform_debug_text(const char *text) {
    asm volatile("" : : "r"(text) : "memory");
}
