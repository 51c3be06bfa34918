// Slim reader/writer locks, from Windows Vista on; the same Windows 8 level
// as the rest of the platform layer.
#define _WIN32_WINNT 0x0602

#include <windows.h>

#include "platform/platform.h"

namespace {

SRWLOCK conversion = SRWLOCK_INIT;

}  // namespace

// Windows has no fork.
void platform_conversion_lock(void (*)()) {
    AcquireSRWLockExclusive(&conversion);
}

void platform_conversion_unlock() {
    ReleaseSRWLockExclusive(&conversion);
}
