#include "hex_image.h"

#include <cinttypes>
#include <cstdlib>
#include <new>
#include <string>

#include "crc32.h"
#include "vantorel_tools_support.h"

namespace {

// The sink's own code, which the loop passes on: no memory for the copy.
constexpr int32_t NO_MEMORY = -1000;

struct collection {
    image *im;
    bool keep_data;
};

// The segment as the converter's writer would store it.
int32_t collect(const segment *seg, void *context) {
    auto *c = static_cast<collection *>(context);
    const auto length = static_cast<uint32_t>(seg->length);
    try {
        c->im->segments.push_back(
            {c->im->memory.size(), seg->address, length + (length & 1), length, crc32_update(0, seg->data, length)});
        if (c->keep_data) c->im->memory.insert(c->im->memory.end(), seg->data, seg->data + length);
    } catch (const std::bad_alloc &) {
        return NO_MEMORY;
    }
    return 0;
}

// The converter's first fault, where and which, kept by a report that prints
// nothing: the loop's progress and error lines are the converter's, not
// fbinary's.
struct refusal {
    const char *path;
    int exit_status;
    int64_t line;
    int32_t code;
};

std::string reason_of(int32_t code) {
    if (const char *reason = ihex_error_reason(code)) return reason;
    if (code == IHEX_FATAL_SEGMENT_SIZE)
        return "more than " + std::to_string(SEGMENT_MAX_CAPACITY) + " bytes in one segment";
    if (code == IHEX_FATAL_MEMORY || code == NO_MEMORY) return "out of memory";
    return "conversion failed with error " + std::to_string(code);
}

void say(const refusal &r) {
    const std::string reason = reason_of(r.code);
    if (r.line > 0) std::fprintf(stderr, "fbinary: %s:%" PRId64 ": %s\n", r.path, r.line, reason.c_str());
    else std::fprintf(stderr, "fbinary: %s: %s\n", r.path, reason.c_str());
}

void ignore_address_record(void *, const ihex_state *) {}
void ignore_segment_done(void *, const ihex_state *, const segment *, uint32_t) {}
void ignore_end_of_file(void *, int32_t) {}
void ignore_summary(void *, int32_t, int32_t) {}

void keep_error(void *context, int64_t line, int32_t code) {
    auto *r = static_cast<refusal *>(context);
    if (r->code == 0) *r = {r->path, r->exit_status, code == IHEX_FATAL_MEMORY ? 0 : line, code};
    // A segment past its limit is reported, then memory; after that the
    // loop ends the process, so fbinary's line comes now.
    if (code == IHEX_FATAL_MEMORY) {
        say(*r);
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(r->exit_status);
    }
}

}  // namespace

bool hex_image_is_hex(FILE *stream) {
    const int first = std::getc(stream);
    if (first == EOF) return false;
    std::ungetc(first, stream);
    return first == ':';
}

bool hex_image_load(image *im, FILE *stream, bool keep_data, const char *path, int exit_status) {
    im->segments.clear();
    im->memory.clear();
    im->stream = nullptr;
    im->hex = true;
    collection c{im, keep_data};
    refusal refused{path, exit_status, 0, 0};
    const ihex_report silent{&refused,   ignore_address_record, ignore_segment_done, ignore_end_of_file,
                             keep_error, ignore_summary};
    // The lock that a conversion holds.
    platform_conversion_lock(nullptr);
    const int32_t result = ihex_read(stream, collect, &c, nullptr, &silent);
    platform_conversion_unlock();
    if (result >= 0) {
        im->pieces = image_visible(im->segments);
        return true;
    }
    // The line of the first fault reported (none for the sink's), the words
    // of the result.
    refused.code = result;
    say(refused);
    return false;
}
