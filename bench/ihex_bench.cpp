// The record decoder and the segment assembler, fast and plain forms, on
// generated records: lines per second and HEX bytes per second.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ihex/decode/ihex_decode.h"
#include "ihex/decode/ihex_decode_fast.h"
#include "ihex/assemble/ihex_read.h"

namespace {

// Builds one data record without a line end. The checksum starts from the count and both offset
// bytes; the type byte is 0 and adds nothing. The count field is one byte, so data may hold at
// most 255 bytes.
std::string record(unsigned offset, const std::vector<unsigned char> &data, bool lower) {
    unsigned sum = static_cast<unsigned>(data.size()) + (offset >> 8 & 0xFF) + (offset & 0xFF);
    std::string line(1, ':');
    char digits[3];
    // Writes only the low byte of b, so put(offset) gives the low half of the offset.
    auto put = [&](unsigned b) {
        std::snprintf(digits, sizeof digits, lower ? "%02x" : "%02X", b & 0xFF);
        line += digits;
    };
    put(static_cast<unsigned>(data.size()));
    put(offset >> 8);
    put(offset);
    put(0);
    for (unsigned char b : data) {
        put(b);
        sum += b;
    }
    // When the low byte of sum is 0 this passes 0x100, which put masks to 00.
    put(0x100 - (sum & 0xFF));
    return line;
}

// One contiguous image in records of record_size bytes, as objcopy writes it.
std::string image(size_t bytes, size_t record_size, bool lower) {
    std::string text = ":020000040800F2\n";
    unsigned seed = 1;
    for (size_t at = 0; at < bytes; at += record_size) {
        // A new upper address is due at each 64 KiB: at 0x10000 base is 0x0801, sum is 0x0F and
        // the checksum F1. The test meets every boundary only if record_size divides 0x10000, as
        // 16 and 32 do.
        if (at > 0 && (at & 0xFFFF) == 0) {
            const auto base = static_cast<unsigned>(0x0800 + (at >> 16));
            const unsigned sum = 2 + 4 + (base >> 8) + (base & 0xFF);
            char line[32];
            std::snprintf(line, sizeof line, ":02000004%04X%02X\n", base, (0x100 - (sum & 0xFF)) & 0xFF);
            text += line;
        }
        std::vector<unsigned char> data(record_size);
        // The comma steps the seed first, then takes bits 16 to 23 of the new value: the first
        // byte is 0xC6. The fixed starting seed gives every run the same data.
        for (auto &b : data) b = static_cast<unsigned char>(seed = seed * 1103515245 + 12345, seed >> 16);
        text += record(static_cast<unsigned>(at & 0xFFFF), data, lower) + "\n";
    }
    return text + ":00000001FF\n";
}

std::vector<std::string> lines_of(size_t record_size) {
    std::vector<std::string> lines;
    const std::string text = image(4096 * record_size, record_size, false);
    size_t at = text.find('\n') + 1;  // skip the address record
    while (lines.size() < 4096) {
        const size_t end = text.find('\n', at);
        // Character 8 is the second type digit: 0 for data, 4 for an address record, which is
        // skipped. The image holds exactly 4096 data records, so the loop ends before the
        // end-of-file record.
        if (text[at + 8] == '0') lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// Both arguments are for one iteration: the counter flag scales lines by the iteration count
// itself, while SetBytesProcessed needs the total.
void set_rates(benchmark::State &state, size_t lines, size_t characters) {
    state.counters["lines/s"] =
        benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsIterationInvariantRate);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * characters));
}

void decode_plain(benchmark::State &state) {
    const auto lines = lines_of(static_cast<size_t>(state.range(0)));
    uint8_t bytes[256];
    size_t characters = 0;
    // The extra 1 counts the line end that lines_of cut off, so the byte rate compares with that
    // of assemble.
    for (const auto &l : lines) characters += l.size() + 1;
    for (auto _ : state) {
        ihex_state ihex{};
        for (const auto &l : lines) benchmark::DoNotOptimize(ihex_decode_line(l.c_str(), bytes, &ihex));
        benchmark::ClobberMemory();
    }
    set_rates(state, lines.size(), characters);
}

void decode_fast(benchmark::State &state) {
    const auto lines = lines_of(static_cast<size_t>(state.range(0)));
    uint8_t bytes[256];
    size_t characters = 0;
    for (const auto &l : lines) characters += l.size() + 1;
    for (auto _ : state) {
        for (const auto &l : lines) {
            ihex_data_head head;
            // The body decoder runs only if the head was accepted, since it works from the head
            // filled in just before.
            benchmark::DoNotOptimize(ihex_data_head_fast(l.c_str(), &head) &&
                                     ihex_data_body_fast(l.c_str(), &head, bytes));
        }
        benchmark::ClobberMemory();
    }
    set_rates(state, lines.size(), characters);
}

int32_t discard(const segment *seg, void *) {
    benchmark::DoNotOptimize(seg->data[0]);
    return seg->length;
}

// The whole loop over 16 MiB of data held in memory, progress lines to a
// null stream so that the terminal does not count.
template <int32_t (*read)(FILE *, segment_sink, void *)>
void assemble(benchmark::State &state) {
    std::string text = image(16 << 20, static_cast<size_t>(state.range(0)), state.range(1) != 0);
    size_t lines = 0;
    for (char c : text) lines += c == '\n';
    // Flushed before the switch, or text already buffered would go to /dev/null.
    std::fflush(stdout);
    const int terminal = dup(STDOUT_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    for (auto _ : state) {
        // A new stream per iteration starts again at the first record; opening and closing it are
        // part of the time measured.
        FILE *stream = fmemopen(text.data(), text.size(), "r");
        benchmark::DoNotOptimize(read(stream, discard, nullptr));
        std::fclose(stream);
    }
    // Flushed while descriptor 1 is still /dev/null, so leftover progress text does not reach the
    // restored output.
    std::fflush(stdout);
    dup2(terminal, STDOUT_FILENO);
    close(null);
    close(terminal);
    set_rates(state, lines, text.size());
}

}  // namespace

BENCHMARK(decode_plain)->Arg(16)->Arg(32)->Arg(255);
BENCHMARK(decode_fast)->Arg(16)->Arg(32)->Arg(255);
// The arguments are the record size and whether the data records use lower-case digits.
BENCHMARK(assemble<ihex_read_plain>)
    ->Name("assemble_plain")
    ->Args({16, 0})
    ->Args({32, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(assemble<ihex_read>)->Name("assemble_fast")->Args({16, 0})->Args({32, 1})->Unit(benchmark::kMillisecond);
