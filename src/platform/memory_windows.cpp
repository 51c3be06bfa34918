#include "platform/platform.h"

// Large pages on Windows need a privilege that a flashing tool's user does
// not hold; the system's own page handling stays.
void platform_prefer_large_pages(void *, size_t) {}
