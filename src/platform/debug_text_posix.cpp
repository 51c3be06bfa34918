#include "platform/platform.h"

// Linux has no system debugger channel. Each message passes through this
// function, which a debugger shows with a breakpoint on it:
//     break platform_debug_text
//     commands
//       printf "%s", text
//       continue
//     end
__attribute__((noinline)) void platform_debug_text(const char *text) {
    asm volatile("" : : "r"(text) : "memory");
}
