// CRC-32 as zlib, Ethernet and most bootloaders compute it: polynomial
// 0x04C11DB7 reflected (0xEDB88320), initial value and final xor 0xFFFFFFFF.
// The CRC of the ASCII text "123456789" is 0xCBF43926.
#pragma once

#include <cstddef>
#include <cstdint>

// The CRC of the bytes so far followed by data; crc32_update(0, ...) starts.
uint32_t crc32_update(uint32_t crc, const uint8_t *data, size_t n);
