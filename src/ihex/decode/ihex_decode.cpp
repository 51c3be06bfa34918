#include "ihex/decode/ihex_decode.h"

#include <cstring>

#include "ihex/decode/hex_digits.h"
#include "result_codes.h"

uint32_t hex_value(const char *digits, uint8_t n, int32_t *error) {
    uint32_t value = 0;
    for (uint8_t i = 0; i < n; ++i) {
        // The cast keeps characters above 0x7F from becoming negative indexes.
        const uint8_t digit = hex_digit_value[static_cast<unsigned char>(digits[i])];
        if (digit == HEX_BAD) {
            *error = 1;
            return 0;
        }
        value = value << 4 | digit;
    }
    return value;
}

int32_t ihex_decode_line(const char *line, uint8_t *bytes, ihex_state *ihex) {
    int32_t error = 0;
    if (line[0] != ':') return IHEX_ERROR_START;
    const size_t length = std::strlen(line);
    if (length < 11) return IHEX_ERROR_SHORT;
    const uint32_t count = hex_value(line + 1, 2, &error);
    if (length < 11 + 2 * count) return IHEX_ERROR_SHORT;

    const uint32_t offset = hex_value(line + 3, 4, &error) & 0xFFFF;
    ihex->address = ihex_record_address(ihex->address, ihex->delta, offset);
    ihex->type = static_cast<int32_t>(hex_value(line + 7, 2, &error));
    ihex->length = static_cast<int32_t>(count);

    switch (ihex->type) {
    case 0x02:
        ihex->address = hex_value(line + 9, 4, &error) << 4;
        ihex->delta = ihex->address & 0xFFFF;
        ihex->length = 0;
        break;
    case 0x04:
        ihex->address = hex_value(line + 9, 4, &error) << 16;
        ihex->delta = 0;
        ihex->length = 0;
        break;
    case 0x05:
        ihex->address = hex_value(line + 9, 8, &error);
        ihex->delta = 0;
        break;
    default:  // 03 (start segment address) and the other types have no effect
        break;
    }
    if (error) return IHEX_ERROR_DIGIT;

    uint32_t sum = count + (offset >> 8) + (offset & 0xFF) + static_cast<uint32_t>(ihex->type);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t b = hex_value(line + 9 + 2 * i, 2, &error);
        if (error) return IHEX_ERROR_DIGIT;
        sum += b;
        if (ihex->type == 0x00) bytes[i] = static_cast<uint8_t>(b);
    }
    const uint32_t checksum = hex_value(line + 9 + 2 * count, 2, &error);
    if (error) return IHEX_ERROR_CHECKSUM_DIGIT;
    if (((sum + checksum) & 0xFF) != 0) return IHEX_ERROR_CHECKSUM;
    return static_cast<int32_t>(count);
}
