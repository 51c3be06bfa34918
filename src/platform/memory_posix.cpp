#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#include "platform/platform.h"

void platform_prefer_large_pages(void *data, size_t size) {
#ifdef MADV_HUGEPAGE
    // The whole pages around the buffer: advising only its 2 MiB blocks would
    // split the mapping, and the allocator could no longer grow it in place.
    const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t begin = reinterpret_cast<uintptr_t>(data) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size + page - 1) & ~(page - 1);
    madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)data;
    (void)size;
#endif
}
