// The F-Binary format, for its writer and its readers.
//
// A file is segment records back to back, nothing else: a 12-byte
// little-endian head, the data and, for an odd data length N, one 0xFF pad
// byte:
//     header  uint32  always 1
//     address uint32  address of the first data byte
//     length  uint32  N rounded up to even; the next record is 12 + length on
//                     from this one
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

inline constexpr uint32_t FBINARY_HEADER_WORD = 1;
inline constexpr uint8_t FBINARY_PAD_BYTE = 0xFF;
inline constexpr int32_t FBINARY_HEAD_SIZE = 12;

struct fbinary_head {
    uint32_t header;
    uint32_t address;
    uint32_t length;
};

// The head as stored, least significant byte first whatever the host.
inline void fbinary_pack_head(const fbinary_head &head, uint8_t out[FBINARY_HEAD_SIZE]) {
    const uint32_t fields[3] = {head.header, head.address, head.length};
    // Compilers do not always see the byte loop below as three stores.
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out, fields, FBINARY_HEAD_SIZE);
        return;
    }
    for (int f = 0; f < 3; ++f)
        for (int i = 0; i < 4; ++i) out[4 * f + i] = static_cast<uint8_t>(fields[f] >> (8 * i));
}

inline fbinary_head fbinary_unpack_head(const uint8_t in[FBINARY_HEAD_SIZE]) {
    uint32_t fields[3] = {};
    for (int f = 0; f < 3; ++f)
        for (int i = 3; i >= 0; --i) fields[f] = fields[f] << 8 | in[4 * f + i];
    return {fields[0], fields[1], fields[2]};
}
