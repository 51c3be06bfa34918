#include "segment_log.h"

#include <cinttypes>
#include <cstring>

bool segment_log_next(FILE *log, segment_log_entry *entry) {
    char line[512];
    while (std::fgets(line, sizeof line, log) != nullptr) {
        uintmax_t number = 0;
        // 64-bit whatever the width of long, so that a value past 32 bits is
        // seen as one.
        uint64_t address = 0;
        uint64_t length = 0;
        if (std::strncmp(line, "[Segment][", 10) != 0) continue;
        if (std::sscanf(line, "[Segment][%ju]: 0x%" SCNx64 ", 0x%" SCNx64, &number, &address, &length) != 3) continue;
        if (address > UINT32_MAX || length > UINT32_MAX) continue;
        *entry = {static_cast<uint64_t>(number), static_cast<uint32_t>(address), static_cast<uint32_t>(length)};
        return true;
    }
    return false;
}
