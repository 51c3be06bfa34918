#include <windows.h>

#include "platform/platform.h"

// The system's debugger channel: a debugger, DebugView or wine's
// WINEDEBUG=+debugstr shows each message as one text.
void platform_debug_text(const char *text) {
    OutputDebugStringA(text);
}
