// The F-Binary reader on any bytes. A file it accepts goes back to Intel HEX
// through the HEX writer and is converted again by the assembler and the
// F-Binary writer: the result must be the same bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fbinary/fbinary_writer.h"
#include "fbinary_reader.h"
#include "fuzz_check.h"
#include "hex_out.h"
#include "ihex/assemble/ihex_read.h"

namespace {

// Each F-Binary record starts a segment of its own in the HEX text, at the address in its head.
bool hex_head(void *context, const fbinary_record *r) {
    hex_out_segment(static_cast<hex_out *>(context), r->head.address);
    return true;
}

// The position argument is ignored: the bytes are appended in the order in which the calls arrive.
bool hex_data(void *context, const fbinary_record *, uint64_t, const uint8_t *bytes, size_t n) {
    hex_out_data(static_cast<hex_out *>(context), bytes, n);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    FILE *in = fmemopen(const_cast<uint8_t *>(data), size, "rb");
    char *hex = nullptr;
    size_t hex_size = 0;
    FILE *hex_stream = open_memstream(&hex, &hex_size);
    fuzz_require(in != nullptr && hex_stream != nullptr, "memory streams");
    hex_out writer{};
    hex_out_init(&writer, hex_stream, size & 1 ? 32 : 16);
    const fbinary_calls calls{hex_head, hex_data};
    fbinary_problem problem{};
    // The callbacks write HEX while the walk is still going on, so a file refused halfway leaves
    // partial text behind. That text is never finished or converted, only freed.
    const bool ok = fbinary_walk(in, &calls, &writer, &problem) == FBINARY_FAULT_NONE;
    std::fclose(in);
    // The message is asked for after a successful walk too, so it must not be empty then either.
    const bool described = !fbinary_describe(problem).empty();
    fuzz_require(described, "a problem without a message");
    if (ok) hex_out_finish(&writer);
    // Closing the stream brings hex and hex_size up to date; both are read only after this.
    std::fclose(hex_stream);

    if (ok) {
        FILE *hex_in = fmemopen(hex, hex_size, "r");
        char *again = nullptr;
        size_t again_size = 0;
        FILE *again_out = open_memstream(&again, &again_size);
        // One process runs many inputs, so the writer is restarted before each conversion.
        fbinary_restart();
        const int32_t total = ihex_read(hex_in, fbinary_write_segment, again_out);
        std::fclose(again_out);
        std::fclose(hex_in);
        fuzz_require(total >= 0, "the HEX written does not convert");
        // The sizes are compared first, which keeps memcmp within both buffers.
        fuzz_require(again_size == size && std::memcmp(again, data, size) == 0, "the round trip changes the file");
        std::free(again);
    }
    // The buffer of open_memstream belongs to the caller and exists even when the walk failed,
    // hence the free outside the branch.
    std::free(hex);
    return 0;
}
