// The whole assembler with the F-Binary writer writing to memory. Whatever
// the text, a successful conversion must be a well-formed F-Binary file whose
// lengths account for exactly the data bytes reported.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fbinary/fbinary_writer.h"
#include "fbinary_reader.h"
#include "fuzz_check.h"
#include "ihex/ihex_read.h"

namespace {

struct Count : fbinary_visitor {
    uint64_t segments = 0;
    uint64_t stored = 0;
    bool head(const fbinary_head &h) override {
        fuzz_require(h.length > 0, "an empty segment written");
        ++segments;
        stored += h.length;
        return true;
    }
    bool data(const fbinary_head &, uint64_t, const uint8_t *, size_t) override { return true; }
    bool end(const fbinary_head &) override { return true; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    // A NUL ends the text at once, so the input reaches the decoder without
    // any: each becomes a line end.
    std::string text(reinterpret_cast<const char *>(data), size);
    for (char &c : text)
        if (c == '\0') c = '\n';
    FILE *in = fmemopen(text.data(), text.size(), "r");
    char *written = nullptr;
    size_t written_size = 0;
    FILE *out = open_memstream(&written, &written_size);
    fuzz_require(in != nullptr && out != nullptr, "memory streams");

    fbinary_restart();
    const int32_t total = ihex_read(in, fbinary_write_segment, out);
    std::fclose(out);
    std::fclose(in);

    if (total >= 0) {
        FILE *back = fmemopen(written, written_size == 0 ? 1 : written_size, "r");
        Count count;
        fbinary_problem problem{};
        fuzz_require(written_size == 0 || fbinary_walk(back, count, &problem), "the output is not well formed");
        std::fclose(back);
        // Each segment holds its data and at most one pad byte.
        fuzz_require(count.stored >= static_cast<uint64_t>(total), "fewer bytes written than read");
        fuzz_require(count.stored <= static_cast<uint64_t>(total) + count.segments, "more than one pad per segment");
        fuzz_require((total == 0) == (count.segments == 0), "segments without data, or data without segments");
    }
    std::free(written);
    return 0;
}
