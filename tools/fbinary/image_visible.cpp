// The visible pieces by a sweep over the segments' starts and ends in address
// order. Between two consecutive boundaries the same segments cover every
// address, and the visible one is the latest of them in file order: the
// largest index on a heap of those begun, where a segment that has ended is
// dropped only once it comes to the top. Time n log n, memory a few words per
// segment, whatever the addresses.
#include <algorithm>
#include <queue>

#include "image.h"

namespace {

uint64_t end_of(const image_segment &s) {
    return uint64_t{s.address} + s.data_length;
}

}  // namespace

std::vector<image_piece> image_visible(const std::vector<image_segment> &segments) {
    std::vector<size_t> by_address(segments.size());
    std::vector<uint64_t> bounds;
    bounds.reserve(2 * segments.size());
    for (size_t i = 0; i < segments.size(); ++i) {
        by_address[i] = i;
        bounds.push_back(segments[i].address);
        bounds.push_back(end_of(segments[i]));
    }
    std::sort(by_address.begin(), by_address.end(),
              [&](size_t a, size_t b) { return segments[a].address < segments[b].address; });
    std::sort(bounds.begin(), bounds.end());
    bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());

    std::vector<image_piece> pieces;
    std::priority_queue<size_t> begun;
    size_t next = 0;          // in by_address
    size_t shown = SIZE_MAX;  // the segment of pieces.back()
    for (size_t k = 0; k + 1 < bounds.size(); ++k) {
        const uint64_t at = bounds[k];
        for (; next < by_address.size() && segments[by_address[next]].address == at; ++next)
            begun.push(by_address[next]);
        while (!begun.empty() && end_of(segments[begun.top()]) <= at) begun.pop();
        if (begun.empty()) continue;
        const size_t top = begun.top();
        if (top == shown && pieces.back().end == at) {
            pieces.back().end = bounds[k + 1];
        } else {
            pieces.push_back({at, bounds[k + 1], segments[top].offset + (at - segments[top].address)});
            shown = top;
        }
    }
    return pieces;
}
