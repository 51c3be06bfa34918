/*
 * Compares two loaded images address by address, prints the ranges that differ and a summary, and
 * on request compares the segment lists too. compare_images sweeps both sorted piece lists
 * together; where both have bytes, compare reads and matches them, and elsewhere the stretch
 * belongs to one file. Both feed add, which joins adjacent findings into one open range in the
 * report and prints it only when another range begins. The caller therefore has to print the last
 * range after the sweep.
 */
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

// A piece's start at or after pos, or NONE past the last.
uint64_t start_at(const std::vector<image_piece> &pieces, size_t i, uint64_t pos) {
    // A piece that the sweep is already inside counts as starting at pos. The caller must first
    // have skipped the pieces that end at or before pos.
    return i < pieces.size() ? std::max(pos, pieces[i].first) : NONE;
}

bool compare_images(report *r, image *a, image *b, image **unreadable) {
    const std::vector<image_piece> &pa = a->pieces;
    const std::vector<image_piece> &pb = b->pieces;
    size_t i = 0;
    size_t j = 0;
    // Each step covers a stretch in which neither file starts or ends a piece. With A at 0x100 to
    // 0x1FF and B at 0x180 to 0x27F, the steps are 0x100 to 0x17F only in A, 0x180 to 0x1FF in
    // both, and 0x200 to 0x27F only in B.
    for (uint64_t pos = 0;; ) {
        while (i < pa.size() && pa[i].end <= pos) ++i;
        while (j < pb.size() && pb[j].end <= pos) ++j;
        const uint64_t start_a = start_at(pa, i, pos);
        const uint64_t start_b = start_at(pb, j, pos);
        const uint64_t first = std::min(start_a, start_b);
        if (first == NONE) return true;
        const bool in_a = start_a == first;
        const bool in_b = start_b == first;
        // A file with bytes here limits the stretch by its piece's end, the other one by where its
        // next piece starts.
        const uint64_t end = std::min(in_a ? pa[i].end : start_a, in_b ? pb[j].end : start_b);
        if (in_a && in_b) {
            if (!compare(r, a, pa[i].offset + (first - pa[i].first), b, pb[j].offset + (first - pb[j].first), first,
                         end, unreadable))
                return false;
        } else {
            image *only = in_a ? a : b;
            const image_piece &p = in_a ? pa[i] : pb[j];
            uint8_t shown[SHOWN];
            // Only the bytes that may be shown are read, so a long stretch in one file costs one
            // short read.
            if (!image_read(only, p.offset + (first - p.first), shown,
                            static_cast<size_t>(std::min<uint64_t>(SHOWN, end - first)))) {
                *unreadable = only;
                return false;
            }
            add(r, in_a ? ONLY_A : ONLY_B, first, end - first, shown, nullptr);
        }
        // A failed output ends the sweep early. It returns true because both inputs could be read;
        // image_diff finds the output error itself.
        if (std::ferror(r->out)) return true;
        pos = end;
    }
}

struct layout_entry {
    uint32_t address;
    uint32_t length;
    uint64_t number;
};

std::vector<layout_entry> layout_of(const image &im) {
    std::vector<layout_entry> entries;
    entries.reserve(im.segments.size());
    // The size before the push is the segment's index in file order, counted from 0.
    for (const image_segment &s : im.segments) entries.push_back({s.address, s.length, entries.size()});
    return entries;
}

bool same_place(const layout_entry &x, const layout_entry &y) {
    return x.address == y.address && x.length == y.length;
}

void put_segment(FILE *out, kind what, const layout_entry &e) {
    // Widened before adding, since the stored length may include a pad past the top: address
    // 0xFFFFFFFF with length 2 ends at 0x100000000.
    std::fprintf(out, "%s  segment %" PRIu64 "  0x%08" PRIx32 "  0x%08" PRIx64 "  0x%" PRIx32 " bytes\n",
                 kind_names[what], e.number, e.address, uint64_t{e.address} + e.length - 1, e.length);
}

struct layout_difference {
    uint64_t only[2];        // segments of only A, of only B
    uint64_t reordered_from; // with none of those: the first segment out of place, or NONE
};

// Prints the segments (address and stored length) of only one file, sorted
// by address.
layout_difference compare_layouts(const image &a, const image &b, FILE *out) {
    // The file order is kept beside the sorted copies: those find segments that one file lacks,
    // this one finds a changed order.
    const std::vector<layout_entry> in_order_a = layout_of(a);
    const std::vector<layout_entry> in_order_b = layout_of(b);
    std::vector<layout_entry> sa = in_order_a;
    std::vector<layout_entry> sb = in_order_b;
    // The number breaks ties, so segments with the same address and length are listed in file
    // order.
    const auto before = [](const layout_entry &x, const layout_entry &y) {
        return std::tie(x.address, x.length, x.number) < std::tie(y.address, y.length, y.number);
    };
    // Leaves the number out, so that equal segments pair up wherever they stand in their files.
    const auto place_before = [](const layout_entry &x, const layout_entry &y) {
        return std::tie(x.address, x.length) < std::tie(y.address, y.length);
    };
    std::sort(sa.begin(), sa.end(), before);
    std::sort(sb.begin(), sb.end(), before);
    layout_difference d{{0, 0}, NONE};
    // A merge of the two sorted lists that pairs duplicates one for one: two equal segments in A
    // against one in B leave the second reported as only in A.
    for (size_t i = 0, j = 0; i < sa.size() || j < sb.size();) {
        if (j == sb.size() || (i < sa.size() && place_before(sa[i], sb[j]))) {
            put_segment(out, ONLY_A, sa[i++]);
            ++d.only[ONLY_A];
        } else if (i == sa.size() || place_before(sb[j], sa[i])) {
            put_segment(out, ONLY_B, sb[j++]);
            ++d.only[ONLY_B];
        } else {
            ++i;
            ++j;
        }
    }
    if (d.only[ONLY_A] + d.only[ONLY_B] == 0) {
        // The same segments, so as many in each file.
        const auto other = std::mismatch(in_order_a.begin(), in_order_a.end(), in_order_b.begin(), same_place);
        // The number is the index in A: orders P, Q, R and P, R, Q give 1.
        if (other.first != in_order_a.end()) d.reordered_from = other.first->number;
    }
    return d;
}

void put_layout_summary(FILE *out, const layout_difference &d, uint64_t segments) {
    if (d.only[ONLY_A] + d.only[ONLY_B] > 0)
        std::fprintf(out, "segments differ: %" PRIu64 " only in A, %" PRIu64 " only in B\n", d.only[ONLY_A],
                     d.only[ONLY_B]);
    else if (d.reordered_from != NONE)
        std::fprintf(out, "segments differ: the same ones in another order from segment %" PRIu64 "\n",
                     d.reordered_from);
    else
        std::fprintf(out, "same segments: %" PRIu64 "\n", segments);
}

}  // namespace

diff_result image_diff(image *a, image *b, bool segments, FILE *out, image **unreadable) {
    report r{};
    r.out = out;
    if (!compare_images(&r, a, b, unreadable)) return DIFF_UNREADABLE;
    if (r.open) put_range(&r);
    // Stays without a difference when segments is false, so the result then rests on the images
    // alone.
    layout_difference layout{{0, 0}, NONE};
    if (segments) layout = compare_layouts(*a, *b, out);
    const bool images_differ = r.bytes[ONLY_A] + r.bytes[ONLY_B] + r.bytes[DIFFERENT] > 0;
    if (images_differ)
        std::fprintf(out,
                     "images differ: 0x%" PRIx64 " bytes only in A, 0x%" PRIx64 " only in B, 0x%" PRIx64
                     " different, 0x%" PRIx64 " the same\n",
                     r.bytes[ONLY_A], r.bytes[ONLY_B], r.bytes[DIFFERENT], r.same);
    else
        std::fprintf(out, "same image: 0x%" PRIx64 " bytes\n", r.same);
    if (segments) put_layout_summary(out, layout, a->segments.size());
    const bool layouts_differ = layout.only[ONLY_A] + layout.only[ONLY_B] > 0 || layout.reordered_from != NONE;
    // The stream's error flag persists, so this also catches a failure that stopped the sweep,
    // whose counts would be incomplete.
    if (std::ferror(out)) return DIFF_CUT;
    // Equal images can still give DIFF_DIFFERENT: one segment of 0x20 bytes against two adjacent
    // ones of 0x10 differs in layout only.
    return images_differ || layouts_differ ? DIFF_DIFFERENT : DIFF_SAME;
}
