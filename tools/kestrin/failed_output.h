// A conversion that fails ends the process inside the library, and what it
// wrote of the output is left behind: an F-Binary file has no trailer, so a
// file cut at a segment boundary looks whole. kestrin removes it in the exit
// path of its process, and when a signal (or a console break) ends the run.
#pragma once

#include <cstdint>

// Watches out for the conversion of in about to run: from now on, an exit or
// an interruption removes out if it is a regular file that the run created or
// changed. A path that was a link, a device, a FIFO or a socket, and the file
// of the input, the log or a standard stream, is never removed. A missing out
// is created here, empty, as the library would create it.
void failed_output_watch(const char *in, const char *out);

// The conversion succeeded: out stays.
void failed_output_keep();

// What a path leads to at one moment, the path's last name not followed.
struct output_state {
    enum { missing, regular, other } kind;  // other: a link, a directory, a device, a FIFO, a socket
    uint64_t volume;
    uint64_t index[2];
    uint64_t size;
    int64_t modified;  // in the system's own units
    int64_t changed;   // the last change of content or attributes
};

enum class output_fate { keep, remove, replaced };

// before is the output as the conversion found it; one that was missing is
// created empty first where it can be (created), so that the file the
// library writes has a known identity, and otherwise a regular file in its
// place is taken as the library's. The library empties an existing output
// only after every check that could refuse it, so an output that failed
// checks is unchanged, and one that the run emptied or wrote has a new size
// or new times.
inline output_fate failed_output_fate(const output_state &before, bool created, const output_state &after) {
    if (after.kind == output_state::missing || before.kind == output_state::other) return output_fate::keep;
    if (before.kind == output_state::missing)
        return after.kind == output_state::regular ? output_fate::remove : output_fate::replaced;
    if (after.kind != output_state::regular || after.volume != before.volume || after.index[0] != before.index[0] ||
        after.index[1] != before.index[1])
        return output_fate::replaced;
    const bool touched =
        after.size != before.size || after.modified != before.modified || after.changed != before.changed;
    return created || touched ? output_fate::remove : output_fate::keep;
}

// Whether two states are of the same regular file.
inline bool same_regular_file(const output_state &a, const output_state &b) {
    return a.kind == output_state::regular && b.kind == output_state::regular && a.volume == b.volume &&
           a.index[0] == b.index[0] && a.index[1] == b.index[1];
}
