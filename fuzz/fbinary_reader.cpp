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
#include "ihex/assemble/ihex_read.h"
#include "ihex_writer.h"

namespace {

struct ToHex : fbinary_visitor {
    ihex_writer writer{};
    bool empty_segment = false;
    bool head(const fbinary_head &h) override {
        empty_segment |= h.length == 0;
        ihex_writer_segment(&writer, h.address);
        return true;
    }
    bool data(const fbinary_head &, uint64_t, const uint8_t *bytes, size_t n) override {
        ihex_writer_data(&writer, bytes, n);
        return true;
    }
    bool end(const fbinary_head &) override { return true; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    FILE *in = fmemopen(const_cast<uint8_t *>(data), size, "rb");
    char *hex = nullptr;
    size_t hex_size = 0;
    FILE *hex_out = open_memstream(&hex, &hex_size);
    fuzz_require(in != nullptr && hex_out != nullptr, "memory streams");
    ToHex convert;
    ihex_writer_init(&convert.writer, hex_out, size & 1 ? 32 : 16);
    fbinary_problem problem{};
    const bool ok = fbinary_walk(in, convert, &problem);
    std::fclose(in);
    const bool described = !fbinary_describe(problem).empty();
    fuzz_require(described, "a problem without a message");
    if (ok) ihex_writer_finish(&convert.writer);
    std::fclose(hex_out);

    // Empty segments have no data to carry into HEX and vanish.
    if (ok && !convert.empty_segment) {
        FILE *hex_in = fmemopen(hex, hex_size, "r");
        char *again = nullptr;
        size_t again_size = 0;
        FILE *again_out = open_memstream(&again, &again_size);
        fbinary_restart();
        const int32_t total = ihex_read(hex_in, fbinary_write_segment, again_out);
        std::fclose(again_out);
        std::fclose(hex_in);
        fuzz_require(total >= 0, "the HEX written does not convert");
        fuzz_require(again_size == size && std::memcmp(again, data, size) == 0, "the round trip changes the file");
        std::free(again);
    }
    std::free(hex);
    return 0;
}
