// What the conversion needs from the operating system beyond the C library.
#pragma once

#include <cstddef>
#include <cstdio>

// The diagnostic log, relative to the current directory, as a literal for the
// texts that name it; the Windows form also for tests of that build.
#define PLATFORM_LOG_PATH_WINDOWS ".\\log\\vantorel.dll.log"
#ifdef _WIN32
#define PLATFORM_LOG_PATH PLATFORM_LOG_PATH_WINDOWS
#else
#define PLATFORM_LOG_PATH "log/vantorel.dll.log"
#endif

// Hands one log message to an attached debugger.
void platform_debug_text(const char *text);

// Opens path as fopen(path, mode) does for "w" or "w+b", but what the file
// holds stays, so that what was opened can be checked before anything is
// lost. A FIFO or pipe is opened for writing only, whatever the mode: a
// process that also reads its own output never waits for a reader and never
// learns that the reader went away.
FILE *platform_open_unemptied(const char *path, const char *mode);

// As platform_open_unemptied, but only a regular file: a symbolic link (on
// Windows, a reparse point) is never followed, neither at the file nor at
// its folder, and no open waits, so a FIFO is refused, not waited on. Null
// when nothing can be opened there (a missing folder, no permission, a
// directory), or, with *other set, when something else is there: a link, a
// FIFO, a device or a socket, or a folder that is a link.
FILE *platform_open_regular_unemptied(const char *path, const char *mode, bool *other);

// Lets the runtime skip the lock of a stream that one thread alone uses (the
// conversion's own, never a host's): the lock was most of a small write's cost.
void platform_own_stream(FILE *stream);

// Closes a stream without writing what its buffer holds: in a child of
// fork, where the buffer and the file are the parent's.
void platform_forget_stream(FILE *stream);

// fwrite(data, 1, length, stream) == length, for the lines and records
// written once per segment. With glibc, a piece that fits in a byte stream's
// buffer is copied there under the lock fwrite takes, as glibc's inline putc
// does with one byte: fwrite's work was most of a small piece's cost. A
// line-buffered or unbuffered stream never has room there, and a piece that
// does not fit goes through fwrite, so the stream is written out at the same
// points as with fwrite alone.
inline bool platform_write(FILE *stream, const void *data, size_t length) {
#if defined(__GLIBC__)
    const bool locked = (stream->_flags & _IO_USER_LOCK) == 0;
    if (locked) flockfile(stream);
    // Negative on a line-buffered stream.
    const std::ptrdiff_t space = stream->_IO_write_end - stream->_IO_write_ptr;
    const bool room = stream->_mode < 0 && space >= static_cast<std::ptrdiff_t>(length);
    if (room) {
        __builtin_memcpy(stream->_IO_write_ptr, data, length);
        stream->_IO_write_ptr += length;
    }
    if (locked) funlockfile(stream);
    if (room) return true;
#endif
    return std::fwrite(data, 1, length, stream) == length;
}

// Waits until no other process holds the lock of a regular file that
// platform_open_regular_unemptied opened, holds it until the file is closed
// or the process ends, and empties the file; on POSIX all but its first
// byte, which the first write covers.
void platform_lock_and_empty(FILE *file);

// True when the regular file that stream is open on has other names too.
bool platform_has_other_names(FILE *stream);

// A second thread of the process that locks waits until the first unlocks.
// forget runs in a child that fork makes while a conversion is running, with
// the lock free again in the child.
void platform_conversion_lock(void (*forget)());
void platform_conversion_unlock();

// True when both streams are open on the same regular file or pipe, by
// whatever names or links.
bool platform_same_file(FILE *opened, FILE *other);

// The same for the stream opened and descriptor fd.
bool platform_same_file_as_descriptor(FILE *opened, int fd);

// True when path names the regular file or pipe that opened is open on.
bool platform_names_file(const char *path, FILE *opened);

// Whether a text stream of a file that has reached its end stopped at a 0x1A
// byte, as the Windows runtime's text mode does, with anything but NULs,
// blanks, tabs, line ends and 0x1A bytes after it in the file. Reads the file
// again from its start. Never where a text has no such end (POSIX).
bool platform_text_follows_eof_char(FILE *stream);

// Reads into data what the stream's file has ready, at most size bytes,
// waiting only while it has nothing: a pipe's or a terminal's text as it
// comes, in the runtime's text mode, past the stream's buffer. The count, 0
// at the end, or -1 on a read error. Only for a stream that
// platform_can_read_ready allows.
long platform_read_ready(FILE *stream, char *data, size_t size);

// Whether the stream has a descriptor and nothing in its buffer, so that
// platform_read_ready reads on where the stream would.
bool platform_can_read_ready(FILE *stream);

// Asks for a larger buffer in the pipe a stream reads, so that its writer
// and its reader wait on each other less often: a hint, where there is one.
void platform_widen_pipe(FILE *stream);

// Asks for large pages behind a large buffer, so that filling it takes a few
// page faults instead of one per 4 KiB; a hint a system may ignore.
void platform_prefer_large_pages(void *data, size_t size);
