#include "hex_image.h"

#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <new>

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#define dup _dup
#define dup2 _dup2
#define close _close
#define read _read
#else
#include <unistd.h>
#endif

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

// A duplicate of fd above the standard descriptors, fd closed; so that none
// of the descriptors below lands on 0 to 2 when one of those is closed.
int above_standard(int fd) {
    if (fd < 0 || fd > 2) return fd;
    const int moved = above_standard(dup(fd));
    close(fd);
    return moved;
}

// Standard output to the null device and standard error into a pipe for the
// call. The loop writes at most a line or two on standard error before it
// returns or ends the process, far less than the pipe holds, so it never
// waits for a reader.
struct capture {
    int saved_out = -1;  // -1: the descriptor was closed, and is closed again
    int saved_err = -1;
    int pipe_read = -1;
    bool out_failed = false;  // standard output's error flag before the call
    const char *path = nullptr;
    int exit_status = 1;
};

capture *active = nullptr;  // for the exit that the loop takes without memory

void point_away(capture *c) {
    std::fflush(stdout);
    std::fflush(stderr);
    c->out_failed = std::ferror(stdout) != 0;
    c->saved_out = above_standard(dup(1));
    c->saved_err = above_standard(dup(2));
#ifdef _WIN32
    const int null = above_standard(_open("NUL", _O_WRONLY));
    int ends[2] = {-1, -1};
    if (_pipe(ends, 1 << 16, _O_BINARY | _O_NOINHERIT) != 0) ends[0] = ends[1] = -1;
#else
    const int null = above_standard(open("/dev/null", O_WRONLY | O_CLOEXEC));
    int ends[2] = {-1, -1};
    if (pipe(ends) != 0) ends[0] = ends[1] = -1;
    for (int end : ends)
        if (end >= 0) fcntl(end, F_SETFD, FD_CLOEXEC);
#endif
    c->pipe_read = above_standard(ends[0]);
    const int pipe_write = above_standard(ends[1]);
    // Without the null device or the pipe the lines would be mixed into
    // fbinary's own: closed, the descriptor takes none of them.
    if (null >= 0) dup2(null, 1);
    else close(1);
    if (pipe_write >= 0) dup2(pipe_write, 2);
    else close(2);
    if (null >= 0) close(null);
    if (pipe_write >= 0) close(pipe_write);
}

void put_back(int saved, int fd) {
    if (saved >= 0) {
        dup2(saved, fd);
        close(saved);
    } else {
        close(fd);
    }
}

// Puts both descriptors back and returns what the loop wrote on standard
// error, its start if it was long.
std::string bring_back(capture *c) {
    std::fflush(stdout);
    std::fflush(stderr);
    if (!c->out_failed) std::clearerr(stdout);
    std::clearerr(stderr);
    put_back(c->saved_out, 1);
    put_back(c->saved_err, 2);
    std::string written;
    if (c->pipe_read >= 0) {
        char chunk[512];
        // Every writing end is closed now, so the pipe ends.
        for (int n; written.size() < 4096 && (n = static_cast<int>(read(c->pipe_read, chunk, sizeof chunk))) > 0;)
            written.append(chunk, static_cast<size_t>(n));
        close(c->pipe_read);
    }
    return written;
}

// Where and why the converter refuses a file: the line it names (0 when
// none) and the reason in a few words.
struct hex_image_refusal {
    int64_t line;
    std::string reason;
};

// The line and the words of the loop's first "ERROR at line N: ..." (or
// "ERROR after line N: ...") line; line 0 and no words when there is none.
hex_image_refusal error_line(const std::string &written) {
    for (const char *start : {"ERROR at line ", "ERROR after line "}) {
        const size_t at = written.find(start);
        if (at == std::string::npos) continue;
        const char *p = written.c_str() + at + std::strlen(start);
        char *end = nullptr;
        const long long line = std::strtoll(p, &end, 10);
        if (end == p || std::strncmp(end, ": ", 2) != 0) continue;
        std::string words(end + 2, std::strcspn(end + 2, "\r\n"));
        return {line, words};
    }
    return {0, ""};
}

void report(const char *path, const hex_image_refusal &r) {
    if (r.line > 0) std::fprintf(stderr, "fbinary: %s:%" PRId64 ": %s\n", path, r.line, r.reason.c_str());
    else std::fprintf(stderr, "fbinary: %s: %s\n", path, r.reason.c_str());
}

// The loop ends the process when a segment outgrows its buffer or memory
// runs out; its lines are in the pipe, and fbinary's own line takes their place.
void report_at_exit() {
    capture *c = active;
    if (c == nullptr) return;
    active = nullptr;
    const std::string written = bring_back(c);
    hex_image_refusal r = error_line(written);
    if (r.reason.empty()) r = {0, "out of memory"};
    report(c->path, r);
    std::fflush(stderr);
    std::_Exit(c->exit_status);
}

}  // namespace

bool hex_image_is_hex(FILE *stream) {
    const int first = std::getc(stream);
    if (first == EOF) return false;
    std::ungetc(first, stream);
    return first == ':';
}

bool hex_image_load(image *im, FILE *stream, bool keep_data, const char *path, int exit_status) {
    static const bool registered = std::atexit(report_at_exit) == 0;
    (void)registered;
    im->segments.clear();
    im->memory.clear();
    im->stream = nullptr;
    im->hex = true;
    collection c{im, keep_data};
    capture quiet;
    quiet.path = path;
    quiet.exit_status = exit_status;
    // The lock that the loop's exit lets go, as a conversion holds it.
    platform_conversion_lock(nullptr);
    point_away(&quiet);
    active = &quiet;
    const int32_t result = ihex_read(stream, collect, &c);
    active = nullptr;
    const std::string written = bring_back(&quiet);
    platform_conversion_unlock();
    if (result >= 0) {
        im->pieces = image_visible(im->segments);
        return true;
    }
    // The loop names the line; the words are the same for every program.
    const hex_image_refusal named = error_line(written);
    const char *reason = ihex_error_reason(result);
    report(path, {named.line, reason != nullptr         ? reason
                            : result == NO_MEMORY     ? "out of memory"
                            : !named.reason.empty()   ? named.reason
                                                      : "conversion failed with error " + std::to_string(result)});
    return false;
}
