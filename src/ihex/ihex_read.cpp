#include "ihex/ihex_read.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "kilobytes.h"
#include "result_codes.h"

namespace {

constexpr uint64_t ADDRESS_SPACE = uint64_t{1} << 32;

// Prints the "segment done" line with the values of the record that ended
// the run, lends the trimmed segment to the sink and releases its buffer.
int32_t hand_over(segment *seg, const ihex_state *ihex, uint32_t jump, segment_sink sink,
                  void *context) {
    std::printf("segment done @ line %5d: type=%d addr=0x%x size=0x%x (%d kB) jump by %x\n",
                ihex->line, ihex->type, ihex->address, seg->length, kilobytes(seg->length), jump);
    if (auto *trimmed = static_cast<uint8_t *>(std::realloc(seg->data, static_cast<size_t>(seg->length))))
        seg->data = trimmed;
    const int32_t result = sink(seg, context);
    std::free(seg->data);
    seg->data = nullptr;
    return result;
}

// Reasons besides a bad record to stop before a data record is appended.
int32_t check_data_record(const segment *seg, const ihex_state *ihex, int32_t total) {
    const uint64_t start = seg->length > 0 ? seg->address : ihex->address;
    if (start + static_cast<uint64_t>(seg->length) + static_cast<uint64_t>(ihex->length) > ADDRESS_SPACE) {
        std::fprintf(stderr, "ERROR at line %d: data runs past address 0xffffffff\n", ihex->line);
        return IHEX_ERROR_WRAP;
    }
    if (total > std::numeric_limits<int32_t>::max() - ihex->length) {
        std::fprintf(stderr, "ERROR at line %d: more than 2147483647 data bytes\n", ihex->line);
        return IHEX_ERROR_TOTAL;
    }
    return 0;
}

}  // namespace

int32_t ihex_read(FILE *stream, segment_sink sink, void *context) {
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
        const uint32_t jump = ihex.address - expected;
        if (jump != 0 && seg.length > 0) {
            result = hand_over(&seg, &ihex, jump, sink, context);
            if (result < 0) return result;
            segment_init(&seg);
        }
        if (ihex.type == 0x01) {
            std::printf("EOF (type == 1) @ line %5d\n", ihex.line);
            break;
        }
        if (ihex.type == 0x00) {
            result = check_data_record(&seg, &ihex, total);
            if (result < 0) {
                std::free(seg.data);
                return result;
            }
            segment_append(&seg, &ihex, bytes);
            ihex.address += static_cast<uint32_t>(ihex.length);
            total += ihex.length;
        }
        expected = ihex.address;
    }
    if (std::ferror(stream)) {
        std::fprintf(stderr, "ERROR at line %d: the input cannot be read\n", ihex.line + 1);
        std::free(seg.data);
        return IHEX_ERROR_READ;
    }

    if (seg.length > 0) {
        const int32_t result = hand_over(&seg, &ihex, 0, sink, context);
        if (result < 0) return result;
    } else {
        std::free(seg.data);
    }
    std::printf("Read %d lines, %d bytes (%d kB)\n", ihex.line, total, kilobytes(total));
    return total;
}
