// A segment sink for tests: keeps a copy of each segment it is lent, and can
// fail at a chosen call.
#pragma once

#include <cstdint>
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
