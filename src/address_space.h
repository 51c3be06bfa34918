// The 32-bit address space of both formats.
#pragma once

#include <cstdint>

// The top of the address space: no data byte may lie at or above it.
inline constexpr uint64_t ADDRESS_TOP = uint64_t{1} << 32;
