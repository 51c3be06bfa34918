// A small reference for fbinary diff and sum, written apart from the tool:
// its own parse of the file, one map entry per address in place of pieces and
// chunks, a bitwise CRC-32 and its own grouping into ranges. It gives the
// exact text that the diff and the sum of two files must print.
#pragma once

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

struct model_segment {
    uint32_t address;
    uint32_t length;   // as stored
    std::string data;  // the bytes at address on, a lone pad past 0xffffffff left out
};

// A byte per address: each segment's bytes written in file order, a later
// one replacing an earlier.
using model_image = std::map<uint64_t, uint8_t>;

struct model_file {
    bool well_formed;
    std::vector<model_segment> segments;  // in file order
    model_image image;
};

namespace model_detail {

inline uint32_t get32(const std::string &file, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(file[at + i]);
    return v;
}

inline std::string line(const char *format, ...) __attribute__((format(printf, 1, 2)));
inline std::string line(const char *format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

inline std::string hex_bytes(const model_image &im, uint64_t first, uint64_t end) {
    std::string text;
    for (uint64_t a = first; a < end; ++a) text += line(" %02x", im.at(a));
    return text;
}

}  // namespace model_detail

// Heads of 12 bytes (the word 1, the address, an even, non-zero length), each
// followed by its data in full; only a last byte of 0xFF may lie at address
// 0x100000000, and nothing beyond it.
inline model_file model_parse(const std::string &file) {
    using model_detail::get32;
    constexpr uint64_t top = uint64_t{1} << 32;
    model_file f{false, {}, {}};
    for (size_t at = 0; at < file.size();) {
        if (file.size() - at < 12 || get32(file, at) != 1) return f;
        const uint32_t address = get32(file, at + 4);
        const uint32_t length = get32(file, at + 8);
        at += 12;
        if (length % 2 != 0 || length == 0 || file.size() - at < length) return f;
        std::string data = file.substr(at, length);
        at += length;
        const uint64_t end = uint64_t{address} + length;
        if (end > top + 1 || (end == top + 1 && data.back() != '\xff')) return f;
        if (end == top + 1) data.pop_back();
        for (size_t i = 0; i < data.size(); ++i) f.image[uint64_t{address} + i] = static_cast<uint8_t>(data[i]);
        f.segments.push_back({address, length, data});
    }
    f.well_formed = true;
    return f;
}

inline uint32_t model_crc32(const std::string &bytes) {
    uint32_t crc = 0xFFFFFFFF;
    for (char c : bytes) {
        crc ^= static_cast<uint8_t>(c);
        for (int bit = 0; bit < 8; ++bit) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320 : crc >> 1;
    }
    return ~crc;
}

inline std::string model_sum(const model_file &f) {
    using model_detail::line;
    std::string text = "segment  address     length      crc32\n";
    uint64_t number = 0;
    for (const model_segment &s : f.segments)
        text += line("%7" PRIu64 "  0x%08" PRIx32 "  0x%08zx  0x%08" PRIx32 "\n", number++, s.address, s.data.size(),
                     model_crc32(s.data));
    std::string all;
    for (const auto &[address, byte] : f.image) all.push_back(static_cast<char>(byte));
    return text + line("image: 0x%zx bytes in address order, crc32 0x%08" PRIx32 "\n", all.size(), model_crc32(all));
}

struct model_diff_result {
    std::string text;
    bool differ;
};

inline model_diff_result model_diff(const model_file &fa, const model_file &fb, bool segments) {
    using model_detail::hex_bytes;
    using model_detail::line;
    enum kind { only_a, only_b, different, same };
    const char *const names[] = {"only in A", "only in B", "different"};
    const model_image &a = fa.image;
    const model_image &b = fb.image;
    // Every address of either image, ascending, with its kind.
    std::vector<std::pair<uint64_t, kind>> kinds;
    for (auto in_a = a.begin(), in_b = b.begin(); in_a != a.end() || in_b != b.end();) {
        const bool from_a = in_a != a.end() && (in_b == b.end() || in_a->first <= in_b->first);
        const bool from_b = in_b != b.end() && (in_a == a.end() || in_b->first <= in_a->first);
        const kind what = !from_b ? only_a : !from_a ? only_b : in_a->second == in_b->second ? same : different;
        kinds.emplace_back(from_a ? in_a->first : in_b->first, what);
        if (from_a) ++in_a;
        if (from_b) ++in_b;
    }

    model_diff_result r{"", false};
    uint64_t bytes[4] = {};
    // Runs of consecutive addresses of one kind other than same.
    for (auto it = kinds.begin(); it != kinds.end();) {
        const uint64_t first = it->first;
        const kind what = it->second;
        uint64_t end = first;
        while (it != kinds.end() && it->first == end && it->second == what) ++it, ++end;
        bytes[what] += end - first;
        if (what == same) continue;
        const uint64_t n = end - first;
        r.text += line("%s  0x%08" PRIx64 "  0x%08" PRIx64 "  0x%" PRIx64 " bytes", names[what], first, end - 1, n);
        if (n <= 8 && what == different) {
            r.text += ": A";
            r.text += hex_bytes(a, first, end);
            r.text += ", B";
            r.text += hex_bytes(b, first, end);
        } else if (n <= 8) {
            r.text += ":";
            r.text += hex_bytes(what == only_a ? a : b, first, end);
        }
        r.text += "\n";
    }

    // The segments by address and stored length; of those that both files
    // have as many times, none is printed, of the rest the later ones.
    std::string layout_summary;
    if (segments) {
        std::map<std::pair<uint32_t, uint32_t>, std::vector<uint64_t>> numbers[2];
        for (int k = 0; k < 2; ++k) {
            const model_file &f = k == 0 ? fa : fb;
            for (size_t i = 0; i < f.segments.size(); ++i)
                numbers[k][{f.segments[i].address, f.segments[i].length}].push_back(i);
        }
        std::set<std::pair<uint32_t, uint32_t>> places;
        for (int k = 0; k < 2; ++k)
            for (const auto &entry : numbers[k]) places.insert(entry.first);
        uint64_t only[2] = {};
        for (const auto &place : places) {
            const std::vector<uint64_t> &in_a = numbers[0][place];
            const std::vector<uint64_t> &in_b = numbers[1][place];
            for (int k = 0; k < 2; ++k) {
                const std::vector<uint64_t> &mine = k == 0 ? in_a : in_b;
                const size_t matched = std::min(in_a.size(), in_b.size());
                for (size_t i = matched; i < mine.size(); ++i) {
                    r.text +=
                        line("%s  segment %" PRIu64 "  0x%08" PRIx32 "  0x%08" PRIx64 "  0x%" PRIx32 " bytes\n",
                             names[k], mine[i], place.first, uint64_t{place.first} + place.second - 1, place.second);
                    ++only[k];
                }
            }
        }
        if (only[0] + only[1] > 0) {
            layout_summary = line("segments differ: %" PRIu64 " only in A, %" PRIu64 " only in B\n", only[0], only[1]);
        } else {
            size_t k = 0;
            while (k < fa.segments.size() && fa.segments[k].address == fb.segments[k].address &&
                   fa.segments[k].length == fb.segments[k].length)
                ++k;
            if (k < fa.segments.size())
                layout_summary = line("segments differ: the same ones in another order from segment %zu\n", k);
        }
        r.differ = !layout_summary.empty();
        if (!r.differ) layout_summary = line("same segments: %zu\n", fa.segments.size());
    }
    const bool images_differ = bytes[only_a] + bytes[only_b] + bytes[different] > 0;
    if (images_differ)
        r.text += line("images differ: 0x%" PRIx64 " bytes only in A, 0x%" PRIx64 " only in B, 0x%" PRIx64
                       " different, 0x%" PRIx64 " the same\n",
                       bytes[only_a], bytes[only_b], bytes[different], bytes[same]);
    else r.text += line("same image: 0x%" PRIx64 " bytes\n", bytes[same]);
    r.text += layout_summary;
    r.differ = r.differ || images_differ;
    return r;
}
