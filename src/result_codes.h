// Results are signed 32-bit: a count on success, a negative code on failure.
#pragma once

#include <cstdint>

// Record decoder.
inline constexpr int32_t IHEX_ERROR_START = -1;           // no ':' at position 0
inline constexpr int32_t IHEX_ERROR_SHORT = -2;           // line shorter than the record
inline constexpr int32_t IHEX_ERROR_DIGIT = -3;           // bad digit in a field or data byte
inline constexpr int32_t IHEX_ERROR_CHECKSUM_DIGIT = -4;  // bad digit in the checksum
inline constexpr int32_t IHEX_ERROR_CHECKSUM = -9;        // bytes do not sum to 0 modulo 256

// Segment assembler.
inline constexpr int32_t IHEX_ERROR_READ = -10;      // the input stream reported a read error
inline constexpr int32_t IHEX_ERROR_WRAP = -11;      // data runs past address 0xFFFFFFFF
inline constexpr int32_t IHEX_ERROR_TOTAL = -12;     // more than INT32_MAX data bytes
inline constexpr int32_t IHEX_ERROR_LINES = -13;     // more than INT32_MAX lines
inline constexpr int32_t IHEX_ERROR_NUL = -14;       // text after a line that begins with NUL
inline constexpr int32_t IHEX_ERROR_CR_ONLY = -15;   // a record after a CR in a line: CR-only line ends
inline constexpr int32_t IHEX_ERROR_JOINED = -16;    // a ':' after the checksum: records joined on one line
inline constexpr int32_t IHEX_ERROR_EOF_CHAR = -17;  // text after a 0x1A byte, where Windows ends a text

// Faults that the assembler reports but never returns: each ends the process.
inline constexpr int32_t IHEX_FATAL_SEGMENT_SIZE = -100;  // more than SEGMENT_MAX_CAPACITY bytes in one segment
inline constexpr int32_t IHEX_FATAL_MEMORY = -101;        // a segment's buffer cannot be had

// F-Binary writer.
inline constexpr int32_t FBINARY_ERROR_WRITE = -1;

// What each code of the decoder and the assembler means, in the few words
// that follow "FILE:LINE: " in a program's own line (kestrin: bad.hex:3:
// checksum mismatch), as GNU tools write them; null for any other code.
inline const char *ihex_error_reason(int32_t code) {
    switch (code) {
    case IHEX_ERROR_START:
        return "no start code ':' at the start of the line";
    case IHEX_ERROR_SHORT:
        return "record shorter than its byte count";
    case IHEX_ERROR_DIGIT:
        return "not a hex digit";
    case IHEX_ERROR_CHECKSUM_DIGIT:
        return "not a hex digit in the checksum";
    case IHEX_ERROR_CHECKSUM:
        return "checksum mismatch";
    case IHEX_ERROR_READ:
        return "read error";
    case IHEX_ERROR_WRAP:
        return "data runs past address 0xffffffff";
    case IHEX_ERROR_TOTAL:
        return "more than 2147483647 data bytes";
    case IHEX_ERROR_LINES:
        return "more than 2147483647 lines";
    case IHEX_ERROR_NUL:
        return "text after a line that begins with NUL";
    case IHEX_ERROR_CR_ONLY:
        return "a record after a carriage return (CR-only line ends?)";
    case IHEX_ERROR_JOINED:
        return "a start code ':' after the checksum (records joined on one line?)";
    case IHEX_ERROR_EOF_CHAR:
        return "text after a 0x1A byte, where Windows ends a text";
    default:
        return nullptr;
    }
}
