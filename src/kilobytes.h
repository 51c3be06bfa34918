#pragma once

#include <cstdint>

// n rounded to the nearest kilobyte, halves upward; wide enough for any n >= 0.
inline int32_t kilobytes(int32_t n) {
    return static_cast<int32_t>((static_cast<int64_t>(n) + 512) / 1024);
}
