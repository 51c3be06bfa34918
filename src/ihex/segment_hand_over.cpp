/*
 * Ends a segment's life in one of two ways and checks beforehand that a record may join it. Both
 * hand-overs report the run and then call the sink; one gives up the buffer whatever the sink
 * returns, the other empties it for reuse unless the sink fails. The room check changes nothing in
 * the segment, so its caller still owns the buffer after an error.
 */
#include "ihex/segment_hand_over.h"

#include <cstdio>
#include <cstdlib>
#include <limits>

#include "kilobytes.h"
#include "result_codes.h"

namespace {

constexpr uint64_t ADDRESS_SPACE = uint64_t{1} << 32;

void print_done(const segment *seg, const ihex_state *ihex, uint32_t jump) {
    std::printf("segment done @ line %5d: type=%d addr=0x%x size=0x%x (%d kB) jump by %x\n",
                ihex->line, ihex->type, ihex->address, seg->length, kilobytes(seg->length), jump);
}

}  // namespace

int32_t segment_hand_over(segment *seg, const ihex_state *ihex, uint32_t jump, segment_sink sink,
                          void *context) {
    print_done(seg, ihex, jump);
    // A failed shrink leaves the old block valid, so the segment goes out untrimmed.
    if (auto *trimmed = static_cast<uint8_t *>(std::realloc(seg->data, static_cast<size_t>(seg->length))))
        seg->data = trimmed;
    const int32_t result = sink(seg, context);
    std::free(seg->data);
    seg->data = nullptr;
    return result;
}

int32_t segment_hand_over_keep(segment *seg, const ihex_state *ihex, uint32_t jump, segment_sink sink,
                               void *context) {
    print_done(seg, ihex, jump);
    const int32_t result = sink(seg, context);
    if (result < 0) {
        std::free(seg->data);
        seg->data = nullptr;
        return result;
    }
    // Data and capacity stay, so appending can resume without segment_init.
    seg->length = 0;
    seg->address = SEGMENT_ADDRESS_UNSET;
    return result;
}

int32_t segment_check_room(const segment *seg, const ihex_state *ihex, int32_t total) {
    const uint64_t start = seg->length > 0 ? seg->address : ihex->address;
    // Summed in 64 bits: 16 bytes at 0xFFFFFFF0 reach exactly 2^32 and pass, 17 do not.
    if (start + static_cast<uint64_t>(seg->length) + static_cast<uint64_t>(ihex->length) > ADDRESS_SPACE) {
        std::fprintf(stderr, "ERROR at line %d: data runs past address 0xffffffff\n", ihex->line);
        return IHEX_ERROR_WRAP;
    }
    // Subtracting from the maximum avoids overflowing the sum being tested.
    if (total > std::numeric_limits<int32_t>::max() - ihex->length) {
        std::fprintf(stderr, "ERROR at line %d: more than 2147483647 data bytes\n", ihex->line);
        return IHEX_ERROR_TOTAL;
    }
    return 0;
}
