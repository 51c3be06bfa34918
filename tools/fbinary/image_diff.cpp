#include "image_diff.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <tuple>

namespace {

enum kind { ONLY_A, ONLY_B, DIFFERENT };
const char *const kind_names[] = {"only in A", "only in B", "different"};

constexpr size_t SHOWN = 8;  // a range this short shows its bytes
// Larger than any address, so an exhausted list loses every std::min against one that still has
// pieces.
constexpr uint64_t NONE = UINT64_MAX;

struct range {
    kind what;
    uint64_t first;
    uint64_t end;
    uint8_t a[SHOWN];  // the first bytes of A, or of B for ONLY_B
    uint8_t b[SHOWN];  // of B, for DIFFERENT
};

struct report {
    FILE *out;
    bool open;  // current holds a range not yet printed
    range current;
    uint64_t bytes[3];  // per kind
    uint64_t same;
};

void put_bytes(FILE *out, const uint8_t *bytes, uint64_t n) {
    for (uint64_t i = 0; i < n; ++i) std::fprintf(out, " %02x", bytes[i]);
}

// Prints the last address, not the end: first 0x100 and end 0x104 give 0x00000100, 0x00000103 and
// 0x4 bytes. Longer ranges go without their bytes because only the first SHOWN are kept.
void put_range(report *r) {
    const range &c = r->current;
    const uint64_t n = c.end - c.first;
    std::fprintf(r->out, "%s  0x%08" PRIx64 "  0x%08" PRIx64 "  0x%" PRIx64 " bytes", kind_names[c.what], c.first,
                 c.end - 1, n);
    if (n <= SHOWN && c.what == DIFFERENT) {
        std::fputs(": A", r->out);
        put_bytes(r->out, c.a, n);
        std::fputs(", B", r->out);
        put_bytes(r->out, c.b, n);
    } else if (n <= SHOWN) {
        std::fputc(':', r->out);
        put_bytes(r->out, c.a, n);
    }
    std::fputc('\n', r->out);
}

// Adds n bytes at first, continuing the current range when it is of the same
// kind and ends there. a and b hold the first min(n, SHOWN) bytes, or are null.
void add(report *r, kind what, uint64_t first, uint64_t n, const uint8_t *a, const uint8_t *b) {
    range &c = r->current;
    if (!r->open || c.what != what || c.end != first) {
        if (r->open) put_range(r);
        // The new range starts empty, and the common code below then extends it like a continued
        // one.
        c.what = what;
        c.first = c.end = first;
        r->open = true;
    }
    // Fills only the free slots: a range of 6 bytes that grows by 5 takes two more and drops
    // three, and at 11 bytes it no longer shows any.
    for (uint64_t i = 0, held = c.end - c.first; i < n && held + i < SHOWN; ++i) {
        if (a != nullptr) c.a[held + i] = a[i];
        if (b != nullptr) c.b[held + i] = b[i];
    }
    c.end += n;
    r->bytes[what] += n;
}

// Addresses first to end - 1, in A from offset_a on and in B from offset_b.
bool compare(report *r, image *a, uint64_t offset_a, image *b, uint64_t offset_b, uint64_t first, uint64_t end,
             image **unreadable) {
    uint8_t in_a[FBINARY_CHUNK];
    uint8_t in_b[FBINARY_CHUNK];
    for (uint64_t at = 0; at < end - first;) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(FBINARY_CHUNK, end - first - at));
        const bool read_a = image_read(a, offset_a + at, in_a, n);
        // B is not read once A has failed, so read_a alone tells which file to name.
        if (!read_a || !image_read(b, offset_b + at, in_b, n)) {
            *unreadable = read_a ? b : a;
            return false;
        }
        if (std::memcmp(in_a, in_b, n) == 0) {
            r->same += n;
        } else {
            // Each pass takes a run of differing bytes, possibly empty, then a run of equal ones,
            // so k always advances. If only bytes 3 and 4 of 10 differ, the first pass counts 3
            // the same, the second adds the range 3 to 4 and counts 5 more. A run cut by the
            // chunk's end is joined again by add.
            for (size_t k = 0; k < n;) {
                size_t e = k;
                while (e < n && in_a[e] != in_b[e]) ++e;
                if (e > k) add(r, DIFFERENT, first + at + k, e - k, in_a + k, in_b + k);
                const size_t differing_end = e;
                while (e < n && in_a[e] == in_b[e]) ++e;
                r->same += e - differing_end;
                k = e;
            }
        }
        at += n;
    }
    return true;
}

// The current piece's start at or after pos, or NONE past the last.
uint64_t start_at(const image_cursor &c, bool more, uint64_t pos) {
    return more ? std::max(pos, c.piece.first) : NONE;
}

bool compare_images(report *r, image *a, image *b, image **unreadable) {
    image_cursor ca;
    image_cursor cb;
    image_cursor_start(&ca, a);
    image_cursor_start(&cb, b);
    bool more_a = image_cursor_next(&ca);
    bool more_b = image_cursor_next(&cb);
    for (uint64_t pos = 0;;) {
        while (more_a && ca.piece.end <= pos) more_a = image_cursor_next(&ca);
        while (more_b && cb.piece.end <= pos) more_b = image_cursor_next(&cb);
        if (ca.failed || cb.failed) {
            *unreadable = ca.failed ? a : b;
            return false;
        }
        const image_piece &pa = ca.piece;
        const image_piece &pb = cb.piece;
        const uint64_t start_a = start_at(ca, more_a, pos);
        const uint64_t start_b = start_at(cb, more_b, pos);
        const uint64_t first = std::min(start_a, start_b);
        if (first == NONE) return true;
        const bool in_a = start_a == first;
        const bool in_b = start_b == first;
        const uint64_t end = std::min(in_a ? pa.end : start_a, in_b ? pb.end : start_b);
        if (in_a && in_b) {
            if (!compare(r, a, pa.offset + (first - pa.first), b, pb.offset + (first - pb.first), first, end,
                         unreadable))
                return false;
        } else {
            image *only = in_a ? a : b;
            const image_piece &p = in_a ? pa : pb;
            uint8_t shown[SHOWN];
            if (!image_read(only, p.offset + (first - p.first), shown,
                            static_cast<size_t>(std::min<uint64_t>(SHOWN, end - first)))) {
                *unreadable = only;
                return false;
            }
            add(r, in_a ? ONLY_A : ONLY_B, first, end - first, shown, nullptr);
        }
        if (std::ferror(r->out)) return true;
        pos = end;
    }
}

struct layout_entry {
    uint32_t address;
    uint32_t length;
    uint64_t number;
};

bool same_place(const layout_entry &x, const layout_entry &y) {
    return x.address == y.address && x.length == y.length;
}

void put_segment(FILE *out, kind what, const layout_entry &e) {
    // Widened before adding, since the stored length may include a pad past the top: address
    // 0xFFFFFFFF with length 2 ends at 0x100000000.
    std::fprintf(out, "%s  segment %" PRIu64 "  0x%08" PRIx32 "  0x%08" PRIx64 "  0x%" PRIx32 " bytes\n",
                 kind_names[what], e.number, e.address, uint64_t{e.address} + e.length - 1, e.length);
}

// The segments of an image one at a time, sorted by address and stored
// length or in file order: of one in order (where the two are the same) from
// its file, of another from a copy of its list.
struct layout_source {
    image_cursor cursor;
    std::vector<layout_entry> entries;
    size_t next;
};

void layout_start(layout_source *s, image *im, bool sorted) {
    image_cursor_start(&s->cursor, im);
    s->next = 0;
    s->entries.clear();
    if (im->in_order) return;
    for (const image_segment &seg : im->segments) s->entries.push_back({seg.address, seg.length, s->entries.size()});
    const auto before = [](const layout_entry &x, const layout_entry &y) {
        return std::tie(x.address, x.length, x.number) < std::tie(y.address, y.length, y.number);
    };
    if (sorted) std::sort(s->entries.begin(), s->entries.end(), before);
}

bool layout_next(layout_source *s, layout_entry *e) {
    if (!s->cursor.im->in_order) {
        if (s->next == s->entries.size()) return false;
        *e = s->entries[s->next++];
        return true;
    }
    if (!image_cursor_next(&s->cursor)) return false;
    *e = {s->cursor.segment.address, s->cursor.segment.length, s->cursor.next - 1};
    return true;
}

struct layout_difference {
    uint64_t only[2];         // segments of only A, of only B
    uint64_t reordered_from;  // with none of those: the first segment out of place, or NONE
};

// Prints the segments (address and stored length) of only one file, sorted
// by address. False on a read error of *unreadable.
bool compare_layouts(image *a, image *b, FILE *out, layout_difference *d, image **unreadable) {
    const auto place_before = [](const layout_entry &x, const layout_entry &y) {
        return std::tie(x.address, x.length) < std::tie(y.address, y.length);
    };
    layout_source sa;
    layout_source sb;
    layout_entry x{};
    layout_entry y{};
    *d = {{0, 0}, NONE};
    for (const bool sorted : {true, false}) {
        layout_start(&sa, a, sorted);
        layout_start(&sb, b, sorted);
        bool more_a = layout_next(&sa, &x);
        bool more_b = layout_next(&sb, &y);
        while (sorted && (more_a || more_b)) {
            if (!more_b || (more_a && place_before(x, y))) {
                put_segment(out, ONLY_A, x);
                ++d->only[ONLY_A];
                more_a = layout_next(&sa, &x);
            } else if (!more_a || place_before(y, x)) {
                put_segment(out, ONLY_B, y);
                ++d->only[ONLY_B];
                more_b = layout_next(&sb, &y);
            } else {
                more_a = layout_next(&sa, &x);
                more_b = layout_next(&sb, &y);
            }
        }
        // The same segments, so as many in each file.
        while (!sorted && more_a && same_place(x, y)) {
            more_a = layout_next(&sa, &x);
            more_b = layout_next(&sb, &y);
        }
        if (sa.cursor.failed || sb.cursor.failed) {
            *unreadable = sa.cursor.failed ? a : b;
            return false;
        }
        // Of two files in address order with the same segments, the orders are the same.
        if (sorted && (d->only[ONLY_A] + d->only[ONLY_B] > 0 || (a->in_order && b->in_order))) return true;
        if (!sorted && more_a) d->reordered_from = x.number;
    }
    return true;
}

void put_layout_summary(FILE *out, const layout_difference &d, uint64_t segments) {
    if (d.only[ONLY_A] + d.only[ONLY_B] > 0)
        std::fprintf(out, "segments differ: %" PRIu64 " only in A, %" PRIu64 " only in B\n", d.only[ONLY_A],
                     d.only[ONLY_B]);
    else if (d.reordered_from != NONE)
        std::fprintf(out, "segments differ: the same ones in another order from segment %" PRIu64 "\n",
                     d.reordered_from);
    else std::fprintf(out, "same segments: %" PRIu64 "\n", segments);
}

}  // namespace

diff_result image_diff(image *a, image *b, bool segments, FILE *out, image **unreadable) {
    report r{};
    r.out = out;
    if (!compare_images(&r, a, b, unreadable)) return DIFF_UNREADABLE;
    if (r.open) put_range(&r);
    layout_difference layout{{0, 0}, NONE};
    if (segments && !compare_layouts(a, b, out, &layout, unreadable)) return DIFF_UNREADABLE;
    const bool images_differ = r.bytes[ONLY_A] + r.bytes[ONLY_B] + r.bytes[DIFFERENT] > 0;
    if (images_differ)
        std::fprintf(out,
                     "images differ: 0x%" PRIx64 " bytes only in A, 0x%" PRIx64 " only in B, 0x%" PRIx64
                     " different, 0x%" PRIx64 " the same\n",
                     r.bytes[ONLY_A], r.bytes[ONLY_B], r.bytes[DIFFERENT], r.same);
    else std::fprintf(out, "same image: 0x%" PRIx64 " bytes\n", r.same);
    if (segments) put_layout_summary(out, layout, image_count(*a));
    const bool layouts_differ = layout.only[ONLY_A] + layout.only[ONLY_B] > 0 || layout.reordered_from != NONE;
    if (std::ferror(out)) return DIFF_CUT;
    return images_differ || layouts_differ ? DIFF_DIFFERENT : DIFF_SAME;
}
