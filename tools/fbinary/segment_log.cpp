#include "segment_log.h"

#include <cinttypes>
#include <cstring>

bool segment_log_next(FILE *log, segment_log_entry *entry) {
    char line[512];
    while (std::fgets(line, sizeof line, log) != nullptr) {
        uintmax_t number = 0;
        unsigned long address = 0;
        unsigned long length = 0;
        if (std::strncmp(line, "[Segment][", 10) != 0) continue;
        if (std::sscanf(line, "[Segment][%ju]: 0x%lx, 0x%lx", &number, &address, &length) != 3) continue;
        if (address > 0xFFFFFFFFul || length > 0xFFFFFFFFul) continue;
        *entry = {static_cast<uint64_t>(number), static_cast<uint32_t>(address), static_cast<uint32_t>(length)};
        return true;
    }
    return false;
}
