// The whole assembler with the F-Binary writer writing to memory. Whatever
// the text, a successful conversion must be a well-formed F-Binary file whose
// lengths account for exactly the data bytes reported, the fast loop must
// give the result and bytes of the plain one, and both must agree with a
// small reference converter on every byte and its address.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fbinary/fbinary_writer.h"
#include "fbinary_reader.h"
#include "fuzz_check.h"
#include "ihex/assemble/ihex_read.h"
#include "reference_model.h"
#include "result_codes.h"

namespace {

struct count {
    uint64_t segments;
    uint64_t stored;
};

bool count_head(void *context, const fbinary_record *r) {
    auto *c = static_cast<count *>(context);
    ++c->segments;
    c->stored += r->head.length;
    return true;
}

// Converts text with read, the writer writing to memory; returns the result.
int32_t convert(std::string &text, int32_t (*read)(FILE *, segment_sink, void *), std::string *written) {
    FILE *in = fmemopen(text.data(), text.size(), "r");
    char *buffer = nullptr;
    size_t size = 0;
    FILE *out = open_memstream(&buffer, &size);
    fuzz_require(in != nullptr && out != nullptr, "memory streams");
    fbinary_restart();
    const int32_t total = read(in, fbinary_write_segment, out);
    std::fclose(out);
    std::fclose(in);
    written->assign(buffer, size);
    std::free(buffer);
    return total;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    std::string text(reinterpret_cast<const char *>(data), size);
    std::string written, written_plain;
    int32_t total = convert(text, ihex_read, &written);
    fuzz_require(total == convert(text, ihex_read_plain, &written_plain),
                 "the fast and the plain loop return different results");
    fuzz_require(written == written_plain, "the fast and the plain loop write different bytes");

    // A NUL ends the text at once, so for the checks of the output the input
    // reaches the decoder without any: each becomes a line end.
    for (char &c : text)
        if (c == '\0') c = '\n';
    total = convert(text, ihex_read, &written);

    const model_result model = model_convert(text);
    if (total >= 0)
        fuzz_require(model.outcome == model_outcome::converted && model.fbinary == written,
                     "the output differs from the reference model's");
    else
        fuzz_require(model.outcome == (total == IHEX_ERROR_WRAP ? model_outcome::past_top : model_outcome::bad_record),
                     "the conversion fails otherwise than the reference model");

    if (total >= 0) {
        FILE *back = fmemopen(written.data(), written.empty() ? 1 : written.size(), "r");
        count counted{};
        const fbinary_calls calls{count_head, nullptr};
        fbinary_problem problem{};
        // The walk refuses an empty segment too.
        fuzz_require(written.empty() || fbinary_walk(back, &calls, &counted, &problem) == FBINARY_FAULT_NONE,
                     "the output is not well formed");
        std::fclose(back);
        // Each segment holds its data and at most one pad byte.
        fuzz_require(counted.stored >= static_cast<uint64_t>(total), "fewer bytes written than read");
        fuzz_require(counted.stored <= static_cast<uint64_t>(total) + counted.segments,
                     "more than one pad per segment");
        fuzz_require((total == 0) == (counted.segments == 0), "segments without data, or data without segments");
    }
    return 0;
}
