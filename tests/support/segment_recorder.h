// A segment sink for tests that keeps a copy of each segment it is lent and
// can fail at a chosen call, and a run of the assembler with it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "ihex/assemble/segment.h"

struct Received {
    uint32_t address;
    std::vector<unsigned char> data;
    bool operator==(const Received &) const = default;
};

struct Recorder {
    std::vector<Received> segments;
    int fail_at = -1;  // the index of the call that fails, or -1
};

// The sink: its context is a Recorder.
inline int32_t record_segment(const segment *seg, void *context) {
    auto *recorder = static_cast<Recorder *>(context);
    if (static_cast<int>(recorder->segments.size()) == recorder->fail_at) return -1;
    recorder->segments.push_back({seg->address, {seg->data, seg->data + seg->length}});
    return seg->length + 12;
}

// What one call of the assembler gave: its result, the segments it handed
// over, and what it printed.
struct ReadRun {
    int32_t result;
    std::vector<Received> segments;
    std::string out;
    std::string err;
};

using reader_fn = int32_t (*)(FILE *stream, segment_sink sink, void *context);

// Runs read on stream with a Recorder whose call number fail_at fails (-1:
// none), with standard output and standard error captured.
inline ReadRun run_reader(reader_fn read, FILE *stream, int fail_at = -1) {
    Recorder recorder;
    recorder.fail_at = fail_at;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int32_t result = read(stream, record_segment, &recorder);
    std::string out = testing::internal::GetCapturedStdout();
    return {result, std::move(recorder.segments), std::move(out), testing::internal::GetCapturedStderr()};
}
