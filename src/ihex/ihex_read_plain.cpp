/*
 * Turns a stream of hex records into runs of contiguous bytes and passes each run to the sink.
 * Each decoded line updates one running state, whose address is compared with where the previous
 * data stopped. A difference closes the current segment before the record is looked at further,
 * and the final run goes out after the loop.
 */
#include "ihex/ihex_read_plain.h"

#include <cstdlib>
#include <cstring>

#include "ihex/segment_hand_over.h"
#include "kilobytes.h"
#include "result_codes.h"

int32_t ihex_read_plain(FILE *stream, segment_sink sink, void *context) {
    char line[1024];
    uint8_t bytes[256];
    ihex_state ihex{};
    segment seg;
    int32_t total = 0;
    uint32_t expected = 0;

    segment_init(&seg);
    while (!std::feof(stream) && !std::ferror(stream) && std::fgets(line, sizeof line, stream)) {
        const size_t n = std::strlen(line);
        if (n == 0) break;
        if (line[n - 1] == '\n' || line[n - 1] == '\r') line[n - 1] = '\0';
        ++ihex.line;

        int32_t result = ihex_decode_line(line, bytes, &ihex);
        if (result < 0) {
            std::fprintf(stderr, "ERROR at line %d: code = %d\n", ihex.line, result);
            std::free(seg.data);
            return result;
        }
        // Unsigned, so a step backwards counts too: expected 0x110 and address 0x100 give
        // 0xFFFFFFF0.
        const uint32_t jump = ihex.address - expected;
        if (jump != 0 && seg.length > 0) {
            result = segment_hand_over(&seg, &ihex, jump, sink, context);
            // No free here, since the hand-over has already released the buffer, which is also why
            // success needs a fresh segment_init.
            if (result < 0) return result;
            segment_init(&seg);
        }
        if (ihex.type == 0x01) {
            std::printf("EOF (type == 1) @ line %5d\n", ihex.line);
            break;
        }
        if (ihex.type == 0x00) {
            result = segment_check_room(&seg, &ihex, total);
            if (result < 0) {
                std::free(seg.data);
                return result;
            }
            segment_append(&seg, &ihex, bytes);
            // 16 bytes at 0x100 leave 0x110, where the next record must start to continue the run.
            ihex.address += static_cast<uint32_t>(ihex.length);
            total += ihex.length;
        }
        expected = ihex.address;
    }
    // Tested before the last hand-over, so the sink never gets a run cut short by a read error.
    if (std::ferror(stream)) {
        std::fprintf(stderr, "ERROR at line %d: the input cannot be read\n", ihex.line + 1);
        std::free(seg.data);
        return IHEX_ERROR_READ;
    }

    if (seg.length > 0) {
        const int32_t result = segment_hand_over(&seg, &ihex, 0, sink, context);
        if (result < 0) return result;
    } else {
        std::free(seg.data);
    }
    std::printf("Read %d lines, %d bytes (%d kB)\n", ihex.line, total, kilobytes(total));
    return total;
}
