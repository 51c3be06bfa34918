// ihex_read against ihex_read_plain: the same text must give the same result,
// the same standard output and error, and the same segments, whether the
// stream is read ahead (a file), read as its text comes (a pipe, here a socket
// whose reads give the text in pieces of awkward sizes) or one fgets at a time
// (a stream with no descriptor), and whether it fails part-way.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ihex/assemble/ihex_read.h"
#include "ihex/assemble/line_reader.h"
#include "result_codes.h"
#include "support/files.h"
#include "support/segment_recorder.h"

namespace {

// A stream over text that can fail: reading at or past fail_at returns an
// error. With seek, the stream tells its position, so ihex_read reads ahead.
struct Cookie {
    std::string text;
    size_t at = 0;
    size_t fail_at = std::string::npos;

    static ssize_t read(void *c, char *buffer, size_t size) {
        auto *self = static_cast<Cookie *>(c);
        if (self->at >= self->fail_at) return -1;
        const size_t end = std::min({self->text.size(), self->fail_at, self->at + size});
        std::memcpy(buffer, self->text.data() + self->at, end - self->at);
        const auto n = static_cast<ssize_t>(end - self->at);
        self->at = end;
        return n;
    }
    static int seek(void *c, off64_t *position, int whence) {
        auto *self = static_cast<Cookie *>(c);
        if (whence != SEEK_CUR || *position != 0) return -1;
        *position = static_cast<off64_t>(self->at);
        return 0;
    }
};

// Writes text into a socket whose every read gives one message: pieces of
// sizes that fall on either side of the reader's line limit, none larger
// than the runtime's buffer for a socket, as a read cuts a longer message.
// Held open, the text is followed by no end until the reader closes its side
// (or a long while passes, so that a reader that waits for more fails
// instead of hanging).
struct Chunks {
    int sockets[2] = {-1, -1};
    std::thread writer;
    bool waited_too_long = false;

    Chunks(const std::string &text, bool held_open) {
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sockets), 0);
        writer = std::thread([this, &text, held_open] {
            static constexpr size_t sizes[] = {1, 5, 1022, 1023, 1024, 300, 4096, 2, 1025};
            for (size_t at = 0, i = 0; at < text.size(); ++i) {
                const size_t n = std::min(sizes[i % std::size(sizes)], text.size() - at);
                if (send(sockets[1], text.data() + at, n, MSG_NOSIGNAL) != static_cast<ssize_t>(n)) break;
                at += n;
            }
            pollfd closed{sockets[1], POLLIN, 0};
            if (held_open) waited_too_long = poll(&closed, 1, 20000) == 0;
            close(sockets[1]);
        });
    }
    FILE *stream() { return fdopen(sockets[0], "r"); }
    ~Chunks() {
        if (writer.joinable()) writer.join();
    }
};

enum class Stream { file, pipe, chunked, failing_file, failing_pipe };

ReadRun run(reader_fn read, const std::string &text, Stream kind, size_t fail_at, int sink_fails_at) {
    if (kind == Stream::chunked) {
        Chunks chunks(text, false);
        FILE *stream = chunks.stream();
        EXPECT_NE(stream, nullptr);
        ReadRun r = run_reader(read, stream, sink_fails_at);
        std::fclose(stream);
        return r;
    }
    Cookie cookie{text, 0, fail_at};
    FILE *stream = nullptr;
    if (kind == Stream::file) {
        stream = std::tmpfile();
        std::fwrite(text.data(), 1, text.size(), stream);
        std::rewind(stream);
    } else {
        const bool seekable = kind == Stream::failing_file;
        stream = fopencookie(&cookie, "r", {Cookie::read, nullptr, seekable ? Cookie::seek : nullptr, nullptr});
    }
    EXPECT_NE(stream, nullptr);
    ReadRun r = run_reader(read, stream, sink_fails_at);
    std::fclose(stream);
    return r;
}

// Runs text through both forms on every kind of stream and compares.
void expect_same(const std::string &text, size_t fail_at = std::string::npos, int sink_fails_at = -1) {
    const Stream kinds[] = {Stream::file, Stream::pipe, Stream::chunked, Stream::failing_file, Stream::failing_pipe};
    for (Stream kind : kinds) {
        const bool failing = kind == Stream::failing_file || kind == Stream::failing_pipe;
        if (failing != (fail_at != std::string::npos)) continue;
        SCOPED_TRACE(static_cast<int>(kind));
        const ReadRun plain = run(ihex_read_plain, text, kind, fail_at, sink_fails_at);
        const ReadRun fast = run(ihex_read, text, kind, fail_at, sink_fails_at);
        EXPECT_EQ(fast.result, plain.result);
        EXPECT_EQ(fast.out, plain.out);
        EXPECT_EQ(fast.err, plain.err);
        EXPECT_EQ(fast.segments, plain.segments);
    }
}

// Bytes seven apart, so that neighbouring digits differ.
std::vector<unsigned char> stepping(size_t n, unsigned start = 0) {
    std::vector<unsigned char> data(n);
    for (size_t i = 0; i < n; ++i) data[i] = static_cast<unsigned char>(start + 7 * i);
    return data;
}

std::string lower(std::string s) {
    for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

const std::string eof = ":00000001FF";
const std::string data4 = ihex_record(0x0000, 0, stepping(4));
const std::string data16 = ihex_record(0x0004, 0, stepping(16, 4));
const std::string nul(1, '\0');

// Every line-length boundary of the 1023-character pieces, a record or a NUL
// at the start of the next piece, and padding of both kinds.
TEST(FastPath, LineLengths) {
    for (size_t length : {1021u, 1022u, 1023u, 1024u, 1025u, 2045u, 2046u, 2047u, 2048u, 3071u, 5000u}) {
        for (const char *pad : {" ", "\r"}) {
            SCOPED_TRACE(std::to_string(length) + (pad[0] == ' ' ? " blanks" : " CRs"));
            std::string line = data4;
            while (line.size() < length) line += pad;
            expect_same(line + "\n" + data16 + "\n" + eof + "\n");
            expect_same(line + data16 + "\n" + eof + "\n");  // the next piece may begin with ':'
            expect_same(line + nul + data16 + "\n");
            expect_same(line);  // the last line, without a line feed
        }
    }
}

// A NUL in each part of a record, and where it ends reading.
TEST(FastPath, NulAnywhere) {
    const std::string record = ihex_record(0x0000, 0, stepping(16));
    for (size_t at = 0; at <= record.size() + 1; ++at) {
        SCOPED_TRACE(at);
        std::string line = record + "\r";
        line.insert(std::min(at, line.size()), nul);
        expect_same(data4 + "\n" + line + "\n" + data16 + "\n" + eof + "\n");
    }
    expect_same(nul);
    expect_same(nul + "\n" + data4 + "\n");
    expect_same(data4 + "\n" + nul + "\n\r \t" + std::string(3000, '\0') + "\n" + nul);
    expect_same(data4 + "\n" + nul + std::string(3000, '\0') + "x");
    expect_same(data4 + "\n" + std::string(1022, ' ') + nul + "\n" + eof + "\n");
}

// Line ends, case, and the records that the fast decoder leaves to
// ihex_decode_line: every error code, address and start records, odd types.
TEST(FastPath, Records) {
    struct Case {
        const char *name;
        std::vector<std::string> lines;
        const char *end;  // line end
    } cases[] = {
        {"lf", {data4, data16, eof}, "\n"},
        {"crlf", {data4, data16, eof}, "\r\n"},
        {"lone cr", {data4, data16, eof}, "\r"},
        {"cr cr lf", {data4, data16, eof}, "\r\r\n"},
        {"many crs before lf", {data4, data16, eof}, "\r\r\r\r\r\n"},
        {"lower case", {lower(data4), lower(data16), eof}, "\n"},
        {"mixed case", {":0A0010000a0B0c0D0e0F1A2b3C4dCd", eof}, "\n"},
        {"trailing text", {data4 + " comment", data16 + "FF", eof + "xyz"}, "\n"},
        {"no eof record", {data4, data16}, "\n"},
        {"lines after eof", {data4, eof, "garbage", data16}, "\n"},
        {"blank line", {data4, "", data16}, "\n"},
        {"leading blank", {data4, " " + data16}, "\n"},
        {"short", {data4, ":0000000"}, "\n"},
        {"count beyond line", {data4, data16.substr(0, data16.size() - 2)}, "\n"},
        {"bad count digit", {data4, ":1G000001FF"}, "\n"},
        {"bad offset digit", {data4, ":0000G001FF"}, "\n"},
        {"bad type digit", {data4, ":000000G1FF"}, "\n"},
        {"bad data digit", {data4, ":0400040001020G04E2"}, "\n"},
        {"byte above 0x7f",
         {data4,
          ":01000400\xC1"
          "1FA"},
         "\n"},
        {"bad checksum digit", {data4, data16.substr(0, data16.size() - 1) + "G"}, "\n"},
        {"wrong checksum", {data4, data16.substr(0, data16.size() - 1) + (data16.back() == '0' ? "1" : "0")}, "\n"},
        {"record type 06 and ff", {data4, ":00000006FA", ":010000FF0000", data16}, "\n"},
        {"address records",
         {":020000040800F2", data4, ":020000021200EA", data16, ":0400000300003800C1", ":04000005080000CD22", data16,
          eof},
         "\n"},
        {"unaligned segment base",
         {":020000021234B6", ihex_record(0x0010, 0, stepping(4)), ihex_record(0xFFFC, 0, stepping(8)),
          ihex_record(0x0004, 0, stepping(1)), eof},
         "\n"},
        {"empty data record", {data4, ihex_record(0x0100, 0, {}), ihex_record(0x0200, 0, stepping(2)), eof}, "\n"},
        {"jumps back and repeats", {data16, data4, data4, ihex_record(0x1000, 0, stepping(3)), eof}, "\n"},
        {"carry across 64 KiB",
         {ihex_record(0xFFF0, 0, stepping(16)), ihex_record(0x0000, 0, stepping(16)), eof},
         "\n"},
        {"top of the address space",
         {":02000004FFFFFC", ihex_record(0xFF00, 0, stepping(255)), ihex_record(0xFFFF, 0, {1}), eof},
         "\n"},
        {"past the top", {":02000004FFFFFC", ihex_record(0xFFF0, 0, stepping(16)), ihex_record(0x0000, 0, {1})}, "\n"},
        {"record crossing the top", {":02000004FFFFFC", ihex_record(0xFFF0, 0, stepping(32))}, "\n"},
        {"data after a segment that ends at the top", {":02000004FFFFFC", ":01FFFF005AA7", ":0110000011DE", eof}, "\n"},
        {"empty record beyond the top", {":02000004FFFFFC", ":01FFFF005AA7", ihex_record(0x1000, 0, {}), eof}, "\n"},
        {"longest record", {ihex_record(0, 0, stepping(255)), ihex_record(255, 0, stepping(255)), eof}, "\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string text;
        for (const auto &line : c.lines) text += line + c.end;
        expect_same(text);
        text.resize(text.size() - std::strlen(c.end));
        expect_same(text);  // without the last line end
    }
    expect_same("");
}

// A start code after the checksum, in a line that the run or the single
// record step would otherwise take: in the middle of a run, at a jump, across
// the end of a read-ahead block, and in a file without line ends.
TEST(FastPath, StartCodeAfterTheChecksum) {
    const auto record = [](unsigned i) { return ihex_record(16 * i, 0, stepping(16, 16 * i)); };
    const auto records = [&](unsigned from, unsigned to) {
        std::string text;
        for (unsigned i = from; i < to; ++i) text += record(i) + "\n";
        return text;
    };
    const auto expect_refused = [](const std::string &text, int32_t code) {
        expect_same(text);
        for (Stream kind : {Stream::file, Stream::pipe, Stream::chunked}) {
            SCOPED_TRACE(static_cast<int>(kind));
            EXPECT_EQ(run(ihex_read, text, kind, std::string::npos, -1).result, code);
        }
    };
    for (const std::string &separator :
         {std::string(), std::string(" "), std::string("\t"), std::string("\f"), std::string(" ; x:"), nul}) {
        for (const char *end : {"\n", "\r\n", "\r\r\n"}) {
            SCOPED_TRACE("separator " + std::to_string(separator.empty() ? 0 : separator[0]) + ", end " +
                         std::to_string(std::strlen(end)));
            const std::string joined = record(8) + separator + record(9) + end;
            expect_refused(records(0, 8) + joined + records(10, 12) + eof + "\n", IHEX_ERROR_JOINED);
            // A jump: the record after the joined line's first lies elsewhere.
            expect_refused(records(0, 4) + joined + records(10, 12) + eof + "\n", IHEX_ERROR_JOINED);
            expect_refused(joined, IHEX_ERROR_JOINED);
        }
    }
    expect_refused(records(0, 8) + record(8) + "\r" + record(9) + "\n", IHEX_ERROR_CR_ONLY);
    // The joined line at every position around the end of the first block.
    const size_t per_line = record(0).size() + 1;
    const auto before_block_end = static_cast<unsigned>(LINE_READER_BLOCK / per_line);
    for (unsigned n = before_block_end - 2; n <= before_block_end + 1; ++n) {
        SCOPED_TRACE(n);
        expect_refused(records(0, n) + record(n) + record(n + 1) + "\n" + eof + "\n", IHEX_ERROR_JOINED);
    }
    // No line ends: records of 41 bytes, 11 to a piece of 1023 characters, and
    // of 16 bytes, whose records the pieces cut.
    for (unsigned count : {41u, 16u}) {
        SCOPED_TRACE(count);
        std::string text;
        for (unsigned i = 0; i < 110; ++i) text += ihex_record(count * i, 0, stepping(count, i));
        expect_refused(text, IHEX_ERROR_JOINED);
        expect_refused(text + "\n", IHEX_ERROR_JOINED);
    }
}

// Characters just outside the digit ranges, in either case and with the top
// bit set, at every position of a record's data digits: the data is decoded
// many digits at a time, and each position of a block must be checked.
TEST(FastPath, BadDigitAtEveryPosition) {
    const std::string near_digits = std::string("/:@G`g") + "\x10\x19\xB0\xC1\xE6\xFF";
    // A record that continues the segment is taken by the run, one that
    // jumps by the single-record step. 16 and 32 bytes have forms of their
    // own, 48 takes the loop of blocks, 31 a block of each width the decoder
    // has (16, 8, 4 and 1). A bad pair where the byte is 0 leaves the
    // checksum right, so only the digit test can catch it there.
    struct Case {
        unsigned offset, count;
        bool zeros;
    };
    std::vector<Case> cases;
    for (unsigned offset : {0x0004u, 0x0000u})
        for (unsigned count : {16u, 32u, 48u, 31u})
            for (bool zeros : {false, true}) cases.push_back({offset, count, zeros});
    for (const Case &c : cases) {
        const std::string record =
            ihex_record(c.offset, 0, c.zeros ? std::vector<unsigned char>(c.count, 0) : stepping(c.count));
        for (size_t at = 9; at < 9 + 2 * c.count; ++at) {
            for (char bad : near_digits) {
                SCOPED_TRACE(std::to_string(c.offset) + " " + std::to_string(c.count) + (c.zeros ? " zeros " : " ") +
                             std::to_string(at) + " " + std::to_string(static_cast<unsigned char>(bad)));
                std::string line = record;
                line[at] = bad;
                expect_same(data4 + "\n" + line + "\n" + eof + "\n");
            }
        }
    }
}

// One segment of 256 KiB and more, in records of every useful size, so that
// it grows while the records also straddle the read-ahead blocks.
TEST(FastPath, LargeSegments) {
    for (size_t record : {16u, 32u, 255u, 7u}) {
        SCOPED_TRACE(record);
        std::string text = ":020000040001F9\n";
        const size_t size = 3 * 0x40000 + 0x1234;
        for (size_t at = 0; at < size; at += record) {
            if (at > 0 && (at & 0xFFFF) < record) {  // a base where the data stopped: the run goes on
                const auto base = static_cast<unsigned>(0x0001 + (at >> 16));
                text +=
                    ihex_record(0, 4, {static_cast<unsigned char>(base >> 8), static_cast<unsigned char>(base)}) + "\n";
            }
            text += ihex_record(static_cast<unsigned>(at & 0xFFFF), 0,
                                stepping(std::min(record, size - at), static_cast<unsigned>(at))) +
                    "\n";
        }
        expect_same(text + eof + "\n");
    }
}

// A writer that keeps its pipe open after the end-of-file record, waiting for
// an answer, still has the conversion end there: a line is taken as soon as it
// has come, whatever follows it in the same piece of text or not yet.
TEST(FastPath, PipeHeldOpenEndsAtTheEndOfFileRecord) {
    std::string many;
    for (unsigned i = 0; i < 5000; ++i) many += ihex_record(16 * i % 0x10000, 0, stepping(16, i)) + "\n";
    const std::string records = data4 + "\n" + data16 + "\n";
    for (const std::string &text :
         {records + eof + "\n", records + eof + "\r\n", records + eof + "\n" + data4 + "\n", many + eof + "\n",
          // A line of a whole piece, 1023 characters, with no line feed yet.
          records + eof + std::string(1023 - eof.size(), ' '), records + eof + " ; " + std::string(1100, 'x')}) {
        SCOPED_TRACE(text.size());
        Chunks chunks(text, true);
        FILE *stream = chunks.stream();
        ASSERT_NE(stream, nullptr);
        const ReadRun held = run_reader(ihex_read, stream, -1);
        std::fclose(stream);
        chunks.writer.join();
        EXPECT_FALSE(chunks.waited_too_long);
        const ReadRun file = run(ihex_read_plain, text, Stream::file, std::string::npos, -1);
        EXPECT_GT(held.result, 0);
        EXPECT_EQ(held.result, file.result);
        EXPECT_EQ(held.out, file.out);
        EXPECT_EQ(held.segments, file.segments);
    }
}

// A sink that fails, and a stream that fails part-way: before, inside and
// after a line, and after the end-of-file record, where reading ahead may
// meet a failure that fgets never reaches.
TEST(FastPath, Failures) {
    const std::string text = data4 + "\n" + ihex_record(0x1000, 0, stepping(16)) + "\n" +
                             ihex_record(0x2000, 0, stepping(16)) + "\n" + eof + "\n" + data16 + "\n";
    for (int fails_at : {0, 1, 2}) {
        SCOPED_TRACE(fails_at);
        expect_same(text, std::string::npos, fails_at);
    }
    for (size_t at = 0; at <= text.size(); ++at) {
        SCOPED_TRACE(at);
        expect_same(text, at);
    }
}

// Text of random lines (records, blanks, NULs, CRs, long lines) through the
// reader, compared with fgets line by line as the plain form sees them.
TEST(FastPath, ReaderMatchesFgets) {
    std::mt19937 random(5);
    const std::string parts[] = {data4, data16, eof, "", "\r", nul, std::string(700, 'x'), " ", ":"};
    for (int round = 0; round < 40; ++round) {
        std::string text;
        const int count = 1 + static_cast<int>(random() % 3000);
        for (int i = 0; i < count; ++i) {
            text += parts[random() % std::size(parts)];
            if (random() % 4 != 0) text += "\n";
        }
        SCOPED_TRACE(round);
        for (bool read_ahead : {true, false}) {
            FILE *ours = std::tmpfile();
            FILE *theirs = std::tmpfile();
            std::fwrite(text.data(), 1, text.size(), ours);
            std::fwrite(text.data(), 1, text.size(), theirs);
            std::rewind(ours);
            std::rewind(theirs);
            line_reader reader;
            line_reader_open(&reader, ours, read_ahead);
            char line[1024];
            line_piece piece;
            size_t pieces = 0;
            for (;;) {
                const bool got = line_reader_next(&reader, &piece);
                const bool expected =
                    !std::feof(theirs) && !std::ferror(theirs) && std::fgets(line, sizeof line, theirs);
                ASSERT_EQ(got, expected) << "piece " << pieces;
                if (!got) break;
                const std::string text_of_piece(piece.text, strnlen(piece.text, piece.length));
                ASSERT_EQ(text_of_piece, std::string(line)) << "piece " << pieces;
                ++pieces;
            }
            EXPECT_FALSE(line_reader_failed(&reader));
            line_reader_close(&reader);
            std::fclose(ours);
            std::fclose(theirs);
        }
    }
}

}  // namespace
