/*
 * vantorel.h - convert an Intel HEX file into an F-Binary file.
 *
 * The library has one function:
 *
 *     int32_t n = hexmain32("firmware.hex", "firmware.fbin");
 *
 * It reads the Intel HEX text at the first path, writes the F-Binary file at
 * the second and returns the number of data bytes read from the HEX file
 * (zero or more). Relative paths resolve against the process's current
 * directory.
 *
 * The output is replaced whole, or not at all. The image is written to a new
 * file in the output's directory, hidden and named after the output and the
 * process id (".firmware.fbin.1234.tmp"), and renamed over the output only
 * when every byte is written and the file closed; every failure removes the
 * new file, so the output's path keeps what it held before: nothing, or the
 * older file. The new file takes the older one's permission bits (and owner
 * and group where the process may set them). A symbolic link stays a link:
 * the file it leads to is replaced, and a dangling link's file is created.
 * Of a file with several hard links, the name given is replaced and the
 * other names keep the older bytes. A device, a FIFO, a socket or a
 * descriptor's name (/dev/stdout) is written in place, as is a file in a
 * directory that takes no new file; such a file is emptied after a failure.
 *
 * F-Binary is a flat run of segments, one per run of consecutive addresses in
 * the HEX file, in file order. Each segment is a 12-byte little-endian head
 * (the word 1, the start address, the length rounded up to an even number)
 * followed by the data bytes and, for an odd length, one 0xFF pad byte.
 *
 * The call never returns an error. On any failure (input missing or
 * unreadable, output not creatable or not completely written, a record that
 * does not decode, data that runs past address 0xFFFFFFFF, more than
 * 2147483647 data bytes) it writes lines beginning with "ERROR" to standard
 * error and ends the whole process with exit status 1. Running out of memory
 * ends it with status 1 too, after the line "segment buf malloc" on standard
 * error instead; the output is left as it was. A host that must survive a bad
 * file runs each conversion in a child process:
 *
 *     POSIX:   fflush(NULL);          (else the child writes them again)
 *              pid = fork();
 *              if (pid == 0) { hexmain32(in, out); _exit(0); }
 *              ok = waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
 *                   WEXITSTATUS(status) == 0;
 *
 *     Windows: run "kestrin.exe -q IN OUT" with CreateProcess and wait for
 *              it; exit code 0 is success.
 *
 * A child that a signal kills (SIGKILL) leaves only its new file beside the
 * output, under its own process id, for the host to remove.
 *
 * The project's docs/hosts.md shows both in full.
 *
 * While it works it writes to three channels:
 *   - standard output: progress lines (address records, finished segments,
 *     the closing "Read N lines, N bytes (N kB)" line), flushed before the
 *     call returns, so that they come before the host's own later output;
 *   - standard error: the "ERROR" lines, and after a conversion that
 *     succeeded a "WARNING" line when the input had no end-of-file record
 *     (cut short?) or text after it (two files joined?);
 *   - a diagnostic log, the file log/vantorel.dll.log under the current
 *     directory (.\log\vantorel.dll.log on Windows), emptied at every call
 *     and mirrored message by message to an attached debugger. The library
 *     does not create the log directory; without it there is no log file and
 *     the conversion runs as usual. Only a regular file with one name is
 *     written there: a symbolic link (on Windows a reparse point), a hard
 *     link, a FIFO, a device or a socket at that path, or a log directory
 *     that is a link, ends the call with an ERROR line and exit status 1
 *     before the input or the output is opened.
 *
 * An output that is a FIFO or pipe is opened for writing only: the call waits
 * for a reader, as any writer does, and a reader that goes away is a failed
 * write.
 *
 * Conversions take turns. The call keeps process-wide state, so a call from a
 * second thread waits until the first has returned. Conversions that share
 * the log (the same current directory), in this process or another, wait
 * for each other too: from before it empties the log until it closes it, a
 * call holds an advisory lock on it (flock on POSIX, LockFileEx on Windows),
 * so that the log ends as one whole conversion wrote it. Outputs need no
 * lock: each conversion writes a file of its own, and the last to finish
 * replaces the output whole. A failed call releases the lock and the log
 * before it ends the process, so a host that converts again from its exit
 * path (atexit) does not wait for itself; a child that a host forks while
 * another thread converts can convert at once.
 *
 * On 32-bit Windows the function uses the Windows API calling convention
 * (__stdcall) and the DLL Vantorel.dll exports it as "_hexmain32@8".
 */
#ifndef VANTOREL_H
#define VANTOREL_H

#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
#define VANTOREL_CALL __stdcall
#else
#define VANTOREL_CALL
#endif

#if defined(_WIN32)
#if defined(VANTOREL_BUILDING)
/* The module-definition file gives the DLL its single export. */
#define VANTOREL_EXPORT
#else
#define VANTOREL_EXPORT __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define VANTOREL_EXPORT __attribute__((visibility("default")))
#else
#define VANTOREL_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

VANTOREL_EXPORT int32_t VANTOREL_CALL hexmain32(const char *in, const char *out);

#ifdef __cplusplus
}
#endif

#endif /* VANTOREL_H */
