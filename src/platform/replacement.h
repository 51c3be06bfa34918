// An output that replaces the file at its path whole, or leaves it as it was.
//
// A regular file, or a name where nothing is, is written as a new file made
// beside it (exclusively, in the same directory, under a hidden name made of
// the output's name and the process id) and renamed over the path only when
// every byte has been written and the file closed. A symbolic link stays a
// link: the file it leads to is replaced, from its own directory. A device, a
// FIFO, a socket, a descriptor's name (/dev/stdout, /dev/fd/N) or a Windows
// device is written in place, as is a regular file whose directory takes no
// new file; a regular file written in place is emptied again when discarded,
// so that it never holds part of an image.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdio>
#ifdef _WIN32
#include <string>
#include <vector>
#endif

// How many names the new file may try, the first that is free taken: the
// first is taken unless a process of the same id left its file behind.
constexpr int REPLACEMENT_NAMES = 8;

struct replacement {
    FILE *stream = nullptr;  // what to write; null when nothing is open
    bool in_place = false;
    bool regular = false;           // in place: a regular file
    bool empty_on_discard = false;  // in place: a regular file that replacement_empty accepted
#ifdef _WIN32
    std::wstring target;           // the file replaced, in the system's own form
    std::wstring beside;           // the new file
    void *old_file = nullptr;      // handle of the file replaced, held for its identity
    unsigned long attributes = 0;  // what the new file takes when it replaces the target
#else
    // Plain arrays: the library needs no C++ runtime library on POSIX.
    int directory = -1;              // the target's directory
    char target[NAME_MAX + 1] = "";  // the file replaced, its name in directory
    char beside[NAME_MAX + 1] = "";  // the new file, its name in directory
    bool old_exists = false;         // a regular file stands at target
    unsigned long long old_device = 0, old_inode = 0;
#endif
};

enum replacement_end {
    REPLACEMENT_DONE,
    REPLACEMENT_WRITE_FAILED,   // a byte did not reach the file; the path keeps what it had
    REPLACEMENT_RENAME_FAILED,  // written, but the old file could not be replaced (on Windows: held open)
};

// Opens the output for path with mode "w+b" or "wb". In place, what the file
// holds stays until replacement_empty, so that it can be checked first. False,
// with errno (or the system's error) set, when nothing can be opened: a
// missing directory, no permission to write the old file, a directory.
bool replacement_open(replacement *r, const char *path, const char *mode);

// True when the output is, or replaces, the regular file or pipe that other
// is open on, by whatever names or links.
bool replacement_is(const replacement *r, FILE *other);

// The same for the file or pipe that descriptor fd is open on.
bool replacement_is_descriptor(const replacement *r, int fd);

// In place: empties a regular file that is not empty, which from now on is
// emptied again when discarded; until then it is left as it was (a file
// refused as the input or standard error). A new file is empty.
void replacement_empty(replacement *r);

// Flushes and closes the stream, then renames the new file over the target.
// On failure the new file is gone and the target as it was (written in place,
// it is emptied).
replacement_end replacement_commit(replacement *r);

// Closes the stream and removes the new file, or empties a regular file
// written in place. Nothing when nothing is open.
void replacement_discard(replacement *r);

// Discards the replacement that is open in this process, if any: for a
// failure that ends the process (one conversion at a time is open).
void replacement_discard_open();

// In a child of fork: forgets the parent's open replacement without touching
// its file or flushing its buffer, which are the parent's.
void replacement_forget_open();

// The paths that the new file of a replacement of path, made by the process
// pid, may take, resolved as replacement_open resolves them: for a host that
// removes what a conversion it saw end left behind. None for an output that
// is written in place.
#ifdef _WIN32
std::vector<std::wstring> replacement_names(const char *path, unsigned long pid);
#else
// The attempt-th of them (below REPLACEMENT_NAMES) into name, of size bytes;
// false when there is none, or it does not fit.
bool replacement_name(const char *path, unsigned long pid, int attempt, char *name, size_t size);
#endif
