// A small reference converter for text without NULs, written apart from the
// library: its own record checks and a 64-bit address model in which nothing
// wraps. It tells what the F-Binary output of a text must be, or how the
// conversion must fail, so that no path of the converter can place a byte
// where the model does not.
#pragma once

#include <cstdint>
#include <string>

enum class model_outcome { converted, past_top, bad_record };

struct model_result {
    model_outcome outcome;
    std::string fbinary;  // the expected output when converted
};

namespace model_detail {

inline int digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The value of the digits line[at .. at + n), or -1 when any is missing or bad.
inline int64_t value(const std::string &line, size_t at, size_t n) {
    int64_t v = 0;
    for (size_t i = at; i < at + n; ++i) {
        const int d = i < line.size() ? digit(line[i]) : -1;
        if (d < 0) return -1;
        v = v * 16 + d;
    }
    return v;
}

inline void put32(std::string *out, uint64_t v) {
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>(v >> (8 * i) & 0xFF));
}

inline void emit(std::string *out, uint64_t address, const std::string &bytes) {
    if (bytes.empty()) return;
    put32(out, 1);
    put32(out, address);
    put32(out, bytes.size() + bytes.size() % 2);
    *out += bytes;
    if (bytes.size() % 2) out->push_back('\xFF');
}

}  // namespace model_detail

inline model_result model_convert(const std::string &text) {
    using namespace model_detail;
    constexpr uint64_t top = uint64_t{1} << 32;
    model_result result{model_outcome::converted, {}};
    uint64_t running = 0, delta = 0, expected = 0, seg_address = 0;
    std::string seg;
    size_t at = 0;
    while (at < text.size()) {
        // The pieces of fgets with a limit of 1024, less one line end.
        size_t length = 0;
        while (at + length < text.size() && length < 1023 && text[at + length++] != '\n') {
        }
        std::string line = text.substr(at, length);
        at += length;
        if (line.back() == '\n' || line.back() == '\r') line.pop_back();

        if (line.empty() || line[0] != ':' || line.size() < 11) return {model_outcome::bad_record, {}};
        const int64_t count = value(line, 1, 2);
        const int64_t offset = value(line, 3, 4);
        const int64_t type = value(line, 7, 2);
        if (count < 0 || offset < 0 || type < 0 || line.size() < size_t(11 + 2 * count))
            return {model_outcome::bad_record, {}};
        int64_t sum = count + (offset >> 8) + (offset & 0xFF) + type + value(line, 9 + 2 * count, 2);
        std::string bytes;
        for (int64_t i = 0; i < count; ++i) bytes.push_back(static_cast<char>(value(line, 9 + 2 * i, 2)));
        for (int64_t i = 0; i <= count; ++i)
            if (value(line, 9 + 2 * i, 2) < 0) return {model_outcome::bad_record, {}};
        for (char b : bytes) sum += static_cast<unsigned char>(b);
        const int64_t base = type == 2 || type == 4 ? value(line, 9, 4) : type == 5 ? value(line, 9, 8) : 0;
        if (base < 0 || sum % 256 != 0) return {model_outcome::bad_record, {}};
        // A start code after the checksum: records joined on one line, or
        // lines that end in CR alone.
        if (line.find(':', size_t(11 + 2 * count)) != std::string::npos) return {model_outcome::bad_record, {}};

        const uint64_t address = (((running - delta) & ~uint64_t{0xFFFF}) | uint64_t(offset)) + delta;
        running = address;
        if (type == 2) running = uint64_t(base) * 16, delta = running & 0xFFFF;
        if (type == 4) running = uint64_t(base) << 16, delta = 0;
        if (type == 5) running = uint64_t(base), delta = 0;
        if (running != expected && !seg.empty()) {
            emit(&result.fbinary, seg_address, seg);
            seg.clear();
        }
        if (type == 1) break;
        if (type == 0) {
            if (count > 0 && address + uint64_t(count) > top) return {model_outcome::past_top, {}};
            if (seg.empty()) seg_address = address;
            seg += bytes;
            running = address + uint64_t(count);
        }
        expected = running;
    }
    emit(&result.fbinary, seg_address, seg);
    return result;
}
