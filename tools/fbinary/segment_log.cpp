#include "segment_log.h"

#include <cstring>

#include "fbinary_texts.h"
#include "vantorel_tools_support.h"

namespace {

using segment_log_entry = log_segment;

// The converter's lines are short; of a longer one the start is kept, which
// no pattern below then matches.
constexpr size_t LINE_KEPT = 512;

// One line with its line feed, if it has one. False at the end of the log.
bool read_line(FILE *log, std::string *line) {
    line->clear();
    char chunk[LINE_KEPT];
    while (std::fgets(chunk, sizeof chunk, log) != nullptr) {
        const size_t n = std::strlen(chunk);
        if (line->size() < LINE_KEPT) line->append(chunk, n);
        if (n > 0 && chunk[n - 1] == '\n') break;
    }
    return !line->empty();
}

// The rest of the log after the "Read" line: "Wrote PATH" and its line feed
// (stored as CR LF in text mode), and nothing after it. A PATH with a line
// feed of its own is refused with the rest.
bool parse_wrote(FILE *log, std::string *wrote, std::string *failure) {
    char text[LOG_MESSAGE_MAX + 2];
    const size_t n = std::fread(text, 1, sizeof text, log);
    const char *path = nullptr;
    size_t path_length = 0;
    const log_wrote form = log_line_parse_wrote(text, n, &path, &path_length);
    if (form == log_wrote::missing) {
        *failure = FAULT_NO_WROTE FAULT_CUT_OFF;
        return false;
    }
    if (form == log_wrote::more || std::getc(log) != EOF) {
        *failure = FAULT_WROTE_MORE;
        return false;
    }
    if (form == log_wrote::nul) {
        *failure = FAULT_WROTE_NUL;
        return false;
    }
    if (form != log_wrote::whole) {
        // The converter's own cut leaves the message at its full length.
        *failure = form == log_wrote::cut ? fbinary_text(FAULT_WROTE_CUT, uintmax_t{LOG_MESSAGE_MAX})
                                          : FAULT_WROTE_UNENDED FAULT_CUT_OFF;
        return false;
    }
    wrote->assign(path, path_length);
    return true;
}

}  // namespace

bool segment_log_finished(FILE *log, std::string *wrote, std::string *failure) {
    std::rewind(log);
    std::string line;
    uint64_t total = 0;
    uint64_t read = 0;
    for (uint64_t number = 1;; ++number) {
        if (!read_line(log, &line)) {
            *failure = FAULT_NO_READ FAULT_CUT_OFF;
            return false;
        }
        segment_log_entry e{};
        if (log_line_parse_read(line.c_str(), &read)) break;
        if (log_line_parse_segment(line.c_str(), &e)) {
            total += e.length;
        } else if (log_line_is_segment(line.c_str()) && !std::feof(log)) {
            // A line cut off at the end of the log only shows that the log is.
            *failure = fbinary_text(FAULT_NOT_SEGMENT_LINE, uintmax_t{number});
            return false;
        }
    }
    if (read != total) {
        *failure = fbinary_text(FAULT_READ_TOTAL, uintmax_t{read}, uintmax_t{total});
        return false;
    }
    return parse_wrote(log, wrote, failure);
}

namespace {

// Reads up to the next segment line. Returns false at the "Read" line or the
// end of the log.
bool segment_log_next(FILE *log, segment_log_entry *entry) {
    std::string line;
    uint64_t read = 0;
    while (read_line(log, &line)) {
        if (log_line_parse_read(line.c_str(), &read)) return false;
        if (log_line_parse_segment(line.c_str(), entry)) return true;
    }
    return false;
}

struct log_walk {
    FILE *log;
    const fbinary_calls *calls;
    void *context;
    fbinary_record record;  // as the calls see it
    std::string *failure;
};

bool log_head(void *context, const fbinary_record *r) {
    auto *w = static_cast<log_walk *>(context);
    segment_log_entry e{};
    if (!segment_log_next(w->log, &e)) {
        *w->failure = fbinary_text(FAULT_LOG_ENDS, uintmax_t{r->number}, uintmax_t{r->offset});
        return false;
    }
    if (e.number != r->number || e.offset != r->offset || e.address != r->head.address ||
        (e.length + (e.length & 1)) != r->head.length) {
        *w->failure = fbinary_text(FAULT_LOG_MISMATCH, uintmax_t{r->number}, uintmax_t{r->offset},
                                   uintmax_t{r->head.address}, uintmax_t{r->head.length}, uintmax_t{e.number},
                                   uintmax_t{e.offset}, uintmax_t{e.address}, uintmax_t{e.length});
        return false;
    }
    w->record = *r;
    if (e.length < w->record.data_length) w->record.data_length = e.length;
    return w->calls->head == nullptr || w->calls->head(w->context, &w->record);
}

bool log_data(void *context, const fbinary_record *r, uint64_t at, const uint8_t *bytes, size_t n) {
    auto *w = static_cast<log_walk *>(context);
    if (at + n > w->record.data_length) {
        // The byte cut off is the pad, which is always 0xFF.
        if (bytes[n - 1] != FBINARY_PAD_BYTE) {
            *w->failure =
                fbinary_text(FAULT_LOG_PAD, uintmax_t{r->number}, uintmax_t{r->offset}, uintmax_t{bytes[n - 1]});
            return false;
        }
        n = static_cast<size_t>(w->record.data_length - at);
    }
    return n == 0 || w->calls->data == nullptr || w->calls->data(w->context, &w->record, at, bytes, n);
}

}  // namespace

fbinary_fault segment_log_walk(FILE *stream, FILE *log, const fbinary_calls *calls, void *context,
                               fbinary_problem *problem, std::string *failure) {
    failure->clear();
    if (log == nullptr) return fbinary_walk(stream, calls, context, problem);
    std::rewind(log);
    log_walk w{log, calls, context, {}, failure};
    const fbinary_calls filtered{log_head, log_data};
    const fbinary_fault fault = fbinary_walk(stream, &filtered, &w, problem);
    segment_log_entry missing{};
    if (fault == FBINARY_FAULT_NONE && segment_log_next(log, &missing)) {
        *failure = fbinary_text(FAULT_LOG_MISSING, uintmax_t{missing.number}, uintmax_t{missing.offset},
                                uintmax_t{missing.address}, uintmax_t{missing.length});
        problem->fault = FBINARY_FAULT_STOPPED;
        return FBINARY_FAULT_STOPPED;
    }
    return fault;
}
