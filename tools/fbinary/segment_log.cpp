#include "segment_log.h"

#include <cinttypes>
#include <cstring>

#include "fbinary/fbinary_format.h"

bool segment_log_next(FILE *log, segment_log_entry *entry) {
    char line[512];
    while (std::fgets(line, sizeof line, log) != nullptr) {
        uintmax_t number = 0;
        // 64-bit whatever the width of long, so that a value past 32 bits is
        // seen as one.
        uint64_t address = 0;
        uint64_t length = 0;
        if (std::strncmp(line, "[Segment][", 10) != 0) continue;
        if (std::sscanf(line, "[Segment][%ju]: 0x%" SCNx64 ", 0x%" SCNx64, &number, &address, &length) != 3) continue;
        if (address > UINT32_MAX || length > UINT32_MAX) continue;
        *entry = {static_cast<uint64_t>(number), static_cast<uint32_t>(address), static_cast<uint32_t>(length)};
        return true;
    }
    return false;
}

namespace {

struct log_walk {
    FILE *log;
    const fbinary_calls *calls;
    void *context;
    fbinary_head head;  // as the calls see it
    std::string *failure;
};

bool log_head(void *context, const fbinary_head *h) {
    auto *w = static_cast<log_walk *>(context);
    segment_log_entry e{};
    char text[200];
    if (!segment_log_next(w->log, &e)) {
        std::snprintf(text, sizeof text, "has no line for segment %" PRIu64 " at offset 0x%" PRIx64, h->number,
                      h->offset);
        *w->failure = text;
        return false;
    }
    if (e.number != h->number || e.address != h->address || (e.length + (e.length & 1)) != h->length) {
        std::snprintf(text, sizeof text,
                      "line for segment %" PRIu64 " (0x%" PRIx32 ", 0x%" PRIx32 ") does not match segment %" PRIu64
                      " at offset 0x%" PRIx64 " (0x%" PRIx32 ", 0x%" PRIx32 ")",
                      e.number, e.address, e.length, h->number, h->offset, h->address, h->length);
        *w->failure = text;
        return false;
    }
    w->head = *h;
    if (e.length < w->head.data_length) w->head.data_length = e.length;
    return w->calls->head == nullptr || w->calls->head(w->context, &w->head);
}

bool log_data(void *context, const fbinary_head *h, uint64_t at, const uint8_t *bytes, size_t n) {
    auto *w = static_cast<log_walk *>(context);
    if (at + n > w->head.data_length) {
        // The byte cut off is the pad, which is always 0xFF.
        if (bytes[n - 1] != FBINARY_PAD_BYTE) {
            char text[160];
            std::snprintf(text, sizeof text,
                          "gives segment %" PRIu64 " at offset 0x%" PRIx64
                          " an odd length, but its last byte is 0x%02x, not the pad 0xff",
                          h->number, h->offset, bytes[n - 1]);
            *w->failure = text;
            return false;
        }
        n = static_cast<size_t>(w->head.data_length - at);
    }
    return n == 0 || w->calls->data == nullptr || w->calls->data(w->context, &w->head, at, bytes, n);
}

}  // namespace

fbinary_fault segment_log_walk(FILE *stream, FILE *log, const fbinary_calls *calls, void *context,
                               fbinary_problem *problem, std::string *failure) {
    failure->clear();
    if (log == nullptr) return fbinary_walk(stream, calls, context, problem);
    log_walk w{log, calls, context, {}, failure};
    const fbinary_calls filtered{log_head, log_data};
    const fbinary_fault fault = fbinary_walk(stream, &filtered, &w, problem);
    segment_log_entry extra{};
    if (fault == FBINARY_FAULT_NONE && segment_log_next(log, &extra)) {
        *failure = "names a segment " + std::to_string(extra.number) + " that the file does not hold";
        problem->fault = FBINARY_FAULT_STOPPED;
        return FBINARY_FAULT_STOPPED;
    }
    return fault;
}
