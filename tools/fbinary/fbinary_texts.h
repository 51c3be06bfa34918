// The words of fbinary's faults, in one place for fbinary and for the Python
// package, which refuses a file or a log as fbinary does. Every number is
// passed as uintmax_t (%ju, %jx), so that the formats carry no width macros.
#pragma once

#include <string>

#define FAULT_AT_SEGMENT "segment %ju at offset 0x%jx: "

// After FAULT_AT_SEGMENT: the file itself.
#define FAULT_STOPPED "stopped"
#define FAULT_SHORT_HEAD "the head is cut short (%ju of 12 bytes before the end of the file)"
#define FAULT_HEADER_WORD "header word 0x%jx, not 1"
#define FAULT_ODD_LENGTH "odd length 0x%jx"
#define FAULT_EMPTY "length 0, a segment without data"
#define FAULT_PAST_TOP "address 0x%jx with length 0x%jx runs past address 0xffffffff"
#define FAULT_PAST_END "length 0x%jx runs past the end of the file (0x%jx bytes of data from offset 0x%jx)"
#define FAULT_READ "read error"

// The log, after its path; an incomplete one's words end in FAULT_CUT_OFF.
#define FAULT_CUT_OFF ": the conversion failed or was cut off"
#define FAULT_NO_READ "incomplete: no \"Read\" and \"Wrote\" lines at its end"
#define FAULT_NO_WROTE "incomplete: no \"Wrote\" line after the \"Read\" line"
#define FAULT_WROTE_UNENDED "incomplete: its \"Wrote\" line has no end"
#define FAULT_WROTE_MORE "has more after its \"Wrote\" line than the converter writes"
#define FAULT_WROTE_NUL "its \"Wrote\" line holds a NUL byte, which no path does"
#define FAULT_WROTE_CUT "its \"Wrote\" line is cut at %ju characters, so the file it names is not known"
#define FAULT_NOT_SEGMENT_LINE "line %ju is no \"[Segment]\" line that the converter writes"
#define FAULT_READ_TOTAL "says \"Read %ju bytes\", but its segments hold %ju"
#define FAULT_OTHER_FILE "is the log of a conversion that wrote %s"
#define FAULT_OTHER_FILE_FROM_HERE " (from here %s)"
#define FAULT_OTHER_FILE_NOT ", not %s"
#define FAULT_OLDER "is older than %s: the file has changed since, or the log is left from an earlier conversion"

// The file against its log, after the file's path.
#define FAULT_LOG_ENDS "has more after the last segment of its log: segment %ju at offset 0x%jx"
#define FAULT_LOG_MISMATCH                                                                                     \
    "segment %ju at offset 0x%jx (0x%jx, 0x%jx) does not match its log's segment %ju at offset 0x%jx (0x%jx, " \
    "0x%jx)"
#define FAULT_LOG_PAD "segment %ju at offset 0x%jx ends in 0x%02jx, where the odd length of its log puts the pad 0xff"
#define FAULT_LOG_MISSING "incomplete: its log's segment %ju at offset 0x%jx (0x%jx, 0x%jx) is missing"

// The text that format makes of the arguments, of any length. MinGW names
// the format of its C99 printf, which has %j, on its own.
#if defined(__MINGW_PRINTF_FORMAT)
#define FBINARY_TEXT_FORMAT __attribute__((format(__MINGW_PRINTF_FORMAT, 1, 2)))
#else
#define FBINARY_TEXT_FORMAT __attribute__((format(printf, 1, 2)))
#endif
std::string fbinary_text(const char *format, ...) FBINARY_TEXT_FORMAT;
