/*
 * Collects bytes into one pending data record and writes it as Intel HEX when it is full, reaches
 * an aligned address or the segment ends. Call hex_out_init first, hex_out_segment before each
 * segment's data, and hex_out_finish last, or the pending bytes are lost. The upper address half
 * is written lazily, by flush_record.
 */
#include "hex_out.h"

namespace {

void put_record(FILE *stream, uint32_t offset, uint8_t type, const uint8_t *data, size_t n) {
    unsigned sum = static_cast<unsigned>(n) + (offset >> 8 & 0xFF) + (offset & 0xFF) + type;
    std::fprintf(stream, ":%02X%04X%02X", static_cast<unsigned>(n), static_cast<unsigned>(offset & 0xFFFF), type);
    for (size_t i = 0; i < n; ++i) {
        std::fprintf(stream, "%02X", data[i]);
        sum += data[i];
    }
    // The checksum makes all bytes of the record add up to 0 modulo 256: the end record sums to 1
    // and gets FF. The outer mask turns 0x100 into 00.
    std::fprintf(stream, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
}

void put_upper(hex_out *w, uint32_t upper) {
    const uint8_t value[2] = {static_cast<uint8_t>(upper >> 8), static_cast<uint8_t>(upper)};
    put_record(w->stream, 0, 0x04, value, 2);
    w->upper = upper;
    w->upper_known = true;
}

void flush_record(hex_out *w) {
    if (w->held == 0) return;
    const uint32_t upper = w->held_address >> 16;
    if (!w->upper_known || upper != w->upper) put_upper(w, upper);
    put_record(w->stream, w->held_address & 0xFFFF, 0x00, w->record, w->held);
    w->next = w->held_address + static_cast<uint32_t>(w->held);
    w->wrote_data = true;
    if ((w->next & 0xFFFF) == 0) w->upper_known = false;
    w->held_address = w->next;
    w->held = 0;
}

}  // namespace

void hex_out_init(hex_out *w, FILE *stream, unsigned record_size) {
    *w = {};
    w->stream = stream;
    w->upper_known = true;  // every reader starts at 0
    w->record_size = record_size == 32 ? 32 : 16;
}

void hex_out_segment(hex_out *w, uint32_t address) {
    flush_record(w);
    // Without wrote_data a first segment at address 0 would match the initial next.
    if (w->wrote_data && address == w->next) put_upper(w, (address >> 16) ^ 1);
    w->held_address = address;
}

void hex_out_data(hex_out *w, const uint8_t *data, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        w->record[w->held++] = data[i];
        const uint32_t last = w->held_address + static_cast<uint32_t>(w->held) - 1;
        // From address 0x1C with size 16, the first record closes after 4 bytes, at 0x1F.
        if (w->held == w->record_size || (last + 1) % w->record_size == 0) flush_record(w);
    }
}

void hex_out_finish(hex_out *w) {
    flush_record(w);
    put_record(w->stream, 0, 0x01, nullptr, 0);
}
